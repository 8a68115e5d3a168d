// The logon background store's transaction: how it installs a picture, undoes an
// install that failed, and restores the default screen, in the order
// background_store.h gives.
#include "background_store.h"
#include "file_calls.h"
#include "own_pictures.h"
#include "picture_places.h"

// The logon screen is a 64-bit program on 64-bit Windows. This 32-bit program
// therefore opens the 64-bit registry view (the flag is ignored on 32-bit Windows)
// and writes the picture through the Sysnative alias of the real system directory.
// The key is opened for what the store does with it, and no more: reading the
// switch (to put it back after a failure) and setting or deleting it. An access
// list that gives administrators less than full control still allows that.
static HKEY BackgroundKey PROCESS_STATE;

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
    WCHAR keptCopy[MAX_PATH];   // its copy under a kept name; empty when none was made
    WCHAR keptAlready[MAX_PATH];  // the kept file that held its bytes already, when not copied
    bool replacedInstalled;     // the new picture renamed over it
    PictureForOneScreenSize pictures[MaxMakersPictures];
    int picturesListed, picturesMoved;
    bool switchSet;
};
static InstallRecord Install PROCESS_STATE;

// What the install learns of the pictures, for the record it writes once it is whole.
struct WhatIsOwn {
    OwnPictures found;     // the record as step 2 read it
    FileFacts newPicture;  // what step 3 copied
    DWORD filesKept;       // in the kept folder, counted at step 2, and those added since
    // Set at step 4 when the installed picture was Quarvent's own: the kept file that
    // now holds it, if it is Quarvent's too, becomes the previous picture.
    bool previousReplaced;
    OwnPicture newPrevious;
};
static WhatIsOwn Own PROCESS_STATE;

DWORD OpenBackgroundKey()
{
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, BackgroundKeyPath, 0,
                         KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &BackgroundKey);
}

bool PolicyForcesBackground()
{
    HKEY policy;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PolicyKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &policy) !=
        ERROR_SUCCESS)
        return false;
    DWORD type = 0, value = 0, size = sizeof value;
    LONG error = RegQueryValueExW(policy, PolicyValueName, NULL, &type, (BYTE *)&value, &size);
    RegCloseKey(policy);
    return error == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value != 0;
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

static DWORD ListPicturesForOneScreenSize()
{
    FileSearch search;
    StartSearch(&search, Places.backgroundsFolder);
    DWORD error = ERROR_SUCCESS;
    while (error == ERROR_SUCCESS && NextFile(&search)) {
        if (!IsPictureForOneScreenSize(search.entry.cFileName))
            continue;
        if (Install.picturesListed == MaxMakersPictures)
            error = TooManyPicturesError;
        else
            error = JoinFitting(Install.pictures[Install.picturesListed++].found, Places.backgroundsFolder,
                                search.entry.cFileName);
    }
    EndSearch(&search);
    return error == ERROR_SUCCESS ? search.error : error;
}

static DWORD CountKeptFiles()
{
    FileSearch search;
    StartSearch(&search, Places.keptFolder);
    while (NextFile(&search))
        ++Own.filesKept;
    EndSearch(&search);
    return search.error;
}

// A previous picture the record names but the kept folder no longer holds (the user
// emptied it) is forgotten, so that no file given its name later is taken for it.
static void ForgetIfGone(OwnPicture *entry)
{
    WCHAR path[MAX_PATH];
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (entry->known && JoinFitting(path, Places.keptFolder, entry->name) == ERROR_SUCCESS &&
        ReadAttributes(path, &attributes) == ERROR_SUCCESS && attributes == INVALID_FILE_ATTRIBUTES)
        entry->known = false;
}

// Step 2. Neither temporary file is ever the only copy of a picture: each is renamed
// into place before what it copies is replaced. A record that cannot be read knows
// nothing, which keeps every picture.
static DWORD PrepareFolders()
{
    DWORD error = MakeFolder(Places.infoFolder, &Install.madeInfoFolder);
    if (error == ERROR_SUCCESS)
        error = MakeFolder(Places.backgroundsFolder, &Install.madeBackgroundsFolder);
    if (error == ERROR_SUCCESS)
        error = ListPicturesForOneScreenSize();
    if (error == ERROR_SUCCESS)
        error = RemoveFile(Places.temporary);
    if (error == ERROR_SUCCESS)
        error = RemoveFile(Places.keptTemporary);
    if (error == ERROR_SUCCESS)
        error = CountKeptFiles();
    if (error != ERROR_SUCCESS)
        return error;
    if (ReadOwnPictures(&Own.found) != ERROR_SUCCESS)
        Own.found = OwnPictures();
    ForgetIfGone(&Own.found.previous);
    for (OwnPicture &retiring : Own.found.retiring)
        ForgetIfGone(&retiring);
    return ERROR_SUCCESS;
}

