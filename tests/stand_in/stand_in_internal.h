// What the stand-in's areas share: the one machine, the state of the program's
// process on it, and the path rules of Windows.
#pragma once
#include "machine.h"

#include <string>
#include <vector>

namespace StandIn {

extern Machine *const current;

struct Module {
    std::string file;  // lower case
    bool system;       // one of Windows' own, from the system directory
};

struct OpenFile {
    std::string path;  // resolved; empty once closed
    DWORD access;      // GENERIC_READ, GENERIC_WRITE
    DWORD share;       // FILE_SHARE_READ, _WRITE, _DELETE
    uint64_t position = 0;
    DWORD type = FILE_TYPE_DISK;  // a device of the machine's devices is none
    bool wrote = false;    // the file's write time is set when this handle closes
    bool timeSet = false;  // unless it was set through this handle
    std::string viaShare = {};  // "host\c$", "host\admin$" when opened through one of this machine's shares
};

struct Search {
    std::vector<std::string> names;  // what is left to report; empty once closed
    bool open;
};

// What belongs to the program's process, and ends with it.
struct Process {
    DWORD lastError = 0;
    std::vector<OpenFile> openFiles;     // by handle - 1
    std::vector<std::string> openKeys;   // registry paths by handle - 1
    std::vector<REGSAM> keyAccess;       // granted, by handle - 1
    std::vector<Module> modules;         // loaded DLLs by handle - 1
    std::vector<Search> searches;        // FindFirstFileW, by handle - 0x1000
    DWORD dialogError = 0;               // for CommDlgExtendedError
    int comInitialized = 0;              // CoInitialize calls not yet paired
};
extern Process process;

void Record(const char *name);
BOOL Fail(DWORD error);  // sets the last error, returns FALSE
// For a call that can fail: the error a test made this call of it fail with, or 0.
DWORD Injected(const char *call);
// After each change to the disk or the registry: the power may fail here.
void Changed();

std::string Narrow(const WCHAR *text);  // UTF-16 from the program, as UTF-8
void Widen(const std::string &text, WCHAR *buffer);  // into a buffer known to be large enough
std::string WithoutTrailingBackslash(std::string path);
std::string Parent(const std::string &path);
std::string FileName(const std::string &path);
bool IsIn(const std::string &path, const std::string &folder);
// Where a path really is: lower case, with WOW64's redirection applied.
std::string Resolve(const std::string &path);
// The local path a path through one of this machine's own shares (a drive's, or
// the Windows folder's) names, or empty.
std::string ThroughOwnShare(const std::string &path);
// Whether a process without administrator rights is refused writing there.
bool Protected(const std::string &resolved);

// The mutexes, threads and namespaces (sync.cpp): the program's process ends and a
// new one starts, or the machine is set up anew with every process of it; their
// handles are closed by CloseHandle.
void ForgetMutexes(bool machineToo);
// Whether the platform calls now act for the program's process, not another's.
bool IsTheProgramsProcess();
// Private namespaces (namespaceapi.h), which kernel32 exports and the program looks up.
HANDLE CreateBoundaryDescriptorWStandIn(LPCWSTR name, DWORD flags);
void SettlePendingDeletions();
// kernel32's, looked up at run time: Vista's GetFinalPathNameByHandleW (normalized,
// with the drive letter, the only form modelled) and GetSystemWow64DirectoryW.
DWORD GetFinalPathNameByHandleWStandIn(HANDLE file, LPWSTR path, DWORD capacity, DWORD flags);
UINT GetSystemWow64DirectoryWStandIn(LPWSTR path, UINT capacity);
HANDLE FindFirstFileNameWStandIn(LPCWSTR file, DWORD flags, LPDWORD length, PWSTR name);
BOOL FindNextFileNameWStandIn(HANDLE search, LPDWORD length, PWSTR name);
BOOL AddSIDToBoundaryDescriptorStandIn(HANDLE *boundary, void *sid);
HANDLE CreatePrivateNamespaceWStandIn(void *attributes, void *boundary, LPCWSTR alias);
HANDLE OpenPrivateNamespaceWStandIn(void *boundary, LPCWSTR alias);
BOOLEAN ClosePrivateNamespaceStandIn(HANDLE handle, ULONG flags);
bool IsSyncHandle(HANDLE handle);
void CloseSyncHandle(HANDLE handle);

// Windows' own DLLs load further DLLs by name when a function of theirs first runs.
void WindowsLoadsByName(const char *caller);

// What the DLLs that the program loads itself export, from the program's own table:
// Advapi32RegOpenKeyExW and the others, each with its body in the file of its area.
// These are the second declaration of each function, and must be: the program's
// RegOpenKeyExW calls through its import slot, which points at what the DLL exports,
// as it does on Windows, so that a DLL or function that cannot be loaded is seen.
#define STAND_IN_EXPORTED(library, name, argumentBytes, result, failure, parameters, arguments) \
    result library##name parameters;
SYSTEM_FUNCTIONS(STAND_IN_EXPORTED)
#undef STAND_IN_EXPORTED

}  // namespace StandIn
