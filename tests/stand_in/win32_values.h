// The Win32 constants that the stand-in declares, with their values: the one list
// from which the stand-in takes them (windows_stand_in.h) and against which
// win32_check.cpp holds the mingw-w64 headers.
#pragma once

#define STAND_IN_CONSTANTS(C) \
    C(MB_OK, 0x00) \
    C(MB_YESNO, 0x04) \
    C(MB_ICONERROR, 0x10) \
    C(MB_ICONQUESTION, 0x20) \
    C(MB_ICONWARNING, 0x30) \
    C(MB_ICONINFORMATION, 0x40) \
    C(IDOK, 1) \
    C(IDYES, 6) \
    C(IDNO, 7) \
    C(SM_CXSCREEN, 0) \
    C(SM_CYSCREEN, 1) \
    C(SW_SHOWNORMAL, 1) \
    C(SW_SHOWMAXIMIZED, 3) \
    C(OFN_PATHMUSTEXIST, 0x00000800) \
    C(OFN_FILEMUSTEXIST, 0x00001000) \
    C(OFN_EXPLORER, 0x00080000) \
    C(GENERIC_READ, 0x80000000u) \
    C(FILE_SHARE_READ, 0x00000001) \
    C(OPEN_EXISTING, 3) \
    C(FILE_FLAG_SEQUENTIAL_SCAN, 0x08000000) \
    C(INVALID_FILE_SIZE, 0xFFFFFFFFu) \
    C(INVALID_FILE_ATTRIBUTES, 0xFFFFFFFFu) \
    C(FILE_ATTRIBUTE_READONLY, 0x00000001) \
    C(FILE_ATTRIBUTE_HIDDEN, 0x00000002) \
    C(FILE_ATTRIBUTE_DIRECTORY, 0x00000010) \
    C(FILE_ATTRIBUTE_ARCHIVE, 0x00000020) \
    C(FILE_ATTRIBUTE_NORMAL, 0x00000080) \
    C(MOVEFILE_REPLACE_EXISTING, 0x00000001) \
    C(KEY_ALL_ACCESS, 0x000F003F) \
    C(KEY_WOW64_64KEY, 0x00000100) \
    C(REG_DWORD, 4) \
    C(LOAD_WITH_ALTERED_SEARCH_PATH, 0x00000008) \
    C(LOAD_LIBRARY_SEARCH_SYSTEM32, 0x00000800) \
    C(FORMAT_MESSAGE_IGNORE_INSERTS, 0x00000200) \
    C(FORMAT_MESSAGE_FROM_SYSTEM, 0x00001000) \
    C(NO_ERROR, 0) \
    C(ERROR_SUCCESS, 0) \
    C(ERROR_INVALID_FUNCTION, 1) \
    C(ERROR_FILE_NOT_FOUND, 2) \
    C(ERROR_PATH_NOT_FOUND, 3) \
    C(ERROR_ACCESS_DENIED, 5) \
    C(ERROR_INVALID_HANDLE, 6) \
    C(ERROR_SHARING_VIOLATION, 32) \
    C(ERROR_INVALID_PARAMETER, 87) \
    C(ERROR_INSUFFICIENT_BUFFER, 122) \
    C(ERROR_MOD_NOT_FOUND, 126) \
    C(ERROR_PROC_NOT_FOUND, 127) \
    C(ERROR_DISK_FULL, 112) \
    C(ERROR_ALREADY_EXISTS, 183) \
    C(ERROR_FILENAME_EXCED_RANGE, 206) \
    C(ERROR_MR_MID_NOT_FOUND, 317) \
    C(KEY_READ, 0x00020019) \
    C(IDCANCEL, 2) \
    C(VER_PLATFORM_WIN32_NT, 2)

// Constants whose mingw-w64 definitions the compiler folds to a number, but that
// are not constant expressions (they are written with casts of addresses).
#define STAND_IN_FOLDED_CONSTANTS(C) \
    C(OPENFILENAME_SIZE_VERSION_400A, 76)

// Handles with fixed values: a name, its type, and the value as a 32-bit number.
#define STAND_IN_HANDLES(H) \
    H(HKEY_LOCAL_MACHINE, HKEY, 0x80000002) \
    H(INVALID_HANDLE_VALUE, HANDLE, -1)

// The records the stand-in lays out as Windows does: WHOLE(T) when it holds all
// of T, UP_TO(T, field) when it holds T up to that field (an older, shorter
// version of the record), and each field whose offset must agree.
#define STAND_IN_RECORDS(WHOLE, UP_TO, FIELD) \
    UP_TO(OPENFILENAMEA, lpTemplateName) \
    FIELD(OPENFILENAMEA, lStructSize) FIELD(OPENFILENAMEA, hwndOwner) FIELD(OPENFILENAMEA, hInstance) \
    FIELD(OPENFILENAMEA, lpstrFilter) FIELD(OPENFILENAMEA, lpstrCustomFilter) \
    FIELD(OPENFILENAMEA, nMaxCustFilter) FIELD(OPENFILENAMEA, nFilterIndex) FIELD(OPENFILENAMEA, lpstrFile) \
    FIELD(OPENFILENAMEA, nMaxFile) FIELD(OPENFILENAMEA, lpstrFileTitle) FIELD(OPENFILENAMEA, nMaxFileTitle) \
    FIELD(OPENFILENAMEA, lpstrInitialDir) FIELD(OPENFILENAMEA, lpstrTitle) FIELD(OPENFILENAMEA, Flags) \
    FIELD(OPENFILENAMEA, nFileOffset) FIELD(OPENFILENAMEA, nFileExtension) FIELD(OPENFILENAMEA, lpstrDefExt) \
    FIELD(OPENFILENAMEA, lCustData) FIELD(OPENFILENAMEA, lpfnHook) FIELD(OPENFILENAMEA, lpTemplateName) \
    WHOLE(OSVERSIONINFOA) \
    FIELD(OSVERSIONINFOA, dwOSVersionInfoSize) FIELD(OSVERSIONINFOA, dwMajorVersion) \
    FIELD(OSVERSIONINFOA, dwMinorVersion) FIELD(OSVERSIONINFOA, dwBuildNumber) \
    FIELD(OSVERSIONINFOA, dwPlatformId) FIELD(OSVERSIONINFOA, szCSDVersion) \
    WHOLE(GUID) FIELD(GUID, Data1) FIELD(GUID, Data2) FIELD(GUID, Data3) FIELD(GUID, Data4) \
    WHOLE(VARIANTARG) FIELD(VARIANTARG, vt)

// The integer types, whose size and signedness must agree.
#define STAND_IN_INTEGERS(I) \
    I(BOOL) I(INT) I(BYTE) I(WORD) I(DWORD) I(LONG) I(HRESULT) I(UINT) I(REGSAM) I(LPARAM) I(OLECHAR)
