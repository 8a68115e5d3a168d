// How the logon background store installs a picture, undoes an install that
// failed, and restores the default screen, in the order background_store.h gives.
#include "background_store.h"
#include "system_folders.h"
#include "texts_and_settings.h"

// The logon screen is a 64-bit program on 64-bit Windows. This 32-bit program
// therefore opens the 64-bit registry view (the flag is ignored on 32-bit Windows)
// and writes the picture through the Sysnative alias of the real system directory.
// The key is opened for what the store does with it, and no more: reading the
// switch (to put it back after a failure) and setting or deleting it. An access
// list that gives administrators less than full control still allows that.
static HKEY BackgroundKey PROCESS_STATE;

// Where the pictures go, all built at once by BuildPicturePaths: the folders
// oobe\info, oobe\info\backgrounds and the kept folder under it (each ending in a
// backslash), the installed picture, and the temporary file beside it and in the
// kept folder.
static WCHAR InfoFolder[PathCapacity] PROCESS_STATE;
static WCHAR BackgroundsFolder[PathCapacity] PROCESS_STATE;
static WCHAR KeptFolder[PathCapacity] PROCESS_STATE;
static WCHAR InstalledPath[PathCapacity] PROCESS_STATE;
static WCHAR TemporaryPath[PathCapacity] PROCESS_STATE;
static WCHAR KeptTemporaryPath[PathCapacity] PROCESS_STATE;

// The switch as it was found, to put it back. Windows writes a DWORD; a value too
// large for data stops the operation (ERROR_MORE_DATA) before anything is changed.
struct SwitchState {
    bool set;
    DWORD type;
    BYTE data[64];
    DWORD size;
};
static SwitchState SwitchFound PROCESS_STATE;

// A picture for one screen size: where the install found it, and the name in the
// kept folder it moved it to.
struct PictureForOneScreenSize {
    WCHAR found[MAX_PATH];
    WCHAR kept[MAX_PATH];
};

// What one install has done, step by step, so that its undo takes back exactly that.
struct InstallRecord {
    bool madeInfoFolder, madeBackgroundsFolder, madeKeptFolder;
    bool madeTemporary;       // backgroundDefault.jpg.new beside the installed picture, whole or not
    bool madeKeptTemporary;   // the same in the kept folder
    bool installedFound;      // a backgroundDefault.jpg stood there before
    DWORD installedAttributes;  // its attributes as found
    bool madeInstalledWritable;
    WCHAR keptCopy[MAX_PATH];   // its copy under a kept name; empty when none was needed
    bool replacedInstalled;     // the new picture renamed over it
    PictureForOneScreenSize pictures[MaxMakersPictures];
    int picturesListed, picturesMoved;
    bool switchSet;
};
static InstallRecord Install PROCESS_STATE;

// Read in turns when two files are compared.
static BYTE ComparedBytes[2][16384] PROCESS_STATE;

DWORD OpenBackgroundKey()
{
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, BackgroundKeyPath, 0,
                         KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &BackgroundKey);
}

// Open to read, letting other readers be.
static HANDLE OpenToRead(const WCHAR *path)
{
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
}

// Shows the size warning when the picture is larger than the logon screen shows.
// A file that cannot be opened draws no warning: its copy fails later.
static void WarnIfTooLarge(const WCHAR *path)
{
    HANDLE file = OpenToRead(path);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    DWORD error = GetLastError();
    // Closed at once: an open handle would keep the picture from being moved over
    // itself when the installed picture is chosen again.
    CloseHandle(file);
    if (low == INVALID_FILE_SIZE && error != NO_ERROR)
        return;
    if (high != 0 || low > MaxPictureBytes)
        MessageBoxW(NULL, SizeWarningText, CaptionText, MB_OK | MB_ICONWARNING);
}

// Without the \\?\ prefix, Windows takes a file's path of fewer than MAX_PATH
// characters, and a folder's of fewer than MAX_PATH - 12, which leaves room for a
// file name of eight and three characters in it.
const int MaxFolderPath = MAX_PATH - 12;
// What FreeKeptName may add to a name: " (99)".
const int FreeNumberLength = 5;
static bool FitsFile(const WCHAR *path) { return lstrlenW(path) < MAX_PATH; }
static bool FitsFolder(const WCHAR *path) { return lstrlenW(path) < MaxFolderPath; }

