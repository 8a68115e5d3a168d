// The registry, with its 64-bit and 32-bit views.
#include "stand_in_internal.h"

using namespace StandIn;

namespace StandIn {

static const std::string *OpenKeyPath(HKEY key)
{
    size_t index = (uintptr_t)key;
    return index == 0 || index > process.openKeys.size() ? nullptr : &process.openKeys[index - 1];
}

LONG Advapi32RegOpenKeyExA(HKEY root, const char *subKey, DWORD, REGSAM access, PHKEY result)
{
    Record("RegOpenKeyExA");
    *result = nullptr;
    if (root != HKEY_LOCAL_MACHINE)
        return ERROR_INVALID_HANDLE;
    std::string path = Lower(subKey);
    const std::string software = "software\\";
    if (current->is64Bit && !(access & KEY_WOW64_64KEY) && path.compare(0, software.size(), software) == 0)
        path = software + "wow6432node\\" + path.substr(software.size());
    path = "hklm\\" + path;
    current->keysOpened.push_back(path);
    current->keyAccess.push_back(access);
    if (!current->registry.count(path))
        return ERROR_FILE_NOT_FOUND;
    if (!current->elevated && (access & ~(KEY_WOW64_64KEY | KEY_READ)))
        return ERROR_ACCESS_DENIED;
    process.openKeys.push_back(path);
    *result = (HKEY)(uintptr_t)process.openKeys.size();
    return ERROR_SUCCESS;
}

LONG Advapi32RegSetValueExA(HKEY key, const char *name, DWORD, DWORD type, const BYTE *data,
                                   DWORD size)
{
    Record("RegSetValueExA");
    const std::string *path = OpenKeyPath(key);
    if (!path)
        return ERROR_INVALID_HANDLE;
    if (current->setValueError)
        return LONG(current->setValueError);
    current->registry[*path][Lower(name)] = RegistryValue{type, std::string((const char *)data, size)};
    return ERROR_SUCCESS;
}

LONG Advapi32RegDeleteValueA(HKEY key, const char *name)
{
    Record("RegDeleteValueA");
    const std::string *path = OpenKeyPath(key);
    if (!path)
        return ERROR_INVALID_HANDLE;
    if (current->deleteValueError)
        return LONG(current->deleteValueError);
    return current->registry[*path].erase(Lower(name)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}


}  // namespace StandIn
