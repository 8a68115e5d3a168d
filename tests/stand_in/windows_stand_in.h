// The Win32 names the program uses, declared for the host build. The types,
// records and values are Windows' own (win32_types.h, win32_values.h); the
// functions are implemented by the in-memory machine (machine.h and the files
// beside it), which the tests set up and read back.
#pragma once
#include "win32_types.h"
#include "win32_values.h"

#define WINAPI
#define TRUE 1
#define FALSE 0

#define STAND_IN_CONSTANT(name, value) constexpr auto name = value;
STAND_IN_CONSTANTS(STAND_IN_CONSTANT)
STAND_IN_FOLDED_CONSTANTS(STAND_IN_CONSTANT)
#undef STAND_IN_CONSTANT

#define STAND_IN_HANDLE(name, type, value) inline const type name = (type)(intptr_t)(int32_t)(value);
STAND_IN_HANDLES(STAND_IN_HANDLE)
#undef STAND_IN_HANDLE

BOOL GetVersionExA(OSVERSIONINFOA *version);
int GetSystemMetrics(int index);
int wsprintfA(char *buffer, const char *format, ...);
int MessageBoxA(HWND owner, const char *text, const char *caption, UINT style);
[[noreturn]] void ExitProcess(UINT code);

HANDLE CreateFileA(const char *name, DWORD access, DWORD share, void *security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
DWORD GetFileSize(HANDLE file, DWORD *high);
BOOL CloseHandle(HANDLE object);
DWORD GetFileAttributesA(const char *name);
BOOL SetFileAttributesA(const char *name, DWORD attributes);
BOOL CreateDirectoryA(const char *name, void *security);
BOOL CopyFileA(const char *from, const char *to, BOOL failIfExists);
BOOL MoveFileExA(const char *from, const char *to, DWORD flags);
BOOL DeleteFileA(const char *name);
UINT GetSystemDirectoryA(char *buffer, UINT size);
UINT GetSystemWindowsDirectoryA(char *buffer, UINT size);
HANDLE GetCurrentProcess();
char *lstrcatA(char *to, const char *from);
char *lstrcpyA(char *to, const char *from);
int lstrlenA(const char *text);
DWORD GetLastError();
void SetLastError(DWORD error);
DWORD FormatMessageA(DWORD flags, const void *source, DWORD message, DWORD language, char *buffer,
                     DWORD size, void *arguments);
HMODULE GetModuleHandleA(const char *name);
HMODULE LoadLibraryExA(const char *name, HANDLE reserved, DWORD flags);
FARPROC GetProcAddress(HMODULE module, const char *name);

// The functions of the DLLs that the program loads itself. As on Windows, each
// call goes through the program's import slot to what the DLL exports.
LONG RegOpenKeyExA(HKEY root, const char *subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegSetValueExA(HKEY key, const char *name, DWORD reserved, DWORD type, const BYTE *data, DWORD size);
LONG RegDeleteValueA(HKEY key, const char *name);
BOOL GetOpenFileNameA(LPOPENFILENAMEA record);
HINSTANCE ShellExecuteA(HWND owner, const char *verb, const char *file, const char *parameters,
                        const char *directory, INT show);
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID type, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID *object);
BSTR SysAllocString(const OLECHAR *text);
void SysFreeString(BSTR text);
void VariantInit(VARIANTARG *variant);