// Step 3.
static DWORD CopyNewPicture(const WCHAR *path)
{
    return CopyToDisk(path, Places.temporary, &Install.madeTemporary, &Own.newPicture);
}

// A file in the kept folder with the bytes of the file at path, into kept (empty
// when none); the record and the temporary file are not pictures.
static DWORD FindKeptBytes(const WCHAR *path, const FileFacts &facts, WCHAR *kept)
{
    kept[0] = 0;
    FileSearch search;
    StartSearch(&search, Places.keptFolder);
    DWORD error = ERROR_SUCCESS;
    while (error == ERROR_SUCCESS && !kept[0] && NextFile(&search)) {
        const WIN32_FIND_DATAW &file = search.entry;
        WCHAR candidate[MAX_PATH];
        bool same = false;
        if (file.nFileSizeHigh != facts.sizeHigh || file.nFileSizeLow != facts.sizeLow ||
            SameName(file.cFileName, RecordFileName) || SameName(file.cFileName, TemporaryFileName) ||
            JoinFitting(candidate, Places.keptFolder, file.cFileName) != ERROR_SUCCESS)
            continue;
        error = SameBytes(candidate, path, &same);
        if (same)
            lstrcpyW(kept, candidate);
    }
    EndSearch(&search);
    return error == ERROR_SUCCESS ? search.error : error;
}

static void NoteNewPrevious(const WCHAR *keptPath, const FileFacts &facts)
{
    Own.previousReplaced = true;
    const WCHAR *name = keptPath + lstrlenW(Places.keptFolder);
    if (!IsPreviousPictureName(name) || lstrlenW(name) >= OwnNameCapacity)
        return;  // kept as someone else's picture
    Own.newPrevious.known = true;
    Own.newPrevious.facts = facts;
    lstrcpyW(Own.newPrevious.name, name);
}

// The installed picture of Quarvent's own has its bytes kept already: as the record's
// previous picture, or one it was retiring, which then stays as the one before
// instead; or as someone else's, and then no picture of Quarvent's own is needed.
// The kept file's bytes are the installed picture's, compared just now: only its
// place is read.
static void KeptAlreadyAsPrevious(const WCHAR *keptName, const FileFacts &installed)
{
    Own.previousReplaced = true;
    FileFacts kept = installed;
    if (ReadPlace(keptName, &kept) != ERROR_SUCCESS)
        return;
    if (IsOwnPicture(Own.found.previous, kept))
        NoteNewPrevious(keptName, kept);
    for (OwnPicture &retiring : Own.found.retiring)
        if (IsOwnPicture(retiring, kept)) {
            retiring.known = false;
            NoteNewPrevious(keptName, kept);
        }
}

// Step 4: the installed picture, about to be replaced, is kept unless it holds the
// new picture's bytes or the kept folder already holds its bytes. The copy gets its
// kept name only once it is whole and on the disk.
static DWORD KeepInstalledPicture()
{
    DWORD error = ReadAttributes(Places.installed, &Install.installedAttributes);
    if (error != ERROR_SUCCESS || Install.installedAttributes == INVALID_FILE_ATTRIBUTES)
        return error;
    Install.installedFound = true;
    FileFacts installed;
    error = ReadFacts(Places.installed, &installed);
    if (error != ERROR_SUCCESS || SameDigest(installed, Own.newPicture))
        return error;
    bool ours = IsOwnPicture(Own.found.installed, installed);
    WCHAR keptName[MAX_PATH];
    error = FindKeptBytes(Places.installed, installed, keptName);
    if (error != ERROR_SUCCESS)
        return error;
    if (keptName[0]) {
        lstrcpyW(Install.keptAlready, keptName);
        if (ours)
            KeptAlreadyAsPrevious(keptName, installed);
        return ERROR_SUCCESS;
    }
    error = MakeFolder(Places.keptFolder, &Install.madeKeptFolder);
    if (error == ERROR_SUCCESS)
        error = FreeKeptName(keptName, ours ? PreviousPictureName : PictureFileName, Own.filesKept);
    FileFacts copy;
    if (error == ERROR_SUCCESS)
        error = CopyToDisk(Places.installed, Places.keptTemporary, &Install.madeKeptTemporary, &copy);
    if (error == ERROR_SUCCESS)
        error = MoveOnDisk(Places.keptTemporary, keptName, false);
    if (error != ERROR_SUCCESS)
        return error;
    Install.madeKeptTemporary = false;
    lstrcpyW(Install.keptCopy, keptName);
    ++Own.filesKept;
    if (ours)
        NoteNewPrevious(keptName, copy);
    return ERROR_SUCCESS;
}

