// The store's file calls on Windows, each through Patiently, so that a hold by
// another program that passes does not fail them.
#include "file_calls.h"

// Read and written in turns when a file is copied; its two halves hold what two
// files are compared by.
static BYTE Transfer[65536] PROCESS_STATE;
const DWORD HalfTransfer = sizeof Transfer / 2;

// The last write time set on a copy, so that the next is set later.
static unsigned long long LastTimeSet PROCESS_STATE;

bool CanPass(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

void WaitBeforeTryingAgain(DWORD milliseconds) { Sleep(milliseconds); }

// Whether a hold has outlasted the patience in this process: of the calls that must
// succeed, and of the reads that only keep more.
static bool PatienceSpent PROCESS_STATE;
static bool KeepingMorePatienceSpent PROCESS_STATE;
static bool OnlyKeepingMore PROCESS_STATE;

bool PatienceLeft() { return OnlyKeepingMore ? !KeepingMorePatienceSpent : !PatienceSpent; }

void PatienceRanOut()
{
    if (OnlyKeepingMore)
        KeepingMorePatienceSpent = true;
    else
        PatienceSpent = true;
}

KeepingMore::KeepingMore() : outer(!OnlyKeepingMore) { OnlyKeepingMore = true; }

KeepingMore::~KeepingMore()
{
    if (outer)
        OnlyKeepingMore = false;
}

WritingTheSpare::WritingTheSpare() : before(OnlyKeepingMore) { OnlyKeepingMore = !KeepingMorePatienceSpent; }

WritingTheSpare::~WritingTheSpare() { OnlyKeepingMore = before; }

bool IsAbsent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

DWORD ErrorUnless(BOOL done) { return done ? DWORD(ERROR_SUCCESS) : GetLastError(); }

bool MayHaveSameBytes(const FileFacts &first, const FileFacts &second)
{
    if (first.sizeHigh != second.sizeHigh || first.sizeLow != second.sizeLow)
        return false;
    for (int i = 0; i < Sha256Bytes; ++i)
        if (first.opening[i] != second.opening[i])
            return false;
    return true;
}

bool SameFile(const FileFacts &first, const FileFacts &second)
{
    return first.volume == second.volume && first.indexHigh == second.indexHigh &&
           first.indexLow == second.indexLow && first.writtenHigh == second.writtenHigh &&
           first.writtenLow == second.writtenLow && MayHaveSameBytes(first, second);
}

DWORD ReadAttributes(const WCHAR *path, DWORD *attributes)
{
    return Patiently([&] {
        *attributes = GetFileAttributesW(path);
        if (*attributes != INVALID_FILE_ATTRIBUTES)
            return DWORD(ERROR_SUCCESS);
        DWORD error = GetLastError();
        return IsAbsent(error) ? DWORD(ERROR_SUCCESS) : error;
    });
}

DWORD NameInUse(const WCHAR *path, bool *used)
{
    *used = true;
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return ERROR_SUCCESS;
    DWORD error = GetLastError();
    if (IsAbsent(error))
        *used = false;
    return IsAbsent(error) || CanPass(error) ? DWORD(ERROR_SUCCESS) : error;
}

DWORD SetAttributes(const WCHAR *path, DWORD attributes)
{
    return Patiently([&] { return ErrorUnless(SetFileAttributesW(path, attributes)); });
}

DWORD MakeWritable(const WCHAR *path, bool *cleared)
{
    DWORD attributes;
    DWORD error = ReadAttributes(path, &attributes);
    if (error != ERROR_SUCCESS || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
        return error;
    // FILE_ATTRIBUTE_NORMAL stands for no attributes at all.
    attributes &= ~FILE_ATTRIBUTE_READONLY;
    error = SetAttributes(path, attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
    if (error == ERROR_SUCCESS && cleared)
        *cleared = true;
    return error;
}

// Asked for with the folder's trailing backslash, Windows answers ERROR_INVALID_NAME
// for a file of that name (Wine ERROR_PATH_NOT_FOUND).
DWORD MakeFolder(const WCHAR *folder, bool *made)
{
    DWORD error = Patiently([&] { return ErrorUnless(CreateDirectoryW(folder, NULL)); });
    if (error == ERROR_SUCCESS) {
        *made = true;
        return error;
    }
    if (error != ERROR_ALREADY_EXISTS)
        return error;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    error = Patiently([&] {
        attributes = GetFileAttributesW(folder);
        return attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : DWORD(ERROR_SUCCESS);
    });
    if (error == ERROR_SUCCESS)
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_ALREADY_EXISTS);
    return error == ERROR_INVALID_NAME || error == ERROR_PATH_NOT_FOUND ? DWORD(ERROR_ALREADY_EXISTS) : error;
}

DWORD RemoveFolder(const WCHAR *folder)
{
    DWORD error = Patiently([&] { return ErrorUnless(RemoveDirectoryW(folder)); });
    return IsAbsent(error) ? DWORD(ERROR_SUCCESS) : error;
}

DWORD RemoveFile(const WCHAR *path)
{
    DWORD error = MakeWritable(path, NULL);
    if (error == ERROR_SUCCESS)
        error = Patiently([&] { return ErrorUnless(DeleteFileW(path)); });
    return IsAbsent(error) ? DWORD(ERROR_SUCCESS) : error;
}

DWORD MoveOnDisk(const WCHAR *from, const WCHAR *to, bool replace)
{
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return Patiently([&] { return ErrorUnless(MoveFileExW(from, to, flags)); });
}

// Open to read, letting other readers be, and a program that deletes or renames the
// file; no one may write it meanwhile. A folder of that name answers "access denied"
// as a held file does, but no wait lets it pass: it fails at once as a folder.
static DWORD OpenToRead(const WCHAR *path, HANDLE *file)
{
    return Patiently([&] {
        *file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, NULL);
        if (*file != INVALID_HANDLE_VALUE)
            return DWORD(ERROR_SUCCESS);
        DWORD error = GetLastError(), attributes = INVALID_FILE_ATTRIBUTES;
        if (error == ERROR_ACCESS_DENIED)
            attributes = GetFileAttributesW(path);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? DWORD(ERROR_DIRECTORY)
                                                                                               : error;
    });
}

// A new file, which no one else can have open yet; a virus scanner may read it as
// it is written. GENERIC_WRITE is enough for FlushFileBuffers, FILE_READ_ATTRIBUTES
// for GetFileInformationByHandle.
static DWORD CreateNew(const WCHAR *path, HANDLE *file, bool *made)
{
    DWORD error = Patiently([&] {
        *file = CreateFileW(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, NULL, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, NULL);
        return *file == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS);
    });
    if (error == ERROR_SUCCESS)
        *made = true;
    return error;
}

