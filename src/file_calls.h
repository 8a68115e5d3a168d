// Windows' file calls as the store makes them: each returns ERROR_SUCCESS or the
// Win32 error, says what it found, waits out a hold by another program that passes,
// and knows nothing of pictures.
#pragma once
#include "platform.h"
#include "sha256.h"

// Another program may hold a file for a moment: a virus scanner opens every new
// file, Explorer's preview and photo viewers open pictures, often without sharing
// deletion. Windows then answers one of these, and the same call succeeds once the
// other program lets go.
bool CanPass(DWORD error);
// How long, in all, the store waits for another program to let go of a file, in
// milliseconds: the patience, which the user may wait at one call. The first wait
// between tries is FirstWaitBetweenTries, each after it that much longer, and the
// last is cut to what is left. A hold that lasts longer fails the call, and the
// process waits no more after it: every later call is tried once, so that a hold
// that lasts, and the undo it brings, end within one patience of its start,
// whichever calls meet it.
const DWORD HolderPatience = 1950;
const DWORD FirstWaitBetweenTries = 25;
void WaitBeforeTryingAgain(DWORD milliseconds);
bool PatienceLeft();
void PatienceRanOut();

// Reads whose failure only makes the store keep more (the record, a kept picture's
// opening, whether a kept file is still there) wait out a hold with a patience of
// their own, one for all of them in the process: a hold that lasts there costs at
// most that patience and spends none that a later call which must succeed needs.
// Every call made while a KeepingMore lives is such a read.
class KeepingMore {
public:
    KeepingMore();
    ~KeepingMore();

private:
    bool outer;
};

// The spare record's write (own_pictures.h), which keeps a record that another
// program holds from costing more than one picture however many installs meet it,
// waits out a hold that passes (a virus scanner reading the file just written): with
// the patience of the reads that only keep more while it lasts, and once a hold that
// lasts has spent that (a backup agent holding the record), with the calls' that must
// succeed, which a hold that passes does not spend. So a denial that lasts still
// costs two patiences at most. Every call made while one lives is such a write.
class WritingTheSpare {
public:
    WritingTheSpare();
    ~WritingTheSpare();

private:
    bool before;
};

// The call, a function of no arguments that returns a Win32 error, made again while
// it fails with an error that can pass and patience is left.
template <class Call> DWORD Patiently(Call call)
{
    DWORD error = call();
    DWORD waited = 0, wait = FirstWaitBetweenTries;
    while (CanPass(error) && PatienceLeft() && waited < HolderPatience) {
        if (wait > HolderPatience - waited)
            wait = HolderPatience - waited;
        WaitBeforeTryingAgain(wait);
        waited += wait;
        wait += FirstWaitBetweenTries;
        error = call();
    }
    if (CanPass(error))
        PatienceRanOut();
    return error;
}

// The error of a call on a path that is not there, or of a folder on its way, which
// tells that the file is absent rather than that something failed.
bool IsAbsent(DWORD error);
DWORD ErrorUnless(BOOL done);

// What the store knows of a file: where it is on its volume (which a rename keeps),
// its size, its last write time, and the SHA-256 of its opening, its first
// OpeningBytes bytes (all of them when it is no larger): enough to tell apart almost
// every two pictures without reading them through.
const DWORD OpeningBytes = 4096;
struct FileFacts {
    DWORD volume, indexHigh, indexLow;
    DWORD sizeHigh, sizeLow;
    DWORD writtenHigh, writtenLow;
    BYTE opening[Sha256Bytes];
};
// The same file, as it was: the same place, size, write time and opening. Bytes
// written over it change its write time, or its size or opening.
bool SameFile(const FileFacts &first, const FileFacts &second);
// Whether two files may have the same bytes: the same size and opening. For files no
// larger than OpeningBytes, that is the same bytes; SameBytes tells the others.
bool MayHaveSameBytes(const FileFacts &first, const FileFacts &second);

