// The process and the system: the Windows version, the screen, formatting and
// strings, the system folders, errors, and the end of the process.
#include "stand_in_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

using namespace StandIn;

BOOL GetVersionExA(OSVERSIONINFOA *version)
{
    Record("GetVersionExA");
    if (version->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    version->dwMajorVersion = current->majorVersion;
    version->dwMinorVersion = current->minorVersion;
    version->dwBuildNumber = current->minorVersion == 1 ? 7601 : 9200;
    version->dwPlatformId = VER_PLATFORM_WIN32_NT;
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

[[noreturn]] void ExitProcess(UINT code)
{
    Record("ExitProcess");
    throw ProcessEnded{int(code)};
}

static UINT CopyDirectory(const std::string &directory, char *buffer, UINT size)
{
    if (current->systemDirectoryError) {
        process.lastError = current->systemDirectoryError;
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
DWORD GetLastError() { return process.lastError; }
void SetLastError(DWORD error) { process.lastError = error; }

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
        process.lastError = ERROR_MR_MID_NOT_FOUND;
        return 0;
    }
    if (found->second.size() + 1 > size) {
        process.lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    strcpy(buffer, found->second.c_str());
    return DWORD(found->second.size());
}