static DWORD ReadSome(HANDLE file, BYTE *bytes, DWORD capacity, DWORD *read)
{
    *read = 0;
    return ErrorUnless(ReadFile(file, bytes, capacity, read, NULL));
}

static DWORD WriteAll(HANDLE file, const BYTE *bytes, DWORD size)
{
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(file, bytes, size, &written, NULL))
            return GetLastError();
        bytes += written;
        size -= written;
    }
    return ERROR_SUCCESS;
}

// Up to capacity bytes, fewer only at the file's end.
static DWORD ReadFully(HANDLE file, BYTE *bytes, DWORD capacity, DWORD *size)
{
    DWORD error = ERROR_SUCCESS;
    *size = 0;
    for (DWORD read = 1; error == ERROR_SUCCESS && read > 0 && *size < capacity; *size += read)
        error = ReadSome(file, bytes + *size, capacity - *size, &read);
    return error;
}

// Where the file is, its size and its write time, as the file system tells them.
static DWORD ReadIdentity(HANDLE file, FileFacts *facts)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return GetLastError();
    facts->volume = information.dwVolumeSerialNumber;
    facts->indexHigh = information.nFileIndexHigh;
    facts->indexLow = information.nFileIndexLow;
    facts->sizeHigh = information.nFileSizeHigh;
    facts->sizeLow = information.nFileSizeLow;
    facts->writtenHigh = information.ftLastWriteTime.dwHighDateTime;
    facts->writtenLow = information.ftLastWriteTime.dwLowDateTime;
    return ERROR_SUCCESS;
}

// The SHA-256 of the opening among bytes that begin at offset in the file.
static void HashOpening(Sha256 *hash, unsigned long long offset, const BYTE *bytes, DWORD size)
{
    if (offset < OpeningBytes)
        Sha256Add(hash, bytes, DWORD(size < OpeningBytes - offset ? size : OpeningBytes - offset));
}

// Reads from through to its end and writes it to to, counting its size and hashing
// its opening.
static DWORD Copied(HANDLE from, HANDLE to, FileFacts *facts)
{
    Sha256 hash;
    Sha256Start(&hash);
    DWORD error = ERROR_SUCCESS;
    unsigned long long offset = 0;
    for (DWORD read = 1; error == ERROR_SUCCESS && read > 0; offset += read) {
        error = ReadSome(from, Transfer, sizeof Transfer, &read);
        if (error == ERROR_SUCCESS)
            error = WriteAll(to, Transfer, read);
        HashOpening(&hash, offset, Transfer, read);
    }
    facts->sizeHigh = DWORD(offset >> 32);
    facts->sizeLow = DWORD(offset);
    Sha256Finish(&hash, facts->opening);
    return error;
}

