// The logon background store: puts a picture where the Windows logon screen looks
// for an OEM background, and switches that background on or off. Each operation
// returns ERROR_SUCCESS or the Win32 error code of what went wrong. The store holds
// the logon background key from OpenBackgroundKey to the end of the process.
//
// The run calls OpenBackgroundKey once, then exactly one of ApplyPicture and
// RestoreDefault.
//
// ApplyPicture changes the logon screen whole or not at all. In this order:
//   1. the size warning, when the picture is larger than the logon screen shows;
//   2. every path built and checked against Windows' limits, and the switch as it
//      is read: nothing is changed yet;
//   3. the folders oobe\info and oobe\info\backgrounds made where missing;
//   4. the picture copied beside the installed one as backgroundDefault.jpg.new,
//      made writable and flushed to the disk;
//   5. the folder "kept by Quarvent" under backgrounds: the first install makes it
//      and keeps there a copy of the backgroundDefault.jpg it finds (flushed); every
//      install moves there each background<width>x<height>.jpg, which the logon
//      screen would show instead of backgroundDefault.jpg on a screen of that size.
//      A name already taken there gets a free one, "name (2).jpg" and on;
//   6. the switch set and the key flushed to the disk;
//   7. the new picture moved over the installed one in one rename, written through.
// Step 7 is the last that can fail. When any step fails, what the earlier ones did
// is undone in reverse order: the folder and the switch are left as they were
// found, and nothing is left behind. A power cut at any point leaves the earlier
// picture or the new one installed, whole.
//
// RestoreDefault deletes the switch, and only that, and flushes the key.
#pragma once
#include "platform.h"

DWORD OpenBackgroundKey();
DWORD ApplyPicture(const WCHAR *path);
DWORD RestoreDefault();