// Step 5: one rename, so that at any moment the installed picture is the earlier
// one or the new one.
static DWORD PutNewPictureInPlace()
{
    DWORD error = MakeWritable(Places.installed, &Install.madeInstalledWritable);
    if (error == ERROR_SUCCESS)
        error = MoveOnDisk(Places.temporary, Places.installed, true);
    if (error != ERROR_SUCCESS)
        return error;
    Install.replacedInstalled = true;
    Install.madeTemporary = false;
    return ERROR_SUCCESS;
}

// Step 6.
static DWORD MovePicturesForOneScreenSizeAside()
{
    if (Install.picturesListed == 0)
        return ERROR_SUCCESS;
    DWORD error = MakeFolder(Places.keptFolder, &Install.madeKeptFolder);
    for (; error == ERROR_SUCCESS && Install.picturesMoved < Install.picturesListed; ++Install.picturesMoved) {
        PictureForOneScreenSize &picture = Install.pictures[Install.picturesMoved];
        error = FreeKeptName(picture.kept, picture.found + lstrlenW(Places.backgroundsFolder),
                             Own.filesKept + Install.picturesMoved);
        if (error == ERROR_SUCCESS)
            error = MoveOnDisk(picture.found, picture.kept, false);
        if (error != ERROR_SUCCESS)
            break;
    }
    return error;
}

// Step 7.
static DWORD SetSwitchOnTheDisk()
{
    DWORD on = BackgroundValueOn;
    LONG error = RegSetValueExW(BackgroundKey, BackgroundValueName, 0, REG_DWORD, (const BYTE *)&on, sizeof on);
    if (error != ERROR_SUCCESS)
        return error;
    Install.switchSet = true;
    return RegFlushKey(BackgroundKey);
}

static void Retire(OwnPictures *record, const OwnPicture &entry)
{
    if (!entry.known || record->retiringCount == MostRetiring)
        return;  // one the record cannot hold is kept
    for (int i = 0; i < record->retiringCount; ++i)
        if (SameName(record->retiring[i].name, entry.name))
            return;
    record->retiring[record->retiringCount++] = entry;
}

// Removes the retired previous picture when it is still the file the record names;
// false when it is still there to be retired.
static bool RemoveRetired(const OwnPicture &entry)
{
    WCHAR path[MAX_PATH];
    FileFacts facts;
    if (JoinFitting(path, Places.keptFolder, entry.name) != ERROR_SUCCESS)
        return true;
    DWORD error = ReadFacts(path, &facts);
    if (IsAbsent(error))
        return true;
    if (error != ERROR_SUCCESS)
        return false;
    if (!IsOwnPicture(entry, facts))
        return true;  // another file now: not ours to remove
    return RemoveFile(path) == ERROR_SUCCESS;
}

