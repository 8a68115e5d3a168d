// The Win32 names the program uses, declared for the host build. Values are the
// documented ones; the functions are implemented by the in-memory machine in
// windows_stand_in.cpp, which the tests set up and read back through machine.h.
#pragma once
#include <cstddef>
#include <cstdint>

#define WINAPI
#define TRUE 1
#define FALSE 0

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
typedef uintptr_t LPARAM;
typedef UINT (*LPOFNHOOKPROC)(HWND, UINT, uintptr_t, LPARAM);

// COM and OLE Automation, as far as the program names them.
struct GUID {
    DWORD data1;
    WORD data2, data3;
    BYTE data4[8];
};
typedef const GUID &REFCLSID;
typedef const GUID &REFIID;
typedef struct StandInUnknown *LPUNKNOWN;
typedef char16_t OLECHAR;
typedef OLECHAR *BSTR;
struct VARIANTARG {
    WORD vt;
    WORD reserved[3];
    uint64_t value[2];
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
// The size of the record on 32-bit Windows, up to lpTemplateName.
#define OPENFILENAME_SIZE_VERSION_400A 76

#define MB_OK 0x00
#define MB_YESNO 0x04
#define MB_ICONERROR 0x10
#define MB_ICONQUESTION 0x20
#define MB_ICONWARNING 0x30
#define MB_ICONINFORMATION 0x40
#define IDOK 1
#define IDYES 6
#define IDNO 7

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SW_SHOWNORMAL 1
#define SW_SHOWMAXIMIZED 3

#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x00000001
#define OPEN_EXISTING 3
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define MOVEFILE_REPLACE_EXISTING 0x00000001

#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002)
#define KEY_ALL_ACCESS 0x000F003F
#define KEY_WOW64_64KEY 0x00000100
#define REG_DWORD 4

#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000

#define NO_ERROR 0
#define ERROR_SUCCESS 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_SHARING_VIOLATION 32
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_DISK_FULL 112
#define ERROR_ALREADY_EXISTS 183
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_MR_MID_NOT_FOUND 317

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
HRESULT CoCreateInstance(REFCLSID type, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID *object);
BSTR SysAllocString(const OLECHAR *text);
void SysFreeString(BSTR text);
void VariantInit(VARIANTARG *variant);
