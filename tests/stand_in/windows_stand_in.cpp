// An in-memory Windows for the host tests: files and folders, the registry with
// its two views, WOW64 file-system redirection, a screen, dialogs that answer as
// the test scripts them, and a record of every call.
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

// Where a path really is: lower case, and on 64-bit Windows the system directory
// is SysWOW64 for a 32-bit program unless it turned redirection off.
static std::string Resolve(const std::string &path)
{
    std::string resolved = Lower(WithoutTrailingBackslash(path));
    const std::string system32 = "c:\\windows\\system32";
    if (current->is64Bit && !current->redirectionOff &&
        resolved.compare(0, system32.size(), system32) == 0 &&
        (resolved.size() == system32.size() || resolved[system32.size()] == '\\'))
        resolved = "c:\\windows\\syswow64" + resolved.substr(system32.size());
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
    openFiles.clear();
    openKeys.clear();
    lastError = 0;
    return *current;
}

// A new process: the program's static storage starts at zero.
int RunProgram()
{
    memset(MessageBuffer, 0, sizeof MessageBuffer);
    memset(PicturePath, 0, sizeof PicturePath);
    memset(TargetPath, 0, sizeof TargetPath);
    memset(TemporaryPath, 0, sizeof TemporaryPath);
    memset(PreviewProgramPath, 0, sizeof PreviewProgramPath);
    BackgroundKey = nullptr;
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

BOOL GetOpenFileNameA(OPENFILENAMEA *record)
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

HINSTANCE ShellExecuteA(HWND, const char *verb, const char *file, const char *parameters,
                        const char *directory, int show)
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
    if (current->files.count(resolved))
        return FILE_ATTRIBUTE_NORMAL;
    lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_FILE_ATTRIBUTES;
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
    StoredFile copy = current->files[source];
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
    if (!current->files.erase(Resolve(name)))
        return Fail(ERROR_FILE_NOT_FOUND);
    return TRUE;
}

UINT GetSystemDirectoryA(char *buffer, UINT size)
{
    Record("GetSystemDirectoryA");
    if (current->systemDirectoryError) {
        lastError = current->systemDirectoryError;
        return 0;
    }
    const std::string &directory = current->systemDirectory;
    if (directory.size() + 1 > size)
        return UINT(directory.size() + 1);  // the size it needs, nothing copied
    strcpy(buffer, directory.c_str());
    return UINT(directory.size());
}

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
    };
    auto found = descriptions.find(message);
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || found == descriptions.end()) {
        lastError = ERROR_MR_MID_NOT_FOUND;
        return 0;
    }
    if (found->second.size() + 1 > size) {
        lastError = 122;  // ERROR_INSUFFICIENT_BUFFER
        return 0;
    }
    strcpy(buffer, found->second.c_str());
    return DWORD(found->second.size());
}

static BOOL WINAPI DisableRedirectionStandIn(PVOID *oldState)
{
    Record("Wow64DisableWow64FsRedirection");
    if (!current->is64Bit)
        return Fail(ERROR_INVALID_FUNCTION);  // as 32-bit Windows answers
    *oldState = (PVOID)(uintptr_t)current->redirectionOff;
    current->redirectionOff = true;
    ++current->redirectionSwitches;
    return TRUE;
}

static BOOL WINAPI RevertRedirectionStandIn(PVOID oldState)
{
    Record("Wow64RevertWow64FsRedirection");
    if (!current->is64Bit)
        return Fail(ERROR_INVALID_FUNCTION);
    current->redirectionOff = oldState != nullptr;
    ++current->redirectionSwitches;
    return TRUE;
}

HMODULE GetModuleHandleA(const char *name)
{
    Record("GetModuleHandleA");
    return Lower(name) == "kernel32.dll" ? (HMODULE)(uintptr_t)1 : nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char *name)
{
    Record("GetProcAddress");
    if (module != (HMODULE)(uintptr_t)1 || !current->redirectionFunctionsExist)
        return nullptr;
    if (strcmp(name, "Wow64DisableWow64FsRedirection") == 0)
        return (FARPROC)DisableRedirectionStandIn;
    if (strcmp(name, "Wow64RevertWow64FsRedirection") == 0)
        return (FARPROC)RevertRedirectionStandIn;
    return nullptr;
}

static const std::string *OpenKeyPath(HKEY key)
{
    size_t index = (uintptr_t)key;
    return index == 0 || index > openKeys.size() ? nullptr : &openKeys[index - 1];
}

LONG RegOpenKeyExA(HKEY root, const char *subKey, DWORD, DWORD access, HKEY *result)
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

LONG RegSetValueExA(HKEY key, const char *name, DWORD, DWORD type, const BYTE *data, DWORD size)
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

LONG RegDeleteValueA(HKEY key, const char *name)
{
    Record("RegDeleteValueA");
    const std::string *path = OpenKeyPath(key);
    if (!path)
        return ERROR_INVALID_HANDLE;
    if (current->deleteValueError)
        return LONG(current->deleteValueError);
    return current->registry[*path].erase(Lower(name)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}
