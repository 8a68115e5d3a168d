// Every text the user sees and every fixed value of the program. The texts are
// 8-bit strings in code page 936 (GBK), handed unchanged to the ANSI entry points.
#pragma once

extern const char CaptionText[];
extern const char AnnouncementFormat[];
extern const char SizeWarningText[];
extern const char ClosingQuestionText[];
extern const char FailureText[];
extern const char UnsupportedSystemText[]; // on a Windows other than 7 (version 6.1)
extern const char ErrorCodeFormat[]; // when the system has no words for an error
// Description, NUL, pattern, NUL, and the NUL that ends the list: one pair.
extern const char PictureFilter[];

// The largest picture, in bytes, that the logon screen shows.
const unsigned long MaxPictureBytes = 256250;

extern const char BackgroundKeyPath[];   // under HKEY_LOCAL_MACHINE
extern const char BackgroundValueName[];
const unsigned long BackgroundValueOn = 1;

// A 32-bit program on 64-bit Windows reaches the real system directory under this
// name in the Windows directory.
extern const char SysnativePiece[];
// Appended in this order to the system directory (which has no trailing backslash).
extern const char InfoFolderPiece[];
extern const char BackgroundsFolderPiece[];
extern const char PictureFileName[];
// The new picture is copied under this name first, beside the installed one, then
// moved over it.
extern const char TemporaryFileName[];

extern const char SiteAddress[];
extern const char PreviewProgram[];  // in the system directory
extern const char PreviewParameters[];

const int PathCapacity = 512;
// The system directory must leave room for the pieces appended to it.
const int SystemDirectoryCapacity = 255;
