// Every text the user sees, the program's buffer sizes, and what it opens. The texts are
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
// When another Quarvent is running, for this or another user.
extern const WCHAR AlreadyRunningText[];
// When the one-at-a-time hold could not be made at all (without administrator
// rights, for one); followed by the system's words for the error.
extern const WCHAR HoldFailedText[];
// After the default screen is restored, when a group policy keeps the picture showing.
extern const WCHAR PolicyKeepsPictureText[];
// The words for TooManyPicturesError, with MaxMakersPictures.
extern const WCHAR TooManyPicturesFormat[];
// Description, NUL, pattern, NUL, and the NUL that ends the list: one pair.
extern const WCHAR PictureFilter[];

extern const WCHAR SiteAddress[];
extern const WCHAR PreviewProgram[];  // in the system directory
extern const WCHAR PreviewParameters[];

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

// The hold that one Quarvent at a time has, for every session: the private namespace
// RunHoldNamespace, bounded by the boundary RunHoldBoundaryName with the
// Administrators group, made by the run that holds, with the mutex RunHoldName in
// it; where kernel32 lacks the namespace functions, the global mutex RunMutexName.
extern const WCHAR RunHoldBoundaryName[];
extern const WCHAR RunHoldNamespace[];
extern const WCHAR RunHoldName[];
extern const WCHAR RunMutexName[];
