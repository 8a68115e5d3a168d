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

// Where the picture goes, all built at once by BuildPicturePaths: the folders
// oobe\info, oobe\info\backgrounds and the kept folder under it (each ending in a
// backslash), the installed picture, and the temporary file beside it.
static WCHAR InfoFolder[PathCapacity] PROCESS_STATE;
static WCHAR BackgroundsFolder[PathCapacity] PROCESS_STATE;
static WCHAR KeptFolder[PathCapacity] PROCESS_STATE;
static WCHAR InstalledPath[PathCapacity] PROCESS_STATE;
static WCHAR TemporaryPath[PathCapacity] PROCESS_STATE;

// The most pictures for particular screen sizes that one install moves. Windows 7
// reads at most one for each proportion of a screen; computer makers ship a handful.
// A folder with more stops the install (ERROR_NOT_ENOUGH_MEMORY), and what it did
// is undone.
const int MaxMakersPictures = 32;

// What an install has done so far, so that a failure can undo it.
static bool CreatedInfoFolder PROCESS_STATE;
static bool CreatedBackgroundsFolder PROCESS_STATE;
static bool CreatedKeptFolder PROCESS_STATE;
static WCHAR KeptCopyPath[MAX_PATH] PROCESS_STATE;  // empty: no copy made
struct MovedPicture {
    WCHAR from[MAX_PATH], to[MAX_PATH];
};
static MovedPicture MovedPictures[MaxMakersPictures] PROCESS_STATE;
static int MovedCount PROCESS_STATE;
static bool SwitchChanged PROCESS_STATE;
// The earlier picture's attributes when it was made writable, else 0.
static DWORD InstalledAttributes PROCESS_STATE;

// The switch as it was found. Windows writes a DWORD; a value too large for
// SwitchData stops the install (ERROR_MORE_DATA) before anything is changed.
static bool SwitchWasSet PROCESS_STATE;
static DWORD SwitchType PROCESS_STATE;
static BYTE SwitchData[64] PROCESS_STATE;
static DWORD SwitchSize PROCESS_STATE;

DWORD OpenBackgroundKey()
{
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, BackgroundKeyPath, 0,
                         KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &BackgroundKey);
}