// A file's attributes into *attributes, INVALID_FILE_ATTRIBUTES when it is not there.
DWORD ReadAttributes(const WCHAR *path, DWORD *attributes);
// Whether a name is taken, asked once: a file there, or one that answers "access
// denied" or "sharing violation" (deleted while another program holds it, it keeps
// its name until that program lets go), is in use; no file, not.
DWORD NameInUse(const WCHAR *path, bool *used);
DWORD SetAttributes(const WCHAR *path, DWORD attributes);
// Clears the read-only attribute, which keeps a file from being replaced or
// deleted; a file that is not there is fine. *cleared is set when this call did.
DWORD MakeWritable(const WCHAR *path, bool *cleared);
// A folder that already exists is fine; a file of that name is not. *made is set
// when this call made it.
DWORD MakeFolder(const WCHAR *folder, bool *made);
// Removes an empty folder; one that is not there is fine.
DWORD RemoveFolder(const WCHAR *folder);
// Removes a file, whatever its attributes; one that is not there is fine.
DWORD RemoveFile(const WCHAR *path);
// One rename, written through to the disk before it returns.
DWORD MoveOnDisk(const WCHAR *from, const WCHAR *to, bool replace);

// A new file at to that holds from's bytes and nothing else: made by this program's
// own handle, so with the folder's permissions, unencrypted, writable and without
// alternate streams; flushed through that handle, and its write time set on it
// through that handle too, so that Windows keeps the time *copy tells when the
// handle closes. *made is set once the file is there, whole or not; *copy tells what
// was written, and where it is when place is set (which costs Wine a look at the
// volume, some milliseconds; Windows hardly anything).
DWORD CopyToDisk(const WCHAR *from, const WCHAR *to, bool place, bool *made, FileFacts *copy);
// The same from a file already open, read through to its end.
DWORD CopyOpenFileToDisk(HANDLE from, const WCHAR *to, bool place, bool *made, FileFacts *copy);
// The same for bytes in memory.
DWORD WriteToDisk(const WCHAR *to, const void *bytes, DWORD size, bool *made);
// What a file is, from its opening: no more of it is read.
DWORD ReadFacts(const WCHAR *path, FileFacts *facts);
// All but its place, which is all that tells whether it holds a picture's bytes; the
// place reads as none (all zero).
DWORD ReadOpening(const WCHAR *path, FileFacts *facts);
// Whether two files, whose facts are known, hold the same bytes: told by the facts
// where they tell it, else by reading both until they differ.
DWORD SameBytes(const WCHAR *first, const FileFacts &firstFacts, const WCHAR *second, const FileFacts &secondFacts,
                bool *same);
// The chosen picture, opened once to be measured and copied: a file on a disk (not a
// folder, a device or a pipe, which fails with ERROR_NOT_SUPPORTED), which no one
// can write while it is open; others may read it, or delete it.
DWORD OpenPicture(const WCHAR *path, HANDLE *file);
// A file's size, through its handle.
DWORD SizeOfOpenFile(HANDLE file, DWORD *high, DWORD *low);
// Where an open file is, its size and its write time (its opening is not read).
DWORD PlaceOfOpenFile(HANDLE file, FileFacts *facts);
// How many names the open file has on its volume: more than one when it has hard links.
DWORD NamesOfOpenFile(HANDLE file, DWORD *names);
// The open file's full path as Windows resolves it (GetFinalPathNameByHandleW,
// normalized, with its drive letter): whatever name opened it, a short name, a
// link or WOW64's Sysnative, this is the one path of its folder. capacity characters.
DWORD FinalPathOfOpenFile(HANDLE file, WCHAR *path, DWORD capacity);
// A file's last write time as its folder lists it, which needs no handle on it: it
// is told even while another program holds the file sharing nothing.
DWORD ListedWriteTime(const WCHAR *path, DWORD *high, DWORD *low);
// Up to capacity bytes of a file; a file that is not there reads as none, and the
// bytes past capacity are not read.
DWORD ReadSmallFile(const WCHAR *path, BYTE *bytes, DWORD capacity, DWORD *size);

// The files (not folders) a folder holds, one at a time: StartSearch, then NextFile
// until it returns false, then EndSearch. A folder that is not there holds none.
// error is set when the search could not go on; names counts every name listed so
// far, the folders' too, each of which takes a name a file could have.
struct FileSearch {
    HANDLE handle;
    WIN32_FIND_DATAW entry;
    bool entryUnread;
    DWORD error;
    DWORD names;
};
void StartSearch(FileSearch *search, const WCHAR *folder);
bool NextFile(FileSearch *search);
void EndSearch(FileSearch *search);
