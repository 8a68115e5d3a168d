// The process and the system: the Windows version, the screen, formatting and
// strings, the system folders, errors, and the end of the process.
#include "stand_in_internal.h"
#include "shared_user_data.h"

#include <cstdarg>
#include <cstring>
#include <map>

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
