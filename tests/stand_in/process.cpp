// The process and the system: the Windows version, the screen, formatting and
// strings, the system folders, errors, and the end of the process.
#include "stand_in_internal.h"
#include "shared_user_data.h"

#include <cstdarg>
#include <cstring>
#include <map>
#include <set>

using namespace StandIn;

// What the program is told: a compatibility mode's version where one is set;
// otherwise the true one, except that Windows 8.1 and later report 6.2 to a program
// whose manifest names no system after Windows 7.
BOOL GetVersionExW(OSVERSIONINFOW *version)
{
    Record("GetVersionExW");
    if (version->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    DWORD major = current->majorVersion, minor = current->minorVersion;
    if (current->compatibilityMajor != 0)
        major = current->compatibilityMajor, minor = current->compatibilityMinor;
    else if (major > 6 || (major == 6 && minor > 2))
        major = 6, minor = 2;
    version->dwMajorVersion = major;
    version->dwMinorVersion = minor;
    version->dwBuildNumber = minor == 1 && major == 6 ? 7601 : 9200;
    version->dwPlatformId = VER_PLATFORM_WIN32_NT;
    version->szCSDVersion[0] = 0;
    return TRUE;
}

// The kernel writes the true version, which no compatibility mode changes.
const volatile BYTE *StandInSharedUserData()
{
    static BYTE page[0x1000];
    memset(page, 0, sizeof page);
    memcpy(page + SHARED_NT_MAJOR_VERSION_OFFSET, &current->majorVersion, sizeof(DWORD));
    memcpy(page + SHARED_NT_MINOR_VERSION_OFFSET, &current->minorVersion, sizeof(DWORD));
    return page;
}

int GetSystemMetrics(int index)
{
    Record("GetSystemMetrics");
    return index == SM_CXSCREEN ? current->screenWidth : index == SM_CYSCREEN ? current->screenHeight : 0;
}

// The conversions the program uses: %d, %u, %lu and %%. Like wsprintfW, it writes
// at most 1024 characters with the terminator.
int wsprintfW(WCHAR *buffer, const WCHAR *format, ...)
{
    Record("wsprintfW");
    va_list arguments;
    va_start(arguments, format);
    std::u16string out;
    for (const WCHAR *f = format; *f; ++f) {
        if (*f != '%') {
            out += *f;
            continue;
        }
        ++f;
        if (*f == '%') {
            out += u'%';
            continue;
        }
        if (*f == 'l')
            ++f;
        std::string number = *f == 'd' ? std::to_string(va_arg(arguments, int))
                                       : std::to_string(va_arg(arguments, unsigned));
        out += Utf16(number);
    }
    va_end(arguments);
    if (out.size() > 1023)
        out.resize(1023);
    std::copy(out.begin(), out.end(), buffer);
    buffer[out.size()] = 0;
    return int(out.size());
}

[[noreturn]] void ExitProcess(UINT code)
{
    Record("ExitProcess");
    throw ProcessEnded{int(code)};
}

// A folder's path into a buffer of size characters, as the functions that give one
// do: its length, or, when it does not fit, the size it needs and nothing copied.
static UINT CopyPath(const std::string &path, WCHAR *buffer, UINT size)
{
    std::u16string wide = Utf16(path);
    if (wide.size() + 1 > size)
        return UINT(wide.size() + 1);
    Widen(path, buffer);
    return UINT(wide.size());
}

static UINT CopyDirectory(const std::string &directory, WCHAR *buffer, UINT size)
{
    if (current->systemDirectoryError) {
        process.lastError = current->systemDirectoryError;
        return 0;
    }
    return CopyPath(directory, buffer, size);
}

UINT GetSystemDirectoryW(WCHAR *buffer, UINT size)
{
    Record("GetSystemDirectoryW");
    return CopyDirectory(current->systemDirectory, buffer, size);
}

// The user's temporary folder, with its trailing backslash.
DWORD GetTempPathW(DWORD size, WCHAR *buffer)
{
    Record("GetTempPathW");
    return CopyPath(current->temporaryFolder + "\\", buffer, size);
}

// On 32-bit Windows there is no such folder, and the call says so.
UINT StandIn::GetSystemWow64DirectoryWStandIn(WCHAR *buffer, UINT size)
{
    Record("GetSystemWow64DirectoryW");
    if (!current->is64Bit) {
        process.lastError = ERROR_CALL_NOT_IMPLEMENTED;
        return 0;
    }
    return CopyDirectory(current->windowsDirectory + "\\SysWOW64", buffer, size);
}

UINT GetSystemWindowsDirectoryW(WCHAR *buffer, UINT size)
{
    Record("GetSystemWindowsDirectoryW");
    return CopyDirectory(current->windowsDirectory, buffer, size);
}

HANDLE GetCurrentProcess() { return (HANDLE)(intptr_t)-1; }

int lstrlenW(const WCHAR *text) { return text ? int(std::u16string(text).size()) : 0; }

WCHAR *lstrcpyW(WCHAR *to, const WCHAR *from)
{
    size_t length = std::u16string(from).size();
    memmove(to, from, (length + 1) * sizeof(WCHAR));
    return to;
}

WCHAR *lstrcatW(WCHAR *to, const WCHAR *from)
{
    lstrcpyW(to + lstrlenW(to), from);
    return to;
}

DWORD GetLastError() { return process.lastError; }
void SetLastError(DWORD error) { process.lastError = error; }

// The system's words for the errors the program may meet, in English, with the
// line end Windows gives them.
DWORD FormatMessageW(DWORD flags, const void *, DWORD message, DWORD, WCHAR *buffer, DWORD size, void *)
{
    Record("FormatMessageW");
    static const std::map<DWORD, std::string> descriptions = {
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command.\r\n"},
        {ERROR_SHARING_VIOLATION,
         "The process cannot access the file because it is being used by another process.\r\n"},
        {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
        {ERROR_FILE_EXISTS, "The file exists.\r\n"},
        {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
        {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.\r\n"},
        {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
        {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
        {ERROR_MORE_DATA, "More data is available.\r\n"},
    };
    auto found = descriptions.find(message);
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || found == descriptions.end()) {
        process.lastError = ERROR_MR_MID_NOT_FOUND;
        return 0;
    }
    if (found->second.size() + 1 > size) {
        process.lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    Widen(found->second, buffer);
    return DWORD(found->second.size());
}

// Time passes only when the program waits: another process's hold that ends at a
// moment of the machine's clock ends once the program has waited that long.
void Sleep(DWORD milliseconds)
{
    Record("Sleep");
    current->clock += milliseconds;
    SettlePendingDeletions();  // a hold that ends by the clock lets a deleted file go
}

// Named mutexes and threads. A thread the program starts runs to its end before
// CreateThread returns, as if the creator then waited for it; a mutex its owner
// thread leaves without releasing it is abandoned, and the next wait takes it with
// WAIT_ABANDONED. Another Quarvent may hold the program's own mutex
// (otherRunHoldsMutex), or one that ended part way may have left it abandoned.
namespace {
const uintptr_t FirstMutex = 0x2000, FirstThread = 0x3000;
const DWORD AnotherProcess = 0xFFFFFFFF;

struct NamedMutex {
    DWORD owner = 0;  // thread id; 0: none
    int count = 0;
    bool abandoned = false;
};
std::map<std::string, NamedMutex> Mutexes;  // of the machine, by name
std::vector<std::string> MutexHandles;       // by handle - FirstMutex
int ThreadsStarted = 0;
DWORD CurrentThread = 1;

// Private namespaces: a boundary is the SIDs a process must have in its token to make
// or open a namespace bounded by it; an object named "alias\\name" lies in the
// namespace of that alias which the process made or opened, and goes with the
// process that made it (the store of mutexes keys it "private:alias\\name").
const uintptr_t FirstBoundary = 0x4000, FirstNamespace = 0x5000;
std::vector<std::vector<std::string>> Boundaries;  // each boundary's SIDs, as bytes, by handle - FirstBoundary
std::set<std::string> NamespacesOpen;               // by alias, of this process
int NamespacesMade = 0;

// S-1-5-32-544, as a SID is laid out.
const std::string AdministratorsSid("\x01\x02\0\0\0\0\0\x05\x20\0\0\0\x20\x02\0\0", 16);

// The SIDs of the program's token: an elevated administrator's has the Administrators
// group; a standard user's, or a filtered administrator's, has it for denying only.
bool InTheToken(const std::string &sid) { return sid != AdministratorsSid || StandIn::TheMachine().elevated; }

NamedMutex *MutexOf(HANDLE handle)
{
    uintptr_t index = (uintptr_t)handle - FirstMutex;
    if ((uintptr_t)handle < FirstMutex || index >= MutexHandles.size() || MutexHandles[index].empty())
        return nullptr;
    return &Mutexes[MutexHandles[index]];
}
}  // namespace

namespace StandIn {
// A new machine has no mutexes, and a new process no handles of them.
void ForgetMutexes(bool machineToo)
{
    if (machineToo)
        Mutexes.clear();
    for (auto &named : Mutexes)
        if (named.second.owner != 0 && named.second.owner != AnotherProcess) {
            named.second.owner = 0;  // the process ended holding it
            named.second.count = 0;
            named.second.abandoned = true;
        }
    MutexHandles.clear();
    ThreadsStarted = 0;
    CurrentThread = 1;
    // A namespace the process made goes with it, and so do the mutexes in it that no
    // other process holds.
    for (auto named = Mutexes.begin(); named != Mutexes.end();)
        named = named->first.rfind("private:", 0) == 0 && named->second.owner != AnotherProcess ? Mutexes.erase(named)
                                                                                               : std::next(named);
    Boundaries.clear();
    NamespacesOpen.clear();
    NamespacesMade = 0;
}

HANDLE CreateBoundaryDescriptorWStandIn(LPCWSTR name, DWORD flags)
{
    Record("CreateBoundaryDescriptorW");
    if (!current->privateNamespaces)
        return nullptr;  // as Wine 8 does, setting no error
    if (!name || flags != 0)
        return Fail(ERROR_INVALID_PARAMETER), nullptr;
    Boundaries.emplace_back();
    return (HANDLE)(FirstBoundary + Boundaries.size() - 1);
}

static std::vector<std::string> *BoundaryOf(void *boundary)
{
    uintptr_t index = (uintptr_t)boundary - FirstBoundary;
    return (uintptr_t)boundary >= FirstBoundary && index < Boundaries.size() ? &Boundaries[index] : nullptr;
}

BOOL AddSIDToBoundaryDescriptorStandIn(HANDLE *boundary, void *sid)
{
    Record("AddSIDToBoundaryDescriptor");
    std::vector<std::string> *sids = boundary ? BoundaryOf(*boundary) : nullptr;
    if (!sids || !sid)
        return Fail(ERROR_INVALID_PARAMETER);
    const BYTE *bytes = (const BYTE *)sid;
    sids->push_back(std::string((const char *)bytes, 8 + 4 * size_t(bytes[1])));
    return TRUE;
}

// The process must be within the boundary: every SID of it in its token.
static DWORD EnterNamespace(void *boundary, LPCWSTR alias, bool make)
{
    std::vector<std::string> *sids = BoundaryOf(boundary);
    if (!sids || sids->empty() || !alias || !*alias)
        return ERROR_INVALID_PARAMETER;
    for (const std::string &sid : *sids)
        if (!InTheToken(sid))
            return ERROR_ACCESS_DENIED;
    // Another Quarvent's namespace is there while it runs.
    bool there = current->otherRunHoldsMutex || NamespacesOpen.count(Narrow(alias));
    if (make && there)
        return ERROR_ALREADY_EXISTS;
    if (!make && !there)
        return ERROR_PATH_NOT_FOUND;
    NamespacesOpen.insert(Narrow(alias));
    ++NamespacesMade;
    return 0;
}

HANDLE CreatePrivateNamespaceWStandIn(void *, void *boundary, LPCWSTR alias)
{
    Record("CreatePrivateNamespaceW");
    if (DWORD error = EnterNamespace(boundary, alias, true))
        return Fail(error), nullptr;
    return (HANDLE)(FirstNamespace + NamespacesMade);
}

HANDLE OpenPrivateNamespaceWStandIn(void *boundary, LPCWSTR alias)
{
    Record("OpenPrivateNamespaceW");
    if (DWORD error = EnterNamespace(boundary, alias, false))
        return Fail(error), nullptr;
    return (HANDLE)(FirstNamespace + NamespacesMade);
}

bool IsSyncHandle(HANDLE handle)
{
    uintptr_t value = (uintptr_t)handle;
    return (value >= FirstMutex && value < FirstMutex + MutexHandles.size()) ||
           (value > FirstThread && value <= FirstThread + uintptr_t(ThreadsStarted));
}

void CloseSyncHandle(HANDLE handle)
{
    uintptr_t index = (uintptr_t)handle - FirstMutex;
    if ((uintptr_t)handle >= FirstMutex && index < MutexHandles.size())
        MutexHandles[index].clear();
}
}  // namespace StandIn

HANDLE CreateMutexW(void *, BOOL initialOwner, const WCHAR *name)
{
    Record("CreateMutexW");
    if (initialOwner || !name)
        return Fail(ERROR_INVALID_FUNCTION), nullptr;
    if (DWORD error = Injected("CreateMutexW"))
        return Fail(error), nullptr;
    std::string named = Narrow(name);
    current->mutexesCreated.push_back(named);
    size_t slash = named.find('\\');
    if (slash != std::string::npos && named.compare(0, slash, "Global") != 0 && named.compare(0, slash, "Local") != 0) {
        if (!NamespacesOpen.count(named.substr(0, slash)))
            return Fail(ERROR_PATH_NOT_FOUND), nullptr;  // no namespace of that alias open
        named = "private:" + named;
    }
    if (!current->mutexHeldByAStandardUser.empty() && named == current->mutexHeldByAStandardUser) {
        Mutexes[named].owner = AnotherProcess;
        Mutexes[named].count = 1;
    }
    if (current->otherRunHoldsMutex || current->runMutexAbandoned) {
        NamedMutex &held = Mutexes[named];
        held.owner = current->otherRunHoldsMutex ? AnotherProcess : 0;
        held.count = current->otherRunHoldsMutex ? 1 : 0;
        held.abandoned = current->runMutexAbandoned;
        current->otherRunHoldsMutex = current->runMutexAbandoned = false;
    }
    // Windows says ERROR_ALREADY_EXISTS when the mutex was there, and succeeds.
    process.lastError = Mutexes.count(named) ? ERROR_ALREADY_EXISTS : 0;
    Mutexes[named];
    MutexHandles.push_back(named);
    return (HANDLE)(FirstMutex + MutexHandles.size() - 1);
}

// Waits on a mutex or a thread; a wait that would last is modelled for a mutex held
// by another process only, which never lets go: it times out.
DWORD WaitForSingleObject(HANDLE object, DWORD)
{
    Record("WaitForSingleObject");
    uintptr_t value = (uintptr_t)object;
    if (value > FirstThread && value <= FirstThread + uintptr_t(ThreadsStarted))
        return WAIT_OBJECT_0;  // it has ended
    NamedMutex *mutex = MutexOf(object);
    if (!mutex)
        return Fail(ERROR_INVALID_HANDLE), WAIT_FAILED;
    if (mutex->owner != 0 && mutex->owner != CurrentThread)
        return WAIT_TIMEOUT;
    mutex->owner = CurrentThread;
    ++mutex->count;
    if (mutex->abandoned) {
        mutex->abandoned = false;
        return WAIT_ABANDONED;
    }
    return WAIT_OBJECT_0;
}

BOOL ReleaseMutex(HANDLE object)
{
    Record("ReleaseMutex");
    NamedMutex *mutex = MutexOf(object);
    if (!mutex)
        return Fail(ERROR_INVALID_HANDLE);
    if (mutex->owner != CurrentThread)
        return Fail(ERROR_NOT_OWNER);
    if (--mutex->count == 0)
        mutex->owner = 0;
    return TRUE;
}

HANDLE CreateThread(void *, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD, LPDWORD id)
{
    Record("CreateThread");
    DWORD creator = CurrentThread;
    CurrentThread = DWORD(100 + ++ThreadsStarted);
    if (id)
        *id = CurrentThread;
    start(parameter);
    for (auto &named : Mutexes)
        if (named.second.owner == CurrentThread) {
            named.second.owner = 0;
            named.second.count = 0;
            named.second.abandoned = true;
        }
    CurrentThread = creator;
    return (HANDLE)(FirstThread + ThreadsStarted);
}

DWORD GetCurrentThreadId() { return CurrentThread; }
