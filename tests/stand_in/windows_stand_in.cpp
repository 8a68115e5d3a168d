// An in-memory Windows for the host tests: files and folders with their
// attributes, the registry with its two views, WOW64 file-system redirection, DLLs
// and where they are looked for, a screen, dialogs that answer as the test
// scripts them, and a record of every call.
#include "machine.h"
#include "background_store.h"
#include "setup_run.h"
#include "texts_and_settings.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace StandIn {

static Machine *current = new Machine;
static DWORD lastError;
static std::jmp_buf processEnd;
static int exitCode;
static std::vector<std::string> openFiles;  // by handle - 1; closed ones are empty
static std::vector<std::string> openKeys;
struct Module {
    std::string file;  // lower case
    bool system;       // one of Windows' own, from the system directory
};
static std::vector<Module> modules;  // loaded DLLs, by handle - 1

Machine &TheMachine() { return *current; }

std::string Lower(const std::string &text)
{
    std::string lower = text;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

static std::string WithoutTrailingBackslash(std::string path)
{
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

static std::string Parent(const std::string &path)
{
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// True when path is folder or lies inside it.
static bool IsIn(const std::string &path, const std::string &folder)
{
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '\\');
}

// Where a path really is: lower case, and on 64-bit Windows, for this 32-bit
// program, the system directory is SysWOW64 and Sysnative the real system directory.
static std::string Resolve(const std::string &path)
{
    std::string resolved = Lower(WithoutTrailingBackslash(path));
    const std::string windows = Lower(current->windowsDirectory);
    const std::string system32 = windows + "\\system32", sysnative = windows + "\\sysnative";
    if (current->is64Bit && IsIn(resolved, system32))
        resolved = windows + "\\syswow64" + resolved.substr(system32.size());
    else if (current->is64Bit && IsIn(resolved, sysnative))
        resolved = system32 + resolved.substr(sysnative.size());
    return resolved;
}

static bool Protected(const std::string &resolved)
{
    return !current->elevated && resolved.compare(0, 10, "c:\\windows") == 0;
}

static BOOL Fail(DWORD error)
{
    lastError = error;
    return FALSE;
}

static void Record(const char *name) { current->calls.push_back(name); }

void Machine::AddFolder(const std::string &path)
{
    std::string folder = Lower(WithoutTrailingBackslash(path));
    while (!folder.empty()) {
        folders.insert(folder);
        folder = Parent(folder);
    }
}

void Machine::AddFile(const std::string &path, const std::string &bytes)
{
    std::string name = Lower(path);
    AddFolder(Parent(name));
    files[name] = StoredFile{bytes, bytes.size()};
}

void Machine::AddFileOfSize(const std::string &path, uint64_t size)
{
    AddFile(path, "");
    files[Lower(path)].size = size;
}

DWORD Machine::Attributes(const std::string &path) const
{
    auto file = files.find(Lower(path));
    return file == files.end() ? INVALID_FILE_ATTRIBUTES : file->second.attributes;
}

void Machine::AddKey(const std::string &path) { registry[Lower(path)]; }

bool Machine::HasFile(const std::string &path) const { return files.count(Lower(path)) != 0; }

bool Machine::HasFolder(const std::string &path) const
{
    return folders.count(Lower(WithoutTrailingBackslash(path))) != 0;
}

std::string Machine::FileBytes(const std::string &path) const
{
    auto file = files.find(Lower(path));
    return file == files.end() ? std::string() : file->second.bytes;
}

const RegistryValue *Machine::Value(const std::string &key, const std::string &name) const
{
    auto found = registry.find(Lower(key));
    if (found == registry.end())
        return nullptr;
    auto value = found->second.find(Lower(name));
    return value == found->second.end() ? nullptr : &value->second;
}

void Machine::SetValue(const std::string &key, const std::string &name, RegistryValue value)
{
    registry[Lower(key)][Lower(name)] = value;
}

bool Machine::Called(const std::string &name) const { return CallIndex(name) >= 0; }

int Machine::CallIndex(const std::string &name) const
{
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == name)
            return int(i);
    return -1;
}

static const char BackgroundKey64[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI\\Background";
static const char BackgroundKey32[] =
    "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI\\Background";

// The program's static state (PROCESS_STATE), which the linker gathers in one section.
extern "C" char __start_process_state[], __stop_process_state[];

// A new process of the program: its state at zero, no handles, kernel32 loaded.
static void StartNewProcess()
{
    memset(__start_process_state, 0, size_t(__stop_process_state - __start_process_state));
    openFiles.clear();
    openKeys.clear();
    modules = {Module{Resolve(current->systemDirectory + "\\kernel32.dll"), true}};
    lastError = 0;
}

Machine &NewWindows7(bool is64Bit)
{
    delete current;
    current = new Machine;
    current->is64Bit = is64Bit;
    current->AddFolder("C:\\Windows\\system32\\oobe");
    current->AddKey(BackgroundKey64);
    if (is64Bit) {
        current->AddFolder("C:\\Windows\\SysWOW64\\oobe");
        current->AddKey(BackgroundKey32);
    }
    StartNewProcess();
    return *current;
}

int RunProgram()
{
    StartNewProcess();
    if (setjmp(processEnd) == 0)
        SetupRun();
    return exitCode;
}

}  // namespace StandIn

using namespace StandIn;

static std::optional<std::string> Text(const char *text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

BOOL GetVersionExA(OSVERSIONINFOA *version)
{
    Record("GetVersionExA");
    if (version->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    version->dwMajorVersion = current->majorVersion;
    version->dwMinorVersion = current->minorVersion;
    version->dwBuildNumber = current->minorVersion == 1 ? 7601 : 9200;
    version->dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT
    version->szCSDVersion[0] = '\0';
    return TRUE;
}

int GetSystemMetrics(int index)
{
    Record("GetSystemMetrics");
    return index == SM_CXSCREEN ? current->screenWidth : index == SM_CYSCREEN ? current->screenHeight : 0;
}

int wsprintfA(char *buffer, const char *format, ...)
{
    Record("wsprintfA");
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(buffer, 1024, format, arguments);  // wsprintfA writes at most 1024
    va_end(arguments);
    return length;
}

int MessageBoxA(HWND owner, const char *text, const char *caption, UINT style)
{
    Record("MessageBoxA");
    current->boxes.push_back(MessageBoxShown{text, caption, style, owner != nullptr});
    if (!current->answers.empty()) {
        int answer = current->answers.front();
        current->answers.pop_front();
        return answer;
    }
    return (style & 0x0F) == MB_YESNO ? IDNO : IDOK;
}

static BOOL Comdlg32GetOpenFileNameA(LPOPENFILENAMEA record)
{
    Record("GetOpenFileNameA");
    DialogShown shown{*record, "", record->lpstrFile ? record->lpstrFile : ""};
    if (const char *filter = record->lpstrFilter) {
        size_t length = 0;
        while (filter[length] || filter[length + 1])
            ++length;
        shown.filter.assign(filter, length + 2);
    }
    current->dialogs.push_back(shown);
    if (!current->chosenFile || current->chosenFile->size() + 1 > record->nMaxFile)
        return FALSE;
    strcpy(record->lpstrFile, current->chosenFile->c_str());
    return TRUE;
}

static HINSTANCE Shell32ShellExecuteA(HWND, const char *verb, const char *file, const char *parameters,
                                      const char *directory, INT show)
{
    Record("ShellExecuteA");
    current->started.push_back(
        ProgramStarted{false, Text(verb), Text(file), Text(parameters), Text(directory), show});
    return (HINSTANCE)(uintptr_t)42;
}

bool ShellExecuteAsDesktopUser(const char *file, int show)
{
    Record("ShellExecuteAsDesktopUser");
    if (!current->desktopShellReachable)
        return false;
    current->started.push_back(
        ProgramStarted{true, std::nullopt, Text(file), std::nullopt, std::nullopt, show});
    return true;
}

void ExitProcess(UINT code)
{
    Record("ExitProcess");
    exitCode = int(code);
    std::longjmp(processEnd, 1);
}

HANDLE CreateFileA(const char *name, DWORD access, DWORD share, void *, DWORD disposition, DWORD flags,
                   HANDLE)
{
    Record("CreateFileA");
    std::string resolved = Resolve(name);
    if (access != GENERIC_READ || share != FILE_SHARE_READ || disposition != OPEN_EXISTING ||
        flags != FILE_FLAG_SEQUENTIAL_SCAN) {
        lastError = ERROR_INVALID_FUNCTION;  // this machine only opens files to read their size
        return INVALID_HANDLE_VALUE;
    }
    if (!current->files.count(resolved)) {
        lastError = current->folders.count(Parent(resolved)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    openFiles.push_back(resolved);
    return (HANDLE)(uintptr_t)openFiles.size();
}

// The resolved path behind an open file handle, or null.
static std::string *OpenFilePath(HANDLE file)
{
    size_t index = (uintptr_t)file;
    if (index == 0 || index > openFiles.size() || openFiles[index - 1].empty())
        return nullptr;
    return &openFiles[index - 1];
}

DWORD GetFileSize(HANDLE file, DWORD *high)
{
    Record("GetFileSize");
    std::string *path = OpenFilePath(file);
    if (!path) {
        lastError = ERROR_INVALID_HANDLE;
        return INVALID_FILE_SIZE;
    }
    uint64_t size = current->files[*path].size;
    if (high)
        *high = DWORD(size >> 32);
    lastError = NO_ERROR;
    return DWORD(size);
}

BOOL CloseHandle(HANDLE object)
{
    Record("CloseHandle");
    std::string *path = OpenFilePath(object);
    if (!path)
        return Fail(ERROR_INVALID_HANDLE);
    path->clear();
    return TRUE;
}

// A file opened to read, sharing only reading, cannot be replaced while open.
static bool IsOpen(const std::string &resolved)
{
    for (const std::string &open : openFiles)
        if (open == resolved)
            return true;
    return false;
}

DWORD GetFileAttributesA(const char *name)
{
    Record("GetFileAttributesA");
    std::string resolved = Resolve(name);
    if (current->folders.count(resolved))
        return FILE_ATTRIBUTE_DIRECTORY;
    auto file = current->files.find(resolved);
    if (file != current->files.end())
        return file->second.attributes ? file->second.attributes : FILE_ATTRIBUTE_NORMAL;
    lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_FILE_ATTRIBUTES;
}

// The attributes a program can set on a file; FILE_ATTRIBUTE_NORMAL alone means none.
static const DWORD SettableAttributes = 0x00002127;

BOOL SetFileAttributesA(const char *name, DWORD attributes)
{
    Record("SetFileAttributesA");
    std::string resolved = Resolve(name);
    auto file = current->files.find(resolved);
    if (file == current->files.end())
        return Fail(current->folders.count(Parent(resolved)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    if (Protected(resolved))
        return Fail(ERROR_ACCESS_DENIED);
    file->second.attributes = attributes & SettableAttributes;
    return TRUE;
}

// A read-only file cannot be overwritten, replaced or deleted; CopyFileA does not
// overwrite a hidden one either.
static bool ReadOnly(const std::string &resolved)
{
    auto file = current->files.find(resolved);
    return file != current->files.end() && (file->second.attributes & FILE_ATTRIBUTE_READONLY);
}

BOOL CreateDirectoryA(const char *name, void *)
{
    Record("CreateDirectoryA");
    std::string resolved = Resolve(name);
    if (current->folders.count(resolved) || current->files.count(resolved))
        return Fail(ERROR_ALREADY_EXISTS);
    if (!current->folders.count(Parent(resolved)))
        return Fail(ERROR_PATH_NOT_FOUND);
    if (Protected(resolved))
        return Fail(ERROR_ACCESS_DENIED);
    current->folders.insert(resolved);
    return TRUE;
}

// Checks that a file may be written at a resolved path.
static DWORD WriteError(const std::string &resolved)
{
    if (!current->folders.count(Parent(resolved)))
        return ERROR_PATH_NOT_FOUND;
    if (current->folders.count(resolved) || Protected(resolved))
        return ERROR_ACCESS_DENIED;
    return 0;
}

BOOL CopyFileA(const char *from, const char *to, BOOL failIfExists)
{
    Record("CopyFileA");
    std::string source = Resolve(from), target = Resolve(to);
    if (!current->files.count(source))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (DWORD error = WriteError(target))
        return Fail(error);
    if (failIfExists && current->files.count(target))
        return Fail(ERROR_ALREADY_EXISTS);
    if (ReadOnly(target) || (current->files.count(target) &&
                             (current->files[target].attributes & FILE_ATTRIBUTE_HIDDEN)))
        return Fail(ERROR_ACCESS_DENIED);
    StoredFile copy = current->files[source];  // bytes and attributes
    if (current->copyError) {
        if (current->copyLeavesPartFile) {
            copy.bytes.resize(copy.bytes.size() / 2);
            copy.size = copy.bytes.size();
            current->files[target] = copy;
        }
        return Fail(current->copyError);
    }
    current->files[target] = copy;
    return TRUE;
}

BOOL MoveFileExA(const char *from, const char *to, DWORD flags)
{
    Record("MoveFileExA");
    std::string source = Resolve(from), target = Resolve(to);
    if (!current->files.count(source))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (DWORD error = WriteError(target))
        return Fail(error);
    if (current->files.count(target) && !(flags & MOVEFILE_REPLACE_EXISTING))
        return Fail(ERROR_ALREADY_EXISTS);
    if (ReadOnly(target))
        return Fail(ERROR_ACCESS_DENIED);
    if (IsOpen(source) || IsOpen(target))
        return Fail(ERROR_SHARING_VIOLATION);
    if (current->moveError)
        return Fail(current->moveError);
    current->files[target] = current->files[source];
    current->files.erase(source);
    return TRUE;
}

BOOL DeleteFileA(const char *name)
{
    Record("DeleteFileA");
    std::string resolved = Resolve(name);
    if (!current->files.count(resolved))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (ReadOnly(resolved) || IsOpen(resolved))
        return Fail(ReadOnly(resolved) ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION);
    current->files.erase(resolved);
    return TRUE;
}

static UINT CopyDirectory(const std::string &directory, char *buffer, UINT size)
{
    if (current->systemDirectoryError) {
        lastError = current->systemDirectoryError;
        return 0;
    }
    if (directory.size() + 1 > size)
        return UINT(directory.size() + 1);  // the size it needs, nothing copied
    strcpy(buffer, directory.c_str());
    return UINT(directory.size());
}

UINT GetSystemDirectoryA(char *buffer, UINT size)
{
    Record("GetSystemDirectoryA");
    return CopyDirectory(current->systemDirectory, buffer, size);
}

UINT GetSystemWindowsDirectoryA(char *buffer, UINT size)
{
    Record("GetSystemWindowsDirectoryA");
    return CopyDirectory(current->windowsDirectory, buffer, size);
}

HANDLE GetCurrentProcess() { return (HANDLE)(intptr_t)-1; }

char *lstrcatA(char *to, const char *from) { return strcat(to, from); }
char *lstrcpyA(char *to, const char *from) { return strcpy(to, from); }
int lstrlenA(const char *text) { return int(strlen(text)); }
DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

DWORD FormatMessageA(DWORD flags, const void *, DWORD message, DWORD, char *buffer, DWORD size, void *)
{
    Record("FormatMessageA");
    static const std::map<DWORD, std::string> descriptions = {
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
        {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
        {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.\r\n"},
        {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
        {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
    };
    auto found = descriptions.find(message);
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || found == descriptions.end()) {
        lastError = ERROR_MR_MID_NOT_FOUND;
        return 0;
    }
    if (found->second.size() + 1 > size) {
        lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    strcpy(buffer, found->second.c_str());
    return DWORD(found->second.size());
}

static const std::string *OpenKeyPath(HKEY key)
{
    size_t index = (uintptr_t)key;
    return index == 0 || index > openKeys.size() ? nullptr : &openKeys[index - 1];
}

static LONG Advapi32RegOpenKeyExA(HKEY root, const char *subKey, DWORD, REGSAM access, PHKEY result)
{
    Record("RegOpenKeyExA");
    *result = nullptr;
    if (root != HKEY_LOCAL_MACHINE)
        return ERROR_INVALID_HANDLE;
    std::string path = Lower(subKey);
    const std::string software = "software\\";
    if (current->is64Bit && !(access & KEY_WOW64_64KEY) && path.compare(0, software.size(), software) == 0)
        path = software + "wow6432node\\" + path.substr(software.size());
    path = "hklm\\" + path;
    current->keysOpened.push_back(path);
    current->keyAccess.push_back(access);
    if (!current->registry.count(path))
        return ERROR_FILE_NOT_FOUND;
    if (!current->elevated && (access & ~(KEY_WOW64_64KEY | 0x20019u)))  // more than KEY_READ
        return ERROR_ACCESS_DENIED;
    openKeys.push_back(path);
    *result = (HKEY)(uintptr_t)openKeys.size();
    return ERROR_SUCCESS;
}

static LONG Advapi32RegSetValueExA(HKEY key, const char *name, DWORD, DWORD type, const BYTE *data,
                                   DWORD size)
{
    Record("RegSetValueExA");
    const std::string *path = OpenKeyPath(key);
    if (!path)
        return ERROR_INVALID_HANDLE;
    if (current->setValueError)
        return LONG(current->setValueError);
    current->registry[*path][Lower(name)] = RegistryValue{type, std::string((const char *)data, size)};
    return ERROR_SUCCESS;
}

static LONG Advapi32RegDeleteValueA(HKEY key, const char *name)
{
    Record("RegDeleteValueA");
    const std::string *path = OpenKeyPath(key);
    if (!path)
        return ERROR_INVALID_HANDLE;
    if (current->deleteValueError)
        return LONG(current->deleteValueError);
    return current->registry[*path].erase(Lower(name)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// kernel32's functions that the program looks up at run time.

static BOOL SetDefaultDllDirectoriesStandIn(DWORD directories)
{
    Record("SetDefaultDllDirectories");
    if (directories != LOAD_LIBRARY_SEARCH_SYSTEM32)
        return Fail(ERROR_INVALID_PARAMETER);  // the other flags are not modelled
    current->dllSearch = DllSearch::SystemDirectoryOnly;
    return TRUE;
}

static BOOL SetDllDirectoryAStandIn(LPCSTR folder)
{
    Record("SetDllDirectoryA");
    if (!folder || *folder)
        return Fail(ERROR_INVALID_PARAMETER);  // only the empty folder is modelled
    if (current->dllSearch == DllSearch::Standard)
        current->dllSearch = DllSearch::NoCurrentFolder;
    return TRUE;
}

static BOOL IsWow64ProcessStandIn(HANDLE process, PBOOL wow64)
{
    Record("IsWow64Process");
    if (process != GetCurrentProcess())
        return Fail(ERROR_INVALID_HANDLE);
    *wow64 = current->is64Bit;
    return TRUE;
}

// What the DLLs of this machine export. COM is not modelled: the desktop shell
// stands in for the whole way through it (ShellExecuteAsDesktopUser).
static HRESULT Ole32CoInitialize(LPVOID)
{
    Record("CoInitialize");
    return HRESULT(0x80004001);  // E_NOTIMPL
}

static HRESULT Ole32CoCreateInstance(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID *object)
{
    Record("CoCreateInstance");
    *object = nullptr;
    return HRESULT(0x80040154);  // REGDB_E_CLASSNOTREG
}

static BSTR OleAut32SysAllocString(const OLECHAR *) { Record("SysAllocString"); return nullptr; }
static void OleAut32SysFreeString(BSTR) { Record("SysFreeString"); }
static void OleAut32VariantInit(VARIANTARG *variant) { Record("VariantInit"); variant->vt = 0; }

struct Export {
    const char *library, *name;
    FARPROC address;
};

#define EXPORT(library, prefix, name) {library, #name, (FARPROC)(void *)prefix##name}
static const Export Exports[] = {
    {"kernel32.dll", "SetDefaultDllDirectories", (FARPROC)(void *)SetDefaultDllDirectoriesStandIn},
    {"kernel32.dll", "SetDllDirectoryA", (FARPROC)(void *)SetDllDirectoryAStandIn},
    {"kernel32.dll", "IsWow64Process", (FARPROC)(void *)IsWow64ProcessStandIn},
    EXPORT("advapi32.dll", Advapi32, RegOpenKeyExA),
    EXPORT("advapi32.dll", Advapi32, RegSetValueExA),
    EXPORT("advapi32.dll", Advapi32, RegDeleteValueA),
    EXPORT("comdlg32.dll", Comdlg32, GetOpenFileNameA),
    EXPORT("shell32.dll", Shell32, ShellExecuteA),
    EXPORT("ole32.dll", Ole32, CoInitialize),
    EXPORT("ole32.dll", Ole32, CoCreateInstance),
    EXPORT("oleaut32.dll", OleAut32, SysAllocString),
    EXPORT("oleaut32.dll", OleAut32, SysFreeString),
    EXPORT("oleaut32.dll", OleAut32, VariantInit),
};


static std::string FileName(const std::string &path) { return path.substr(path.rfind('\\') + 1); }

static HMODULE ModuleOf(const std::string &file, bool system)
{
    for (size_t i = 0; i < modules.size(); ++i)
        if (modules[i].file == file)
            return (HMODULE)(uintptr_t)(i + 1);
    modules.push_back(Module{file, system});
    return (HMODULE)(uintptr_t)modules.size();
}

static bool IsSystemLibrary(const std::string &name)
{
    for (const Export &e : Exports)
        if (name == e.library)
            return !current->missingLibraries.count(name);
    return false;
}

HMODULE GetModuleHandleA(const char *name)
{
    Record("GetModuleHandleA");
    for (size_t i = 0; i < modules.size(); ++i)
        if (FileName(modules[i].file) == Lower(name))
            return (HMODULE)(uintptr_t)(i + 1);
    lastError = ERROR_MOD_NOT_FOUND;
    return nullptr;
}

// Where Windows finds a DLL: a full path names its file; with
// LOAD_LIBRARY_SEARCH_SYSTEM32, or once the default search is restricted so, only
// the system directory; otherwise a DLL in the program's folder comes first (every
// DLL that is not one of Windows' KnownDLLs is looked for there).
HMODULE LoadLibraryExA(const char *name, HANDLE, DWORD flags)
{
    Record("LoadLibraryExA");
    std::string requested = name;
    std::string inSystem = Resolve(current->systemDirectory) + "\\" + Lower(FileName(requested)), file;
    if (requested.find('\\') != std::string::npos) {
        file = Resolve(requested);
    } else {
        bool systemOnly = (flags & LOAD_LIBRARY_SEARCH_SYSTEM32) ||
                          current->dllSearch == DllSearch::SystemDirectoryOnly;
        std::string planted = Resolve(current->programFolder + "\\" + requested);
        file = !systemOnly && current->files.count(planted) ? planted : inSystem;
    }
    bool fromSystem = file == inSystem && IsSystemLibrary(FileName(file));
    if (!fromSystem && !current->files.count(file))
        file.clear();
    current->libraries.push_back(LibraryLoaded{requested, flags, file});
    if (file.empty()) {
        lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    return ModuleOf(file, fromSystem);
}

FARPROC GetProcAddress(HMODULE module, const char *name)
{
    Record("GetProcAddress");
    size_t index = (uintptr_t)module;
    if (index == 0 || index > modules.size()) {
        lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    const Module &loaded = modules[index - 1];
    bool present = strcmp(name, "SetDefaultDllDirectories") == 0   ? current->hasSetDefaultDllDirectories
                   : strcmp(name, "SetDllDirectoryA") == 0         ? current->hasSetDllDirectory
                   : strcmp(name, "IsWow64Process") == 0           ? current->hasIsWow64Process
                                                                   : !current->missingFunctions.count(name);
    for (const Export &e : Exports)
        if (loaded.system && FileName(loaded.file) == e.library && strcmp(name, e.name) == 0 && present)
            return e.address;
    lastError = ERROR_PROC_NOT_FOUND;  // a planted DLL exports nothing of use
    return nullptr;
}

// The program's import slots (system_dlls.cpp): a call of a function of a DLL that
// the program loads itself goes through its slot, as on Windows.
extern const IMPORT_SLOT(RegOpenKeyExA, 20);
extern const IMPORT_SLOT(RegSetValueExA, 24);
extern const IMPORT_SLOT(RegDeleteValueA, 8);
extern const IMPORT_SLOT(GetOpenFileNameA, 4);
extern const IMPORT_SLOT(ShellExecuteA, 24);

LONG RegOpenKeyExA(HKEY root, const char *subKey, DWORD options, REGSAM access, PHKEY result)
{
    return RegOpenKeyExAImport(root, subKey, options, access, result);
}

LONG RegSetValueExA(HKEY key, const char *name, DWORD reserved, DWORD type, const BYTE *data, DWORD size)
{
    return RegSetValueExAImport(key, name, reserved, type, data, size);
}

LONG RegDeleteValueA(HKEY key, const char *name) { return RegDeleteValueAImport(key, name); }

BOOL GetOpenFileNameA(LPOPENFILENAMEA record) { return GetOpenFileNameAImport(record); }

HINSTANCE ShellExecuteA(HWND owner, const char *verb, const char *file, const char *parameters,
                        const char *directory, INT show)
{
    return ShellExecuteAImport(owner, verb, file, parameters, directory, show);
}
