// Files and folders, with their attributes, the disk cache, and Windows' rules
// for them.
#include "stand_in_internal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

using namespace StandIn;

// Without the \\?\ prefix, the W forms take a file's path of fewer than MAX_PATH
// characters and a folder's of fewer than 248, as the A forms do.
static bool TooLong(const WCHAR *name, size_t limit = MAX_PATH)
{
    return std::u16string(name).size() >= limit;
}

static bool Exists(const std::string &resolved) { return current->files.count(resolved) != 0; }

static bool DeletePending(const std::string &resolved)
{
    auto file = current->files.find(resolved);
    return file != current->files.end() && file->second.deletePending;
}

// Where a file's name really is, into *resolved, or the error Windows gives for it:
// a path too long without the \\?\ prefix, or a trailing backslash, which names a
// folder, after the name of a file.
static DWORD Locate(const WCHAR *name, std::string *resolved)
{
    if (TooLong(name))
        return ERROR_PATH_NOT_FOUND;
    std::string given = Narrow(name);
    *resolved = Resolve(given);
    if (!given.empty() && given.back() == '\\' && Exists(*resolved))
        return ERROR_INVALID_NAME;
    return 0;
}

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

// Another process's hold, until its time to let go has come.
static bool Holds(const HeldByAnother &held, const std::string &resolved)
{
    return held.path == resolved && (held.until == 0 || current->clock < held.until);
}

static bool SharingRefuses(const std::string &resolved, DWORD access, DWORD share)
{
    for (const OpenFile &open : process.openFiles)
        if (open.path == resolved && Conflict(access, share, open.access, open.share))
            return true;
    for (const HeldByAnother &held : current->heldByOthers)
        if (Holds(held, resolved) && Conflict(access, share, held.access, held.share))
            return true;
    return false;
}

static const DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::vector<std::string> Machine::OpenSharingWriting() const
{
    std::vector<std::string> shared;
    for (const OpenFile &open : process.openFiles)
        if (!open.path.empty() && open.type == FILE_TYPE_DISK && (open.share & FILE_SHARE_WRITE))
            shared.push_back(open.path);
    return shared;
}

// A rename or a deletion: the file is opened for deleting, sharing everything.
static bool DeletionRefused(const std::string &resolved)
{
    if (!SharingRefuses(resolved, DELETE, ShareAll))
        return false;
    current->deletionsRefused.insert(resolved);
    return true;
}

// The handles on a file follow it when it is renamed.
static void HandlesFollow(const std::string &from, const std::string &to)
{
    for (OpenFile &open : process.openFiles)
        if (open.path == from)
            open.path = to;
    for (HeldByAnother &held : current->heldByOthers)
        if (held.path == from)
            held.path = to;
}

void Machine::RenameByAnotherProgram(const std::string &from, const std::string &to)
{
    std::string source = Resolve(from), target = Resolve(to);
    AddFolder(Parent(target));
    files[target] = files.at(source);
    files[target].name = FileName(to);
    files.erase(source);
    HandlesFollow(source, target);
}

// What a virus scanner does with every file the program makes.
static void Scanned(const std::string &resolved)
{
    if (current->scannerRuns)
        current->heldByOthers.push_back(HeldByAnother{
            resolved, GENERIC_READ, current->scannerShare,
            current->scannerHoldsFor ? current->clock + current->scannerHoldsFor : 0});
}

