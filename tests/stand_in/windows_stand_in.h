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
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef void *PVOID;
typedef void *HANDLE;
typedef struct StandInWindow *HWND;
typedef struct StandInKey *HKEY;
typedef struct StandInModule *HMODULE;
typedef HMODULE HINSTANCE;
typedef void (*FARPROC)();
typedef uintptr_t LPARAM;
typedef UINT (*LPOFNHOOKPROC)(HWND, UINT, uintptr_t, LPARAM);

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
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define MOVEFILE_REPLACE_EXISTING 0x00000001

#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002)
#define KEY_ALL_ACCESS 0x000F003F
#define KEY_WOW64_64KEY 0x00000100
#define REG_DWORD 4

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
#define ERROR_DISK_FULL 112
#define ERROR_ALREADY_EXISTS 183
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_MR_MID_NOT_FOUND 317

int GetSystemMetrics(int index);
int wsprintfA(char *buffer, const char *format, ...);
int MessageBoxA(HWND owner, const char *text, const char *caption, UINT style);
BOOL GetOpenFileNameA(OPENFILENAMEA *record);
HINSTANCE ShellExecuteA(HWND owner, const char *verb, const char *file, const char *parameters,
                        const char *directory, int show);
[[noreturn]] void ExitProcess(UINT code);

HANDLE CreateFileA(const char *name, DWORD access, DWORD share, void *security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
DWORD GetFileSize(HANDLE file, DWORD *high);
BOOL CloseHandle(HANDLE object);
DWORD GetFileAttributesA(const char *name);
BOOL CreateDirectoryA(const char *name, void *security);
BOOL CopyFileA(const char *from, const char *to, BOOL failIfExists);
BOOL MoveFileExA(const char *from, const char *to, DWORD flags);
BOOL DeleteFileA(const char *name);
UINT GetSystemDirectoryA(char *buffer, UINT size);
char *lstrcatA(char *to, const char *from);
char *lstrcpyA(char *to, const char *from);
int lstrlenA(const char *text);
DWORD GetLastError();
void SetLastError(DWORD error);
DWORD FormatMessageA(DWORD flags, const void *source, DWORD message, DWORD language, char *buffer,
                     DWORD size, void *arguments);
HMODULE GetModuleHandleA(const char *name);
FARPROC GetProcAddress(HMODULE module, const char *name);

LONG RegOpenKeyExA(HKEY root, const char *subKey, DWORD options, DWORD access, HKEY *result);
LONG RegSetValueExA(HKEY key, const char *name, DWORD reserved, DWORD type, const BYTE *data, DWORD size);
LONG RegDeleteValueA(HKEY key, const char *name);
