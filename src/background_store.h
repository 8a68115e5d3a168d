// The logon background store: installs a picture where the Windows logon screen
// looks for an OEM background and switches it on, or switches the background off.
// It holds the logon background key from OpenBackgroundKey to the end of the
// process. The run calls OpenBackgroundKey once, then exactly one of ApplyPicture
// and RestoreDefault.
//
// What the logon screen shows: with the switch on, the picture for the screen's
// proportions (background<width>x<height>.jpg) when there is one, else
// backgroundDefault.jpg; with the switch off, or no picture to read, Windows' own.
//
// The store's word holds through a failure at any call, a failure of its own undo,
// and a run ended at any moment (Task Manager, a crash, a power cut):
//   - nothing is lost: every picture the backgrounds folder held stays, byte for
//     byte, in it or in its folder "kept by Quarvent". What to keep is decided from
//     the files themselves, never from a mark that a crash or a person can leave;
//     a copy is given a kept name only once it is whole and on the disk;
//   - the logon screen shows, at every moment, what it showed before or the new
//     picture, never a third one;
//   - ERROR_SUCCESS means the new picture is in place, switched on and on the disk;
//     a failure whose undo put everything back means the machine is as it was found;
//   - a run after one that was ended part way removes what that one left.
//
// ApplyPicture, in this order:
//   1. the size warning, when the picture is larger than the logon screen shows;
//   2. every path built and checked against Windows' limits, and the switch read:
//      nothing is changed yet;
//   3. the folders oobe\info and oobe\info\backgrounds made where missing, the
//      pictures for particular screen sizes listed, and the temporary files an
//      ended run left, here and in the kept folder, removed;
//   4. the picture copied beside the installed one as backgroundDefault.jpg.new,
//      made writable and flushed to the disk;
//   5. the installed backgroundDefault.jpg, unless it holds the new picture's bytes,
//      copied into the kept folder: as backgroundDefault.jpg.new there, flushed, then
//      renamed to a free name ("backgroundDefault (2).jpg" and on), written through;
//   6. the new picture renamed over the installed one, written through;
//   7. each picture for a particular screen size moved into the kept folder under a
//      free name, written through;
//   8. the switch set and the key flushed;
//   9. tidying, which cannot fail the install: the copy of step 5 removed when the
//      kept folder already held the same bytes, and the kept folder when it is empty.
// While the switch is off, steps 3 to 7 change nothing the logon screen shows, and
// step 8 shows the new picture. While it is on, step 6 shows the new picture on
// every screen that has no picture of its own size, and step 7 on the others.
//
// When a step fails, those done are undone, latest first: the switch put back as it
// was found, the moved pictures moved back, the copy of step 5 renamed back over the
// installed picture, and the temporary files and the folders the install made
// removed. An undo step that fails leaves its file where it is, so that it is kept,
// and the undo reports the first error it met. What the logon screen would show in
// that file's place stays too: a switch that cannot be put back leaves every file as
// the install made it, and a picture for one screen size that cannot be moved back
// leaves the new picture installed.
//
// RestoreDefault deletes the switch, and only that, and flushes the key. When the
// flush fails, it puts the switch back.
#pragma once
#include "platform.h"

// An error code of the store's own (bit 29 marks a code as an application's; none
// of Windows' sets it): the backgrounds folder holds more pictures for particular
// screen sizes than one install moves aside (MaxMakersPictures).
const DWORD TooManyPicturesError = 0x20000001;

// What an operation did. error is ERROR_SUCCESS or the Win32 error code of what
// failed. After a failure, undoError is ERROR_SUCCESS when everything was put back
// as it was found, else the error that kept the undo from it.
struct StoreResult {
    DWORD error;
    DWORD undoError;
};

DWORD OpenBackgroundKey();
StoreResult ApplyPicture(const WCHAR *path);
StoreResult RestoreDefault();
