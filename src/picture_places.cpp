// The places and names of the logon screen's pictures, and the limits they are
// checked against before anything changes.
#include "picture_places.h"
#include "logon_screen_reads.h"
#include "file_calls.h"
#include "system_folders.h"
#include "texts_and_settings.h"

const WCHAR BackgroundKeyPath[] =
    TEXT("Software\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI\\Background");
const WCHAR BackgroundValueName[] = TEXT("OEMBackground");
const WCHAR PolicyKeyPath[] = TEXT("Software\\Policies\\Microsoft\\Windows\\System");
const WCHAR PolicyValueName[] = TEXT("UseOEMBackground");

const WCHAR PictureFileName[] = TEXT("backgroundDefault.jpg");
const WCHAR TemporaryFileName[] = TEXT("backgroundDefault.jpg.new");
const WCHAR PreviousPictureName[] = TEXT("previous picture.jpg");
const WCHAR RecordFileName[] = TEXT(RECORD_FILE_NAME);
const WCHAR SpareRecordFileName[] = TEXT(SPARE_RECORD_FILE_NAME);
const WCHAR RecordTemporaryFileName[] = TEXT(RECORD_FILE_NAME) TEXT(".new");

// Appended in this order to the system directory (which has no trailing backslash).
static const WCHAR InfoFolderPiece[] = TEXT("\\oobe\\info\\");
static const WCHAR BackgroundsFolderPiece[] = TEXT("backgrounds\\");
static const WCHAR KeptFolderPiece[] = TEXT(KEPT_FOLDER_NAME) TEXT("\\");

PicturePlaces Places PROCESS_STATE;

// Without the \\?\ prefix, Windows takes a file's path of fewer than MAX_PATH
// characters, and a folder's of fewer than MAX_PATH - 12, which leaves room for a
// file name of eight and three characters in it.
const int MaxFolderPath = MAX_PATH - 12;
// What FreeKeptName may add to a name: " (4294967295)".
const int FreeNumberLength = 13;

