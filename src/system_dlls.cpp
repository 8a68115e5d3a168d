// Loading every DLL but kernel32 and user32 from the system directory only: the
// DLL search restricted first, the functions of the program's own DLLs found on
// first use through their import slots, and never a call through a null address.
#include "system_dlls.h"
#include "system_functions.h"
#include "system_folders.h"
#include "texts_and_settings.h"

enum Library { Advapi32, Comdlg32, Shell32, Ole32, OleAut32, LibraryCount };

static const WCHAR *const LibraryNames[LibraryCount] = {TEXT("advapi32.dll"), TEXT("comdlg32.dll"),
                                                         TEXT("shell32.dll"), TEXT("ole32.dll"),
                                                         TEXT("oleaut32.dll")};

enum Function {
#define FUNCTION_ID(library, name, ...) name##Id,
    SYSTEM_FUNCTIONS(FUNCTION_ID)
    FunctionCount
};

struct FunctionName {
    Library library;
    const char *name;  // GetProcAddress takes it in ASCII
};

static const FunctionName FunctionNames[FunctionCount] = {
#define FUNCTION_NAME(library, name, ...) {library, #name},
    SYSTEM_FUNCTIONS(FUNCTION_NAME)};

// DLLs that Windows' own DLLs load by name while the program runs, none of them a
// KnownDLL, so that without SetDefaultDllDirectories Windows would look for each
// in the program's folder first. Loaded by full path before the first dialog, each
// is then found loaded. Where the list comes from:
// - a +loaddll trace of a whole run under Wine 8 (announcement, open dialog,
//   install, Yes): version (user32), uxtheme (the themed message box), msimg32,
//   winspool.drv and compstui (comdlg32), actxprxy (COM, for the desktop shell);
// - what Windows 7's own DLLs are documented to load by name: dwmapi (the themed
//   message box and dialogs), cryptbase (advapi32), and behind the open dialog and
//   the shell (comdlg32, shell32 and the Explorer frame they host) propsys,
//   apphelp, ntmarta, profapi, userenv, sspicli, linkinfo, ntshrui, srvcli,
//   cscapi, duser, dui70, explorerframe and windowscodecs.
// One that this Windows lacks is not needed by its DLLs either.
// The host tests plant every DLL of the stand-in's own model of these loads (a
// recorded Wine trace and Windows 7's, tests/stand_in/dlls_*_loads.inc) and fail
// when this list misses one.
static const WCHAR *const DllsLoadedByName[] = {
    TEXT("version.dll"),   TEXT("uxtheme.dll"),   TEXT("msimg32.dll"),  TEXT("winspool.drv"),
    TEXT("compstui.dll"),  TEXT("actxprxy.dll"),  TEXT("dwmapi.dll"),   TEXT("cryptbase.dll"),
    TEXT("propsys.dll"),   TEXT("apphelp.dll"),   TEXT("ntmarta.dll"),  TEXT("profapi.dll"),
    TEXT("userenv.dll"),   TEXT("sspicli.dll"),   TEXT("linkinfo.dll"), TEXT("ntshrui.dll"),
    TEXT("srvcli.dll"),    TEXT("cscapi.dll"),    TEXT("duser.dll"),    TEXT("dui70.dll"),
    TEXT("explorerframe.dll"), TEXT("windowscodecs.dll"),
};

// What is loaded so far: nothing at start.
static bool SearchRestricted PROCESS_STATE;
static HMODULE Libraries[LibraryCount] PROCESS_STATE;
static FARPROC Functions[FunctionCount] PROCESS_STATE;

// By its full path in the system directory, so that the DLLs it needs in turn are
// looked for there too.
static HMODULE LoadByFullPath(const WCHAR *name)
{
    WCHAR path[PathCapacity];
    DWORD error = FileInThisProcessSystemDirectory(path, name);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return NULL;
    }
    return LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

typedef BOOL(WINAPI *SetDefaultDllDirectoriesFunction)(DWORD directories);
typedef BOOL(WINAPI *SetDllDirectoryFunction)(LPCWSTR folder);

void RestrictDllSearch()
{
    HMODULE kernel32 = GetModuleHandleW(TEXT("kernel32.dll"));
    // Windows 7 has SetDefaultDllDirectories only with update KB2533623.
    SetDefaultDllDirectoriesFunction setDefault =
        (SetDefaultDllDirectoriesFunction)(void *)GetProcAddress(kernel32, "SetDefaultDllDirectories");
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        SearchRestricted = true;
        return;
    }
    SetDllDirectoryFunction setDirectory = (SetDllDirectoryFunction)(void *)GetProcAddress(kernel32, "SetDllDirectoryW");
    if (setDirectory)
        setDirectory(TEXT(""));
    for (const WCHAR *name : DllsLoadedByName)
        LoadByFullPath(name);
}

static HMODULE LoadSystemLibrary(const WCHAR *name)
{
    if (SearchRestricted)
        return LoadLibraryExW(name, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return LoadByFullPath(name);
}

// The function's address, loading it and its DLL the first time; null, with the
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

DWORD LoadSystemFunctions()
{
    for (int function = 0; function < FunctionCount; ++function)
        if (!LoadFunction(Function(function)))
            return GetLastError();
    return ERROR_SUCCESS;
}

// Each import slot points at a function of the same type that calls the real one
// through the loader, or returns the function's own failure when it cannot be
// loaded: no call is ever made through a null address.
#define CALLED_THROUGH_LOADER(library, name, argumentBytes, result, failure, parameters, arguments) \
    static result WINAPI name##ThroughLoader parameters                                            \
    {                                                                                              \
        FARPROC address = LoadFunction(name##Id);                                                  \
        if (!address)                                                                              \
            return failure;                                                                        \
        return ((decltype(&name))(void *)address)arguments;                                        \
    }                                                                                              \
    extern const IMPORT_SLOT(name, argumentBytes);                                                 \
    const IMPORT_SLOT(name, argumentBytes) = name##ThroughLoader;

SYSTEM_FUNCTIONS(CALLED_THROUGH_LOADER)
