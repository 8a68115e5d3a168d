// DLLs: what each exports, where Windows looks for them, and the calls of the
// program through the import slots it fills.
#include "stand_in_internal.h"
#include "platform.h"

#include <cstring>

using namespace StandIn;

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

static void Ole32CoUninitialize() { Record("CoUninitialize"); }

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
    EXPORT("ole32.dll", Ole32, CoUninitialize),
    EXPORT("ole32.dll", Ole32, CoCreateInstance),
    EXPORT("oleaut32.dll", OleAut32, SysAllocString),
    EXPORT("oleaut32.dll", OleAut32, SysFreeString),
    EXPORT("oleaut32.dll", OleAut32, VariantInit),
};


static HMODULE ModuleOf(const std::string &file, bool system)
{
    for (size_t i = 0; i < process.modules.size(); ++i)
        if (process.modules[i].file == file)
            return (HMODULE)(uintptr_t)(i + 1);
    process.modules.push_back(Module{file, system});
    return (HMODULE)(uintptr_t)process.modules.size();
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
    for (size_t i = 0; i < process.modules.size(); ++i)
        if (FileName(process.modules[i].file) == Lower(name))
            return (HMODULE)(uintptr_t)(i + 1);
    process.lastError = ERROR_MOD_NOT_FOUND;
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
        process.lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    return ModuleOf(file, fromSystem);
}

FARPROC GetProcAddress(HMODULE module, const char *name)
{
    Record("GetProcAddress");
    size_t index = (uintptr_t)module;
    if (index == 0 || index > process.modules.size()) {
        process.lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    const Module &loaded = process.modules[index - 1];
    for (const Export &e : Exports)
        if (loaded.system && FileName(loaded.file) == e.library && strcmp(name, e.name) == 0 &&
            !current->missingFunctions.count(name))
            return e.address;
    process.lastError = ERROR_PROC_NOT_FOUND;  // a planted DLL exports nothing of use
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
