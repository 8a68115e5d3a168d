// The machine itself: how tests set it up and read it back, the path rules, and
// the start of a process of the program on it.
#include "stand_in_internal.h"
#include "../logon_places.h"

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

std::string Utf8(const std::u16string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Utf16(const std::string &text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = text[i];
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            c = c << 6 | (text[i + k] & 0x3F);
        i += extra + 1;
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string Narrow(const WCHAR *text) { return text ? Utf8(std::u16string(text)) : std::string(); }

void Widen(const std::string &text, WCHAR *buffer)
{
    std::u16string wide = Utf16(text);
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = 0;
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
// "\\host\c$\rest" of this machine (localhost, 127.0.0.1 or its name): "c:\rest";
// "\\host\admin$\rest", the Windows folder's share: "c:\windows\rest"; empty for any
// other path.
std::string ThroughOwnShare(const std::string &path)
{
    std::string lower = Lower(path);
    if (lower.compare(0, 2, "\\\\") != 0)
        return "";
    size_t hostEnd = lower.find('\\', 2);
    if (hostEnd == std::string::npos)
        return "";
    std::string host = lower.substr(2, hostEnd - 2);
    if (host != "localhost" && host != "127.0.0.1" && host != Lower(current->computerName))
        return "";
    std::string rest = lower.substr(hostEnd + 1);
    if (rest.compare(0, 6, "admin$") == 0 && (rest.size() == 6 || rest[6] == '\\'))
        return Lower(current->windowsDirectory) + rest.substr(6);
    if (rest.size() < 2 || rest[0] < 'a' || rest[0] > 'z' || rest[1] != '$' || (rest.size() > 2 && rest[2] != '\\'))
        return "";
    return std::string(1, rest[0]) + ":" + rest.substr(2);
}

// A share is never redirected: through it a 32-bit process reaches the real System32.
std::string Resolve(const std::string &path)
{
    std::string shared = ThroughOwnShare(path);
    if (!shared.empty())
        return Lower(WithoutTrailingBackslash(shared));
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

std::string FileName(const std::string &path) { return path.substr(path.rfind('\\') + 1); }

void Machine::AddFolder(const std::string &path)
{
    std::string folder = Lower(WithoutTrailingBackslash(path));
    while (!folder.empty()) {
        folders.insert(folder);
        folder = Parent(folder);
    }
}

void Machine::RemoveFolder(const std::string &path)
{
    std::string folder = Lower(WithoutTrailingBackslash(path));
    for (auto f = folders.begin(); f != folders.end();)
        f = IsIn(*f, folder) ? folders.erase(f) : std::next(f);
    for (auto f = files.begin(); f != files.end();)
        f = IsIn(f->first, folder) ? files.erase(f) : std::next(f);
}

void Machine::AddFile(const std::string &path, const std::string &bytes)
{
    std::string name = Lower(path);
    AddFolder(Parent(name));
    files[name] = StoredFile{FileName(path), bytes, bytes.size()};
    files[name].index = NewFileIndex();
    files[name].written = FileTimeNow();
}

void Machine::WriteOverByAnotherProgram(const std::string &path, const std::string &bytes, bool timeSetBack)
{
    StoredFile &file = files.at(Lower(path));
    file.bytes = bytes;
    file.size = bytes.size();
    if (!timeSetBack)
        file.written = FileTimeNow();
}

// The 100-nanosecond ticks of a FILETIME at the machine's start, some day in 2019,
// and Windows 7's clock tick, 15.625 ms.
const uint64_t FileTimeAtStart = 0x01d5000000000000ull;
const uint64_t ClockTick = 156250;

uint64_t Machine::FileTimeNow() const
{
    uint64_t now = FileTimeAtStart + clock * 10000 + uint64_t(processesStarted) * ClockTick;
    return now - now % ClockTick;
}

void Machine::AddFileOfSize(const std::string &path, uint64_t size)
{
    AddFile(path, "");
    files[Lower(path)].size = size;
}

void Machine::SetAttributes(const std::string &path, DWORD attributes) { files.at(Lower(path)).attributes = attributes; }

DWORD Machine::Attributes(const std::string &path) const
{
    auto file = files.find(Lower(path));
    return file == files.end() ? INVALID_FILE_ATTRIBUTES : file->second.attributes;
}

void Machine::AddKey(const std::string &path)
{
    registry[Lower(path)];
    registryOnDisk = registry;
}

void Machine::RemoveKeys()
{
    registry.clear();
    registryOnDisk.clear();
}

bool Machine::HasKey(const std::string &path) const { return registry.count(Lower(path)) != 0; }

// A path through one of the machine's own shares names the file it leads to.
static std::string FileKey(const std::string &path)
{
    std::string shared = ThroughOwnShare(path);
    return Lower(shared.empty() ? path : shared);
}

bool Machine::HasFile(const std::string &path) const { return files.count(FileKey(path)) != 0; }

bool Machine::HasFolder(const std::string &path) const
{
    return folders.count(Lower(WithoutTrailingBackslash(path))) != 0;
}

std::string Machine::FileBytes(const std::string &path) const
{
    auto file = files.find(FileKey(path));
    return file == files.end() ? std::string() : file->second.bytes;
}

std::map<std::string, std::string> Machine::Tree(const std::string &folder) const
{
    std::string root = Lower(WithoutTrailingBackslash(folder));
    std::map<std::string, std::string> tree;
    for (const std::string &f : folders)
        if (IsIn(f, root))
            tree[f + "\\"] = "";
    for (const auto &f : files)
        if (IsIn(f.first, root))
            tree[f.first] = f.second.bytes + " [attributes " + std::to_string(f.second.attributes) + "]";
    return tree;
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
    registryOnDisk = registry;
}

bool Machine::Called(const std::string &name) const { return CallIndex(name) >= 0; }

int Machine::CallIndex(const std::string &name) const
{
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == name)
            return int(i);
    return -1;
}


// The program's static state (PROCESS_STATE), which the linker gathers in one section.
extern "C" char __start_process_state[], __stop_process_state[];

void StartProcess()
{
    memset(__start_process_state, 0, size_t(__stop_process_state - __start_process_state));
    process = Process();
    ++current->processesStarted;
    process.modules = {Module{Resolve(current->systemDirectory + "\\kernel32.dll"), true}};
    ForgetMutexes(false);
    current->dllSearch = DllSearch::Standard;
}

size_t OpenFileCount()
{
    size_t open = 0;
    for (const OpenFile &file : process.openFiles)
        open += !file.path.empty();
    for (const Search &search : process.searches)
        open += search.open;
    return open;
}

size_t OpenKeyCount()
{
    size_t open = 0;
    for (const std::string &key : process.openKeys)
        open += !key.empty();
    return open;
}

Machine &NewWindows7(bool is64Bit)
{
    theMachine = Machine();
    ForgetMutexes(true);
    theMachine.is64Bit = is64Bit;
    theMachine.AddFolder("C:\\Windows\\system32\\oobe");
    theMachine.AddFolder(theMachine.temporaryFolder);
    theMachine.AddKey(Key);
    if (is64Bit) {
        theMachine.AddFolder("C:\\Windows\\SysWOW64\\oobe");
        theMachine.AddKey(Key32);
    }
    StartProcess();
    return theMachine;
}

}  // namespace StandIn
