// Where the logon screen's pictures are, what they are called, and the limits the
// store keeps: the registry's switch, the folders under the system directory, the
// names in the kept folder.
#pragma once
#include "platform.h"

// The switch: HKEY_LOCAL_MACHINE\<BackgroundKeyPath>, value BackgroundValueName,
// a DWORD 1 for on, read and written in the 64-bit view.
extern const WCHAR BackgroundKeyPath[];
extern const WCHAR BackgroundValueName[];
const DWORD BackgroundValueOn = 1;
// The group policy "Always use custom logon background": a DWORD 1 here shows the
// picture whatever the switch says.
extern const WCHAR PolicyKeyPath[];
extern const WCHAR PolicyValueName[];

// The size warning comes for a picture larger than this many bytes. Windows 7's
// logon screen itself is described as refusing a file of 256000 bytes or more and
// showing its own screen; the warning keeps its own threshold all the same.
const unsigned long MaxPictureBytes = 256250;

// The most pictures for particular screen sizes that one install moves aside.
// Windows 7 reads at most one for each proportion of a screen; computer makers ship
// a handful.
const int MaxMakersPictures = 32;
// An error code of the store's own: the backgrounds folder holds more pictures for
// particular screen sizes than one install moves aside. Windows marks the codes of
// applications with this bit and sets it on none of its own.
const DWORD TooManyPicturesError = APPLICATION_ERROR_MASK | 1;

extern const WCHAR PictureFileName[];    // backgroundDefault.jpg
extern const WCHAR TemporaryFileName[];  // backgroundDefault.jpg.new, beside what it becomes
// The folder in the backgrounds folder where the store keeps the pictures it moves
// aside, and the names of its record there, as the user sees them in Explorer. A
// maintainer may rename them here, each on its one line (the tests, the e2e harness,
// the READMEs' check and the bench read them from here); a folder of an earlier name
// on a machine is then left as it is.
#define KEPT_FOLDER_NAME "kept by Quarvent"
#define RECORD_FILE_NAME "Quarvent record.txt"
#define SPARE_RECORD_FILE_NAME "Quarvent record (spare).txt"
// In the kept folder: the picture of Quarvent's own that the last install replaced,
// and the record of the pictures Quarvent installed.
extern const WCHAR PreviousPictureName[];
extern const WCHAR RecordFileName[];
// The record's second place, written while the record itself cannot be replaced
// (another program holds it); the newer of the two is read.
extern const WCHAR SpareRecordFileName[];
// The record's own temporary file, written whole before it is renamed over the
// record: apart from the kept folder's other one, which an install may be copying
// into when it writes the record.
extern const WCHAR RecordTemporaryFileName[];

// Every place, each folder ending in a backslash: oobe\info and oobe\info\backgrounds
// under the real system directory, the folder KEPT_FOLDER_NAME under that, which
// the logon screen does not read, the installed picture, the temporary file beside
// it and the one in the kept folder, and the record.
struct PicturePlaces {
    WCHAR infoFolder[MAX_PATH];
    WCHAR backgroundsFolder[MAX_PATH];
    WCHAR keptFolder[MAX_PATH];
    WCHAR installed[MAX_PATH];
    WCHAR temporary[MAX_PATH];
    WCHAR keptTemporary[MAX_PATH];
    WCHAR record[MAX_PATH];
    WCHAR spareRecord[MAX_PATH];
    WCHAR recordTemporary[MAX_PATH];
};
extern PicturePlaces Places;

// Builds Places and checks them against Windows' limits; ERROR_SUCCESS, or the error.
DWORD BuildPicturePlaces();

// background<digits>x<digits>.jpg, in any case: a picture the logon screen may show
// on a screen of its shape instead of backgroundDefault.jpg. The logon screen is
// described as reading a fixed table of such names (twelve, from
// background768x1280.jpg to background1360x768.jpg); every name of this form is
// moved aside all the same, since a name Windows reads may be missing from the
// descriptions, and one it does not read costs nothing in the kept folder.
bool IsPictureForOneScreenSize(const WCHAR *name);
// Which of these pictures for one screen size (names as in the backgrounds folder)
// the logon screen reads on a primary screen of width × height, by the table of
// logon_screen_reads.h: of the table's ratio nearest the screen's, the largest of
// its names there no wider than the screen, else the smallest (what the descriptions
// say of a larger screen, taken for any); the index, or -1 when it reads none of
// them, and so backgroundDefault.jpg.
int PictureTheLogonScreenReads(const WCHAR *const *names, int count, int width, int height);
// "previous picture.jpg", or one with a number: the only names Quarvent gives its own.
bool IsPreviousPictureName(const WCHAR *name);
// Whether the open file lies anywhere under oobe, in either view of a 64-bit Windows
// (System32\oobe or SysWOW64\oobe), whatever name it was opened by; true, too, when
// that cannot be told, so that such a picture is taken for someone else's.
bool IsUnderOobe(HANDLE file);

// folder + name into path when that fits Windows' limit; ERROR_FILENAME_EXCED_RANGE
// otherwise.
DWORD JoinFitting(WCHAR *path, const WCHAR *folder, const WCHAR *name);
// Puts into path a name in the kept folder that no file or folder has: name itself,
// or "stem (2).ext", "stem (3).ext" and on. A name held by a file on its way out
// (deleted while a viewer holds it) is in use: the next is tried. Among namesThere + 1
// names one is always free, so names never run out while the folder holds no more
// than namesThere files and folders (a file on its way out is still listed).
DWORD FreeKeptName(WCHAR *path, const WCHAR *name, DWORD namesThere);

WCHAR Lowered(WCHAR c);
bool SameName(const WCHAR *first, const WCHAR *second);  // in any case
