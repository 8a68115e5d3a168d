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

// A picture for one screen size: where the install found it, its size as listed,
// and the name in the kept folder it moved it to.
struct PictureForOneScreenSize {
    WCHAR found[MAX_PATH];
    DWORD sizeHigh, sizeLow;
    WCHAR kept[MAX_PATH];
};

// What one install has done, step by step, so that its undo takes back exactly that.
struct InstallRecord {
    bool madeInfoFolder, madeBackgroundsFolder, madeKeptFolder;
    bool madeTemporary;       // backgroundDefault.jpg.new beside the installed picture, whole or not
    bool madeKeptTemporary;   // the same in the kept folder
    bool installedFound;      // a backgroundDefault.jpg stood there before
    bool installedWasOurs;    // the record named it
    DWORD installedAttributes;  // its attributes as found
    bool madeInstalledWritable;
    WCHAR keptCopy[MAX_PATH];   // its copy under a kept name; empty when none was made
    FileFacts keptCopyFacts;
    WCHAR keptAlready[MAX_PATH];  // the kept file that held its bytes already, when not copied
    bool replacedInstalled;     // the new picture renamed over it
    bool putBack;               // a copy of it put back in its place by the undo
    FileFacts putBackFacts;     // what that copy is
    PictureForOneScreenSize pictures[MaxMakersPictures];
    int picturesListed, picturesMoved;
    bool switchSet;
    bool announced;  // the record told what this install is about to put in place and keep
};
static InstallRecord Install PROCESS_STATE;

