// The machine itself: how tests set it up and read it back, the path rules, and
// the start of a process of the program on it.
#include "stand_in_internal.h"

#include <cstring>

namespace StandIn {

static Machine theMachine;
Machine *const current = &theMachine;
Process process;

Machine &TheMachine() { return theMachine; }

std::string Lower(const std::string &text)
{
    std::string lower = text;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

std::string WithoutTrailingBackslash(std::string path)
{
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

std::string Parent(const std::string &path)
{
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// True when path is folder or lies inside it.
bool IsIn(const std::string &path, const std::string &folder)
{
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '\\');
}

// Where a path really is: lower case, and on 64-bit Windows, for this 32-bit
// program, the system directory is SysWOW64 and Sysnative the real system directory.
std::string Resolve(const std::string &path)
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

bool Protected(const std::string &resolved)
{
    return !current->elevated && resolved.compare(0, 10, "c:\\windows") == 0;
}

BOOL Fail(DWORD error)
{
    process.lastError = error;
    return FALSE;
}

void Record(const char *name) { current->calls.push_back(name); }

std::string FileName(const std::string &path) { return path.substr(path.rfind('\\') + 1); }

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

void StartProcess()
{
    memset(__start_process_state, 0, size_t(__stop_process_state - __start_process_state));
    process = Process();
    process.modules = {Module{Resolve(current->systemDirectory + "\\kernel32.dll"), true}};
}

size_t OpenFileCount()
{
    size_t open = 0;
    for (const std::string &file : process.openFiles)
        open += !file.empty();
    return open;
}

size_t OpenKeyCount() { return process.openKeys.size(); }

Machine &NewWindows7(bool is64Bit)
{
    theMachine = Machine();
    theMachine.is64Bit = is64Bit;
    theMachine.AddFolder("C:\\Windows\\system32\\oobe");
    theMachine.AddKey(BackgroundKey64);
    if (is64Bit) {
        theMachine.AddFolder("C:\\Windows\\SysWOW64\\oobe");
        theMachine.AddKey(BackgroundKey32);
    }
    StartProcess();
    return theMachine;
}

}  // namespace StandIn
