// What Windows 7's logon screen reads of the backgrounds folder, as the public
// descriptions of the OEM background give it: the one table that the store (which
// moves the picture the logon screen reads last), the stand-in's model, the
// end-to-end harness (which reads this file) and the README checks share.
// Wine has no logon screen; the sources and what they leave open are gathered in
// the guide's section on the logon screen.
#pragma once

// The pictures for one screen shape, each with the ratio (width / height, in
// thousandths) that the descriptions list for it. The logon screen computes the
// primary screen's ratio and reads the names of the nearest ratio in this table; no
// other name of the folder is read (background1920x1080.jpg is not).
#define LOGON_SCREEN_SHAPE_PICTURES(SHAPE) \
    SHAPE("background768x1280.jpg", 600)   \
    SHAPE("background900x1440.jpg", 625)   \
    SHAPE("background960x1280.jpg", 750)   \
    SHAPE("background1024x1280.jpg", 800)  \
    SHAPE("background1280x1024.jpg", 1250) \
    SHAPE("background1024x768.jpg", 1330)  \
    SHAPE("background1280x960.jpg", 1330)  \
    SHAPE("background1600x1200.jpg", 1330) \
    SHAPE("background1440x900.jpg", 1600)  \
    SHAPE("background1920x1200.jpg", 1600) \
    SHAPE("background1280x768.jpg", 1670)  \
    SHAPE("background1360x768.jpg", 1770)

// The largest picture the logon screen shows: it refuses a file of 256000 bytes or
// more and shows Windows' own screen instead.
const unsigned long LogonScreenLargestPicture = 255999;