// What the install learns of the pictures, for the record it writes once it is whole.
struct WhatIsOwn {
    OwnPictures found;     // the record as step 2 read it
    FileFacts newPicture;  // what step 3 copied
    DWORD namesKept;       // taken in the kept folder, files' and folders', counted at step 4, and those added since
    // Set at step 4: the new picture's bytes are those of a picture that is not
    // Quarvent's own (the maker's installed one chosen again, a kept one chosen), or
    // could not be told apart from one; the record then does not name it.
    bool newIsOthers;
    // Set at step 4 when the installed picture was Quarvent's own and is kept: the
    // kept file that now holds it, if it is Quarvent's too, becomes the latest
    // previous picture, and the earlier ones move one down.
    bool previousReplaced;
    OwnPicture newPrevious;
    // The chosen file lies under oobe (in either view, by whatever name), and the
    // record does not name that very file: it is someone else's, whatever its bytes.
    bool chosenIsOthers;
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

// The picture for one screen size that the logon screen reads now moves aside last,
// and back first: until it goes, the logon screen shows it, whichever of the others
// of its ratio are gone, and once it is gone, none of them is read.
static void ReadPictureLast()
{
    if (Install.picturesListed < 2)
        return;  // one alone is read until it goes, whatever the order
    const WCHAR *names[MaxMakersPictures];
    for (int i = 0; i < Install.picturesListed; ++i)
        names[i] = Install.pictures[i].found + lstrlenW(Places.backgroundsFolder);
    int read = PictureTheLogonScreenReads(names, Install.picturesListed, GetSystemMetrics(SM_CXSCREEN),
                                          GetSystemMetrics(SM_CYSCREEN));
    if (read < 0)
        return;
    PictureForOneScreenSize last = Install.pictures[Install.picturesListed - 1];
    Install.pictures[Install.picturesListed - 1] = Install.pictures[read];
    Install.pictures[read] = last;
}

static DWORD ListPicturesForOneScreenSize()
{
    FileSearch search;
    StartSearch(&search, Places.backgroundsFolder);
    DWORD error = ERROR_SUCCESS;
    while (error == ERROR_SUCCESS && NextFile(&search)) {
        if (!IsPictureForOneScreenSize(search.entry.cFileName))
            continue;
        if (Install.picturesListed == MaxMakersPictures) {
            error = TooManyPicturesError;
            continue;
        }
        PictureForOneScreenSize &picture = Install.pictures[Install.picturesListed++];
        picture.sizeHigh = search.entry.nFileSizeHigh;
        picture.sizeLow = search.entry.nFileSizeLow;
        error = JoinFitting(picture.found, Places.backgroundsFolder, search.entry.cFileName);
    }
    EndSearch(&search);
    if (error == ERROR_SUCCESS && search.error == ERROR_SUCCESS)
        ReadPictureLast();
    return error == ERROR_SUCCESS ? search.error : error;
}

// A previous picture the record names but the kept folder no longer holds (the user
// emptied it) is forgotten, so that no file given its name later is taken for it.
static void ForgetIfGone(OwnPicture *entry)
{
    WCHAR path[MAX_PATH];
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    KeepingMore onlyKeepsMore;  // one still there, or unreadable, stays known
    if (entry->known && JoinFitting(path, Places.keptFolder, entry->name) == ERROR_SUCCESS &&
        ReadAttributes(path, &attributes) == ERROR_SUCCESS && attributes == INVALID_FILE_ATTRIBUTES)
        entry->known = false;
}

// Whether the record names a kept file of this name: only such a file's place, which
// costs a look at the volume, tells anything.
static bool RecordNames(const WCHAR *name)
{
    const OwnPictures &found = Own.found;
    for (int i = 0; i < found.previousCount; ++i)
        if (found.previous[i].known && SameName(found.previous[i].name, name))
            return true;
    for (int i = 0; i < found.retiringCount; ++i)
        if (found.retiring[i].known && SameName(found.retiring[i].name, name))
            return true;
    return false;
}

// Whether the file is the one the entry names, or that file written over since in
// its place (a rename and a write keep a file's place on the volume).
static bool SamePlace(const OwnPicture &entry, const FileFacts &facts)
{
    return entry.known && entry.facts.volume == facts.volume && entry.facts.indexHigh == facts.indexHigh &&
           entry.facts.indexLow == facts.indexLow;
}

// What a run ended part way told the record it was about to do (own_pictures.h), as
// far as it did it. With its new picture in place (written over since or not), it
// replaced the installed one: the copy it kept of it, that very file under that
// name, is the latest previous picture (the oldest beyond KeptEarlierPictures
// retires), and the new picture is the installed one of Quarvent's own when it was
// named so and is as named. With the installed picture still in place, that copy is
// a spare, retiring. With the copy itself in its place, the run's undo had moved it
// back: it is the installed picture of Quarvent's own. With none of them, a hand
// put another file in its place since, and the copy is left as someone else's,
// which keeps more. What is not there as named is forgotten.
static void AdoptWhatAnEndedRunLeft()
{
    KeepingMore onlyKeepsMore;  // what cannot be read is not adopted, and is kept
    OwnPictures &found = Own.found;
    const OwnPicture &arrived = found.installing.known ? found.installing : found.arriving;
    FileFacts facts;
    bool newInPlace = false, newThere = false, oldThere = false;
    if ((arrived.known || found.keeping.known) && ReadFacts(Places.installed, &facts) == ERROR_SUCCESS) {
        newInPlace = IsOwnPicture(arrived, facts);
        newThere = SamePlace(arrived, facts);
        oldThere = SamePlace(found.installed, facts);
        if (IsOwnPicture(found.keeping, facts)) {
            found.installed = found.keeping;
            found.installed.name[0] = 0;
        }
    }
    WCHAR path[MAX_PATH];
    if (found.keeping.known && (newThere || oldThere) && !RecordNames(found.keeping.name) &&
        JoinFitting(path, Places.keptFolder, found.keeping.name) == ERROR_SUCCESS &&
        ReadFacts(path, &facts) == ERROR_SUCCESS && IsOwnPicture(found.keeping, facts)) {
        OwnPicture adopted = found.keeping;
        if (oldThere) {
            AddRetiring(&found, adopted);
        } else {
            if (found.previousCount >= KeptEarlierPictures) {
                found.previousCount = KeptEarlierPictures - 1;
                AddRetiring(&found, found.previous[KeptEarlierPictures - 1]);
            }
            for (int i = found.previousCount; i > 0 && i < KeptEarlierPictures; --i)
                found.previous[i] = found.previous[i - 1];
            found.previous[0] = adopted;
            ++found.previousCount;
        }
    }
    if (newInPlace)
        found.installed = found.installing;  // unknown when the new picture is someone else's
    found.installing = OwnPicture();
    found.arriving = OwnPicture();
    found.keeping = OwnPicture();
}

// The record as the kept folder holds it, less the pictures no longer there, with
// what a run ended part way told it adopted as far as that run did it; true when
// there was such a word. A record that cannot be read knows nothing, which keeps
// every picture.
static bool ReadRecord()
{
    KeepingMore onlyKeepsMore;
    if (ReadOwnPictures(&Own.found) != ERROR_SUCCESS)
        Own.found = OwnPictures();
    for (OwnPicture &previous : Own.found.previous)
        ForgetIfGone(&previous);
    for (OwnPicture &retiring : Own.found.retiring)
        ForgetIfGone(&retiring);
    bool ended = Own.found.installing.known || Own.found.arriving.known || Own.found.keeping.known;
    AdoptWhatAnEndedRunLeft();
    return ended;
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
        error = RemoveFile(Places.recordTemporary);
    if (error != ERROR_SUCCESS)
        return error;
    ReadRecord();
    return ERROR_SUCCESS;
}

// Whether the record names the file itself: its place, size and write time, and the
// opening of its copy.
static bool RecordNamesTheFile(FileFacts facts)
{
    const OwnPictures &found = Own.found;
    for (int i = 0; i < Sha256Bytes; ++i)
        facts.opening[i] = Own.newPicture.opening[i];
    bool named = IsOwnPicture(found.installed, facts);
    for (int i = 0; i < found.previousCount; ++i)
        named |= IsOwnPicture(found.previous[i], facts);
    for (int i = 0; i < found.retiringCount; ++i)
        named |= IsOwnPicture(found.retiring[i], facts);
    return named;
}

// Step 3. A picture chosen from under oobe, where the maker's pictures and their
// copies lie (the backgrounds folder, the kept folder and folders in it, either
// view), is someone else's unless the record names that very file; a file whose
// place cannot be read is someone else's too.
static DWORD CopyNewPicture(HANDLE picture)
{
    FileFacts chosen = {};
    bool underOobe = IsUnderOobe(picture);
    bool placeKnown = underOobe && PlaceOfOpenFile(picture, &chosen) == ERROR_SUCCESS;
    DWORD error = CopyOpenFileToDisk(picture, Places.temporary, true, &Install.madeTemporary, &Own.newPicture);
    Own.chosenIsOthers = underOobe && (!placeKnown || !RecordNamesTheFile(chosen));
    return error;
}

// What the record makes of a kept file: someone else's, which Quarvent never removes;
// one of its previous pictures, which an install that replaces a picture of its own
// may retire one day; or one it is retiring, which the next install removes.
enum class KeptFile { Others, OurPrevious, OurRetiring };

static KeptFile WhoseKeptFile(const WCHAR *name, const FileFacts &facts)
{
    const OwnPictures &found = Own.found;
    for (int i = 0; i < found.previousCount; ++i)
        if (SameName(found.previous[i].name, name) && IsOwnPicture(found.previous[i], facts))
            return KeptFile::OurPrevious;
    for (int i = 0; i < found.retiringCount; ++i)
        if (SameName(found.retiring[i].name, name) && IsOwnPicture(found.retiring[i], facts))
            return KeptFile::OurRetiring;
    return KeptFile::Others;
}

// Whether the kept file is the latest previous picture the record names: the only one
// that may stand in for the installed picture of Quarvent's own. An older one with
// its bytes would then be the latest, which a run ended before its record, or a
// record lost since, would leave the oldest, to retire before pictures kept longer
// ago; the installed picture is copied instead, and the older one retires in its time.
static bool IsLatestPrevious(const WCHAR *name, const FileFacts &facts)
{
    const OwnPictures &found = Own.found;
    for (int i = 0; i < found.previousCount; ++i)
        if (found.previous[i].known)
            return SameName(found.previous[i].name, name) && IsOwnPicture(found.previous[i], facts);
    return false;
}

// What the kept folder holds of two pictures' bytes: the installed picture's (when
// installed is given) and the new one's.
struct KeptBytes {
    WCHAR installedAt[MAX_PATH];  // a kept file with the installed picture's bytes, or empty
    FileFacts installedKept;      // what that file is
    KeptFile installedKeptIs;     // and whose
    bool newHeldByOthers;         // a file Quarvent never removes has the new picture's bytes
};

// Whether the file at path, whose facts are known, holds the new picture's bytes (the
// copy step 3 made); one that cannot be read may.
static bool HasNewPicturesBytes(const WCHAR *path, const FileFacts &facts)
{
    KeepingMore onlyKeepsMore;
    bool same = false;
    return SameBytes(path, facts, Places.temporary, Own.newPicture, &same) != ERROR_SUCCESS || same;
}

// Step 4's look through the kept folder, which also counts the names taken there
// (namesKept):
// the opening of each file of either size read, and a file read through only when
// its opening is that of one of the two pictures. A file
// whose bytes stand in for the installed picture's must be one Quarvent never removes
// (never one named as a previous picture, whatever the record read says: R1a),
// or, when the installed picture is its own, the latest of its previous pictures: removing
// one day a file that stood in for another's picture would lose it, and a retiring
// one is marked for removal on the disk already, which a run ended before the new
// record would leave so. A file that cannot be read counts as holding neither picture
// for the installed one, which is then copied, and as holding the new picture's
// bytes for the new one, which is then not taken for Quarvent's own: both keep more.
static DWORD LookThroughKeptFolder(const FileFacts *installed, bool installedIsOurs, KeptBytes *kept)
{
    kept->installedAt[0] = 0;
    FileSearch search;
    StartSearch(&search, Places.keptFolder);
    while (NextFile(&search)) {
        const WIN32_FIND_DATAW &file = search.entry;
        bool newSize = file.nFileSizeHigh == Own.newPicture.sizeHigh && file.nFileSizeLow == Own.newPicture.sizeLow;
        bool installedSize = installed && !kept->installedAt[0] && file.nFileSizeHigh == installed->sizeHigh &&
                             file.nFileSizeLow == installed->sizeLow;
        WCHAR candidate[MAX_PATH];
        if ((!newSize && !installedSize) || SameName(file.cFileName, RecordFileName) ||
            SameName(file.cFileName, SpareRecordFileName) || SameName(file.cFileName, RecordTemporaryFileName) ||
            SameName(file.cFileName, TemporaryFileName) ||
            JoinFitting(candidate, Places.keptFolder, file.cFileName) != ERROR_SUCCESS)
            continue;
        // Only a file of a name the record holds can be one of Quarvent's own. What
        // cannot be read of a kept file keeps more.
        KeepingMore onlyKeepsMore;
        FileFacts facts;
        DWORD error = RecordNames(file.cFileName) ? ReadFacts(candidate, &facts) : ReadOpening(candidate, &facts);
        if (error != ERROR_SUCCESS) {
            kept->newHeldByOthers |= newSize;
            continue;
        }
        KeptFile whose = WhoseKeptFile(file.cFileName, facts);
        if (newSize && whose == KeptFile::Others && !kept->newHeldByOthers)
            kept->newHeldByOthers = HasNewPicturesBytes(candidate, facts);
        // A file named as a previous picture stands in for Quarvent's own installed
        // picture only: some record, stale or fresh, may name it for removal.
        bool mayStandIn = (whose == KeptFile::Others && !IsPreviousPictureName(file.cFileName)) ||
                          (installedIsOurs && whose == KeptFile::OurPrevious &&
                           IsLatestPrevious(file.cFileName, facts));
        bool holdsInstalled = false;
        if (installedSize && mayStandIn &&
            SameBytes(candidate, facts, Places.installed, *installed, &holdsInstalled) == ERROR_SUCCESS &&
            holdsInstalled) {
            lstrcpyW(kept->installedAt, candidate);
            kept->installedKept = facts;
            kept->installedKeptIs = whose;
        }
    }
    EndSearch(&search);
    Own.namesKept += search.names;
    return search.error;
}

// Whether a picture for one screen size, which the install moves into the kept folder
// as someone else's, has the new picture's bytes; only those of its size are read,
// and one that cannot be read may have.
static bool NewPictureIsAPictureForOneScreenSize()
{
    KeepingMore onlyKeepsMore;
    for (int i = 0; i < Install.picturesListed; ++i) {
        const PictureForOneScreenSize &picture = Install.pictures[i];
        FileFacts facts;
        if (picture.sizeHigh != Own.newPicture.sizeHigh || picture.sizeLow != Own.newPicture.sizeLow)
            continue;
        if (ReadOpening(picture.found, &facts) != ERROR_SUCCESS || HasNewPicturesBytes(picture.found, facts))
            return true;
    }
    return false;
}

// The installed picture, Quarvent's own and replaced, is the latest previous picture
// now, at keptPath; a kept file not named as a previous picture is someone else's,
// which is never removed and so holds it without a record.
static void NoteNewPrevious(const WCHAR *keptPath, const FileFacts &facts)
{
    Own.previousReplaced = true;
    const WCHAR *name = keptPath + lstrlenW(Places.keptFolder);
    if (!IsPreviousPictureName(name) || lstrlenW(name) >= OwnNameCapacity)
        return;
    Own.newPrevious.known = true;
    Own.newPrevious.facts = facts;
    lstrcpyW(Own.newPrevious.name, name);
}

// The installed picture of Quarvent's own has its bytes kept already: as a previous
// picture of the record, which then becomes the latest and leaves its place in the
// list; or as someone else's, which holds them for good.
static void KeptAlreadyAsPrevious(const WCHAR *keptPath, const FileFacts &kept, KeptFile whose)
{
    Own.previousReplaced = true;
    if (whose != KeptFile::OurPrevious)
        return;
    OwnPictures &found = Own.found;
    for (int i = 0; i < found.previousCount; ++i)
        if (IsOwnPicture(found.previous[i], kept))
            found.previous[i].known = false;
    NoteNewPrevious(keptPath, kept);
}

// Before an install puts anything under a name of Quarvent's, the record is told what
// comes: the new picture, when it is Quarvent's own, and the copy of the installed
// picture of its own about to get its kept name (keptName, made as copy tells), so
// that a run ended from here on leaves nothing that no record names. A record that
// cannot be written keeps more, as ever; the install goes on.
static void AnnounceWhatComes(const WCHAR *keptName, const FileFacts *copy)
{
    KeepingMore onlyKeepsMore;
    OwnPictures record = Own.found;
    record.keeping = OwnPicture();
    // The latest previous picture that stands in for the installed one is named as it
    // was found: it leaves its place in the list only in the record after the install.
    for (int i = 0; Own.newPrevious.known && i < record.previousCount; ++i)
        if (!record.previous[i].known && SameName(record.previous[i].name, Own.newPrevious.name))
            record.previous[i].known = true;
    OwnPicture &arriving = Own.newIsOthers ? record.arriving : record.installing;
    arriving.known = true;
    arriving.facts = Own.newPicture;
    const WCHAR *name = keptName ? keptName + lstrlenW(Places.keptFolder) : TEXT("");
    if (keptName && IsPreviousPictureName(name) && lstrlenW(name) < OwnNameCapacity) {
        record.keeping.known = true;
        record.keeping.facts = *copy;
        lstrcpyW(record.keeping.name, name);
    }
    bool made = false;
    if ((record.installing.known || record.keeping.known) &&
        MakeFolder(Places.keptFolder, &made) == ERROR_SUCCESS)
        WriteOwnPictures(record);  // someone else's picture arriving alone needs no word
    Install.madeKeptFolder |= made;
    Install.announced = true;
}

// Step 4: the installed picture, about to be replaced, is kept unless it holds the
// new picture's bytes or the kept folder already holds its bytes in a file that may
// stand in for it. The copy gets its kept name only once it is whole and on the disk.
// What it reads also tells whether the new picture is someone else's.
static DWORD KeepInstalledPicture()
{
    DWORD error = ReadAttributes(Places.installed, &Install.installedAttributes);
    if (error != ERROR_SUCCESS)
        return error;
    Install.installedFound = Install.installedAttributes != INVALID_FILE_ATTRIBUTES;
    FileFacts installed = {};
    if (Install.installedFound)
        error = Own.found.installed.known ? ReadFacts(Places.installed, &installed)
                                          : ReadOpening(Places.installed, &installed);
    if (error != ERROR_SUCCESS)
        return error;
    bool ours = Install.installedFound && IsOwnPicture(Own.found.installed, installed);
    Install.installedWasOurs = ours;
    // The installed picture with the new one's bytes: chosen again.
    bool same = false;
    if (Install.installedFound)
        error = SameBytes(Places.installed, installed, Places.temporary, Own.newPicture, &same);
    if (error != ERROR_SUCCESS)
        return error;
    KeptBytes kept = {};
    error = LookThroughKeptFolder(Install.installedFound && !same ? &installed : NULL, ours, &kept);
    if (error != ERROR_SUCCESS)
        return error;
    Own.newIsOthers = (same && !ours) || kept.newHeldByOthers || NewPictureIsAPictureForOneScreenSize() ||
                      Own.chosenIsOthers;
    if (!Install.installedFound || same)
        return ERROR_SUCCESS;
    if (kept.installedAt[0]) {
        lstrcpyW(Install.keptAlready, kept.installedAt);
        if (ours)
            KeptAlreadyAsPrevious(kept.installedAt, kept.installedKept, kept.installedKeptIs);
        return ERROR_SUCCESS;
    }
    WCHAR keptName[MAX_PATH];
    error = MakeFolder(Places.keptFolder, &Install.madeKeptFolder);
    if (error == ERROR_SUCCESS)
        error = FreeKeptName(keptName, ours ? PreviousPictureName : PictureFileName, Own.namesKept);
    FileFacts &copy = Install.keptCopyFacts;
    if (error == ERROR_SUCCESS)
        error = CopyToDisk(Places.installed, Places.keptTemporary, ours, &Install.madeKeptTemporary, &copy);
    // Announced once the copy is whole, by all it is: the rename keeps its place, and
    // a file written over since (a photo editor) has another write time.
    if (error == ERROR_SUCCESS && ours)
        AnnounceWhatComes(keptName, &copy);
    if (error == ERROR_SUCCESS)
        error = MoveOnDisk(Places.keptTemporary, keptName, false);
    if (error != ERROR_SUCCESS)
        return error;
    Install.madeKeptTemporary = false;
    lstrcpyW(Install.keptCopy, keptName);
    ++Own.namesKept;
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
                             Own.namesKept + Install.picturesMoved);
        if (error == ERROR_SUCCESS)
            error = MoveOnDisk(picture.found, picture.kept, false);
        if (error != ERROR_SUCCESS)
            break;
    }
    return error;
}

