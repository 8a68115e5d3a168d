// The system directory in the two views a 32-bit program has of it, each checked to
// leave room for the pieces the program appends.
#include "system_folders.h"
#include "texts_and_settings.h"

// The directory fits when it leaves SystemDirectoryCapacity characters, with its
// terminator, for itself.
static DWORD CheckedLength(UINT length, UINT capacity)
{
    if (length == 0)
        return GetLastError();
    return length >= capacity ? DWORD(ERROR_FILENAME_EXCED_RANGE) : DWORD(ERROR_SUCCESS);
}

DWORD FileInThisProcessSystemDirectory(WCHAR *path, const WCHAR *name)
{
    DWORD error = CheckedLength(GetSystemDirectoryW(path, SystemDirectoryCapacity), SystemDirectoryCapacity);
    if (error != ERROR_SUCCESS)
        return error;
    lstrcatW(path, TEXT("\\"));
    lstrcatW(path, name);
    return ERROR_SUCCESS;
}

// A 32-bit program on 64-bit Windows reaches the real system directory under this
// name in the Windows directory.
static const WCHAR SysnativePiece[] = TEXT("\\Sysnative");

typedef BOOL(WINAPI *IsWow64ProcessFunction)(HANDLE process, PBOOL wow64);

// True for a 32-bit program on 64-bit Windows. Looked up at run time: kernel32 of
// Windows XP before its second service pack lacks the function.
static bool RunsUnderWow64()
{
    IsWow64ProcessFunction isWow64 =
        (IsWow64ProcessFunction)(void *)GetProcAddress(GetModuleHandleW(TEXT("kernel32.dll")), "IsWow64Process");
    BOOL wow64 = FALSE;
    return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

typedef UINT(WINAPI *Wow64DirectoryFunction)(LPWSTR path, UINT capacity);

DWORD ReadSystemDirectoryNames(WCHAR *native, WCHAR *wow64)
{
    wow64[0] = 0;
    DWORD error = CheckedLength(GetSystemDirectoryW(native, SystemDirectoryCapacity), SystemDirectoryCapacity);
    if (error != ERROR_SUCCESS || !RunsUnderWow64())
        return error;
    Wow64DirectoryFunction wow64Directory = (Wow64DirectoryFunction)(void *)GetProcAddress(
        GetModuleHandleW(TEXT("kernel32.dll")), "GetSystemWow64DirectoryW");
    if (!wow64Directory)
        return ERROR_PROC_NOT_FOUND;
    return CheckedLength(wow64Directory(wow64, SystemDirectoryCapacity), SystemDirectoryCapacity);
}

DWORD ReadNativeSystemDirectory(WCHAR *path)
{
    if (!RunsUnderWow64())
        return CheckedLength(GetSystemDirectoryW(path, SystemDirectoryCapacity), SystemDirectoryCapacity);
    UINT capacity = SystemDirectoryCapacity - lstrlenW(SysnativePiece);
    DWORD error = CheckedLength(GetSystemWindowsDirectoryW(path, capacity), capacity);
    if (error == ERROR_SUCCESS)
        lstrcatW(path, SysnativePiece);
    return error;
}
