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

// What belongs to the program's process, and ends with it.
struct Process {
    DWORD lastError = 0;
    std::vector<std::string> openFiles;  // resolved paths by handle - 1; closed ones are empty
    std::vector<std::string> openKeys;   // registry paths by handle - 1
    std::vector<Module> modules;         // loaded DLLs by handle - 1
};
extern Process process;

void Record(const char *name);
BOOL Fail(DWORD error);  // sets the last error, returns FALSE

std::string WithoutTrailingBackslash(std::string path);
std::string Parent(const std::string &path);
std::string FileName(const std::string &path);
bool IsIn(const std::string &path, const std::string &folder);
// Where a path really is: lower case, with WOW64's redirection applied.
std::string Resolve(const std::string &path);
// Whether a process without administrator rights is refused writing there.
bool Protected(const std::string &resolved);

// What the DLLs that the program loads itself export (by area).
LONG Advapi32RegOpenKeyExA(HKEY root, const char *subKey, DWORD options, REGSAM access, PHKEY result);
LONG Advapi32RegSetValueExA(HKEY key, const char *name, DWORD reserved, DWORD type, const BYTE *data,
                            DWORD size);
LONG Advapi32RegDeleteValueA(HKEY key, const char *name);
BOOL Comdlg32GetOpenFileNameA(LPOPENFILENAMEA record);
HINSTANCE Shell32ShellExecuteA(HWND owner, const char *verb, const char *file, const char *parameters,
                               const char *directory, INT show);

}  // namespace StandIn
