// The one seam between the program and Windows.
//
// The run and the store call Win32 by its own names (MessageBoxA, CopyFileA, ...),
// so they read as plain Win32. Built for Windows, those names are the real
// functions from the mingw-w64 headers. Built for the host tests, the same names
// come from windows_stand_in.h, an in-memory machine written for the tests.
// Choosing the seam at the level of the Win32 calls themselves keeps the program
// free of wrappers and lets the tests see exactly what it passes to Windows.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#else
#include "windows_stand_in.h"
#endif

// The one operation of our own at the seam: asks the desktop shell, which runs
// with the user's ordinary rights, to open a file or address, so that an elevated
// program does not hand its rights to the browser. False when the desktop shell
// cannot be reached. On Windows it lives in desktop_shell.cpp.
bool ShellExecuteAsDesktopUser(const char *file, int show);
