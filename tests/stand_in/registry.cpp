// The registry, with its 64-bit and 32-bit views, the access each handle was
// granted, and what has been flushed to the disk.
#include "stand_in_internal.h"
#include "../logon_places.h"

#include <cstring>

using namespace StandIn;

namespace StandIn {

// The index of an open key's handle, or 0 for one that is not open.
static size_t OpenKeyIndex(HKEY key)
{
    size_t index = (uintptr_t)key;
    return index == 0 || index > process.openKeys.size() || process.openKeys[index - 1].empty() ? 0 : index;
}

// The path of an open key for a call that needs that access, or null with the
// error in *error: a bad handle, access the handle lacks, or a fault made for it.
static const std::string *OpenKeyPath(HKEY key, REGSAM needed, const char *call, LONG *error)
{
    size_t index = OpenKeyIndex(key);
    if (index == 0)
        *error = ERROR_INVALID_HANDLE;
    else if ((process.keyAccess[index - 1] & needed) != needed)
        *error = ERROR_ACCESS_DENIED;
    else
        *error = LONG(Injected(call));
    return *error == ERROR_SUCCESS ? &process.openKeys[index - 1] : nullptr;
}

// The logon background key, below HKEY_LOCAL_MACHINE, whose access list a test may set.
static const std::string BackgroundKey = Lower(Key).substr(5);

// A key's path in the machine's registry: "hklm\..." or "hkcu\...", lower case, with
// WOW64's redirection of HKLM\Software for this 32-bit program applied unless the
// 64-bit view is asked for. Empty for a root the stand-in does not model.
static std::string KeyPath(HKEY root, const WCHAR *subKey, REGSAM access)
{
    std::string path = Lower(Narrow(subKey));
    if (root == HKEY_CURRENT_USER)
        return "hkcu\\" + path;
    if (root != HKEY_LOCAL_MACHINE)
        return "";
    const std::string software = "software\\";
    if (current->is64Bit && !(access & KEY_WOW64_64KEY) && (path + "\\").compare(0, software.size(), software) == 0)
        path = software + "wow6432node" + (path.size() > software.size() ? "\\" + path.substr(software.size()) : "");
    return "hklm\\" + path;
}

static HKEY Opened(const std::string &path, REGSAM access)
{
    process.openKeys.push_back(path);
    process.keyAccess.push_back(access & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY));
    return (HKEY)(uintptr_t)process.openKeys.size();
}

LONG Advapi32RegOpenKeyExW(HKEY root, const WCHAR *subKey, DWORD, REGSAM access, PHKEY result)
{
    Record("RegOpenKeyExW");
    WindowsLoadsByName("RegOpenKeyExW");
    *result = nullptr;
    std::string path = KeyPath(root, subKey, access);
    if (path.empty())
        return ERROR_INVALID_HANDLE;
    bool background = root == HKEY_LOCAL_MACHINE && Lower(Narrow(subKey)) == BackgroundKey;
    current->keysOpened.push_back(path);
    current->keyAccess.push_back(access);
    if (!current->registry.count(path))
        return ERROR_FILE_NOT_FOUND;
    REGSAM asked = access & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    REGSAM granted = root == HKEY_CURRENT_USER ? KEY_ALL_ACCESS
                     : !current->elevated      ? KEY_READ
                     : background              ? current->backgroundKeyGrants
                                               : KEY_ALL_ACCESS;
    if ((asked & granted) != asked)
        return ERROR_ACCESS_DENIED;
    if (DWORD error = Injected("RegOpenKeyExW"))
        return LONG(error);
    *result = Opened(path, asked);
    return ERROR_SUCCESS;
}

LONG Advapi32RegQueryValueExW(HKEY key, const WCHAR *name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
    Record("RegQueryValueExW");
    LONG error = 0;
    const std::string *path = OpenKeyPath(key, KEY_QUERY_VALUE, "RegQueryValueExW", &error);
    if (!path)
        return error;
    const auto &values = current->registry[*path];
    auto value = values.find(Lower(Narrow(name)));
    if (value == values.end())
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = value->second.type;
    DWORD needed = DWORD(value->second.data.size());
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data)
        memcpy(data, value->second.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LONG Advapi32RegSetValueExW(HKEY key, const WCHAR *name, DWORD, DWORD type, const BYTE *data, DWORD size)
{
    Record("RegSetValueExW");
    LONG error = 0;
    const std::string *path = OpenKeyPath(key, KEY_SET_VALUE, "RegSetValueExW", &error);
    if (!path)
        return error;
    current->registry[*path][Lower(Narrow(name))] = RegistryValue{type, std::string((const char *)data, size)};
    Changed();
    return ERROR_SUCCESS;
}

LONG Advapi32RegDeleteValueW(HKEY key, const WCHAR *name)
{
    Record("RegDeleteValueW");
    LONG error = 0;
    const std::string *path = OpenKeyPath(key, KEY_SET_VALUE, "RegDeleteValueW", &error);
    if (!path)
        return error;
    if (!current->registry[*path].erase(Lower(Narrow(name))))
        return ERROR_FILE_NOT_FOUND;
    Changed();
    return ERROR_SUCCESS;
}

// Writes the whole hive, as Windows does.
LONG Advapi32RegFlushKey(HKEY key)
{
    Record("RegFlushKey");
    LONG error = 0;
    if (!OpenKeyPath(key, 0, "RegFlushKey", &error))
        return error;
    current->registryOnDisk = current->registry;
    Changed();
    return ERROR_SUCCESS;
}

}  // namespace StandIn

// Called by the tests directly, not through the program's import slots.
// Creates the key and the keys above it where missing, and opens it.
LONG RegCreateKeyExW(HKEY root, const WCHAR *subKey, DWORD, WCHAR *, DWORD, REGSAM access, void *, PHKEY result,
                     LPDWORD disposition)
{
    Record("RegCreateKeyExW");
    *result = nullptr;
    std::string path = StandIn::KeyPath(root, subKey, access);
    if (path.empty())
        return ERROR_INVALID_HANDLE;
    if (root == HKEY_LOCAL_MACHINE && !current->elevated)
        return ERROR_ACCESS_DENIED;
    bool existed = current->registry.count(path) != 0;
    for (std::string key = path; key.find('\\') != std::string::npos; key = Parent(key))
        current->registry[key];
    if (disposition)
        *disposition = existed ? 2 : 1;  // REG_OPENED_EXISTING_KEY, REG_CREATED_NEW_KEY
    *result = StandIn::Opened(path, access);
    return ERROR_SUCCESS;
}

// Deletes a key that has no keys below it, in the view asked for.
LONG RegDeleteKeyExW(HKEY root, const WCHAR *subKey, REGSAM view, DWORD)
{
    Record("RegDeleteKeyExW");
    std::string path = StandIn::KeyPath(root, subKey, view);
    if (path.empty())
        return ERROR_INVALID_HANDLE;
    if (!current->registry.count(path))
        return ERROR_FILE_NOT_FOUND;
    for (const auto &key : current->registry)
        if (Parent(key.first) == path)
            return ERROR_ACCESS_DENIED;
    current->registry.erase(path);
    return ERROR_SUCCESS;
}

LONG StandIn::Advapi32RegCloseKey(HKEY key)
{
    Record("RegCloseKey");
    size_t index = StandIn::OpenKeyIndex(key);
    if (index == 0)
        return ERROR_INVALID_HANDLE;
    process.openKeys[index - 1].clear();
    return ERROR_SUCCESS;
}
