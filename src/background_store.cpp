#include "background_store.h"
#include "texts_and_settings.h"

// The logon screen is a 64-bit program on 64-bit Windows. This 32-bit program
// therefore opens the 64-bit registry view (the flag is ignored on 32-bit Windows)
// and turns file-system redirection off around its work in the system directory.
HKEY BackgroundKey;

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

// Copies the picture beside the installed one, then moves it over that, so the
// installed picture is replaced whole or not at all.
static DWORD InstallPicture(const char *path)
{
    DWORD error = MakeFolder(TargetPath);
    if (error != ERROR_SUCCESS)
        return error;
    lstrcatA(TargetPath, BackgroundsFolderPiece);
    error = MakeFolder(TargetPath);
    if (error != ERROR_SUCCESS)
        return error;
    lstrcpyA(TemporaryPath, TargetPath);
    lstrcatA(TemporaryPath, TemporaryFileName);
    lstrcatA(TargetPath, PictureFileName);
    if (CopyFileA(path, TemporaryPath, FALSE) &&
        MoveFileExA(TemporaryPath, TargetPath, MOVEFILE_REPLACE_EXISTING))
        return ERROR_SUCCESS;
    error = GetLastError();
    DeleteFileA(TemporaryPath);
    return error;
}

typedef BOOL(WINAPI *DisableRedirection)(PVOID *oldState);
typedef BOOL(WINAPI *RevertRedirection)(PVOID oldState);

// Looked up at run time: kernel32 of older Windows lacks these functions.
static void *Kernel32Function(const char *name)
{
    return (void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
}

// The file work runs with redirection off where Windows has it (64-bit Windows);
// elsewhere the functions are missing or refuse, and there is nothing to turn off.
static DWORD InstallPictureUnredirected(const char *path)
{
    DisableRedirection disable =
        (DisableRedirection)Kernel32Function("Wow64DisableWow64FsRedirection");
    RevertRedirection revert = (RevertRedirection)Kernel32Function("Wow64RevertWow64FsRedirection");
    PVOID state = NULL;
    bool disabled = disable && revert && disable(&state);
    DWORD error = InstallPicture(path);
    if (disabled)
        revert(state);
    return error;
}

DWORD ApplyPicture(const char *path)
{
    WarnIfTooLarge(path);

    UINT length = GetSystemDirectoryA(TargetPath, SystemDirectoryCapacity);
    if (length == 0)
        return GetLastError();
    if (length >= (UINT)SystemDirectoryCapacity)
        return ERROR_FILENAME_EXCED_RANGE;
    lstrcatA(TargetPath, InfoFolderPiece);

    DWORD error = InstallPictureUnredirected(path);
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
