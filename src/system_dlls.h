// Windows' own DLLs, from the system directory only.
//
// The program runs with administrator rights from wherever the user saved it (a
// Downloads folder, a USB stick). A DLL that Windows looks for in the program's
// own folder could be one that someone left there, and would run with those
// rights. So the executable imports only kernel32 and user32 at load time; every
// other DLL is loaded here, on first use, from the system directory, after the
// search for DLLs has been restricted to it. The run and the store still call
// those functions by their own names: each call goes through its import slot,
// which leads here.
#pragma once
#include "platform.h"

// The first thing the run does: DLLs are looked for in the system directory only
// (SetDefaultDllDirectories), or, where Windows lacks that, at least no longer in
// the current folder (SetDllDirectoryA).
void RestrictDllSearch();

// Loads each function the program may still call that is not loaded yet, so that
// a missing DLL or function shows before anything is changed. ERROR_SUCCESS, or
// the error of the first that could not be loaded.
DWORD LoadRemainingSystemFunctions();

// Puts "<system directory>\name" into path (PathCapacity bytes): ERROR_SUCCESS, or
// the error when the system directory cannot be read or leaves no room.
DWORD SystemDirectoryFile(char *path, const char *name);

// A function of kernel32 that older Windows may lack, or null.
FARPROC Kernel32Function(const char *name);
