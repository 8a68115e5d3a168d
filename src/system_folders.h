// Where Windows keeps its own files, as the two views a 32-bit program on 64-bit
// Windows has of them. Under WOW64 the file system redirects this process's
// "system32" to SysWOW64, where the 32-bit DLLs and programs are; the 64-bit
// logon screen reads the real System32, which this process reaches as Sysnative.
// On 32-bit Windows both views are the same folder.
#pragma once
#include "platform.h"

// Puts "<system directory as this process sees it>\name" into path (PathCapacity
// characters): the folder this 32-bit process's DLLs and rundll32.exe come from.
// ERROR_SUCCESS, or the error when the directory cannot be read or leaves no room.
DWORD FileInThisProcessSystemDirectory(WCHAR *path, const WCHAR *name);

// Puts the real system directory, where the 64-bit logon screen looks, into path
// (PathCapacity characters), without a trailing backslash, leaving room for the
// pieces appended to it. ERROR_SUCCESS or the error.
DWORD ReadNativeSystemDirectory(WCHAR *path);
// The system directory's names as Windows' own paths give them (GetFinalPathNameByHandleW):
// the real System32 into native, and under WOW64 the folder of the 32-bit view,
// SysWOW64, into wow64 (left empty on 32-bit Windows). PathCapacity characters each.
DWORD ReadSystemDirectoryNames(WCHAR *native, WCHAR *wow64);