// The copy's write time, as the file system holds it once the copy is written, set
// on it through its own handle: Windows then keeps that time when the handle closes,
// which it would otherwise be free to change then. No two copies of one process get
// the same. The time is read back as the file system stored it.
static DWORD SetWriteTime(HANDLE file, FileFacts *facts)
{
    FILETIME written;
    if (!GetFileTime(file, NULL, NULL, &written))
        return GetLastError();
    unsigned long long time = (unsigned long long)written.dwHighDateTime << 32 | written.dwLowDateTime;
    if (time <= LastTimeSet)
        time = LastTimeSet + 1;
    LastTimeSet = time;
    written.dwHighDateTime = DWORD(time >> 32);
    written.dwLowDateTime = DWORD(time);
    if (!SetFileTime(file, NULL, NULL, &written) || !GetFileTime(file, NULL, NULL, &written))
        return GetLastError();
    facts->writtenHigh = written.dwHighDateTime;
    facts->writtenLow = written.dwLowDateTime;
    return ERROR_SUCCESS;
}

DWORD CopyOpenFileToDisk(HANDLE from, const WCHAR *to, bool place, bool *made, FileFacts *copy)
{
    HANDLE target;
    DWORD error = CreateNew(to, &target, made);
    if (error != ERROR_SUCCESS)
        return error;
    // Where the copy is, which it keeps; its time set before the flush, which then
    // writes it too.
    *copy = FileFacts();
    if (place)
        error = ReadIdentity(target, copy);
    if (error == ERROR_SUCCESS)
        error = Copied(from, target, copy);
    if (error == ERROR_SUCCESS)
        error = SetWriteTime(target, copy);
    if (error == ERROR_SUCCESS)
        error = ErrorUnless(FlushFileBuffers(target));
    CloseHandle(target);
    return error;
}

DWORD CopyToDisk(const WCHAR *from, const WCHAR *to, bool place, bool *made, FileFacts *copy)
{
    HANDLE source;
    DWORD error = OpenToRead(from, &source);
    if (error != ERROR_SUCCESS)
        return error;
    error = CopyOpenFileToDisk(source, to, place, made, copy);
    CloseHandle(source);
    return error;
}

DWORD OpenPicture(const WCHAR *path, HANDLE *file)
{
    DWORD error = OpenToRead(path, file);
    if (error != ERROR_SUCCESS)
        return error;
    DWORD type = GetFileType(*file);
    if (type == FILE_TYPE_DISK)
        return ERROR_SUCCESS;
    error = type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR ? GetLastError() : DWORD(ERROR_NOT_SUPPORTED);
    CloseHandle(*file);
    return error;
}

DWORD WriteToDisk(const WCHAR *to, const void *bytes, DWORD size, bool *made)
{
    HANDLE target;
    DWORD error = CreateNew(to, &target, made);
    if (error != ERROR_SUCCESS)
        return error;
    error = WriteAll(target, (const BYTE *)bytes, size);
    if (error == ERROR_SUCCESS)
        error = ErrorUnless(FlushFileBuffers(target));
    CloseHandle(target);
    return error;
}

// Its size and write time, without its place.
static DWORD ReadSizeAndTime(HANDLE file, FileFacts *facts)
{
    FILETIME written;
    if (!GetFileTime(file, NULL, NULL, &written))
        return GetLastError();
    facts->writtenHigh = written.dwHighDateTime;
    facts->writtenLow = written.dwLowDateTime;
    return SizeOfOpenFile(file, &facts->sizeHigh, &facts->sizeLow);
}

// Where the file is on its volume costs Wine a look at the volume for each file, so
// it is asked only where it tells something.
static DWORD ReadOpeningOf(const WCHAR *path, bool place, FileFacts *facts)
{
    HANDLE file;
    DWORD error = OpenToRead(path, &file);
    if (error != ERROR_SUCCESS)
        return error;
    *facts = FileFacts();
    error = place ? ReadIdentity(file, facts) : ReadSizeAndTime(file, facts);
    DWORD size = 0;
    if (error == ERROR_SUCCESS)
        error = ReadFully(file, Transfer, OpeningBytes, &size);
    CloseHandle(file);
    Sha256 hash;
    Sha256Start(&hash);
    Sha256Add(&hash, Transfer, size);
    Sha256Finish(&hash, facts->opening);
    return error;
}

DWORD ReadFacts(const WCHAR *path, FileFacts *facts) { return ReadOpeningOf(path, true, facts); }
DWORD ReadOpening(const WCHAR *path, FileFacts *facts) { return ReadOpeningOf(path, false, facts); }

