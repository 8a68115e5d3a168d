#include "system_dlls.h"
#include "setup_run.h"
#include "texts_and_settings.h"

#ifdef _WIN32
#include <ole2.h>
#include <oleauto.h>
#endif

enum Library { Advapi32, Comdlg32, Shell32, Ole32, OleAut32, LibraryCount };

static const char *const LibraryNames[LibraryCount] = {"advapi32.dll", "comdlg32.dll", "shell32.dll",
                                                        "ole32.dll", "oleaut32.dll"};

// Every function the program calls from a DLL it loads itself: its DLL, its name,
// the bytes of its arguments (which name its import slot), its result, parameters
// and arguments.
#define SYSTEM_FUNCTIONS(F)                                                                          \
    F(Advapi32, RegOpenKeyExA, 20, LONG,                                                             \
      (HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY key),                           \
      (root, subKey, options, access, key))                                                          \
    F(Advapi32, RegSetValueExA, 24, LONG,                                                            \
      (HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size),             \
      (key, name, reserved, type, data, size))                                                       \
    F(Advapi32, RegDeleteValueA, 8, LONG, (HKEY key, LPCSTR name), (key, name))                      \
    F(Comdlg32, GetOpenFileNameA, 4, BOOL, (LPOPENFILENAMEA record), (record))                       \
    F(Shell32, ShellExecuteA, 24, HINSTANCE,                                                         \
      (HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show),         \
      (owner, verb, file, parameters, directory, show))                                              \
    F(Ole32, CoInitialize, 4, HRESULT, (LPVOID reserved), (reserved))                                \
    F(Ole32, CoUninitialize, 0, void, (), ())                                                        \
    F(Ole32, CoCreateInstance, 20, HRESULT,                                                          \
      (REFCLSID type, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID *object),           \
      (type, outer, context, interfaceId, object))                                                   \
    F(OleAut32, SysAllocString, 4, BSTR, (const OLECHAR *text), (text))                              \
    F(OleAut32, SysFreeString, 4, void, (BSTR text), (text))                                         \
    F(OleAut32, VariantInit, 4, void, (VARIANTARG *variant), (variant))

enum Function {
#define FUNCTION_ID(library, name, ...) name##Id,
    SYSTEM_FUNCTIONS(FUNCTION_ID)
    FunctionCount
};

struct FunctionName {
    Library library;
    const char *name;
};

static const FunctionName FunctionNames[FunctionCount] = {
#define FUNCTION_NAME(library, name, ...) {library, #name},
    SYSTEM_FUNCTIONS(FUNCTION_NAME)};

// What is loaded so far: nothing at start.
static bool SearchRestricted PROCESS_STATE;
static HMODULE Libraries[LibraryCount] PROCESS_STATE;
static FARPROC Functions[FunctionCount] PROCESS_STATE;

FARPROC Kernel32Function(const char *name)
{
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
}

typedef BOOL(WINAPI *SetDefaultDllDirectoriesFunction)(DWORD directories);
typedef BOOL(WINAPI *SetDllDirectoryFunction)(LPCSTR folder);

void RestrictDllSearch()
{
    // Windows 7 has SetDefaultDllDirectories only with update KB2533623.
    SetDefaultDllDirectoriesFunction setDefault =
        (SetDefaultDllDirectoriesFunction)(void *)Kernel32Function("SetDefaultDllDirectories");
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        SearchRestricted = true;
        return;
    }
    SetDllDirectoryFunction setDirectory = (SetDllDirectoryFunction)(void *)Kernel32Function("SetDllDirectoryA");
    if (setDirectory)
        setDirectory("");
}

DWORD SystemDirectoryFile(char *path, const char *name)
{
    UINT length = GetSystemDirectoryA(path, SystemDirectoryCapacity);
    if (length == 0)
        return GetLastError();
    if (length >= (UINT)SystemDirectoryCapacity)
        return ERROR_FILENAME_EXCED_RANGE;
    lstrcatA(path, "\\");
    lstrcatA(path, name);
    return ERROR_SUCCESS;
}

// From the system directory only. Where the search could not be restricted, by
// its full path there, so that the DLLs it needs in turn are looked for there too.
static HMODULE LoadSystemLibrary(const char *name)
{
    if (SearchRestricted)
        return LoadLibraryExA(name, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    char path[PathCapacity];
    DWORD error = SystemDirectoryFile(path, name);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return NULL;
    }
    return LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The function's address, loading it and its DLL on first use; null, with the
// error in GetLastError, when either cannot be loaded.
static FARPROC LoadFunction(Function function)
{
    if (Functions[function])
        return Functions[function];
    Library library = FunctionNames[function].library;
    if (!Libraries[library])
        Libraries[library] = LoadSystemLibrary(LibraryNames[library]);
    if (!Libraries[library])
        return NULL;
    Functions[function] = GetProcAddress(Libraries[library], FunctionNames[function].name);
    return Functions[function];
}

// A call that cannot be made ends the run with the failure message: it is never
// made through a null address.
static FARPROC SystemFunction(Function function)
{
    FARPROC address = LoadFunction(function);
    if (!address)
        ReportFailure(GetLastError());
    return address;
}

DWORD LoadRemainingSystemFunctions()
{
    for (int function = 0; function < FunctionCount; ++function)
        if (!LoadFunction(Function(function)))
            return GetLastError();
    return ERROR_SUCCESS;
}

// Each import slot starts at a function of the same type that loads the real one
// and calls it.
#define LOADED_ON_FIRST_USE(library, name, argumentBytes, result, parameters, arguments) \
    static result WINAPI name##OnFirstUse parameters                                    \
    {                                                                                   \
        return ((decltype(&name))(void *)SystemFunction(name##Id))arguments;            \
    }                                                                                   \
    extern const IMPORT_SLOT(name, argumentBytes);                                      \
    const IMPORT_SLOT(name, argumentBytes) = name##OnFirstUse;

SYSTEM_FUNCTIONS(LOADED_ON_FIRST_USE)