// Step 8, after a whole install. A failure here keeps a picture too many, never one
// too few, and the picture is installed all the same.
static void TidyUp()
{
    bool made = false;
    if (MakeFolder(Places.keptFolder, &made) != ERROR_SUCCESS)
        return;
    OwnPictures record = Own.found;
    record.retiringCount = 0;  // those still there, and not kept as the one before
    for (int i = 0; i < Own.found.retiringCount; ++i)
        Retire(&record, Own.found.retiring[i]);
    record.installed.known = true;
    record.installed.facts = Own.newPicture;
    record.installed.name[0] = 0;
    if (Own.previousReplaced) {
        if (!Own.newPrevious.known || !SameName(Own.newPrevious.name, record.previous.name))
            Retire(&record, record.previous);
        record.previous = Own.newPrevious;
    }
    if (WriteOwnPictures(record) != ERROR_SUCCESS || record.retiringCount == 0)
        return;
    OwnPictures after = record;
    after.retiringCount = 0;
    for (int i = 0; i < record.retiringCount; ++i)
        if (!RemoveRetired(record.retiring[i]))
            after.retiring[after.retiringCount++] = record.retiring[i];
    if (after.retiringCount != record.retiringCount)
        WriteOwnPictures(after);
}

// The first error an undo meets is the one it reports.
static void Note(DWORD *first, DWORD error)
{
    if (*first == ERROR_SUCCESS)
        *first = error;
}

// Step 5 undone: the earlier picture's copy renamed back over the new one, or the
// new one removed when there was none. An earlier picture whose bytes the kept
// folder held already is copied back from there, which keeps that file in its place;
// one with the new picture's bytes is there already.
static DWORD PutInstalledPictureBack()
{
    if (Install.keptCopy[0])
        return MoveOnDisk(Install.keptCopy, Places.installed, true);
    if (!Install.installedFound)
        return RemoveFile(Places.installed);
    if (!Install.keptAlready[0])
        return ERROR_SUCCESS;
    FileFacts copy;
    DWORD error = CopyToDisk(Install.keptAlready, Places.temporary, &Install.madeTemporary, &copy);
    if (error == ERROR_SUCCESS)
        error = MoveOnDisk(Places.temporary, Places.installed, true);
    if (error == ERROR_SUCCESS)
        Install.madeTemporary = false;
    return error;
}

// The installed picture's attributes as found, set only where they differ: a set
// that fails is then a difference, never one that changed nothing.
static DWORD PutAttributesBack()
{
    DWORD now = INVALID_FILE_ATTRIBUTES;
    if (ReadAttributes(Places.installed, &now) == ERROR_SUCCESS && now == Install.installedAttributes)
        return ERROR_SUCCESS;
    return SetAttributes(Places.installed, Install.installedAttributes);
}

// Takes back what the install did, latest first; ERROR_SUCCESS when the logon screen
// and every picture are as found, else the first error that kept them from it. A
// temporary file or an empty folder of the store's own is removed when it can be,
// and does not count. A file whose move back fails stays where it is, kept, and so does
// whatever the logon screen would show in its place: a switch left on shows the
// files as the install left them, and a picture for one screen size left in the
// kept folder lets its screen show backgroundDefault.jpg, which therefore stays the
// new picture.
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
        Note(&first, MoveOnDisk(picture.kept, picture.found, false));
    }
    if (first != ERROR_SUCCESS)
        return first;
    if (Install.replacedInstalled) {
        first = PutInstalledPictureBack();
        if (first == ERROR_SUCCESS && Install.installedFound)
            first = PutAttributesBack();
    } else {
        // The earlier picture never left its place: its copy is one too many.
        if (Install.madeInstalledWritable)
            Note(&first, PutAttributesBack());
        if (Install.keptCopy[0])
            Note(&first, RemoveFile(Install.keptCopy));
    }
    // What is left now is the store's own, and goes unreported: the next run removes
    // a temporary file, and an empty folder holds nothing.
    if (Install.madeKeptTemporary)
        RemoveFile(Places.keptTemporary);
    if (Install.madeKeptFolder)
        RemoveFolder(Places.keptFolder);
    if (Install.madeTemporary)
        RemoveFile(Places.temporary);
    if (Install.madeBackgroundsFolder)
        RemoveFolder(Places.backgroundsFolder);
    if (Install.madeInfoFolder)
        RemoveFolder(Places.infoFolder);
    return first;
}

StoreResult ApplyPicture(const WCHAR *path)
{
    StoreResult result = {BuildPicturePlaces(), ERROR_SUCCESS};
    if (result.error == ERROR_SUCCESS)
        result.error = ReadSwitch();
    if (result.error != ERROR_SUCCESS)
        return result;

    DWORD error = PrepareFolders();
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
        TidyUp();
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