// Shows the size warning when the picture is larger than the logon screen shows.
// A file that cannot be opened draws no warning: its copy fails later.
static void WarnIfTooLarge(const WCHAR *path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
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
    // The longest folder is the kept one, the longest file the first install's copy
    // in it, under a name of its own at worst.
    if (!FitsFolder(KeptFolder) || !FitsFile(TemporaryPath) ||
        lstrlenW(KeptFolder) + lstrlenW(PictureFileName) + FreeNumberLength >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    return ERROR_SUCCESS;
}

static DWORD ReadSwitch()
{
    SwitchSize = sizeof SwitchData;
    LONG error = RegQueryValueExW(BackgroundKey, BackgroundValueName, NULL, &SwitchType, SwitchData, &SwitchSize);
    SwitchWasSet = error == ERROR_SUCCESS;
    return error == ERROR_FILE_NOT_FOUND ? DWORD(ERROR_SUCCESS) : DWORD(error);
}

// A file's attributes into *attributes, INVALID_FILE_ATTRIBUTES when it is not
// there; ERROR_SUCCESS, or the error when that cannot be told.
static DWORD ReadAttributes(const WCHAR *path, DWORD *attributes)
{
    *attributes = GetFileAttributesW(path);
    if (*attributes != INVALID_FILE_ATTRIBUTES)
        return ERROR_SUCCESS;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? DWORD(ERROR_SUCCESS) : error;
}

static DWORD FindFolder(const WCHAR *folder, bool *exists)
{
    DWORD attributes;
    DWORD error = ReadAttributes(folder, &attributes);
    *exists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return error;
}

// A folder that already exists is fine; a file of that name is not.
static DWORD MakeFolder(const WCHAR *folder, bool *created)
{
    if (CreateDirectoryW(folder, NULL)) {
        *created = true;
        return ERROR_SUCCESS;
    }
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
        return error;
    bool exists = false;
    error = FindFolder(folder, &exists);
    return error != ERROR_SUCCESS || exists ? error : DWORD(ERROR_ALREADY_EXISTS);
}

// FILE_ATTRIBUTE_NORMAL stands for no attributes at all.
static DWORD WithoutReadOnly(DWORD attributes)
{
    attributes &= ~FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// CopyFileW copies the read-only attribute of a picture from a CD or a camera
// card, and a read-only file can be neither overwritten, replaced, deleted nor
// opened for writing. A file that is not there is fine. When it clears the
// attribute, the attributes it found go into *found.
static DWORD MakeWritable(const WCHAR *path, DWORD *found = NULL)
{
    DWORD attributes;
    DWORD error = ReadAttributes(path, &attributes);
    if (error != ERROR_SUCCESS || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
        return error;
    if (!SetFileAttributesW(path, WithoutReadOnly(attributes)))
        return GetLastError();
    if (found)
        *found = attributes;
    return ERROR_SUCCESS;
}

// Removes a file of our own, whatever its attributes.
static void RemoveFile(const WCHAR *path)
{
    MakeWritable(path);
    DeleteFileW(path);
}

// The file's data, which Windows may still hold in its cache, written to the disk.
static DWORD Flush(const WCHAR *path)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD error = FlushFileBuffers(file) ? DWORD(ERROR_SUCCESS) : GetLastError();
    CloseHandle(file);
    return error;
}

// A copy of the file, on the disk and writable, so that it can be moved or
// removed like any file of ours.
static DWORD CopyToDisk(const WCHAR *from, const WCHAR *to)
{
    if (!CopyFileW(from, to, TRUE))
        return GetLastError();
    DWORD error = MakeWritable(to);
    return error == ERROR_SUCCESS ? Flush(to) : error;
}

// A temporary file left over from a try that was cut short is removed first.
static DWORD PrepareNewPicture(const WCHAR *path)
{
    DWORD error = MakeWritable(TemporaryPath);
    if (error == ERROR_SUCCESS && !DeleteFileW(TemporaryPath) && GetLastError() != ERROR_FILE_NOT_FOUND)
        error = GetLastError();
    return error == ERROR_SUCCESS ? CopyToDisk(path, TemporaryPath) : error;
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

// The first install keeps a copy of the backgroundDefault.jpg it finds.
static DWORD KeepEarlierPicture()
{
    DWORD attributes;
    DWORD error = ReadAttributes(InstalledPath, &attributes);
    if (error != ERROR_SUCCESS || attributes == INVALID_FILE_ATTRIBUTES)
        return error;
    WCHAR path[MAX_PATH];
    error = FreeKeptName(path, PictureFileName);
    if (error != ERROR_SUCCESS)
        return error;
    lstrcpyW(KeptCopyPath, path);  // a copy that fails part way may leave what it wrote
    return CopyToDisk(InstalledPath, KeptCopyPath);
}

// Lists the pictures for one screen size in the backgrounds folder into
// MovedPictures[].from; nothing is moved yet.
static DWORD FindPicturesForOneScreenSize(int *found)
{
    *found = 0;
    WCHAR pattern[MAX_PATH];
    Join(pattern, BackgroundsFolder, TEXT("*"));
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? DWORD(ERROR_SUCCESS) : GetLastError();
    DWORD error = ERROR_SUCCESS;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsPictureForOneScreenSize(entry.cFileName))
            continue;
        if (*found == MaxMakersPictures || lstrlenW(BackgroundsFolder) + lstrlenW(entry.cFileName) >= MAX_PATH) {
            error = *found == MaxMakersPictures ? DWORD(ERROR_NOT_ENOUGH_MEMORY) : DWORD(ERROR_FILENAME_EXCED_RANGE);
            break;
        }
        Join(MovedPictures[(*found)++].from, BackgroundsFolder, entry.cFileName);
    } while (FindNextFileW(search, &entry));
    if (error == ERROR_SUCCESS && GetLastError() != ERROR_NO_MORE_FILES)
        error = GetLastError();
    FindClose(search);
    return error;
}

static DWORD MovePicturesForOneScreenSize()
{
    int found = 0;
    DWORD error = FindPicturesForOneScreenSize(&found);
    for (; error == ERROR_SUCCESS && MovedCount < found; ++MovedCount) {
        MovedPicture &picture = MovedPictures[MovedCount];
        const WCHAR *name = picture.from + lstrlenW(BackgroundsFolder);
        error = FreeKeptName(picture.to, name);
        if (error == ERROR_SUCCESS && !MoveFileExW(picture.from, picture.to, MOVEFILE_WRITE_THROUGH))
            error = GetLastError();
        if (error != ERROR_SUCCESS)
            break;
    }
    return error;
}

static DWORD KeepEarlierPictures()
{
    bool exists = false;
    DWORD error = FindFolder(KeptFolder, &exists);
    if (error == ERROR_SUCCESS && !exists) {
        error = MakeFolder(KeptFolder, &CreatedKeptFolder);
        if (error == ERROR_SUCCESS)
            error = KeepEarlierPicture();
    }
    return error == ERROR_SUCCESS ? MovePicturesForOneScreenSize() : error;
}

static DWORD SwitchOn()
{
    DWORD on = BackgroundValueOn;
    LONG error = RegSetValueExW(BackgroundKey, BackgroundValueName, 0, REG_DWORD, (const BYTE *)&on, sizeof on);
    if (error != ERROR_SUCCESS)
        return error;
    SwitchChanged = true;
    return RegFlushKey(BackgroundKey);
}

// One rename: at any moment the installed picture is the earlier one or the new one.
static DWORD PutNewPictureInPlace()
{
    DWORD error = MakeWritable(InstalledPath, &InstalledAttributes);
    if (error != ERROR_SUCCESS)
        return error;
    if (!MoveFileExW(TemporaryPath, InstalledPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return GetLastError();
    return ERROR_SUCCESS;
}

// Undoes what the install did, latest first.
static void UndoInstall()
{
    if (SwitchChanged) {
        if (SwitchWasSet)
            RegSetValueExW(BackgroundKey, BackgroundValueName, 0, SwitchType, SwitchData, SwitchSize);
        else
            RegDeleteValueW(BackgroundKey, BackgroundValueName);
        RegFlushKey(BackgroundKey);
    }
    if (InstalledAttributes)
        SetFileAttributesW(InstalledPath, InstalledAttributes);
    while (MovedCount > 0) {
        MovedPicture &picture = MovedPictures[--MovedCount];
        MoveFileExW(picture.to, picture.from, MOVEFILE_WRITE_THROUGH);
    }
    if (KeptCopyPath[0])
        RemoveFile(KeptCopyPath);
    if (CreatedKeptFolder)
        RemoveDirectoryW(KeptFolder);
    RemoveFile(TemporaryPath);
    if (CreatedBackgroundsFolder)
        RemoveDirectoryW(BackgroundsFolder);
    if (CreatedInfoFolder)
        RemoveDirectoryW(InfoFolder);
}

DWORD ApplyPicture(const WCHAR *path)
{
    WarnIfTooLarge(path);

    DWORD error = BuildPicturePaths();
    if (error == ERROR_SUCCESS)
        error = ReadSwitch();
    if (error != ERROR_SUCCESS)
        return error;

    error = MakeFolder(InfoFolder, &CreatedInfoFolder);
    if (error == ERROR_SUCCESS)
        error = MakeFolder(BackgroundsFolder, &CreatedBackgroundsFolder);
    if (error == ERROR_SUCCESS)
        error = PrepareNewPicture(path);
    if (error == ERROR_SUCCESS)
        error = KeepEarlierPictures();
    if (error == ERROR_SUCCESS)
        error = SwitchOn();
    if (error == ERROR_SUCCESS)
        error = PutNewPictureInPlace();
    if (error != ERROR_SUCCESS)
        UndoInstall();
    return error;
}

DWORD RestoreDefault()
{
    LONG error = RegDeleteValueW(BackgroundKey, BackgroundValueName);
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
        return error;
    return RegFlushKey(BackgroundKey);
}
