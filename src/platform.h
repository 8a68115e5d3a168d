// The one seam between the program and Windows.
//
// The run and the store call Win32 by its own names (MessageBoxW, CopyFileW, ...),
// so they read as plain Win32. Built for Windows, those names are the real
// functions from the mingw-w64 headers. Built for the host tests, the same names
// come from windows_stand_in.h, an in-memory machine written for the tests.
// Choosing the seam at the level of the Win32 calls themselves keeps the program
// free of wrappers and lets the tests see exactly what it passes to Windows.
//
// Every text the program hands to Windows is UTF-16 (the W forms), so that it
// shows the same on a Windows of any language; TEXT("...") writes a UTF-16 literal.
#pragma once

// IMPORT_SLOT(name, argumentBytes): the import slot of a function that lives in a
// DLL, the pointer that every call of it goes through. system_dlls.cpp defines the
// slots of the DLLs that the program loads itself, each pointing at a function that
// calls the real one through the loader, so they are not load-time imports.
//
// PROCESS_STATE marks the program's own static state, all zero at start.
//
// SHARED_USER_DATA: the bytes of the page that the kernel maps read-only into every
// process (shared_user_data.h).
#ifdef _WIN32
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
// The slot that the headers' dllimport declarations call through.
#define IMPORT_SLOT(name, argumentBytes) decltype(&name) name##Import asm("__imp__" #name "@" #argumentBytes)
#define PROCESS_STATE
#define SHARED_USER_DATA ((const volatile BYTE *)SHARED_USER_DATA_ADDRESS)
#else
#include "windows_stand_in.h"
// The stand-in's functions of those DLLs call through the same slots.
#define IMPORT_SLOT(name, argumentBytes) decltype(&name) name##Import
// The host tests run the program many times in one process; each run begins, as a
// new process does, with this state set back to zero.
#define PROCESS_STATE __attribute__((section("process_state")))
// The stand-in's page, written from the machine's version as the kernel writes it.
#define SHARED_USER_DATA StandInSharedUserData()
#endif
#include "shared_user_data.h"

