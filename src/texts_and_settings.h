// Every text the user sees and every fixed value of the program. The texts are
// UTF-16, as the W entry points take them; in code page 936 (GBK) they are
// byte for byte the program's original texts.
#pragma once
#include "platform.h"

extern const WCHAR CaptionText[];
extern const WCHAR AnnouncementFormat[];
extern const WCHAR SizeWarningText[];
extern const WCHAR ClosingQuestionText[];
extern const WCHAR FailureText[];
extern const WCHAR UnsupportedSystemText[]; // on a Windows other than 7 (version 6.1)
// When a failed install could not put everything back as it was found.
extern const WCHAR UndoFailedText[];
// When the desktop shell cannot open the web page with the user's own rights:
// followed by the address, for the user to open.
extern const WCHAR SiteNotOpenedText[];
extern const WCHAR ErrorCodeFormat[]; // when the system has no words for an error
// The words for TooManyPicturesError, with MaxMakersPictures.
extern const WCHAR TooManyPicturesFormat[];
// Description, NUL, pattern, NUL, and the NUL that ends the list: one pair.
extern const WCHAR PictureFilter[];

// The largest picture, in bytes, that the logon screen shows: Windows 7's LogonUI
// ignores a backgroundDefault.jpg larger than this and shows its default screen.
const unsigned long MaxPictureBytes = 256250;

extern const WCHAR BackgroundKeyPath[];   // under HKEY_LOCAL_MACHINE
extern const WCHAR BackgroundValueName[];
const DWORD BackgroundValueOn = 1;

// A 32-bit program on 64-bit Windows reaches the real system directory under this
// name in the Windows directory.
extern const WCHAR SysnativePiece[];
// Appended in this order to the system directory (which has no trailing backslash).
extern const WCHAR InfoFolderPiece[];
extern const WCHAR BackgroundsFolderPiece[];
extern const WCHAR PictureFileName[];
// The new picture is copied under this name first, beside the installed one, then
// moved over it.
extern const WCHAR TemporaryFileName[];
// A folder under the backgrounds folder, which the logon screen does not read: the
// pictures a computer maker left for particular screen sizes are moved here, and
// the first install keeps here a copy of the backgroundDefault.jpg it found.
extern const WCHAR KeptFolderPiece[];

extern const WCHAR SiteAddress[];
extern const WCHAR PreviewProgram[];  // in the system directory
extern const WCHAR PreviewParameters[];

// The most pictures for particular screen sizes that one install moves aside.
// Windows 7 reads at most one for each proportion of a screen; computer makers ship
// a handful.
const int MaxMakersPictures = 32;

// Characters, with the terminator, of every buffer that holds a path. Windows
// itself takes at most MAX_PATH (260) for a file and 248 for a folder; the store
// checks its paths against those limits before it changes anything.
const int PathCapacity = 512;
// The formatted announcement, or the failure text with the system's words for the
// error: wsprintfW writes at most 1024 characters.
const int MessageCapacity = 1024;
// GetSystemDirectoryW is given this capacity, terminator included, so that the
// directory leaves room in PathCapacity for every piece the program appends.
const int SystemDirectoryCapacity = 255;