static HANDLE Invalid(DWORD error)
{
    process.lastError = error;
    return INVALID_HANDLE_VALUE;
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

// Opening a file to read or to write, an existing one or a new one, with any sharing.
// A new file's data is in the cache until it is flushed.
HANDLE CreateFileW(const WCHAR *name, DWORD access, DWORD share, void *, DWORD disposition, DWORD flags, HANDLE)
{
    Record("CreateFileW");
    bool toWrite = access == GENERIC_WRITE || access == (GENERIC_WRITE | FILE_READ_ATTRIBUTES);
    bool modelled = (access == GENERIC_READ || toWrite) && !(share & ~ShareAll) &&
                    (disposition == OPEN_EXISTING || disposition == CREATE_NEW || disposition == CREATE_ALWAYS) &&
                    (flags == FILE_FLAG_SEQUENTIAL_SCAN || flags == FILE_ATTRIBUTE_NORMAL || flags == 0);
    if (!modelled)
        return Invalid(ERROR_INVALID_FUNCTION);
    auto device = current->devices.find(Lower(Narrow(name)));
    if (device != current->devices.end()) {  // a pipe or a character device: none of the rules of files
        if (DWORD error = Injected("CreateFileW"))
            return Invalid(error);
        process.openFiles.push_back(OpenFile{"device " + device->first, access, share, 0, device->second});
        process.lastError = 0;
        return (HANDLE)(uintptr_t)process.openFiles.size();
    }
    std::string resolved;
    if (DWORD error = Locate(name, &resolved))
        return Invalid(error);
    bool exists = Exists(resolved);
    if (disposition == OPEN_EXISTING && !exists)
        return Invalid(current->folders.count(resolved) ? ERROR_ACCESS_DENIED : MissingError(resolved));
    // A file whose deletion waits for another program's handle refuses every open,
    // a new file of its name too (STATUS_DELETE_PENDING), until it goes.
    if (exists && DeletePending(resolved))
        return Invalid(ERROR_ACCESS_DENIED);
    if (disposition != OPEN_EXISTING) {
        if (DWORD error = WriteError(resolved))
            return Invalid(error);
        if (disposition == CREATE_NEW && exists)
            return Invalid(ERROR_FILE_EXISTS);
    }
    bool writes = toWrite || (disposition == CREATE_ALWAYS && exists);
    if (writes && exists && (ReadOnly(resolved) || Protected(resolved)))
        return Invalid(ERROR_ACCESS_DENIED);
    if (disposition == CREATE_ALWAYS && exists && (current->files[resolved].attributes & FILE_ATTRIBUTE_HIDDEN))
        return Invalid(ERROR_ACCESS_DENIED);
    if (exists && SharingRefuses(resolved, access, share))
        return Invalid(ERROR_SHARING_VIOLATION);
    if (DWORD error = Injected("CreateFileW"))
        return Invalid(error);
    if (disposition != OPEN_EXISTING && (!exists || disposition == CREATE_ALWAYS)) {
        StoredFile made{FileName(Narrow(name)), "", 0};
        made.onDisk = false;
        made.index = current->NewFileIndex();
        made.written = current->FileTimeNow();
        current->files[resolved] = made;
        Changed();
        Scanned(resolved);

    }
    process.openFiles.push_back(OpenFile{resolved, access, share});
    std::string given = Narrow(name);
    if (!ThroughOwnShare(given).empty())
        process.openFiles.back().viaShare = given.substr(2, given.find('\\', given.find('\\', 2) + 1) - 2);
    process.lastError = exists && disposition == CREATE_ALWAYS ? ERROR_ALREADY_EXISTS : 0;
    return (HANDLE)(uintptr_t)process.openFiles.size();
}

static OpenFile *Opened(HANDLE file)
{
    size_t index = (uintptr_t)file;
    if (index == 0 || index > process.openFiles.size() || process.openFiles[index - 1].path.empty())
        return nullptr;
    return &process.openFiles[index - 1];
}

// The file's one path, whatever name opened it: WOW64's redirection and Sysnative
// resolved, "\\?\" before it, as Windows gives it; the stand-in's paths have no
// short names or links.
DWORD StandIn::GetFinalPathNameByHandleWStandIn(HANDLE file, LPWSTR path, DWORD capacity, DWORD flags)
{
    Record("GetFinalPathNameByHandleW");
    OpenFile *open = Opened(file);
    if (!open || open->type != FILE_TYPE_DISK) {
        process.lastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    if (flags != 0) {  // FILE_NAME_NORMALIZED | VOLUME_NAME_DOS
        process.lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    // Through a share, the share's name and the path below what it shares:
    // "\\?\UNC\host\C$\Windows\...", "\\?\UNC\host\ADMIN$\System32\...".
    std::string final = "\\\\?\\" + open->path;
    if (!open->viaShare.empty())
        final = "\\\\?\\UNC\\" + open->viaShare +
                open->path.substr(ThroughOwnShare("\\\\" + open->viaShare).size());
    std::u16string wide = Utf16(final);
    if (wide.size() + 1 > capacity)
        return DWORD(wide.size() + 1);
    Widen(final, path);
    return DWORD(wide.size());
}

DWORD GetFileType(HANDLE file)
{
    Record("GetFileType");
    OpenFile *open = Opened(file);
    if (!open) {
        process.lastError = ERROR_INVALID_HANDLE;
        return FILE_TYPE_UNKNOWN;
    }
    process.lastError = NO_ERROR;
    return open->type;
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

// The open file a call on a handle acts on, when the handle is open with the access
// the call needs and no fault was made for the call; otherwise null, with the
// error set. Overlapped reads and writes are not modelled.
static OpenFile *OpenedFor(const char *call, HANDLE file, DWORD access, LPVOID overlapped = nullptr)
{
    Record(call);
    OpenFile *open = Opened(file);
    DWORD error = !open                                    ? DWORD(ERROR_INVALID_HANDLE)
                  : !(open->access & access) || overlapped ? DWORD(ERROR_ACCESS_DENIED)
                                                           : Injected(call);
    return error ? (Fail(error), nullptr) : open;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPVOID overlapped)
{
    OpenFile *open = OpenedFor("ReadFile", file, GENERIC_READ, overlapped);
    if (!open)
        return FALSE;
    const std::string &bytes = current->files[open->path].bytes;
    size_t count = open->position < bytes.size() ? std::min<size_t>(size, bytes.size() - open->position) : 0;
    memcpy(buffer, bytes.data() + open->position, count);
    open->position += count;
    current->bytesRead[open->path] += count;
    *read = DWORD(count);
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void *buffer, DWORD size, LPDWORD written, LPVOID overlapped)
{
    OpenFile *open = OpenedFor("WriteFile", file, GENERIC_WRITE, overlapped);
    if (!open)
        return FALSE;
    StoredFile &stored = current->files[open->path];
    if (stored.bytes.size() < open->position + size)
        stored.bytes.resize(open->position + size);
    memcpy(&stored.bytes[open->position], buffer, size);
    open->position += size;
    stored.size = stored.bytes.size();
    stored.onDisk = false;
    open->wrote = true;
    *written = size;
    Changed();
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    OpenFile *open = OpenedFor("FlushFileBuffers", file, GENERIC_WRITE);
    if (!open)
        return FALSE;
    // The file's data, and nothing else: Windows documents no effect on the renames
    // of other files still in the cache.
    current->files[open->path].onDisk = true;
    Changed();
    return TRUE;
}

// Needs a handle opened with FILE_READ_ATTRIBUTES, which GENERIC_READ includes.
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION *information)
{
    OpenFile *open = OpenedFor("GetFileInformationByHandle", file, GENERIC_READ | FILE_READ_ATTRIBUTES);
    if (!open)
        return FALSE;
    const StoredFile &stored = current->files[open->path];
    memset(information, 0, sizeof *information);
    information->dwFileAttributes = stored.attributes ? stored.attributes : FILE_ATTRIBUTE_NORMAL;
    information->dwVolumeSerialNumber = current->volumeSerial;
    information->nFileSizeHigh = DWORD(stored.size >> 32);
    information->nFileSizeLow = DWORD(stored.size);
    information->nNumberOfLinks = DWORD(1 + stored.otherNames.size());
    information->nFileIndexHigh = DWORD(stored.index >> 32);
    information->nFileIndexLow = DWORD(stored.index);
    information->ftLastWriteTime = FILETIME{DWORD(stored.written), DWORD(stored.written >> 32)};
    return TRUE;
}

// Only the last write time is modelled, read with FILE_READ_ATTRIBUTES and set with
// FILE_WRITE_ATTRIBUTES, which GENERIC_WRITE includes.
BOOL GetFileTime(HANDLE file, FILETIME *created, FILETIME *accessed, FILETIME *written)
{
    OpenFile *open = OpenedFor("GetFileTime", file, GENERIC_READ | FILE_READ_ATTRIBUTES);
    if (!open)
        return FALSE;
    if (created || accessed)
        return Fail(ERROR_INVALID_FUNCTION);
    uint64_t time = current->files[open->path].written;
    if (written)
        *written = FILETIME{DWORD(time), DWORD(time >> 32)};
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME *created, const FILETIME *accessed, const FILETIME *written)
{
    OpenFile *open = OpenedFor("SetFileTime", file, GENERIC_WRITE);
    if (!open)
        return FALSE;
    if (created || accessed)
        return Fail(ERROR_INVALID_FUNCTION);
    if (written) {
        current->files[open->path].written = uint64_t(written->dwHighDateTime) << 32 | written->dwLowDateTime;
        open->timeSet = true;
        Changed();
    }
    return TRUE;
}

static bool AnyHandleOn(const std::string &resolved)
{
    for (const OpenFile &open : process.openFiles)
        if (open.path == resolved)
            return true;
    for (const HeldByAnother &held : current->heldByOthers)
        if (Holds(held, resolved))
            return true;
    return false;
}

// A file deleted while another program held it goes once no handle is left on it,
// also when the other program lets go by the clock or ends.
void StandIn::SettlePendingDeletions()
{
    for (auto file = current->files.begin(); file != current->files.end();)
        file = file->second.deletePending && !AnyHandleOn(file->first) ? current->files.erase(file) : std::next(file);
}

void Machine::OthersLetGo()
{
    heldByOthers.clear();
    SettlePendingDeletions();
}

BOOL CloseHandle(HANDLE object)
{
    Record("CloseHandle");
    if (IsSyncHandle(object)) {
        CloseSyncHandle(object);
        return TRUE;
    }
    OpenFile *open = Opened(object);
    if (!open)
        return Fail(ERROR_INVALID_HANDLE);
    std::string path = open->path;
    open->path.clear();
    if (open->wrote && !open->timeSet && current->files.count(path))
        current->files[path].written = current->FileTimeNow();
    if (DeletePending(path) && !AnyHandleOn(path))
        current->files.erase(path);
    return TRUE;
}

DWORD GetFileAttributesW(const WCHAR *name)
{
    Record("GetFileAttributesW");
    std::string resolved;
    if (DWORD error = Locate(name, &resolved))
        return Fail(error), INVALID_FILE_ATTRIBUTES;
    if (DWORD error = Injected("GetFileAttributesW"))
        return Fail(error), INVALID_FILE_ATTRIBUTES;
    if (DeletePending(resolved))
        return Fail(ERROR_ACCESS_DENIED), INVALID_FILE_ATTRIBUTES;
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
    std::string resolved;
    if (DWORD error = Locate(name, &resolved))
        return Fail(error);
    auto file = current->files.find(resolved);
    if (file == current->files.end())
        return Fail(MissingError(resolved));
    if (file->second.deletePending)
        return Fail(ERROR_ACCESS_DENIED);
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


// A read-only file cannot be overwritten, nor a hidden one; the copy keeps the
// source's attributes, and its data is in the cache until it is flushed. A copy
// that fails part way (a full disk) leaves what it wrote.
BOOL CopyFileW(const WCHAR *from, const WCHAR *to, BOOL failIfExists)
{
    Record("CopyFileW");
    std::string source, target;
    if (DWORD error = Locate(from, &source))
        return Fail(error);
    if (DWORD error = Locate(to, &target))
        return Fail(error);
    if (!Exists(source))
        return Fail(MissingError(source));
    if (DeletePending(source) || DeletePending(target))
        return Fail(ERROR_ACCESS_DENIED);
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
    // A copy takes its source's write time. Over a file that is there, it is that
    // file still, written over: a copy by hand is then hardest to tell from the file
    // it replaced.
    StoredFile copy = current->files[source];
    copy.name = FileName(Narrow(to));
    copy.onDisk = false;
    copy.index = Exists(target) ? current->files[target].index : current->NewFileIndex();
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

// Moves a folder and everything in it.
static void MoveFolder(const std::string &source, const std::string &target)
{
    std::set<std::string> folders;
    for (const std::string &f : current->folders)
        folders.insert(IsIn(f, source) ? target + f.substr(source.size()) : f);
    current->folders = folders;
    std::map<std::string, StoredFile> files;
    for (auto &f : current->files)
        files[IsIn(f.first, source) ? target + f.first.substr(source.size()) : f.first] = f.second;
    current->files = files;
}

// A rename: journaled, but the journal itself may still be in the cache unless the
// move writes through, which writes that rename, and no other. A file or folder is
// opened for deleting to be renamed; a file that is replaced may not be open at
// all (MS-FSCC, FileRenameInformation: STATUS_ACCESS_DENIED when "the target file
// was open and ReplaceIfExists is nonzero"); a folder is never replaced.
BOOL MoveFileExW(const WCHAR *from, const WCHAR *to, DWORD flags)
{
    Record("MoveFileExW");
    current->moveFlags.push_back(flags);
    std::string source, target;
    if (DWORD error = Locate(from, &source))
        return Fail(error);
    if (DWORD error = Locate(to, &target))
        return Fail(error);
    bool folder = current->folders.count(source) != 0;
    if (!Exists(source) && !folder)
        return Fail(MissingError(source));
    if (DeletePending(source))
        return Fail(ERROR_ACCESS_DENIED);
    bool targetExists = Exists(target) || current->folders.count(target);
    if (!current->folders.count(Parent(target)))
        return Fail(ERROR_PATH_NOT_FOUND);
    if (Protected(target) || (folder && IsIn(target, source)))
        return Fail(ERROR_ACCESS_DENIED);
    if (targetExists && !(flags & MOVEFILE_REPLACE_EXISTING))
        return Fail(ERROR_ALREADY_EXISTS);
    if (targetExists && (folder || current->folders.count(target) || ReadOnly(target) || AnyHandleOn(target)))
        return Fail(ERROR_ACCESS_DENIED);
    if (!folder && DeletionRefused(source))
        return Fail(ERROR_SHARING_VIOLATION);
    if (DWORD error = Injected("MoveFileExW"))
        return Fail(error);
    if (folder) {
        MoveFolder(source, target);
        Changed();
        return TRUE;
    }
    Machine::Rename rename{source, target, std::nullopt};
    if (Exists(target))
        rename.replaced = current->files[target];
    current->files[target] = current->files[source];
    current->files[target].name = FileName(Narrow(to));
    current->files.erase(source);
    HandlesFollow(source, target);
    if (!(flags & MOVEFILE_WRITE_THROUGH))
        current->renamesInCache.push_back(rename);
    Changed();
    return TRUE;
}

// A file that others hold open, sharing deletion, is deleted once the last of them
// closes it; meanwhile it keeps its name.
BOOL DeleteFileW(const WCHAR *name)
{
    Record("DeleteFileW");
    std::string resolved;
    if (DWORD error = Locate(name, &resolved))
        return Fail(error);
    if (!Exists(resolved))
        return Fail(current->folders.count(resolved) ? ERROR_ACCESS_DENIED : MissingError(resolved));
    if (ReadOnly(resolved) || DeletePending(resolved))
        return Fail(ERROR_ACCESS_DENIED);
    if (DeletionRefused(resolved))
        return Fail(ERROR_SHARING_VIOLATION);
    if (DWORD error = Injected("DeleteFileW"))
        return Fail(error);
    if (AnyHandleOn(resolved))
        current->files[resolved].deletePending = true;
    else
        current->files.erase(resolved);
    Changed();
    return TRUE;
}

// Searches: "<folder>\<pattern>", where the pattern's * stands for any characters
// and ? for any one, in any case. As on Windows, a folder other than a drive's root
// holds "." and ".." first.
static const uintptr_t FirstSearch = 0x1000;

// A lower-case name against a lower-case pattern of * and ?.
static bool Matches(const char *pattern, const char *name)
{
    if (*pattern == '*')
        return Matches(pattern + 1, name) || (*name && Matches(pattern, name + 1));
    if (!*pattern)
        return !*name;
    return *name && (*pattern == '?' || *pattern == *name) && Matches(pattern + 1, name + 1);
}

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
        entry->ftLastWriteTime = FILETIME{DWORD(file->second.written), DWORD(file->second.written >> 32)};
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
    std::string wanted = Lower(FileName(given));
    std::string folder = Resolve(Parent(given));
    if (!current->folders.count(folder))
        return Invalid(ERROR_PATH_NOT_FOUND);
    if (DWORD error = Injected("FindFirstFileW"))
        return Invalid(error);
    Search search{{}, true};
    auto add = [&](const std::string &path) {
        if (Matches(wanted.c_str(), FileName(path).c_str()))
            search.names.push_back(path);
    };
    if (folder.find('\\') != std::string::npos) {
        add(folder + "\\.");
        add(folder + "\\..");
    }
    for (const std::string &f : current->folders)
        if (Parent(f) == folder)
            add(f);
    for (const auto &f : current->files)
        if (Parent(f.first) == folder)
            add(f.first);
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

// A file's names on its volume (Vista's FindFirstFileNameW, which kernel32 exports
// and the program looks up): its own, then its other ones (hard links), each from
// the volume's root ("\windows\..."), in a search that FindClose ends. A name longer
// than the buffer is ERROR_MORE_DATA, with the length it needs.
static BOOL NextName(Search &search, LPDWORD length, PWSTR name)
{
    if (search.names.empty())
        return Fail(ERROR_HANDLE_EOF);
    std::string next = search.names.front().substr(2);
    std::u16string wide = Utf16(next);
    if (wide.size() + 1 > *length) {
        *length = DWORD(wide.size() + 1);
        return Fail(ERROR_MORE_DATA);
    }
    search.names.erase(search.names.begin());
    Widen(next, name);
    *length = DWORD(wide.size() + 1);
    return TRUE;
}

HANDLE StandIn::FindFirstFileNameWStandIn(LPCWSTR file, DWORD flags, LPDWORD length, PWSTR name)
{
    Record("FindFirstFileNameW");
    std::string given = Narrow(file);
    if (given.compare(0, 4, "\\\\?\\") == 0)
        given = given.substr(4);
    std::string resolved;
    if (flags != 0)
        return Invalid(ERROR_INVALID_PARAMETER);
    if (DWORD error = Locate(Utf16(given).c_str(), &resolved))
        return Invalid(error);
    if (DWORD error = Injected("FindFirstFileNameW"))
        return Invalid(error);
    auto stored = current->files.find(resolved);
    if (stored == current->files.end())
        return Invalid(MissingError(resolved));
    Search search{{resolved}, true};
    for (const std::string &other : stored->second.otherNames)
        search.names.push_back(other);
    process.searches.push_back(search);
    if (!NextName(process.searches.back(), length, name)) {
        process.searches.back().open = false;
        return INVALID_HANDLE_VALUE;
    }
    return (HANDLE)(FirstSearch + process.searches.size() - 1);
}

BOOL StandIn::FindNextFileNameWStandIn(HANDLE handle, LPDWORD length, PWSTR name)
{
    Record("FindNextFileNameW");
    Search *search = Searching(handle);
    if (!search)
        return Fail(ERROR_INVALID_HANDLE);
    return NextName(*search, length, name);
}
