// The logon background store: puts a picture where the Windows logon screen looks
// for an OEM background, and switches that background on or off. Each operation
// returns ERROR_SUCCESS or the Win32 error code of what went wrong. The store holds
// the logon background key from OpenBackgroundKey to the end of the process.
#pragma once
#include "platform.h"

DWORD OpenBackgroundKey();
DWORD ApplyPicture(const char *path);
DWORD RestoreDefault();