DWORD JoinFitting(WCHAR *path, const WCHAR *folder, const WCHAR *name)
{
    if (lstrlenW(folder) + lstrlenW(name) >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    lstrcpyW(path, folder);
    lstrcatW(path, name);
    return ERROR_SUCCESS;
}

DWORD BuildPicturePlaces()
{
    WCHAR system[PathCapacity];
    DWORD error = ReadNativeSystemDirectory(system);
    if (error != ERROR_SUCCESS)
        return error;
    // The longest folder is the kept one, the longest file the earlier picture's
    // copy in it, under a name with a number at worst.
    if (lstrlenW(system) + lstrlenW(InfoFolderPiece) + lstrlenW(BackgroundsFolderPiece) +
            lstrlenW(KeptFolderPiece) >= MaxFolderPath)
        return ERROR_FILENAME_EXCED_RANGE;
    lstrcpyW(Places.infoFolder, system);
    lstrcatW(Places.infoFolder, InfoFolderPiece);
    JoinFitting(Places.backgroundsFolder, Places.infoFolder, BackgroundsFolderPiece);
    JoinFitting(Places.keptFolder, Places.backgroundsFolder, KeptFolderPiece);
    if (lstrlenW(Places.keptFolder) + lstrlenW(TemporaryFileName) >= MAX_PATH ||
        lstrlenW(Places.keptFolder) + lstrlenW(PictureFileName) + FreeNumberLength >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    JoinFitting(Places.installed, Places.backgroundsFolder, PictureFileName);
    JoinFitting(Places.temporary, Places.backgroundsFolder, TemporaryFileName);
    JoinFitting(Places.keptTemporary, Places.keptFolder, TemporaryFileName);
    JoinFitting(Places.record, Places.keptFolder, RecordFileName);
    JoinFitting(Places.spareRecord, Places.keptFolder, SpareRecordFileName);
    JoinFitting(Places.recordTemporary, Places.keptFolder, RecordTemporaryFileName);
    return ERROR_SUCCESS;
}

WCHAR Lowered(WCHAR c) { return c >= 'A' && c <= 'Z' ? WCHAR(c - 'A' + 'a') : c; }

bool SameName(const WCHAR *first, const WCHAR *second)
{
    for (; *first && Lowered(*first) == Lowered(*second); ++first, ++second) {
    }
    return Lowered(*first) == Lowered(*second);
}

// True when text begins with word (lower case), in any case; text then points past it.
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

bool IsPictureForOneScreenSize(const WCHAR *name)
{
    return Takes(name, TEXT("background")) && TakesDigits(name) && Takes(name, TEXT("x")) && TakesDigits(name) &&
           Takes(name, TEXT(".jpg")) && *name == 0;
}

struct ShapePicture {
    const WCHAR *name;
    long ratio;  // thousandths
};
#define SHAPE_ROW(name, ratio) {TEXT(name), ratio},
static const ShapePicture ShapePictures[] = {LOGON_SCREEN_SHAPE_PICTURES(SHAPE_ROW)};
#undef SHAPE_ROW

static long NameWidth(const WCHAR *name)
{
    long width = 0;
    Takes(name, TEXT("background"));
    for (; *name >= '0' && *name <= '9'; ++name)
        width = width * 10 + (*name - '0');
    return width;
}

int PictureTheLogonScreenReads(const WCHAR *const *names, int count, int width, int height)
{
    if (width <= 0 || height <= 0)
        return -1;
    long screen = long((long long)width * 1000 / height);
    long nearest = ShapePictures[0].ratio;
    for (const ShapePicture &row : ShapePictures)
        if ((row.ratio > screen ? row.ratio - screen : screen - row.ratio) <
            (nearest > screen ? nearest - screen : screen - nearest))
            nearest = row.ratio;
    int fits = -1, smallest = -1;
    for (int i = 0; i < count; ++i) {
        bool read = false;
        for (const ShapePicture &row : ShapePictures)
            read |= row.ratio == nearest && SameName(row.name, names[i]);
        if (!read)
            continue;
        long named = NameWidth(names[i]);
        if (named <= width && (fits < 0 || named > NameWidth(names[fits])))
            fits = i;
        if (smallest < 0 || named < NameWidth(names[smallest]))
            smallest = i;
    }
    return fits >= 0 ? fits : smallest;
}

bool IsPreviousPictureName(const WCHAR *name)
{
    if (!Takes(name, TEXT("previous picture")))
        return false;
    const WCHAR *numbered = name;
    if (Takes(numbered, TEXT(" (")) && TakesDigits(numbered) && Takes(numbered, TEXT(")")))
        name = numbered;
    return Takes(name, TEXT(".jpg")) && *name == 0;
}

// Whether path, as GetFinalPathNameByHandleW gives it ("\\?\C:\..."), lies under
// folder\oobe\ (folder without a trailing backslash), in any case. A file on a share
// ("\\?\UNC\...") is read here as LocalPathOfShare makes it.
static bool UnderOobeOf(const WCHAR *path, const WCHAR *folder)
{
    if (!folder[0] || !Takes(path, TEXT("\\\\?\\")))
        return false;
    for (; *folder && Lowered(*folder) == Lowered(*path); ++folder, ++path) {
    }
    return !*folder && Takes(path, TEXT("\\oobe\\"));
}

static WCHAR FinalPath[PathCapacity] PROCESS_STATE;
static WCHAR OnTheDrive[PathCapacity] PROCESS_STATE;
static WCHAR OtherName[PathCapacity] PROCESS_STATE;
static WCHAR NativeSystem[PathCapacity] PROCESS_STATE;
static WCHAR Wow64System[PathCapacity] PROCESS_STATE;

// A file reached through one of the administrative shares, as the path on this
// machine that it names: a drive's ("\\?\UNC\host\C$\rest" as "\\?\C:\rest"), or the
// Windows folder's, which holds the system directory ("\\?\UNC\host\ADMIN$\rest" as
// "\\?\C:\Windows\rest"). The machine's own share, by localhost, its address or its
// name, which a 32-bit process may use to reach the real System32 since a share is
// never redirected, leads there. Another machine's share is read so too, which at
// worst takes a file for someone else's. path itself for any other path; NULL when
// the path named would not fit in local (PathCapacity characters).
static const WCHAR *LocalPathOfShare(const WCHAR *path, const WCHAR *system, WCHAR *local)
{
    const WCHAR *at = path;
    if (!Takes(at, TEXT("\\\\?\\unc\\")))
        return path;
    while (*at && *at != '\\')
        ++at;  // the host
    if (!*at)
        return path;
    ++at;
    const WCHAR *rest = at;
    if (Takes(rest, TEXT("admin$")) && (!*rest || *rest == '\\')) {
        int windows = lstrlenW(system);
        while (windows > 0 && system[windows - 1] != '\\')
            --windows;
        if (windows <= 1 || 4 + windows - 1 + lstrlenW(rest) >= PathCapacity)
            return NULL;
        lstrcpyW(local, TEXT("\\\\?\\"));
        for (int i = 0; i < windows - 1; ++i)  // up to the backslash before the system folder's name
            local[4 + i] = system[i];
        local[4 + windows - 1] = 0;
        lstrcatW(local, rest);
        return local;
    }
    WCHAR letter = Lowered(at[0]);
    if (letter < 'a' || letter > 'z' || at[1] != '$' || (at[2] && at[2] != '\\'))
        return path;
    lstrcpyW(local, TEXT("\\\\?\\"));
    local[4] = at[0];
    local[5] = ':';
    local[6] = 0;
    lstrcatW(local, at + 2);  // shorter than the share's path it comes from
    return local;
}

static bool UnderEitherOobe(const WCHAR *path)
{
    return UnderOobeOf(path, NativeSystem) || UnderOobeOf(path, Wow64System);
}

// kernel32's, from Windows Vista on, looked up as the namespace functions are.
typedef HANDLE(WINAPI *FindFirstFileNameFunction)(LPCWSTR file, DWORD flags, LPDWORD length, PWSTR name);
typedef BOOL(WINAPI *FindNextFileNameFunction)(HANDLE search, LPDWORD length, PWSTR name);

// Whether a file of more than one name (hard links) has one under oobe; one whose
// names cannot all be read may have. Windows lists the names from the volume's root
// ("\Windows\..."), on the drive of path ("\\?\C:\...").
static bool AnotherNameUnderOobe(HANDLE file, const WCHAR *path)
{
    DWORD names = 1;
    if (NamesOfOpenFile(file, &names) != ERROR_SUCCESS)
        return true;
    if (names <= 1)
        return false;
    HMODULE kernel32 = GetModuleHandleW(TEXT("kernel32.dll"));
    FindFirstFileNameFunction first =
        (FindFirstFileNameFunction)(void *)GetProcAddress(kernel32, "FindFirstFileNameW");
    FindNextFileNameFunction next = (FindNextFileNameFunction)(void *)GetProcAddress(kernel32, "FindNextFileNameW");
    if (!first || !next || lstrlenW(path) < 6 || path[5] != ':')
        return true;
    // "\\?\C:" and the name after it.
    for (int i = 0; i < 6; ++i)
        OtherName[i] = path[i];
    DWORD length = PathCapacity - 6;
    HANDLE search = first(path, 0, &length, OtherName + 6);
    if (search == INVALID_HANDLE_VALUE)
        return true;
    bool under = false;
    for (;;) {
        under |= UnderEitherOobe(OtherName);
        length = PathCapacity - 6;
        if (!next(search, &length, OtherName + 6))
            break;
    }
    bool allRead = GetLastError() == ERROR_HANDLE_EOF;
    FindClose(search);
    return under || !allRead;
}

bool IsUnderOobe(HANDLE file)
{
    if (FinalPathOfOpenFile(file, FinalPath, PathCapacity) != ERROR_SUCCESS ||
        ReadSystemDirectoryNames(NativeSystem, Wow64System) != ERROR_SUCCESS)
        return true;
    const WCHAR *path = LocalPathOfShare(FinalPath, NativeSystem, OnTheDrive);
    return !path || UnderEitherOobe(path) || AnotherNameUnderOobe(file, path);
}

DWORD FreeKeptName(WCHAR *path, const WCHAR *name, DWORD namesThere)
{
    const WCHAR *dot = name + lstrlenW(name);
    while (dot > name && *dot != '.')
        --dot;
    if (*dot != '.')
        dot = name + lstrlenW(name);
    if (lstrlenW(Places.keptFolder) + lstrlenW(name) + FreeNumberLength >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    for (DWORD number = 1; number <= namesThere + 1 && number != 0; ++number) {
        lstrcpyW(path, Places.keptFolder);
        WCHAR *end = path + lstrlenW(path);
        for (const WCHAR *c = name; c < dot; ++c)
            *end++ = *c;
        if (number > 1)
            end += wsprintfW(end, TEXT(" (%lu)"), (unsigned long)number);
        lstrcpyW(end, dot);
        bool used = true;
        DWORD error = NameInUse(path, &used);
        if (error != ERROR_SUCCESS || !used)
            return error;
    }
    // Only when another program filled the folder since it was counted.
    return ERROR_ALREADY_EXISTS;
}
