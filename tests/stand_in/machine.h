// The in-memory Windows machine behind the host build: what the tests set up
// before a run, what the user will answer, and what the program did.
#pragma once
#include "windows_stand_in.h"
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace StandIn {

// Text crosses the seam in UTF-16; the machine keeps it in UTF-8.
std::string Utf8(const std::u16string &text);
std::u16string Utf16(const std::string &text);

struct MessageBoxShown {
    std::u16string text;
    std::u16string caption;
    UINT style;
    bool hasOwner;
};

struct DialogShown {
    OPENFILENAMEW record;
    std::u16string filter;       // the whole list, through its closing double NUL
    std::u16string fileAtStart;  // what the file buffer held when the dialog opened
};

struct ProgramStarted {
    bool byDesktopShell;      // through the desktop's Explorer rather than ShellExecuteW
    std::optional<std::string> verb, file, parameters, directory;
    int show;
    bool comInitialized;      // on the program's thread when it asked
};

struct RegistryValue {
    DWORD type;
    std::string data;
};

struct StoredFile {
    std::string name;         // as it was created, in its own case
    std::string bytes;
    uint64_t size;            // may claim more than bytes holds, for very large files
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    // Its data is on the disk, not only in Windows' cache. What a test puts there
    // is; a copy is not until it is flushed.
    bool onDisk = true;
    // Deleted while handles were open on it: it goes when the last of them closes,
    // and until then cannot be opened (ERROR_ACCESS_DENIED), as DeleteFile documents.
    bool deletePending = false;
    // Where it is on its volume (GetFileInformationByHandle): given when it is made,
    // kept through renames, never given again.
    uint64_t index = 0;
    // Its last write time, a FILETIME: the time it was made, then the time a handle
    // that wrote it closed, unless that handle set the time (SetFileTime). Windows
    // promises no more than that: "the file time is correctly reflected when the
    // handle that makes the change is closed".
    uint64_t written = 0;
    // The file's other names on its volume (hard links), as a test gives them, lower
    // case with the drive ("c:\\..."); FindFirstFileNameW lists them after its own.
    std::vector<std::string> otherNames = {};
};

// Where DLLs are looked for.
enum class DllSearch {
    Standard,             // the program's folder first, then the system directory and on
    NoCurrentFolder,      // SetDllDirectoryW(""): the same, without the current folder
    SystemDirectoryOnly,  // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)
};

struct LibraryLoaded {
    std::string requested;  // as it was named
    DWORD flags;
    std::string from;       // the lower-case file it was loaded from, or empty
    bool byWindows;         // loaded by name by one of Windows' own DLLs, not by the program
};

// A file that another process holds open, with the access it asked for and the
// sharing it allows (FILE_SHARE_READ, _WRITE, _DELETE).
struct HeldByAnother {
    std::string path;  // resolved, lower case
    DWORD access, share;
    // The machine's clock (Sleep) at which it lets go; 0: never.
    uint64_t until = 0;
};

// A call that can be made to fail: its occurrence-th call (counting from 1).
struct FaultPoint {
    std::string call;
    int occurrence;
    std::string Name() const;  // "MoveFileExW #3"
    bool operator==(const FaultPoint &other) const;
};

// A platform call made to fail with error.
struct Fault {
    FaultPoint point;
    DWORD error;
};

struct Machine {
    // Setup.
    int screenWidth = 800, screenHeight = 600;
    DWORD majorVersion = 6, minorVersion = 1;  // Windows 7, as its kernel knows it
    // A compatibility mode (the Compatibility tab, or __COMPAT_LAYER passed on by a
    // parent): the version that GetVersionExW reports instead; 0.0 for none.
    DWORD compatibilityMajor = 0, compatibilityMinor = 0;
    bool is64Bit = false;     // a 32-bit program on 64-bit Windows, redirected as WOW64 does
    bool elevated = true;     // false: HKLM opened for writing and C:\Windows written are denied
    // What the logon background key's access list grants administrators.
    REGSAM backgroundKeyGrants = KEY_ALL_ACCESS;
    std::string windowsDirectory = "C:\\Windows";
    // The machine's name, by which its own shares are reached (\\NAME\C$), as they
    // are by localhost and 127.0.0.1.
    std::string computerName = "WIN7-PC";
    std::string systemDirectory = "C:\\Windows\\system32";
    DWORD systemDirectoryError = 0;  // nonzero: GetSystemDirectoryW and GetSystemWindowsDirectoryW fail
    std::string programFolder = "C:\\Users\\me\\Downloads";  // where the executable stands
    std::string temporaryFolder = "C:\\Users\\me\\AppData\\Local\\Temp";
    std::set<std::string> missingLibraries;   // lower-case DLL names that cannot be loaded
    // Names that open as a device, not a file on a disk ("\\\\.\\pipe\\x", lower case),
    // with the type GetFileType gives them.
    std::map<std::string, DWORD> devices;
    // Function names that their DLL lacks, kernel32's among them: Windows 7 without
    // KB2533623 has no SetDefaultDllDirectories, XP before SP2 no IsWow64Process.
    std::set<std::string> missingFunctions;
    bool desktopShellReachable = true;
    std::vector<Fault> faults;
    // A disk that stays broken: once a fault has failed a call, every later call that
    // can fail fails with the same error.
    bool faultsPersist = false;
    // The power fails right after this many changes to the disk or the registry
    // (0: never): the process ends, and what was only in the cache is lost.
    int powerCutAfter = 0;
    // The program's process is ended from outside (Task Manager, a crash) after this
    // many platform calls have begun, counted on this machine (0: never): the next
    // call never begins, and nothing of the program runs after it.
    int endProcessAfterCalls = 0;
    // Files other processes hold open; they stay open when the program's process ends.
    std::vector<HeldByAnother> heldByOthers;
    // A virus scanner that opens every file the program makes, the moment it is
    // made, with this sharing, and holds it (0: none).
    // What another program does just before each platform call the program makes,
    // given the call's name.
    std::function<void(Machine &, const std::string &call)> beforeEachCall;
    DWORD scannerShare = 0;
    bool scannerRuns = false;
    uint64_t scannerHoldsFor = 0;  // milliseconds of the machine's clock; 0: for good
    // Windows 7 has private namespaces; Wine 8 has none: its CreateBoundaryDescriptorW
    // returns NULL, and it exports none of AddSIDToBoundaryDescriptor,
    // CreatePrivateNamespaceW, OpenPrivateNamespaceW and ClosePrivateNamespace.
    bool privateNamespaces = true;
    // Windows' documentation says that a namespace cannot be opened once its creator's
    // handle is closed, and not whether one of that name and boundary can be made
    // while others still hold handles to it: false, it can; true, it cannot.
    bool namespacesLinger = false;
    DWORD volumeSerial = 0x5eed7c01;

    // What the user does.
    std::deque<int> answers;                  // message box answers in order; then IDOK / IDNO
    std::optional<std::string> chosenFile;    // the open dialog's choice; none: cancel
    DWORD dialogError = 0;                    // nonzero: the open dialog fails with this code

    // What happened.
    std::vector<std::string> calls;           // every platform call, by name, in order
    std::vector<FaultPoint> faultPoints;      // each call that can fail, in order
    std::vector<MessageBoxShown> boxes;
    std::vector<DialogShown> dialogs;
    std::vector<ProgramStarted> started;
    std::vector<std::string> keysOpened;      // registry path actually opened (after any redirection)
    std::vector<DWORD> keyAccess;
    std::vector<DWORD> moveFlags;             // of each MoveFileExW
    std::set<std::string> deletionsRefused;   // files a deletion or a move of failed on a share
    DllSearch dllSearch = DllSearch::Standard;
    std::vector<LibraryLoaded> libraries;     // every DLL loaded, in order
    int diskChanges = 0;
    uint64_t clock = 0;                       // milliseconds, advanced by Sleep only
    int processesStarted = 0;
    std::map<std::string, uint64_t> bytesRead;  // by ReadFile, for each lower-case path
    std::vector<std::string> mutexesCreated;  // by name

    // Setting up and reading back.
    void AddFolder(const std::string &path);  // with its parents
    void RemoveFolder(const std::string &path);  // with all it holds
    void AddFile(const std::string &path, const std::string &bytes);
    void AddFileOfSize(const std::string &path, uint64_t size);
    void SetAttributes(const std::string &path, DWORD attributes);
    // Another program writes bytes over a file, which stays the same file; its write
    // time is now, or, from a program that sets it back, what it was.
    void WriteOverByAnotherProgram(const std::string &path, const std::string &bytes, bool timeSetBack = false);
    // Windows' time now, as file times give it: it moves on with the clock, and from
    // one process of the program to the next, which never start within the same tick.
    uint64_t FileTimeNow() const;
    // Another program renames a file: the program's handles on it follow it.
    void RenameByAnotherProgram(const std::string &from, const std::string &to);
    DWORD Attributes(const std::string &path) const;  // of a file, or INVALID_FILE_ATTRIBUTES
    void AddKey(const std::string &path);
    void RemoveKeys();
    bool HasKey(const std::string &path) const;
    // Every other program's hold ends, and a file deleted meanwhile goes.
    void OthersLetGo();
    // The files the program has open, to read or to write, with a handle that lets
    // another program write them meanwhile (FILE_SHARE_WRITE), as they are resolved.
    std::vector<std::string> OpenSharingWriting() const;
    bool HasFile(const std::string &path) const;
    bool HasFolder(const std::string &path) const;
    std::string FileBytes(const std::string &path) const;
    // Everything at or under a folder: each folder as "path\", each file as its
    // path with its bytes and attributes.
    std::map<std::string, std::string> Tree(const std::string &folder) const;
    const RegistryValue *Value(const std::string &key, const std::string &name) const;
    void SetValue(const std::string &key, const std::string &name, RegistryValue value);
    void FailCall(const std::string &call, DWORD error, int occurrence = 1);
    bool Called(const std::string &name) const;
    int CallIndex(const std::string &name) const;  // first call of that name, or -1

    // Internal to the stand-in.
    std::map<std::string, StoredFile> files;  // by lower-case full path
    std::set<std::string> folders;            // lower-case, no trailing backslash
    std::map<std::string, std::map<std::string, RegistryValue>> registry;  // "hklm\\..." lower-case
    std::map<std::string, std::map<std::string, RegistryValue>> registryOnDisk;  // as last flushed
    // Renames not yet written to the disk, latest last: (from, to, what stood at to).
    struct Rename {
        std::string from, to;
        std::optional<StoredFile> replaced;
    };
    std::vector<Rename> renamesInCache;
    std::map<std::string, int> callCounts;    // of the calls that can fail
    DWORD brokenWith = 0;                     // the error of a disk that stays broken
    uint64_t nextFileIndex = 0x10000;
    uint64_t NewFileIndex() { return nextFileIndex++; }
};

// Tokens of processes: an elevated administrator's, a standard user's (or an
// administrator's that is not elevated), and the system's, as services and
// deployment agents run.
enum class Token { Administrator, StandardUser, System };

// Other processes on the machine, beside the program's: each has its own token,
// handles and last error, runs what it is given, and stays until it is ended or the
// machine is set up anew. What they call is not among the program's calls, and no
// fault a test injects falls on them. The program's own process has the token the
// machine's elevated says.
int StartAnotherProcess(Token token);
void RunAsProcess(int process, const std::function<void()> &work);
// Ends it, as Windows ends a process: what its threads owned is abandoned, the
// namespaces it made close, its handles go.
void EndProcess(int process);
// For a test that runs processes in turns: which one the platform calls act for.
int RunningProcess();
void SwitchToProcess(int process);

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

// The process ended from outside (endProcessAfterCalls) is ended by throwing this.
struct ProcessEndedFromOutside {};

// The power failing ends the process by throwing this; PowerCut() then loses what
// was only in the cache, and the machine starts again. Data not flushed reads as
// zeros; a rename still in the cache either reached the disk before the power
// failed, or it did not: each rename happened whole or not at all.
struct PowerFailed {};
enum class CachedRenames { Lost, Written };
void PowerCut(CachedRenames renames = CachedRenames::Lost);

// The DLLs that Windows' own DLLs load by name behind the program's dialogs and
// the shell, none of them a KnownDLL.
std::set<std::string> DllsWindowsLoadsByName();

// What Windows 7's logon screen shows on the machine: the bytes of the picture it
// shows, or "Windows' own".
std::string LogonScreenShows(const Machine &m);
// Which of the table's pictures for one screen shape (logon_screen_reads.h) it reads
// on a screen of this size, of the names present (lower case); empty for
// backgroundDefault.jpg.
std::string LogonScreenShapeFile(int screenWidth, int screenHeight, const std::set<std::string> &present);

// Handles of the program's process that are open.
size_t OpenFileCount();
size_t OpenKeyCount();

std::string Lower(const std::string &text);

}  // namespace StandIn
