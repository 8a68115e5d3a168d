#include "background_store.h"
#include "system_dlls.h"
#include "texts_and_settings.h"

// The logon screen is a 64-bit program on 64-bit Windows. This 32-bit program
// therefore opens the 64-bit registry view (the flag is ignored on 32-bit Windows)
// and writes the picture through the Sysnative alias of the real system directory.
static HKEY BackgroundKey PROCESS_STATE;

// Where the picture goes, all built at once by BuildPicturePaths: the folders
// oobe\info and oobe\info\backgrounds under the system directory (each ending in a
// backslash), the installed picture, and the temporary file beside it.
static char InfoFolder[PathCapacity] PROCESS_STATE;
static char BackgroundsFolder[PathCapacity] PROCESS_STATE;
static char InstalledPath[PathCapacity] PROCESS_STATE;
static char TemporaryPath[PathCapacity] PROCESS_STATE;

DWORD OpenBackgroundKey()
{
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, BackgroundKeyPath, 0,
                         KEY_ALL_ACCESS | KEY_WOW64_64KEY, &BackgroundKey);
}

// Shows the size warning when the picture is larger than the logon screen shows.
// A file that cannot be opened draws no warning: its copy fails later.
static void WarnIfTooLarge(const char *path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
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
        MessageBoxA(NULL, SizeWarningText, CaptionText, MB_OK | MB_ICONWARNING);
}

typedef BOOL(WINAPI *IsWow64ProcessFunction)(HANDLE process, PBOOL wow64);

// True for a 32-bit program on 64-bit Windows. Looked up at run time: kernel32 of
// older Windows lacks the function.
static bool RunsUnderWow64()
{
    IsWow64ProcessFunction isWow64 = (IsWow64ProcessFunction)(void *)Kernel32Function("IsWow64Process");
    BOOL wow64 = FALSE;
    return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

// Puts the real system directory into buffer: under WOW64 the Windows directory's
// Sysnative, which leads past the redirection to SysWOW64. It must leave room for
// the pieces appended to it.
static DWORD ReadSystemDirectory(char *buffer)
{
    bool wow64 = RunsUnderWow64();
    UINT capacity = SystemDirectoryCapacity - (wow64 ? lstrlenA(SysnativePiece) : 0);
    UINT length = wow64 ? GetSystemWindowsDirectoryA(buffer, capacity) : GetSystemDirectoryA(buffer, capacity);
    if (length == 0)
        return GetLastError();
    if (length >= capacity)
        return ERROR_FILENAME_EXCED_RANGE;
    if (wow64)
        lstrcatA(buffer, SysnativePiece);
    return ERROR_SUCCESS;
}

static void Join(char *path, const char *folder, const char *piece)
{
    lstrcpyA(path, folder);
    lstrcatA(path, piece);
}

static DWORD BuildPicturePaths()
{
    DWORD error = ReadSystemDirectory(InfoFolder);
    if (error != ERROR_SUCCESS)
        return error;
    lstrcatA(InfoFolder, InfoFolderPiece);
    Join(BackgroundsFolder, InfoFolder, BackgroundsFolderPiece);
    Join(InstalledPath, BackgroundsFolder, PictureFileName);
    Join(TemporaryPath, BackgroundsFolder, TemporaryFileName);
    return ERROR_SUCCESS;
}

// A folder that already exists is fine; a file of that name is not.
static DWORD MakeFolder(const char *folder)
{
    if (CreateDirectoryA(folder, NULL))
        return ERROR_SUCCESS;
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
        return error;
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_SUCCESS;
    return ERROR_ALREADY_EXISTS;
}

// CopyFileA copies the read-only attribute of a picture from a CD or a camera
// card, and a read-only file can be neither overwritten, replaced nor deleted.
// A file that is not there is fine.
static DWORD MakeWritable(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
        return ERROR_SUCCESS;
    attributes &= ~FILE_ATTRIBUTE_READONLY;
    if (SetFileAttributesA(path, attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
        return ERROR_SUCCESS;
    return GetLastError();
}

// Removes the temporary file, whatever its attributes.
static void RemoveTemporaryFile()
{
    MakeWritable(TemporaryPath);
    DeleteFileA(TemporaryPath);
}

// Copies the picture beside the installed one, then moves it over that, so the
// installed picture is replaced whole or not at all.
static DWORD CopyAndReplace(const char *path)
{
    RemoveTemporaryFile();  // left over from a try that was cut short
    if (!CopyFileA(path, TemporaryPath, FALSE))
        return GetLastError();
    DWORD error = MakeWritable(TemporaryPath);
    if (error == ERROR_SUCCESS)
        error = MakeWritable(InstalledPath);
    if (error == ERROR_SUCCESS && !MoveFileExA(TemporaryPath, InstalledPath, MOVEFILE_REPLACE_EXISTING))
        error = GetLastError();
    return error;
}

static DWORD InstallPicture(const char *path)
{
    DWORD error = MakeFolder(InfoFolder);
    if (error == ERROR_SUCCESS)
        error = MakeFolder(BackgroundsFolder);
    if (error != ERROR_SUCCESS)
        return error;
    error = CopyAndReplace(path);
    if (error != ERROR_SUCCESS)
        RemoveTemporaryFile();
    return error;
}

DWORD ApplyPicture(const char *path)
{
    WarnIfTooLarge(path);

    DWORD error = BuildPicturePaths();
    if (error == ERROR_SUCCESS)
        error = InstallPicture(path);
    if (error != ERROR_SUCCESS)
        return error;

    DWORD on = BackgroundValueOn;
    return RegSetValueExA(BackgroundKey, BackgroundValueName, 0, REG_DWORD,
                          (const BYTE *)&on, sizeof on);
}

DWORD RestoreDefault()
{
    LONG error = RegDeleteValueA(BackgroundKey, BackgroundValueName);
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : (DWORD)error;
}
