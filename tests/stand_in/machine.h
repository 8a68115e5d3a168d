// The in-memory Windows machine behind the host build: what the tests set up
// before a run, what the user will answer, and what the program did.
#pragma once
#include "windows_stand_in.h"
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace StandIn {

struct MessageBoxShown {
    std::string text;
    std::string caption;
    UINT style;
    bool hasOwner;
};

struct DialogShown {
    OPENFILENAMEA record;
    std::string filter;       // the whole list, through its closing double NUL
    std::string fileAtStart;  // what the file buffer held when the dialog opened
};

struct ProgramStarted {
    bool byDesktopShell;      // through the desktop's Explorer rather than ShellExecuteA
    std::optional<std::string> verb, file, parameters, directory;
    int show;
};

struct RegistryValue {
    DWORD type;
    std::string data;
};

struct StoredFile {
    std::string bytes;
    uint64_t size;            // may claim more than bytes holds, for very large files
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
};

// Where DLLs are looked for.
enum class DllSearch {
    Standard,             // the program's folder first, then the system directory and on
    NoCurrentFolder,      // SetDllDirectoryA(""): the same, without the current folder
    SystemDirectoryOnly,  // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)
};

struct LibraryLoaded {
    std::string requested;  // as the program named it
    DWORD flags;
    std::string from;       // the lower-case file it was loaded from, or empty
};

struct Machine {
    // Setup.
    int screenWidth = 800, screenHeight = 600;
    DWORD majorVersion = 6, minorVersion = 1;  // Windows 7
    bool is64Bit = false;     // a 32-bit program on 64-bit Windows, redirected as WOW64 does
    bool elevated = true;     // false: HKLM opened for writing and C:\Windows written are denied
    std::string windowsDirectory = "C:\\Windows";
    std::string systemDirectory = "C:\\Windows\\system32";
    DWORD systemDirectoryError = 0;  // nonzero: GetSystemDirectoryA and GetSystemWindowsDirectoryA fail
    std::string programFolder = "C:\\Users\\me\\Downloads";  // where the executable stands
    std::set<std::string> missingLibraries;   // lower-case DLL names that cannot be loaded
    // Function names that their DLL lacks, kernel32's among them: Windows 7 without
    // KB2533623 has no SetDefaultDllDirectories, XP before SP2 no IsWow64Process.
    std::set<std::string> missingFunctions;
    std::map<std::string, StoredFile> files;  // by lower-case full path
    std::set<std::string> folders;            // lower-case, no trailing backslash
    std::map<std::string, std::map<std::string, RegistryValue>> registry;  // "hklm\\..." lower-case
    bool desktopShellReachable = true;

    // Faults to inject: the call fails with this error (0: it works).
    DWORD copyError = 0;
    bool copyLeavesPartFile = false;
    DWORD moveError = 0;
    DWORD setValueError = 0;
    DWORD deleteValueError = 0;

    // What the user does.
    std::deque<int> answers;                  // message box answers in order; then IDOK / IDNO
    std::optional<std::string> chosenFile;    // the open dialog's choice; none: cancel

    // What happened.
    std::vector<std::string> calls;           // every platform call, by name, in order
    std::vector<MessageBoxShown> boxes;
    std::vector<DialogShown> dialogs;
    std::vector<ProgramStarted> started;
    std::vector<std::string> keysOpened;      // registry path actually opened (after any redirection)
    std::vector<DWORD> keyAccess;
    DllSearch dllSearch = DllSearch::Standard;
    std::vector<LibraryLoaded> libraries;     // every LoadLibraryExA, in order

    // Helpers for setting up and reading back.
    void AddFolder(const std::string &path);  // with its parents
    void AddFile(const std::string &path, const std::string &bytes);
    void AddFileOfSize(const std::string &path, uint64_t size);
    DWORD Attributes(const std::string &path) const;  // of a file, or INVALID_FILE_ATTRIBUTES
    void AddKey(const std::string &path);
    bool HasFile(const std::string &path) const;
    bool HasFolder(const std::string &path) const;
    std::string FileBytes(const std::string &path) const;
    const RegistryValue *Value(const std::string &key, const std::string &name) const;
    void SetValue(const std::string &key, const std::string &name, RegistryValue value);
    bool Called(const std::string &name) const;
    int CallIndex(const std::string &name) const;  // first call of that name, or -1
};

// The machine the platform calls act on. There is one, set up anew in place.
Machine &TheMachine();

// The machine set up anew as Windows 7 is: system directory with its oobe folder,
// the logon background key present (in both registry views on 64-bit Windows),
// and a new process of the program on it.
Machine &NewWindows7(bool is64Bit = false);

// A new process of the program on the machine, as Windows starts one: the
// program's static state all zero, no handles open, only kernel32 loaded.
void StartProcess();

// ExitProcess ends the program's process by throwing this.
struct ProcessEnded {
    int exitCode;
};

// Handles of the program's process that are open.
size_t OpenFileCount();
size_t OpenKeyCount();

std::string Lower(const std::string &text);

}  // namespace StandIn
