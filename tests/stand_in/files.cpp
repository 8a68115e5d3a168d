// Files and folders, with their attributes, the disk cache, and Windows' rules
// for them.
#include "stand_in_internal.h"

#include <algorithm>
#include <cstring>

using namespace StandIn;

// Without the \\?\ prefix, the W forms take a file's path of fewer than MAX_PATH
// characters and a folder's of fewer than 248, as the A forms do.
static bool TooLong(const WCHAR *name, size_t limit = MAX_PATH)
{
    return std::u16string(name).size() >= limit;
}

static bool Exists(const std::string &resolved) { return current->files.count(resolved) != 0; }

static DWORD MissingError(const std::string &resolved)
{
    return current->folders.count(Parent(resolved)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

static bool ReadOnly(const std::string &resolved)
{
    auto file = current->files.find(resolved);
    return file != current->files.end() && (file->second.attributes & FILE_ATTRIBUTE_READONLY);
}

// Windows' sharing rules: a file can be opened only when every handle already open
// on it shares what the new one asks for, and the new one shares what each of them
// has. Rights are modelled as reading, writing and deleting (which renaming and
// replacing take too); the handles are the program's and other processes'.
static bool Conflict(DWORD access, DWORD share, DWORD otherAccess, DWORD otherShare)
{
    auto asks = [](DWORD rights, DWORD right) { return (rights & right) != 0; };
    return (asks(access, GENERIC_READ) && !(otherShare & FILE_SHARE_READ)) ||
           (asks(access, GENERIC_WRITE) && !(otherShare & FILE_SHARE_WRITE)) ||
           (asks(access, DELETE) && !(otherShare & FILE_SHARE_DELETE)) ||
           (asks(otherAccess, GENERIC_READ) && !(share & FILE_SHARE_READ)) ||
           (asks(otherAccess, GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) ||
           (asks(otherAccess, DELETE) && !(share & FILE_SHARE_DELETE));
}

static bool SharingRefuses(const std::string &resolved, DWORD access, DWORD share)
{
    for (const OpenFile &open : process.openFiles)
        if (open.path == resolved && Conflict(access, share, open.access, open.share))
            return true;
    for (const HeldByAnother &held : current->heldByOthers)
        if (held.path == resolved && Conflict(access, share, held.access, held.share))
            return true;
    return false;
}

static const DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A rename or a deletion: the file is opened for deleting, sharing everything.
static bool DeletionRefused(const std::string &resolved) { return SharingRefuses(resolved, DELETE, ShareAll); }

// The handles on a file follow it when it is renamed, and are left with nothing to
// read when it is deleted. (On Windows a file deleted while others hold it open,
// sharing deletion, keeps its name until the last of them closes; that is not
// modelled.)
static void HandlesFollow(const std::string &from, const std::string &to)
{
    for (OpenFile &open : process.openFiles)
        if (open.path == from)
            open.path = to;
    for (auto held = current->heldByOthers.begin(); held != current->heldByOthers.end();)
        if (held->path != from)
            ++held;
        else if (to.empty())
            held = current->heldByOthers.erase(held);
        else
            (held++)->path = to;
}

// What a virus scanner does with every file the program makes.
static void Scanned(const std::string &resolved)
{
    if (current->scannerRuns)
        current->heldByOthers.push_back(HeldByAnother{resolved, GENERIC_READ, current->scannerShare});
}

static HANDLE Invalid(DWORD error)
{
    process.lastError = error;
    return INVALID_HANDLE_VALUE;
}

// Opening an existing file to read or to write is modelled, with any sharing.
HANDLE CreateFileW(const WCHAR *name, DWORD access, DWORD share, void *, DWORD disposition, DWORD flags, HANDLE)
{
    Record("CreateFileW");
    bool toWrite = access == GENERIC_WRITE;
    bool modelled = (access == GENERIC_READ || toWrite) && !(share & ~ShareAll) && disposition == OPEN_EXISTING &&
                    (flags == FILE_FLAG_SEQUENTIAL_SCAN || flags == FILE_ATTRIBUTE_NORMAL || flags == 0);
    if (!modelled)
        return Invalid(ERROR_INVALID_FUNCTION);
    if (TooLong(name))
        return Invalid(ERROR_PATH_NOT_FOUND);
    std::string resolved = Resolve(Narrow(name));
    if (!Exists(resolved))
        return Invalid(MissingError(resolved));
    if (toWrite && (ReadOnly(resolved) || Protected(resolved)))
        return Invalid(ERROR_ACCESS_DENIED);
    if (SharingRefuses(resolved, access, share))
        return Invalid(ERROR_SHARING_VIOLATION);
    if (DWORD error = Injected("CreateFileW"))
        return Invalid(error);
    process.openFiles.push_back(OpenFile{resolved, access, share});
    return (HANDLE)(uintptr_t)process.openFiles.size();
}

static OpenFile *Opened(HANDLE file)
{
    size_t index = (uintptr_t)file;
    if (index == 0 || index > process.openFiles.size() || process.openFiles[index - 1].path.empty())
        return nullptr;
    return &process.openFiles[index - 1];
}

DWORD GetFileSize(HANDLE file, DWORD *high)
{
    Record("GetFileSize");
    OpenFile *open = Opened(file);
    if (!open) {
        process.lastError = ERROR_INVALID_HANDLE;
        return INVALID_FILE_SIZE;
    }
    uint64_t size = current->files[open->path].size;
    if (high)
        *high = DWORD(size >> 32);
    process.lastError = NO_ERROR;
    return DWORD(size);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPVOID overlapped)
{
    Record("ReadFile");
    OpenFile *open = Opened(file);
    if (!open)
        return Fail(ERROR_INVALID_HANDLE);
    if (!(open->access & GENERIC_READ) || overlapped)
        return Fail(ERROR_ACCESS_DENIED);
    if (DWORD error = Injected("ReadFile"))
        return Fail(error);
    const std::string &bytes = current->files[open->path].bytes;
    size_t count = open->position < bytes.size() ? std::min<size_t>(size, bytes.size() - open->position) : 0;
    memcpy(buffer, bytes.data() + open->position, count);
    open->position += count;
    *read = DWORD(count);
    return TRUE;
}

// Writing the log commits every rename still in the cache.
static void WriteLog() { current->renamesInCache.clear(); }

BOOL FlushFileBuffers(HANDLE file)
{
    Record("FlushFileBuffers");
    OpenFile *open = Opened(file);
    if (!open)
        return Fail(ERROR_INVALID_HANDLE);
    if (!(open->access & GENERIC_WRITE))
        return Fail(ERROR_ACCESS_DENIED);
    if (DWORD error = Injected("FlushFileBuffers"))
        return Fail(error);
    current->files[open->path].onDisk = true;
    WriteLog();
    Changed();
    return TRUE;
}

BOOL CloseHandle(HANDLE object)
{
    Record("CloseHandle");
    OpenFile *open = Opened(object);
    if (!open)
        return Fail(ERROR_INVALID_HANDLE);
    open->path.clear();
    return TRUE;
}

DWORD GetFileAttributesW(const WCHAR *name)
{
    Record("GetFileAttributesW");
    if (TooLong(name))
        return Fail(ERROR_PATH_NOT_FOUND), INVALID_FILE_ATTRIBUTES;
    std::string resolved = Resolve(Narrow(name));
    if (DWORD error = Injected("GetFileAttributesW"))
        return Fail(error), INVALID_FILE_ATTRIBUTES;
    if (current->folders.count(resolved))
        return FILE_ATTRIBUTE_DIRECTORY;
    auto file = current->files.find(resolved);
    if (file != current->files.end())
        return file->second.attributes ? file->second.attributes : FILE_ATTRIBUTE_NORMAL;
    return Fail(MissingError(resolved)), INVALID_FILE_ATTRIBUTES;
}

// What SetFileAttributes may set, as Windows documents it; the other attributes
// (directory, compressed, encrypted, sparse, ...) are set only by other calls.
// FILE_ATTRIBUTE_NORMAL alone means none.
static const DWORD SettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

BOOL SetFileAttributesW(const WCHAR *name, DWORD attributes)
{
    Record("SetFileAttributesW");
    if (TooLong(name))
        return Fail(ERROR_PATH_NOT_FOUND);
    std::string resolved = Resolve(Narrow(name));
    auto file = current->files.find(resolved);
    if (file == current->files.end())
        return Fail(MissingError(resolved));
    if (Protected(resolved))
        return Fail(ERROR_ACCESS_DENIED);
    if (DWORD error = Injected("SetFileAttributesW"))
        return Fail(error);
    file->second.attributes = attributes & SettableAttributes;
    Changed();
    return TRUE;
}

BOOL CreateDirectoryW(const WCHAR *name, void *)
{
    Record("CreateDirectoryW");
    if (TooLong(name, MAX_PATH - 12))
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    std::string resolved = Resolve(Narrow(name));
    if (current->folders.count(resolved) || Exists(resolved))
        return Fail(ERROR_ALREADY_EXISTS);
    if (!current->folders.count(Parent(resolved)))
        return Fail(ERROR_PATH_NOT_FOUND);
    if (Protected(resolved))
        return Fail(ERROR_ACCESS_DENIED);
    if (DWORD error = Injected("CreateDirectoryW"))
        return Fail(error);
    current->folders.insert(resolved);
    Changed();
    return TRUE;
}

static bool HoldsAnything(const std::string &folder)
{
    for (const std::string &f : current->folders)
        if (Parent(f) == folder)
            return true;
    for (const auto &f : current->files)
        if (Parent(f.first) == folder)
            return true;
    return false;
}

BOOL RemoveDirectoryW(const WCHAR *name)
{
    Record("RemoveDirectoryW");
    if (TooLong(name))
        return Fail(ERROR_PATH_NOT_FOUND);
    std::string resolved = Resolve(Narrow(name));
    if (!current->folders.count(resolved))
        return Fail(MissingError(resolved));
    if (HoldsAnything(resolved))
        return Fail(ERROR_DIR_NOT_EMPTY);
    if (Protected(resolved))
        return Fail(ERROR_ACCESS_DENIED);
    if (DWORD error = Injected("RemoveDirectoryW"))
        return Fail(error);
    current->folders.erase(resolved);
    Changed();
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

// A read-only file cannot be overwritten, nor a hidden one; the copy keeps the
// source's attributes, and its data is in the cache until it is flushed. A copy
// that fails part way (a full disk) leaves what it wrote.
BOOL CopyFileW(const WCHAR *from, const WCHAR *to, BOOL failIfExists)
{
    Record("CopyFileW");
    if (TooLong(from) || TooLong(to))
        return Fail(ERROR_PATH_NOT_FOUND);
    std::string source = Resolve(Narrow(from)), target = Resolve(Narrow(to));
    if (!Exists(source))
        return Fail(MissingError(source));
    if (DWORD error = WriteError(target))
        return Fail(error);
    if (failIfExists && Exists(target))
        return Fail(ERROR_FILE_EXISTS);
    if (ReadOnly(target) || (Exists(target) && (current->files[target].attributes & FILE_ATTRIBUTE_HIDDEN)))
        return Fail(ERROR_ACCESS_DENIED);
    // The source is read sharing reading; the target written sharing nothing.
    if (SharingRefuses(source, GENERIC_READ, FILE_SHARE_READ) ||
        SharingRefuses(target, GENERIC_WRITE | DELETE, 0))
        return Fail(ERROR_SHARING_VIOLATION);
    StoredFile copy = current->files[source];
    copy.name = FileName(Narrow(to));
    copy.onDisk = false;
    if (DWORD error = Injected("CopyFileW")) {
        copy.bytes.resize(copy.bytes.size() / 2);
        copy.size = copy.bytes.size();
        current->files[target] = copy;
        Scanned(target);
        Changed();
        return Fail(error);
    }
    current->files[target] = copy;
    Scanned(target);
    Changed();
    return TRUE;
}

// A rename: journaled, but the journal itself may still be in the cache unless
// the move writes through or a later flush writes the journal.
BOOL MoveFileExW(const WCHAR *from, const WCHAR *to, DWORD flags)
{
    Record("MoveFileExW");
    current->moveFlags.push_back(flags);
    if (TooLong(from) || TooLong(to))
        return Fail(ERROR_PATH_NOT_FOUND);
    std::string source = Resolve(Narrow(from)), target = Resolve(Narrow(to));
    if (!Exists(source))
        return Fail(MissingError(source));
    if (DWORD error = WriteError(target))
        return Fail(error);
    if (Exists(target) && !(flags & MOVEFILE_REPLACE_EXISTING))
        return Fail(ERROR_ALREADY_EXISTS);
    if (ReadOnly(target))
        return Fail(ERROR_ACCESS_DENIED);
    if (DeletionRefused(source) || (Exists(target) && DeletionRefused(target)))
        return Fail(ERROR_SHARING_VIOLATION);
    if (DWORD error = Injected("MoveFileExW"))
        return Fail(error);
    Machine::Rename rename{source, target, std::nullopt};
    if (Exists(target))
        rename.replaced = current->files[target];
    current->files[target] = current->files[source];
    current->files[target].name = FileName(Narrow(to));
    current->files.erase(source);
    HandlesFollow(source, target);
    if (flags & MOVEFILE_WRITE_THROUGH)
        WriteLog();
    else
        current->renamesInCache.push_back(rename);
    Changed();
    return TRUE;
}

BOOL DeleteFileW(const WCHAR *name)
{
    Record("DeleteFileW");
    if (TooLong(name))
        return Fail(ERROR_PATH_NOT_FOUND);
    std::string resolved = Resolve(Narrow(name));
    if (!Exists(resolved))
        return Fail(MissingError(resolved));
    if (ReadOnly(resolved))
        return Fail(ERROR_ACCESS_DENIED);
    if (DeletionRefused(resolved))
        return Fail(ERROR_SHARING_VIOLATION);
    if (DWORD error = Injected("DeleteFileW"))
        return Fail(error);
    current->files.erase(resolved);
    HandlesFollow(resolved, "");
    Changed();
    return TRUE;
}

// Searches: only "<folder>\*" is modelled. As on Windows, a folder other than a
// drive's root lists "." and ".." first.
static const uintptr_t FirstSearch = 0x1000;

static Search *Searching(HANDLE search)
{
    uintptr_t index = (uintptr_t)search - FirstSearch;
    if ((uintptr_t)search < FirstSearch || index >= process.searches.size() || !process.searches[index].open)
        return nullptr;
    return &process.searches[index];
}

static void Describe(const std::string &name, WIN32_FIND_DATAW *entry)
{
    memset(entry, 0, sizeof *entry);
    auto file = current->files.find(Lower(name));
    if (file != current->files.end()) {
        entry->dwFileAttributes = file->second.attributes ? file->second.attributes : FILE_ATTRIBUTE_NORMAL;
        entry->nFileSizeLow = DWORD(file->second.size);
        entry->nFileSizeHigh = DWORD(file->second.size >> 32);
        Widen(file->second.name, entry->cFileName);
    } else {
        entry->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        Widen(FileName(name), entry->cFileName);
    }
}

static BOOL Next(Search &search, WIN32_FIND_DATAW *entry)
{
    if (search.names.empty())
        return Fail(ERROR_NO_MORE_FILES);
    Describe(search.names.front(), entry);
    search.names.erase(search.names.begin());
    return TRUE;
}

HANDLE FindFirstFileW(const WCHAR *pattern, WIN32_FIND_DATAW *entry)
{
    Record("FindFirstFileW");
    if (TooLong(pattern))
        return Invalid(ERROR_PATH_NOT_FOUND);
    std::string given = Narrow(pattern);
    if (FileName(given) != "*")
        return Invalid(ERROR_INVALID_PARAMETER);
    std::string folder = Resolve(Parent(given));
    if (!current->folders.count(folder))
        return Invalid(ERROR_PATH_NOT_FOUND);
    if (DWORD error = Injected("FindFirstFileW"))
        return Invalid(error);
    Search search{{}, true};
    if (folder.find('\\') != std::string::npos)
        search.names = {folder + "\\.", folder + "\\.."};
    for (const std::string &f : current->folders)
        if (Parent(f) == folder)
            search.names.push_back(f);
    for (const auto &f : current->files)
        if (Parent(f.first) == folder)
            search.names.push_back(f.first);
    if (search.names.empty())
        return Invalid(ERROR_FILE_NOT_FOUND);
    process.searches.push_back(search);
    Next(process.searches.back(), entry);
    return (HANDLE)(FirstSearch + process.searches.size() - 1);
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW *entry)
{
    Record("FindNextFileW");
    Search *search = Searching(handle);
    if (!search)
        return Fail(ERROR_INVALID_HANDLE);
    if (DWORD error = Injected("FindNextFileW"))
        return Fail(error);
    return Next(*search, entry);
}

BOOL FindClose(HANDLE handle)
{
    Record("FindClose");
    Search *search = Searching(handle);
    if (!search)
        return Fail(ERROR_INVALID_HANDLE);
    search->open = false;
    return TRUE;
}
