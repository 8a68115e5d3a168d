// Windows' own DLLs, from the system directory only.
//
// The program runs with administrator rights from wherever the user saved it (a
// Downloads folder, a USB stick). A DLL that Windows looks for in the program's
// own folder could be one that someone left there, and would run with those
// rights. So the executable imports only kernel32 and user32 at load time; every
// other DLL is loaded here from the system directory, after the search for DLLs
// has been restricted to it. The run and the store still call those functions by
// their own names: each call goes through its import slot, which leads here.
#pragma once
#include "platform.h"

// The first thing the run does: DLLs are looked for in the system directory only
// (SetDefaultDllDirectories). Where Windows lacks that, the current folder is taken
// out of the search (SetDllDirectoryW), and the DLLs that Windows' own DLLs load by
// name are loaded first from the system directory by their full paths, so that a
// later load by name finds them loaded instead of looking in the program's folder.
void RestrictDllSearch();

// Loads every function the program calls from the DLLs it loads itself, so that
// a missing DLL or function shows before anything is changed. ERROR_SUCCESS, or
// the error of the first that could not be loaded. A call of a function that
// could not be loaded is never made: it returns that function's own failure.
DWORD LoadSystemFunctions();