// Step 7. A switch found on as the store sets it is set again and flushed, and
// counts as unchanged: the undo has nothing of it to put back.
static DWORD SetSwitchOnTheDisk()
{
    DWORD on = BackgroundValueOn;
    LONG error = RegSetValueExW(BackgroundKey, BackgroundValueName, 0, REG_DWORD, (const BYTE *)&on, sizeof on);
    if (error != ERROR_SUCCESS)
        return error;
    bool foundOn = SwitchFound.set && SwitchFound.type == REG_DWORD && SwitchFound.size == sizeof on;
    for (DWORD i = 0; foundOn && i < sizeof on; ++i)
        foundOn = SwitchFound.data[i] == ((const BYTE *)&on)[i];
    Install.switchSet = !foundOn;
    return RegFlushKey(BackgroundKey);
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

// Whether the record names a kept file of this name as a previous picture already.
static bool NamesAsPrevious(const OwnPictures &record, const WCHAR *name)
{
    for (int i = 0; i < record.previousCount; ++i)
        if (SameName(record.previous[i].name, name))
            return true;
    return false;
}

// The earlier pictures of found into record, each file named once: the previous
// ones, the latest first, keep of them at most beside those record names already,
// then the retiring ones of other names, and the previous ones past keep. So a
// record read naming one file twice (edited, a line copied) never marks a picture
// kept as previous for removal.
static void NameEarlierPictures(const OwnPictures &found, int keep, OwnPictures *record)
{
    OwnPicture older[KeptEarlierPictures];  // kept no longer: retiring
    int olderCount = 0;
    for (int i = 0; i < found.previousCount; ++i) {
        if (!found.previous[i].known || NamesAsPrevious(*record, found.previous[i].name))
            continue;
        if (keep > 0) {
            record->previous[record->previousCount++] = found.previous[i];
            --keep;
        } else {
            older[olderCount++] = found.previous[i];
        }
    }
    for (int i = 0; i < found.retiringCount; ++i)
        AddRetiring(record, found.retiring[i]);
    for (int i = 0; i < olderCount; ++i)
        AddRetiring(record, older[i]);
}

// The record after a whole install: the new picture, unless it is someone else's;
// the earlier pictures kept, the latest first, one more when the install replaced one
// of Quarvent's own, and those that makes too many retiring with the ones still
// retiring.
static OwnPictures RecordAfterInstall()
{
    OwnPictures record = {};
    record.installed.known = !Own.newIsOthers;
    record.installed.facts = Own.newPicture;
    int keep = KeptEarlierPictures;
    if (Own.previousReplaced) {
        --keep;  // the replaced picture takes the first place, kept by a file of ours or of someone else's
        if (Own.newPrevious.known)
            record.previous[record.previousCount++] = Own.newPrevious;
    }
    NameEarlierPictures(Own.found, keep, &record);
    return record;
}

// When Quarvent wrote its copy of an earlier picture (it sets each copy's write time):
// the order in which the installs replaced them.
static unsigned long long CopiedAt(const OwnPicture &entry)
{
    return (unsigned long long)entry.facts.writtenHigh << 32 | entry.facts.writtenLow;
}

// Whether a retiring entry is newer than a previous picture the record keeps, which
// no record this version writes holds but by a hand's edit (a previous line's word
// made "retiring"), unless it is a spare copy of a picture kept, with its size and
// opening. It waits, kept, until the pictures kept are all newer: so no edit retires
// a later picture before an earlier one.
static bool RetiringOutOfTurn(const OwnPicture &entry, const OwnPictures &record)
{
    bool newer = false, spare = record.installed.known && MayHaveSameBytes(entry.facts, record.installed.facts);
    for (int i = 0; i < record.previousCount; ++i) {
        newer |= record.previous[i].known && CopiedAt(entry) > CopiedAt(record.previous[i]);
        spare |= record.previous[i].known && MayHaveSameBytes(entry.facts, record.previous[i].facts);
    }
    return newer && !spare;
}

// Whether the record keeps as many previous pictures as it may: only then can a
// retiring one be older than all of them. A record that names one as retiring
// with fewer kept was edited (a previous line's word changed), or lost a previous
// picture to a hand since; its retiring ones wait, kept, until the list is full.
static bool KeepsAllItMay(const OwnPictures &record)
{
    int known = 0;
    for (int i = 0; i < record.previousCount; ++i)
        known += record.previous[i].known;
    return known == KeptEarlierPictures;
}

// The record written, then the pictures it retires removed and the record written
// again without them. A record that cannot be written is not tried again, and a
// picture not removed stays retiring: either keeps more.
static void WriteRecordAndRetire(const OwnPictures &record)
{
    KeepingMore onlyKeepsMore;
    if (WriteOwnPictures(record) != ERROR_SUCCESS || record.retiringCount == 0 || !KeepsAllItMay(record))
        return;
    OwnPictures after = record;
    after.retiringCount = 0;
    for (int i = 0; i < record.retiringCount; ++i)
        if (RetiringOutOfTurn(record.retiring[i], record) || !RemoveRetired(record.retiring[i]))
            after.retiring[after.retiringCount++] = record.retiring[i];
    if (after.retiringCount != record.retiringCount)
        WriteOwnPictures(after);
}

// Step 8, after a whole install. A failure here keeps a picture too many, never one
// too few, and the picture is installed all the same.
static void TidyUp()
{
    KeepingMore onlyKeepsMore;
    bool made = false;
    if (MakeFolder(Places.keptFolder, &made) == ERROR_SUCCESS)
        WriteRecordAndRetire(RecordAfterInstall());
}

// A restore that has switched the picture off heals what a run ended part way left,
// as an install does at its step 2, and removes what the record retires: the
// temporary files, the copy that run kept adopted or retired. Nothing of this is
// what the logon screen reads, and what fails here keeps more: it never fails the
// restore.
static void HealWhatAnEndedRunLeft()
{
    KeepingMore onlyKeepsMore;
    if (BuildPicturePlaces() != ERROR_SUCCESS)
        return;
    RemoveFile(Places.temporary);
    RemoveFile(Places.keptTemporary);
    RemoveFile(Places.recordTemporary);
    if (!ReadRecord() && Own.found.retiringCount == 0)
        return;  // nothing to heal
    OwnPictures record = {};
    record.installed = Own.found.installed;
    NameEarlierPictures(Own.found, KeptEarlierPictures, &record);
    WriteRecordAndRetire(record);
}

// Step 5 undone: the earlier picture's copy renamed back over the new one, or the
// new one removed when there was none. An earlier picture whose bytes the kept
// folder held already is copied back from there, which keeps that file in its place;
// one with the new picture's bytes is there already.
static DWORD PutInstalledPictureBack()
{
    DWORD error = ERROR_SUCCESS;
    if (Install.keptCopy[0]) {
        error = MoveOnDisk(Install.keptCopy, Places.installed, true);
        Install.putBackFacts = Install.keptCopyFacts;
    } else if (!Install.installedFound) {
        return RemoveFile(Places.installed);
    } else if (!Install.keptAlready[0]) {
        return ERROR_SUCCESS;
    } else {
        error = CopyToDisk(Install.keptAlready, Places.temporary, Install.installedWasOurs, &Install.madeTemporary,
                           &Install.putBackFacts);
        if (error == ERROR_SUCCESS)
            error = MoveOnDisk(Places.temporary, Places.installed, true);
        if (error == ERROR_SUCCESS)
            Install.madeTemporary = false;
    }
    Install.putBack = error == ERROR_SUCCESS;
    return error;
}

// An undo that put Quarvent's own installed picture back put a copy of it there,
// another file: the record, as it was found but for that, names the copy now, so
// that the next install keeps the picture as Quarvent's own, not as someone else's
// for good. When the record cannot be read or written, that install keeps more.
static void NameThePicturePutBack()
{
    OwnPictures record;
    if (!Install.installedWasOurs || !Install.putBack || ReadOwnPictures(&record) != ERROR_SUCCESS ||
        !IsOwnPicture(record.installed, Own.found.installed.facts))
        return;
    record.installed.facts = Install.putBackFacts;
    record.installing = OwnPicture();  // nothing comes now: the undo is done
    record.arriving = OwnPicture();
    record.keeping = OwnPicture();
    WriteOwnPictures(record);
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

// Takes back what the install did, latest first; ERROR_SUCCESS when what the logon
// screen reads (the switch, the installed picture, the pictures for one screen size)
// and where every picture lies are as found, else the first error that kept them
// from it. A temporary file or an empty folder of the store's own, the read-only
// attribute and a spare copy in the kept folder are put right when they can be, and
// do not count. A file whose move back fails stays where it is, kept, and so does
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
    // The first picture that cannot move back stops the undo: it and those not yet
    // back stay kept, and the new picture stays installed for their screens.
    while (Install.picturesMoved > 0) {
        PictureForOneScreenSize &picture = Install.pictures[Install.picturesMoved - 1];
        DWORD error = MoveOnDisk(picture.kept, picture.found, false);
        if (error != ERROR_SUCCESS)
            return error;
        --Install.picturesMoved;
    }
    DWORD first = ERROR_SUCCESS;
    if (Install.replacedInstalled)
        first = PutInstalledPictureBack();
    // What follows changes nothing the logon screen reads, and no picture's place:
    // the read-only attribute, and a copy of the earlier picture that never left its
    // place, one too many, which a failure leaves kept.
    if (first == ERROR_SUCCESS && Install.installedFound && (Install.replacedInstalled || Install.madeInstalledWritable))
        PutAttributesBack();
    if (!Install.replacedInstalled && Install.keptCopy[0])
        RemoveFile(Install.keptCopy);
    // What is left now is the store's own, and goes unreported: the next run removes
    // a temporary file, and an empty folder holds nothing.
    if (Install.madeKeptTemporary)
        RemoveFile(Places.keptTemporary);
    if (Install.madeKeptFolder) {  // only the record this install wrote can be in it
        RemoveFile(Places.record);
        RemoveFile(Places.spareRecord);
        RemoveFolder(Places.keptFolder);
    }
    if (Install.madeTemporary)
        RemoveFile(Places.temporary);
    if (Install.madeBackgroundsFolder)
        RemoveFolder(Places.backgroundsFolder);
    if (Install.madeInfoFolder)
        RemoveFolder(Places.infoFolder);
    return first;
}

StoreResult ApplyPicture(HANDLE picture)
{
    StoreResult result = {BuildPicturePlaces(), ERROR_SUCCESS};
    if (result.error == ERROR_SUCCESS)
        result.error = ReadSwitch();
    DWORD error = result.error;
    if (error == ERROR_SUCCESS)
        error = PrepareFolders();
    if (error == ERROR_SUCCESS)
        error = CopyNewPicture(picture);
    // Copied: the chosen file is let go, so that it may be the installed picture or a
    // kept one, which the install replaces or moves.
    CloseHandle(picture);
    if (result.error != ERROR_SUCCESS)
        return result;
    if (error == ERROR_SUCCESS)
        error = KeepInstalledPicture();
    if (error == ERROR_SUCCESS && !Install.announced && !Own.newIsOthers)
        AnnounceWhatComes(NULL, NULL);
    if (error == ERROR_SUCCESS)
        error = PutNewPictureInPlace();
    if (error == ERROR_SUCCESS)
        error = MovePicturesForOneScreenSizeAside();
    if (error == ERROR_SUCCESS)
        error = SetSwitchOnTheDisk();
    result.error = error;
    if (error == ERROR_SUCCESS) {
        TidyUp();
    } else {
        result.undoError = UndoInstall();
        if (result.undoError == ERROR_SUCCESS)
            NameThePicturePutBack();
    }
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
    else if (result.error == ERROR_SUCCESS)
        HealWhatAnEndedRunLeft();
    return result;
}