static void Join(WCHAR *path, const WCHAR *folder, const WCHAR *piece)
{
    lstrcpyW(path, folder);
    lstrcatW(path, piece);
}

static DWORD BuildPicturePaths()
{
    DWORD error = ReadNativeSystemDirectory(InfoFolder);
    if (error != ERROR_SUCCESS)
        return error;
    lstrcatW(InfoFolder, InfoFolderPiece);
    Join(BackgroundsFolder, InfoFolder, BackgroundsFolderPiece);
    Join(KeptFolder, BackgroundsFolder, KeptFolderPiece);
    Join(InstalledPath, BackgroundsFolder, PictureFileName);
    Join(TemporaryPath, BackgroundsFolder, TemporaryFileName);
    Join(KeptTemporaryPath, KeptFolder, TemporaryFileName);
    // The longest folder is the kept one, the longest file the earlier picture's
    // copy in it, under a name of its own at worst.
    if (!FitsFolder(KeptFolder) || !FitsFile(KeptTemporaryPath) ||
        lstrlenW(KeptFolder) + lstrlenW(PictureFileName) + FreeNumberLength >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    return ERROR_SUCCESS;
}

static DWORD ReadSwitch()
{
    SwitchFound.size = sizeof SwitchFound.data;
    LONG error = RegQueryValueExW(BackgroundKey, BackgroundValueName, NULL, &SwitchFound.type, SwitchFound.data,
                                  &SwitchFound.size);
    SwitchFound.set = error == ERROR_SUCCESS;
    return error == ERROR_FILE_NOT_FOUND ? DWORD(ERROR_SUCCESS) : DWORD(error);
}

// The switch as it was found, after the flush that was to follow a change of it
// failed: that left the disk as it was found, and this puts it back as it was found
// in memory too. Its own flush is for good measure.
static DWORD PutSwitchBack()
{
    LONG error = SwitchFound.set ? RegSetValueExW(BackgroundKey, BackgroundValueName, 0, SwitchFound.type,
                                                  SwitchFound.data, SwitchFound.size)
                                 : RegDeleteValueW(BackgroundKey, BackgroundValueName);
    if (error == ERROR_FILE_NOT_FOUND && !SwitchFound.set)
        error = ERROR_SUCCESS;
    if (error == ERROR_SUCCESS)
        RegFlushKey(BackgroundKey);
    return error;
}

// The error of a call on a path that is not there, or of a folder on its way, which
// tells that the file is absent rather than that something failed.
static bool IsAbsent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// A file's attributes into *attributes, INVALID_FILE_ATTRIBUTES when it is not
// there; ERROR_SUCCESS, or the error when that cannot be told.
static DWORD ReadAttributes(const WCHAR *path, DWORD *attributes)
{
    *attributes = GetFileAttributesW(path);
    if (*attributes != INVALID_FILE_ATTRIBUTES)
        return ERROR_SUCCESS;
    DWORD error = GetLastError();
    return IsAbsent(error) ? DWORD(ERROR_SUCCESS) : error;
}

// A folder that already exists is fine; a file of that name is not: asked for with
// the folder's trailing backslash, Windows then answers ERROR_INVALID_NAME (Wine
// ERROR_PATH_NOT_FOUND). *made is set when this call made it.
static DWORD MakeFolder(const WCHAR *folder, bool *made)
{
    if (CreateDirectoryW(folder, NULL)) {
        *made = true;
        return ERROR_SUCCESS;
    }
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
        return error;
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_ALREADY_EXISTS);
    error = GetLastError();
    return error == ERROR_INVALID_NAME || error == ERROR_PATH_NOT_FOUND ? DWORD(ERROR_ALREADY_EXISTS) : error;
}

