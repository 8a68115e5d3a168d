// Files and folders, with their attributes and Windows' rules for them.
#include "stand_in_internal.h"

#include <cstring>

using namespace StandIn;

HANDLE CreateFileA(const char *name, DWORD access, DWORD share, void *, DWORD disposition, DWORD flags,
                   HANDLE)
{
    Record("CreateFileA");
    std::string resolved = Resolve(name);
    if (access != GENERIC_READ || share != FILE_SHARE_READ || disposition != OPEN_EXISTING ||
        flags != FILE_FLAG_SEQUENTIAL_SCAN) {
        process.lastError = ERROR_INVALID_FUNCTION;  // this machine only opens files to read their size
        return INVALID_HANDLE_VALUE;
    }
    if (!current->files.count(resolved)) {
        process.lastError = current->folders.count(Parent(resolved)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    process.openFiles.push_back(resolved);
    return (HANDLE)(uintptr_t)process.openFiles.size();
}

// The resolved path behind an open file handle, or null.
static std::string *OpenFilePath(HANDLE file)
{
    size_t index = (uintptr_t)file;
    if (index == 0 || index > process.openFiles.size() || process.openFiles[index - 1].empty())
        return nullptr;
    return &process.openFiles[index - 1];
}

DWORD GetFileSize(HANDLE file, DWORD *high)
{
    Record("GetFileSize");
    std::string *path = OpenFilePath(file);
    if (!path) {
        process.lastError = ERROR_INVALID_HANDLE;
        return INVALID_FILE_SIZE;
    }
    uint64_t size = current->files[*path].size;
    if (high)
        *high = DWORD(size >> 32);
    process.lastError = NO_ERROR;
    return DWORD(size);
}

BOOL CloseHandle(HANDLE object)
{
    Record("CloseHandle");
    std::string *path = OpenFilePath(object);
    if (!path)
        return Fail(ERROR_INVALID_HANDLE);
    path->clear();
    return TRUE;
}

// A file opened to read, sharing only reading, cannot be replaced while open.
static bool IsOpen(const std::string &resolved)
{
    for (const std::string &open : process.openFiles)
        if (open == resolved)
            return true;
    return false;
}

DWORD GetFileAttributesA(const char *name)
{
    Record("GetFileAttributesA");
    std::string resolved = Resolve(name);
    if (current->folders.count(resolved))
        return FILE_ATTRIBUTE_DIRECTORY;
    auto file = current->files.find(resolved);
    if (file != current->files.end())
        return file->second.attributes ? file->second.attributes : FILE_ATTRIBUTE_NORMAL;
    process.lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_FILE_ATTRIBUTES;
}

// The attributes a program can set on a file; FILE_ATTRIBUTE_NORMAL alone means none.
static const DWORD SettableAttributes = 0x00002127;

BOOL SetFileAttributesA(const char *name, DWORD attributes)
{
    Record("SetFileAttributesA");
    std::string resolved = Resolve(name);
    auto file = current->files.find(resolved);
    if (file == current->files.end())
        return Fail(current->folders.count(Parent(resolved)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    if (Protected(resolved))
        return Fail(ERROR_ACCESS_DENIED);
    file->second.attributes = attributes & SettableAttributes;
    return TRUE;
}

// A read-only file cannot be overwritten, replaced or deleted; CopyFileA does not
// overwrite a hidden one either.
static bool ReadOnly(const std::string &resolved)
{
    auto file = current->files.find(resolved);
    return file != current->files.end() && (file->second.attributes & FILE_ATTRIBUTE_READONLY);
}

BOOL CreateDirectoryA(const char *name, void *)
{
    Record("CreateDirectoryA");
    std::string resolved = Resolve(name);
    if (current->folders.count(resolved) || current->files.count(resolved))
        return Fail(ERROR_ALREADY_EXISTS);
    if (!current->folders.count(Parent(resolved)))
        return Fail(ERROR_PATH_NOT_FOUND);
    if (Protected(resolved))
        return Fail(ERROR_ACCESS_DENIED);
    current->folders.insert(resolved);
    return TRUE;
}

// Checks that a file may be written at a resolved path.
static DWORD WriteError(const std::string &resolved)
{
    if (!current->folders.count(Parent(resolved)))
        return ERROR_PATH_NOT_FOUND;
    if (current->folders.count(resolved) || Protected(resolved))
        return ERROR_ACCESS_DENIED;
    return 0;
}

BOOL CopyFileA(const char *from, const char *to, BOOL failIfExists)
{
    Record("CopyFileA");
    std::string source = Resolve(from), target = Resolve(to);
    if (!current->files.count(source))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (DWORD error = WriteError(target))
        return Fail(error);
    if (failIfExists && current->files.count(target))
        return Fail(ERROR_ALREADY_EXISTS);
    if (ReadOnly(target) || (current->files.count(target) &&
                             (current->files[target].attributes & FILE_ATTRIBUTE_HIDDEN)))
        return Fail(ERROR_ACCESS_DENIED);
    StoredFile copy = current->files[source];  // bytes and attributes
    if (current->copyError) {
        if (current->copyLeavesPartFile) {
            copy.bytes.resize(copy.bytes.size() / 2);
            copy.size = copy.bytes.size();
            current->files[target] = copy;
        }
        return Fail(current->copyError);
    }
    current->files[target] = copy;
    return TRUE;
}

BOOL MoveFileExA(const char *from, const char *to, DWORD flags)
{
    Record("MoveFileExA");
    std::string source = Resolve(from), target = Resolve(to);
    if (!current->files.count(source))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (DWORD error = WriteError(target))
        return Fail(error);
    if (current->files.count(target) && !(flags & MOVEFILE_REPLACE_EXISTING))
        return Fail(ERROR_ALREADY_EXISTS);
    if (ReadOnly(target))
        return Fail(ERROR_ACCESS_DENIED);
    if (IsOpen(source) || IsOpen(target))
        return Fail(ERROR_SHARING_VIOLATION);
    if (current->moveError)
        return Fail(current->moveError);
    current->files[target] = current->files[source];
    current->files.erase(source);
    return TRUE;
}

BOOL DeleteFileA(const char *name)
{
    Record("DeleteFileA");
    std::string resolved = Resolve(name);
    if (!current->files.count(resolved))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (ReadOnly(resolved) || IsOpen(resolved))
        return Fail(ReadOnly(resolved) ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION);
    current->files.erase(resolved);
    return TRUE;
}

