// The Win32 types and records that the stand-in models, laid out as Windows lays
// them out. win32_check.cpp compiles this file for Windows as well, inside a
// namespace of its own, and compares each with the mingw-w64 headers.
#pragma once
#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef BOOL *PBOOL;
typedef int INT;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef LONG HRESULT;
typedef unsigned int UINT;
typedef void *PVOID;
typedef void *LPVOID;
typedef void *HANDLE;
typedef const char *LPCSTR;
typedef struct StandInWindow *HWND;
typedef struct StandInKey *HKEY;
typedef HKEY *PHKEY;
typedef DWORD REGSAM;
typedef struct StandInModule *HMODULE;
typedef HMODULE HINSTANCE;
typedef void (*FARPROC)();
typedef intptr_t LPARAM;
typedef UINT (*LPOFNHOOKPROC)(HWND, UINT, uintptr_t, LPARAM);

// COM and OLE Automation, as far as the program names them.
struct GUID {
    DWORD Data1;
    WORD Data2, Data3;
    BYTE Data4[8];
};
typedef const GUID &REFCLSID;
typedef const GUID &REFIID;
typedef struct StandInUnknown *LPUNKNOWN;
typedef char16_t OLECHAR;
typedef OLECHAR *BSTR;
struct VARIANTARG {
    WORD vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        int64_t llVal;
        void *record[2];  // a record's data and its type information
    };
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    const char *lpstrFilter;
    char *lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    char *lpstrFile;
    DWORD nMaxFile;
    char *lpstrFileTitle;
    DWORD nMaxFileTitle;
    const char *lpstrInitialDir;
    const char *lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    const char *lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    const char *lpTemplateName;
};
typedef OPENFILENAMEA *LPOPENFILENAMEA;