// FILE_ATTRIBUTE_NORMAL stands for no attributes at all.
static DWORD WithoutReadOnly(DWORD attributes)
{
    attributes &= ~FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// CopyFileW copies the read-only attribute of a picture from a CD or a camera
// card, and a read-only file can be neither overwritten, replaced, deleted nor
// opened for writing. A file that is not there is fine. *cleared is set when this
// call cleared the attribute.
static DWORD MakeWritable(const WCHAR *path, bool *cleared = NULL)
{
    DWORD attributes;
    DWORD error = ReadAttributes(path, &attributes);
    if (error != ERROR_SUCCESS || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
        return error;
    if (!SetFileAttributesW(path, WithoutReadOnly(attributes)))
        return GetLastError();
    if (cleared)
        *cleared = true;
    return ERROR_SUCCESS;
}

// Removes a file of our own, whatever its attributes; one that is not there is fine.
static DWORD RemoveFile(const WCHAR *path)
{
    DWORD error = MakeWritable(path);
    if (error != ERROR_SUCCESS || DeleteFileW(path))
        return error;
    error = GetLastError();
    return IsAbsent(error) ? DWORD(ERROR_SUCCESS) : error;
}

// The file's data, which Windows may still hold in its cache, written to the disk.
// Others may go on reading, writing or deleting it meanwhile: a virus scanner opens
// every new file.
static DWORD Flush(const WCHAR *path)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD error = FlushFileBuffers(file) ? DWORD(ERROR_SUCCESS) : GetLastError();
    CloseHandle(file);
    return error;
}

// A copy of the file under a new name, on the disk and writable, so that it can be
// moved or removed like any file of ours.
static DWORD CopyToDisk(const WCHAR *from, const WCHAR *to)
{
    if (!CopyFileW(from, to, TRUE))
        return GetLastError();
    DWORD error = MakeWritable(to);
    return error == ERROR_SUCCESS ? Flush(to) : error;
}

// Whether two files hold the same bytes, into *same; ERROR_SUCCESS, or the error
// that kept it from being told.
static DWORD SameBytes(const WCHAR *first, const WCHAR *second, bool *same)
{
    *same = false;
    const WCHAR *paths[2] = {first, second};
    HANDLE files[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    DWORD sizes[2][2] = {};
    DWORD error = ERROR_SUCCESS;
    for (int i = 0; i < 2 && error == ERROR_SUCCESS; ++i) {
        files[i] = OpenToRead(paths[i]);
        if (files[i] == INVALID_HANDLE_VALUE)
            error = GetLastError();
        else if ((sizes[i][0] = GetFileSize(files[i], &sizes[i][1])) == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
            error = GetLastError();
    }
    bool differ = error != ERROR_SUCCESS || sizes[0][0] != sizes[1][0] || sizes[0][1] != sizes[1][1];
    while (!differ) {
        DWORD read[2] = {};
        for (int i = 0; i < 2 && error == ERROR_SUCCESS; ++i)
            if (!ReadFile(files[i], ComparedBytes[i], sizeof ComparedBytes[i], &read[i], NULL))
                error = GetLastError();
        differ = error != ERROR_SUCCESS || read[0] != read[1];
        for (DWORD at = 0; !differ && at < read[0]; ++at)
            differ = ComparedBytes[0][at] != ComparedBytes[1][at];
        if (!differ && read[0] == 0) {
            *same = true;
            break;
        }
    }
    for (HANDLE file : files)
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    return error;
}

static WCHAR Lowered(WCHAR c) { return c >= 'A' && c <= 'Z' ? WCHAR(c - 'A' + 'a') : c; }

// True when text begins with word, in any case; text then points past it.
static bool Takes(const WCHAR *&text, const WCHAR *word)
{
    const WCHAR *at = text;
    for (; *word; ++word, ++at)
        if (Lowered(*at) != *word)
            return false;
    text = at;
    return true;
}

static bool TakesDigits(const WCHAR *&text)
{
    const WCHAR *at = text;
    while (*at >= '0' && *at <= '9')
        ++at;
    bool any = at != text;
    text = at;
    return any;
}

// background<digits>x<digits>.jpg, in any case: a picture the logon screen shows
// on a screen of those proportions instead of backgroundDefault.jpg.
static bool IsPictureForOneScreenSize(const WCHAR *name)
{
    return Takes(name, TEXT("background")) && TakesDigits(name) && Takes(name, TEXT("x")) && TakesDigits(name) &&
           Takes(name, TEXT(".jpg")) && *name == 0;
}

// Calls visit with each file (not folder) that folder holds, until it returns an
// error or sets *stop; *stopped tells whether it did. A folder that is not there
// holds none.
typedef DWORD (*FileVisitor)(const WCHAR *folder, const WIN32_FIND_DATAW &file, bool *stop);
static DWORD ForEachFile(const WCHAR *folder, FileVisitor visit, bool *stopped = NULL)
{
    WCHAR pattern[MAX_PATH];
    Join(pattern, folder, TEXT("*"));
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return IsAbsent(error) ? DWORD(ERROR_SUCCESS) : error;
    }
    DWORD error = ERROR_SUCCESS;
    bool stop = false;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            error = visit(folder, entry, &stop);
    } while (error == ERROR_SUCCESS && !stop && FindNextFileW(search, &entry));
    if (error == ERROR_SUCCESS && !stop && GetLastError() != ERROR_NO_MORE_FILES)
        error = GetLastError();
    FindClose(search);
    if (stopped)
        *stopped = stop;
    return error;
}

static DWORD ListPictureForOneScreenSize(const WCHAR *folder, const WIN32_FIND_DATAW &file, bool *)
{
    if (!IsPictureForOneScreenSize(file.cFileName))
        return ERROR_SUCCESS;
    if (Install.picturesListed == MaxMakersPictures)
        return TooManyPicturesError;
    if (lstrlenW(folder) + lstrlenW(file.cFileName) >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    Join(Install.pictures[Install.picturesListed++].found, folder, file.cFileName);
    return ERROR_SUCCESS;
}

// Puts into path a name in the kept folder that no file has: name itself, or
// "stem (2).ext", "stem (3).ext" and on.
static DWORD FreeKeptName(WCHAR *path, const WCHAR *name)
{
    const int MostTries = 99;  // as FreeNumberLength allows
    const WCHAR *dot = name + lstrlenW(name);
    while (dot > name && *dot != '.')
        --dot;
    if (*dot != '.')
        dot = name + lstrlenW(name);
    if (lstrlenW(KeptFolder) + lstrlenW(name) + FreeNumberLength >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    for (int number = 1; number <= MostTries; ++number) {
        lstrcpyW(path, KeptFolder);
        WCHAR *end = path + lstrlenW(path);
        for (const WCHAR *c = name; c < dot; ++c)
            *end++ = *c;
        if (number > 1)
            end += wsprintfW(end, TEXT(" (%d)"), number);
        lstrcpyW(end, dot);
        DWORD attributes;
        DWORD error = ReadAttributes(path, &attributes);
        if (error != ERROR_SUCCESS || attributes == INVALID_FILE_ATTRIBUTES)
            return error;
    }
    return ERROR_ALREADY_EXISTS;
}

// Step 3: what a run that was ended part way left. Neither file is ever the only
// copy of a picture: each is renamed into place before what it copies is replaced.
static DWORD RemoveLeftovers()
{
    DWORD error = RemoveFile(TemporaryPath);
    return error == ERROR_SUCCESS ? RemoveFile(KeptTemporaryPath) : error;
}

// Step 4.
static DWORD CopyNewPicture(const WCHAR *path)
{
    Install.madeTemporary = true;
    return CopyToDisk(path, TemporaryPath);
}

// Step 5: the installed picture, about to be replaced, is kept unless it holds the
// new picture's bytes. The copy gets its kept name only once it is whole and on the
// disk.
static DWORD KeepInstalledPicture()
{
    DWORD error = ReadAttributes(InstalledPath, &Install.installedAttributes);
    if (error != ERROR_SUCCESS || Install.installedAttributes == INVALID_FILE_ATTRIBUTES)
        return error;
    Install.installedFound = true;
    bool same = false;
    error = SameBytes(InstalledPath, TemporaryPath, &same);
    if (error != ERROR_SUCCESS || same)
        return error;
    WCHAR keptName[MAX_PATH];
    error = MakeFolder(KeptFolder, &Install.madeKeptFolder);
    if (error == ERROR_SUCCESS)
        error = FreeKeptName(keptName, PictureFileName);
    if (error != ERROR_SUCCESS)
        return error;
    Install.madeKeptTemporary = true;
    error = CopyToDisk(InstalledPath, KeptTemporaryPath);
    if (error == ERROR_SUCCESS && !MoveFileExW(KeptTemporaryPath, keptName, MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != ERROR_SUCCESS)
        return error;
    Install.madeKeptTemporary = false;
    lstrcpyW(Install.keptCopy, keptName);
    return ERROR_SUCCESS;
}

// Step 6: one rename, so that at any moment the installed picture is the earlier
// one or the new one.
static DWORD PutNewPictureInPlace()
{
    DWORD error = MakeWritable(InstalledPath, &Install.madeInstalledWritable);
    if (error != ERROR_SUCCESS)
        return error;
    if (!MoveFileExW(TemporaryPath, InstalledPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return GetLastError();
    Install.replacedInstalled = true;
    Install.madeTemporary = false;
    return ERROR_SUCCESS;
}

// Step 7.
static DWORD MovePicturesForOneScreenSizeAside()
{
    if (Install.picturesListed == 0)
        return ERROR_SUCCESS;
    DWORD error = MakeFolder(KeptFolder, &Install.madeKeptFolder);
    for (; error == ERROR_SUCCESS && Install.picturesMoved < Install.picturesListed; ++Install.picturesMoved) {
        PictureForOneScreenSize &picture = Install.pictures[Install.picturesMoved];
        error = FreeKeptName(picture.kept, picture.found + lstrlenW(BackgroundsFolder));
        if (error == ERROR_SUCCESS && !MoveFileExW(picture.found, picture.kept, MOVEFILE_WRITE_THROUGH))
            error = GetLastError();
        if (error != ERROR_SUCCESS)
            break;
    }
    return error;
}

// Step 8.
static DWORD SetSwitchOnTheDisk()
{
    DWORD on = BackgroundValueOn;
    LONG error = RegSetValueExW(BackgroundKey, BackgroundValueName, 0, REG_DWORD, (const BYTE *)&on, sizeof on);
    if (error != ERROR_SUCCESS)
        return error;
    Install.switchSet = true;
    return RegFlushKey(BackgroundKey);
}

static bool SameName(const WCHAR *first, const WCHAR *second)
{
    for (; *first && Lowered(*first) == Lowered(*second); ++first, ++second) {
    }
    return Lowered(*first) == Lowered(*second);
}

static DWORD FindTheKeptCopysBytes(const WCHAR *folder, const WIN32_FIND_DATAW &file, bool *stop)
{
    WCHAR path[MAX_PATH];
    if (SameName(file.cFileName, Install.keptCopy + lstrlenW(folder)) ||
        lstrlenW(folder) + lstrlenW(file.cFileName) >= MAX_PATH)
        return ERROR_SUCCESS;
    Join(path, folder, file.cFileName);
    return SameBytes(path, Install.keptCopy, stop);
}

// Step 9, after a whole install. A failure here leaves one copy too many, or an
// empty folder, and the picture installed all the same.
static void TidyKeptFolder()
{
    bool keptTwice = false;
    if (Install.keptCopy[0] && ForEachFile(KeptFolder, FindTheKeptCopysBytes, &keptTwice) == ERROR_SUCCESS &&
        keptTwice)
        RemoveFile(Install.keptCopy);
    RemoveDirectoryW(KeptFolder);  // only an empty folder can be removed
}

// The first error an undo meets is the one it reports.
static void Note(DWORD *first, DWORD error)
{
    if (*first == ERROR_SUCCESS)
        *first = error;
}

static DWORD ErrorUnless(BOOL done) { return done ? DWORD(ERROR_SUCCESS) : GetLastError(); }

// Step 6 undone: the earlier picture's copy renamed back over the new one, or the
// new one removed when there was none; and the earlier picture's attributes. An
// earlier picture with the new one's bytes was not copied and needs only those.
static DWORD PutInstalledPictureBack()
{
    DWORD error = ERROR_SUCCESS;
    if (Install.keptCopy[0])
        error = ErrorUnless(MoveFileExW(Install.keptCopy, InstalledPath,
                                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    else if (!Install.installedFound)
        error = RemoveFile(InstalledPath);
    if (error == ERROR_SUCCESS && Install.installedFound)
        error = ErrorUnless(SetFileAttributesW(InstalledPath, Install.installedAttributes));
    return error;
}

// Takes back what the install did, latest first; ERROR_SUCCESS when everything is
// as it was found, else the first error it met. A file whose move back fails stays
// where it is, kept, and so does whatever the logon screen would show in its place:
// a switch left on shows the files as the install left them, and a picture for one
// screen size left in the kept folder lets its screen show backgroundDefault.jpg,
// which therefore stays the new picture.
static DWORD UndoInstall()
{
    if (Install.switchSet) {
        DWORD error = PutSwitchBack();
        if (error != ERROR_SUCCESS)
            return error;
    }
    DWORD first = ERROR_SUCCESS;
    while (Install.picturesMoved > 0) {
        PictureForOneScreenSize &picture = Install.pictures[--Install.picturesMoved];
        Note(&first, ErrorUnless(MoveFileExW(picture.kept, picture.found, MOVEFILE_WRITE_THROUGH)));
    }
    if (first != ERROR_SUCCESS)
        return first;
    if (Install.replacedInstalled) {
        Note(&first, PutInstalledPictureBack());
    } else {
        // The earlier picture never left its place: its copy is one too many.
        if (Install.madeInstalledWritable)
            Note(&first, ErrorUnless(SetFileAttributesW(InstalledPath, Install.installedAttributes)));
        if (Install.keptCopy[0])
            Note(&first, RemoveFile(Install.keptCopy));
    }
    if (Install.madeKeptTemporary)
        Note(&first, RemoveFile(KeptTemporaryPath));
    if (Install.madeKeptFolder)
        Note(&first, ErrorUnless(RemoveDirectoryW(KeptFolder)));
    if (Install.madeTemporary)
        Note(&first, RemoveFile(TemporaryPath));
    if (Install.madeBackgroundsFolder)
        Note(&first, ErrorUnless(RemoveDirectoryW(BackgroundsFolder)));
    if (Install.madeInfoFolder)
        Note(&first, ErrorUnless(RemoveDirectoryW(InfoFolder)));
    return first;
}

StoreResult ApplyPicture(const WCHAR *path)
{
    WarnIfTooLarge(path);

    StoreResult result = {BuildPicturePaths(), ERROR_SUCCESS};
    if (result.error == ERROR_SUCCESS)
        result.error = ReadSwitch();
    if (result.error != ERROR_SUCCESS)
        return result;

    DWORD error = MakeFolder(InfoFolder, &Install.madeInfoFolder);
    if (error == ERROR_SUCCESS)
        error = MakeFolder(BackgroundsFolder, &Install.madeBackgroundsFolder);
    if (error == ERROR_SUCCESS)
        error = ForEachFile(BackgroundsFolder, ListPictureForOneScreenSize);
    if (error == ERROR_SUCCESS)
        error = RemoveLeftovers();
    if (error == ERROR_SUCCESS)
        error = CopyNewPicture(path);
    if (error == ERROR_SUCCESS)
        error = KeepInstalledPicture();
    if (error == ERROR_SUCCESS)
        error = PutNewPictureInPlace();
    if (error == ERROR_SUCCESS)
        error = MovePicturesForOneScreenSizeAside();
    if (error == ERROR_SUCCESS)
        error = SetSwitchOnTheDisk();
    result.error = error;
    if (error == ERROR_SUCCESS)
        TidyKeptFolder();
    else
        result.undoError = UndoInstall();
    return result;
}

StoreResult RestoreDefault()
{
    StoreResult result = {ReadSwitch(), ERROR_SUCCESS};
    if (result.error == ERROR_SUCCESS && SwitchFound.set)
        result.error = RegDeleteValueW(BackgroundKey, BackgroundValueName);
    if (result.error != ERROR_SUCCESS)
        return result;
    result.error = RegFlushKey(BackgroundKey);
    if (result.error != ERROR_SUCCESS && SwitchFound.set)
        result.undoError = PutSwitchBack();
    return result;
}