DWORD SameBytes(const WCHAR *first, const FileFacts &firstFacts, const WCHAR *second, const FileFacts &secondFacts,
                bool *same)
{
    *same = MayHaveSameBytes(firstFacts, secondFacts);
    if (!*same || (firstFacts.sizeHigh == 0 && firstFacts.sizeLow <= OpeningBytes))
        return ERROR_SUCCESS;
    HANDLE one, other = INVALID_HANDLE_VALUE;
    DWORD error = OpenToRead(first, &one);
    if (error != ERROR_SUCCESS)
        return error;
    error = OpenToRead(second, &other);
    BYTE *those = Transfer + HalfTransfer;
    for (DWORD size = 1, otherSize = 1; error == ERROR_SUCCESS && *same && size > 0;) {
        error = ReadFully(one, Transfer, HalfTransfer, &size);
        if (error == ERROR_SUCCESS)
            error = ReadFully(other, those, HalfTransfer, &otherSize);
        *same = size == otherSize;
        for (DWORD i = 0; *same && i < size; ++i)
            *same = Transfer[i] == those[i];
    }
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    CloseHandle(one);
    return error;
}

DWORD NamesOfOpenFile(HANDLE file, DWORD *names)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return GetLastError();
    *names = information.nNumberOfLinks;
    return ERROR_SUCCESS;
}

DWORD PlaceOfOpenFile(HANDLE file, FileFacts *facts)
{
    *facts = FileFacts();
    return ReadIdentity(file, facts);
}

// Looked up at run time: Windows Vista brought it, and the program must start on
// an older Windows to say that it is not Windows 7.
typedef DWORD(WINAPI *FinalPathFunction)(HANDLE file, LPWSTR path, DWORD capacity, DWORD flags);

DWORD FinalPathOfOpenFile(HANDLE file, WCHAR *path, DWORD capacity)
{
    FinalPathFunction finalPath = (FinalPathFunction)(void *)GetProcAddress(GetModuleHandleW(TEXT("kernel32.dll")),
                                                                            "GetFinalPathNameByHandleW");
    if (!finalPath)
        return ERROR_PROC_NOT_FOUND;
    DWORD length = finalPath(file, path, capacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0)
        return GetLastError();
    return length >= capacity ? DWORD(ERROR_FILENAME_EXCED_RANGE) : DWORD(ERROR_SUCCESS);
}

DWORD SizeOfOpenFile(HANDLE file, DWORD *high, DWORD *low)
{
    *low = GetFileSize(file, high);
    return *low == INVALID_FILE_SIZE ? GetLastError() : DWORD(ERROR_SUCCESS);
}


DWORD ReadSmallFile(const WCHAR *path, BYTE *bytes, DWORD capacity, DWORD *size)
{
    *size = 0;
    HANDLE file;
    DWORD error = OpenToRead(path, &file);
    if (error != ERROR_SUCCESS)
        return IsAbsent(error) ? DWORD(ERROR_SUCCESS) : error;
    error = ReadFully(file, bytes, capacity, size);
    CloseHandle(file);
    return error;
}

DWORD ListedWriteTime(const WCHAR *path, DWORD *high, DWORD *low)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(path, &entry);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError();
    FindClose(search);
    *high = entry.ftLastWriteTime.dwHighDateTime;
    *low = entry.ftLastWriteTime.dwLowDateTime;
    return ERROR_SUCCESS;
}

void StartSearch(FileSearch *search, const WCHAR *folder)
{
    WCHAR pattern[MAX_PATH + 1];
    lstrcpyW(pattern, folder);
    lstrcatW(pattern, TEXT("*"));
    search->error = Patiently([&] {
        search->handle = FindFirstFileW(pattern, &search->entry);
        return search->handle == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS);
    });
    if (IsAbsent(search->error) || search->error == ERROR_NO_MORE_FILES)
        search->error = ERROR_SUCCESS;
    search->entryUnread = search->handle != INVALID_HANDLE_VALUE;
    search->names = 0;
}

bool NextFile(FileSearch *search)
{
    while (search->error == ERROR_SUCCESS && search->handle != INVALID_HANDLE_VALUE) {
        if (!search->entryUnread && !FindNextFileW(search->handle, &search->entry)) {
            DWORD error = GetLastError();
            if (error != ERROR_NO_MORE_FILES)
                search->error = error;
            return false;
        }
        search->entryUnread = false;
        ++search->names;
        if (!(search->entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return true;
    }
    return false;
}

void EndSearch(FileSearch *search)
{
    if (search->handle != INVALID_HANDLE_VALUE)
        FindClose(search->handle);
    search->handle = INVALID_HANDLE_VALUE;
}
