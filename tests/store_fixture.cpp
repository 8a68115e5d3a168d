// The store's fixture: how the tests run it, read the machine back, and hold it to
// the store's promises; and the table of machines it meets.
#include "store_fixture.h"
#include "system_dlls.h"

#include <cstdio>

using namespace StandIn;

// Starts each install or restore on the simulated machine as a fresh process, then compares the
// machine with a Found taken before the run. The checks read one shared Machine: its files, its
// live registry and its separate record of what has reached the disk. A test arranges a machine,
// takes its Found, runs ApplyOnce or RestoreOnce, and passes both to the Expect functions. These
// report failures without stopping, so one run can show several broken promises. Files and
// registry entries are looked up under lower-cased names, so literal keys here must be lower case
// too.
const char Picture[] = "C:\\Users\\me\\Pictures\\sunset.jpg";
const char Next[] = "C:\\Users\\me\\Pictures\\next.jpg";
// A REG_DWORD is stored low byte first, so these four bytes are the number 1.
const RegistryValue SwitchOn{REG_DWORD, Bytes("01000000")};

// Strict about both type and bytes: a DWORD of 2, or the text "1", counts as off, and so does a
// missing value, which the null test catches before anything is read through the pointer.
bool SwitchedOn(const char *key)
{
    const RegistryValue *value = TheMachine().Value(key, "OEMBackground");
    return value && value->type == REG_DWORD && value->data == Bytes("01000000");
}

// The shared opening of both operations. The order matters: the search is restricted before any
// system function is loaded, and the key is opened before the operation that works on it. A failed
// expectation here is recorded but does not return, so the operation still runs and its own result
// may then be a consequence of the earlier failure.
static StoreResult Opened(StoreResult (*operation)(const std::string &), const std::string &path)
{
    StartProcess();
    RestrictDllSearch();
    EXPECT_EQ(LoadSystemFunctions(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(OpenBackgroundKey(), DWORD(ERROR_SUCCESS));
    return operation(path);
}

StoreResult ApplyOnce(const std::string &path)
{
    return Opened(ApplyPictureAt, path);
}

StoreResult RestoreOnce()
{
    // RestoreDefault takes no path, so this lambda adapts it to the signature Opened expects and
    // ignores the argument. It must capture nothing, or it would not convert to a plain function
    // pointer.
    return Opened([](const std::string &) { return RestoreDefault(); }, "");
}

void InstallEarlier(Machine &m, const std::string &path, const std::string &bytes)
{
    m.AddFile(path, bytes);
    StoreResult earlier = ApplyOnce(path);
    EXPECT_EQ(earlier.error, DWORD(ERROR_SUCCESS)) << "an earlier install, as the machine's history, failed";
    ForgetCalls(m);
    // ApplyOnce has already used up a process of its own; starting another keeps what that run
    // loaded and opened from carrying over into the test.
    StartProcess();
}

void ExpectNothingLost(const Found &before, const Machine &m, Lost lost)
{
    // Pictures are matched by bytes and not by path, so one moved into the kept folder or renamed
    // there still counts as kept. Temporary files are left out: a picture that survives only in
    // one is treated as lost.
    std::multiset<std::string> now;
    for (const auto &file : m.files)
        if (Under(file.first, Lower(Oobe)) && !IsTemporary(file.first))
            now.insert(file.second.bytes);
    for (const auto &picture : before.pictures) {
        if (lost != Lost::Nothing && IsOurPrevious(picture.first))
            continue;
        // Under OnlyOurs the installed picture may vanish as well, but only if it was ours when
        // found. A maker's default in the same place must still survive.
        if (lost == Lost::OnlyOurs && picture.first == Lower(Installed) && before.installedIsOurs)
            continue;
        EXPECT_TRUE(now.count(picture.second))
            << "R1 (nothing lost) broke: " << picture.first << " held \"" << picture.second
            << "\", and no file under oobe holds those bytes now";
    }
}

void ExpectNoThirdPicture(const Found &before, const Machine &m, const std::string &newPicture)
{
    // Asks what the logon screen would show rather than which file stands where, so pictures for a
    // screen size and the switch count too.
    std::string shown = LogonScreenShows(m);
    EXPECT_TRUE(shown == before.shown || shown == newPicture)
        << "R2 (never a third picture) broke: the logon screen shows \"" << shown << "\": neither the earlier \""
        << before.shown << "\" nor the new \"" << newPicture << "\" (see the order of the steps in background_store.h)";
}

void ExpectInstalledOnTheDisk(const Machine &m, const std::string &picture)
{
    EXPECT_EQ(LogonScreenShows(m), picture) << "R3 (done is true) broke: the logon screen does not show the new picture";
    auto onDisk = m.registryOnDisk.find(Lower(Key));
    // The order of the tests guards the lookups: at() throws when the value is missing, so the key
    // and then the name are checked first, and a missing entry becomes a failed expectation
    // instead of an exception.
    bool switchOnDisk = onDisk != m.registryOnDisk.end() && onDisk->second.count("oembackground") &&
                        onDisk->second.at("oembackground").data == Bytes("01000000");
    EXPECT_TRUE(switchOnDisk) << "R3 (done is true) broke: the switch is not on the disk";
    auto installed = m.files.find(Lower(Installed));
    EXPECT_TRUE(installed != m.files.end() && installed->second.onDisk)
        << "R3 (done is true) broke: the installed picture is not on the disk";
}

static void ExpectSwitchAsFound(const Found &before, const Machine &m)
{
    const RegistryValue *value = m.Value(Key, "OEMBackground");
    // Presence is compared first, so a switch that was added or deleted fails here, and the bytes
    // are compared only when both sides have a value to read.
    EXPECT_EQ(value != nullptr, before.value.has_value()) << "R3 (not changed is true) broke: the switch differs";
    if (value && before.value)
        EXPECT_EQ(value->data, before.value->data) << "R3 (not changed is true) broke: the switch differs";
}

void ExpectPicturesAsFound(const Found &before, const Machine &m)
{
    EXPECT_EQ(WhatDiffersFromWhatWasFound(before, m), "")
        << "R3 (not changed is true) broke: what the logon screen reads or where a picture lies differs";
}

void ExpectExactlyAsFound(const Found &before, const Machine &m)
{
    // Compares the whole tree, names and bytes, so even an added record or temporary file fails.
    EXPECT_EQ(m.Tree(Oobe), before.tree) << "the files under oobe differ from what was found";
    ExpectSwitchAsFound(before, m);
}

void ExpectNothingLeftBehind(const Machine &m)
{
    // Looks through the whole machine, not just oobe, so a temporary file left in another folder
    // is caught too.
    for (const auto &file : m.files)
        EXPECT_FALSE(IsTemporary(file.first)) << "R4 (the next run heals) broke: left behind: " << file.first;
}

void ExpectKeptFolderSmall(const Machine &m, const std::set<std::string> &others)
{
    // Both sets hold lower-case names because the machine's file keys do: "Background1440X900.JPG"
    // is matched as "background1440x900.jpg".
    std::set<std::string> othersNamed, othersThere;
    for (const std::string &name : others)
        othersNamed.insert(Lower(name));
    int previous = 0;
    for (const auto &file : m.files) {
        if (!Under(file.first, Lower(KeptFolder)) || IsRecord(file.first))
            continue;
        std::string name = NameOf(file.first);
        // The caller's list is consulted before the name pattern, so a file listed as someone
        // else's never counts towards our limit, even if it is named like one of our previous
        // pictures.
        if (othersNamed.count(name))
            othersThere.insert(name);
        else if (IsOurPrevious(file.first))
            ++previous;
        else
            ADD_FAILURE() << "R6 (the kept folder stays small) broke: it holds " << file.second.name
                          << ", neither someone else's picture nor the one before";
    }
    EXPECT_LE(previous, KeptEarlierPictures) << "R6 (the kept folder stays small) broke: " << previous
                           << " earlier pictures of Quarvent's own are kept";
    // Names enter othersThere only if they are in othersNamed, so a difference can only mean that
    // a listed picture is gone.
    EXPECT_EQ(othersThere, othersNamed) << "R1 (nothing lost) broke: others' pictures are not all kept under their names";
}

std::multiset<std::string> PreviousPictures(const Machine &m)
{
    // A multiset keeps duplicates, so a test can demand that a picture is kept exactly once.
    std::multiset<std::string> previous;
    for (const auto &file : m.files)
        if (IsOurPrevious(file.first))
            previous.insert(file.second.bytes);
    return previous;
}

static void MakersPictures(Machine &m)
{
    m.AddFile(Installed, "maker's default");
    m.AddFile(InBackgrounds("background1024x768.jpg"), "maker 4:3");  // the 800 x 600 screen's
    // The mixed case checks that names are matched without regard to case and that the original
    // spelling survives a move.
    m.AddFile(InBackgrounds("Background1440X900.JPG"), "maker 16:10");
    m.AddFile(InBackgrounds("notes.txt"), "notes");
}

// What the earlier version left after a hundred pictures: each kept under a number,
// with no record of which were its own.
static void KeptByTheEarlierVersion(Machine &m, int pictures)
{
    m.AddFile(Kept("backgroundDefault.jpg"), "maker's default");
    // Numbering starts at 2 because the unnumbered file is the first: with 99 this makes
    // backgroundDefault.jpg and (2) to (99), 99 files, and the installed picture is the hundredth.
    for (int number = 2; number <= pictures; ++number)
        m.AddFile(Kept("backgroundDefault (" + std::to_string(number) + ").jpg"),
                  "earlier picture " + std::to_string(number));
}

void OursToRetire(Machine &m)
{
    for (int n = 0; n <= KeptEarlierPictures; ++n)
        InstallEarlier(m, "C:\\Users\\me\\ours " + std::to_string(n) + ".jpg", "our picture " + std::to_string(n));
}

// The installed picture of ours and a kept previous picture with its bytes, both
// named by the record as they are: what a run ended before its record, or a record
// put back, may leave, and the one state in which a previous picture stands in for
// the installed one.
void LatestPreviousHoldsTheInstalledOnesBytes(Machine &m, bool namedAsRetiringToo)
{
    m.AddFile(Installed, "our earlier picture");
    m.AddFile(Kept("previous picture.jpg"), "our earlier picture");
    StartProcess();
    ASSERT_EQ(BuildPicturePlaces(), DWORD(ERROR_SUCCESS));
    OwnPictures record = {};
    record.generation = 7;
    record.installed.known = true;
    ASSERT_EQ(ReadFacts(Places.installed, &record.installed.facts), DWORD(ERROR_SUCCESS));
    OwnPicture &previous = record.previous[record.previousCount++];
    previous.known = true;
    lstrcpyW(previous.name, TEXT("previous picture.jpg"));
    WCHAR path[MAX_PATH];
    ASSERT_EQ(JoinFitting(path, Places.keptFolder, previous.name), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(ReadFacts(path, &previous.facts), DWORD(ERROR_SUCCESS));
    if (namedAsRetiringToo)
        record.retiring[record.retiringCount++] = previous;
    char text[4096];
    DWORD size = 0;
    ASSERT_EQ(FormatOwnPictures(record, text, sizeof text, &size), DWORD(ERROR_SUCCESS));
    m.AddFile(Kept(RECORD_FILE_NAME), std::string(text, size));
    ForgetCalls(m);
}

const std::vector<MachineCase> Machines = {
    {"FreshWindows7", [](Machine &) {}},
    // The folders an earlier tool made and left empty, or only the first of them: an
    // undo keeps what it found.
    {"EmptyFoldersFound", [](Machine &m) { m.AddFolder(BackgroundsFolder); }},
    {"AnEmptyInfoFolderFound", [](Machine &m) { m.AddFolder(std::string(Oobe) + "\\info"); }},
    {"MakersPicturesSwitchedOn",
     [](Machine &m) {
         MakersPictures(m);
         m.SetValue(Key, "OEMBackground", SwitchOn);
     }},
    {"MakersPicturesAndAReadOnlyEarlierOneSwitchedOff",
     [](Machine &m) {
         MakersPictures(m);
         m.SetAttributes(Installed, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
         m.SetValue(Key, "OEMBackground", RegistryValue{REG_DWORD, Bytes("00000000")});
     }},
    // A maker's machine with as many pictures of ours kept as the store keeps, and
    // one more installed, which shows: the next install retires one of ours.
    {"OursToRetireOnAMakersMachine",
     [](Machine &m) {
         MakersPictures(m);
         OursToRetire(m);
     }},
    // After a restore: our picture stands, switched off, with as many of ours kept as
    // the store keeps.
    {"OursRestored",
     [](Machine &m) {
         MakersPictures(m);
         OursToRetire(m);
         EXPECT_EQ(RestoreOnce().error, DWORD(ERROR_SUCCESS));
         ForgetCalls(m);
     }},
    // The maker's pictures put back by hand, as the README says, and the kept folder
    // left empty.
    {"TheKeptFolderEmptiedByHand",
     [](Machine &m) {
         MakersPictures(m);
         m.AddFolder(KeptFolder);
         m.SetValue(Key, "OEMBackground", SwitchOn);
     }},
    {"TheEarlierVersionsHundredPictures",
     [](Machine &m) {
         KeptByTheEarlierVersion(m, 99);
         m.AddFile(Installed, "earlier picture 100");
         m.SetValue(Key, "OEMBackground", SwitchOn);
     },
     10},
    {"TheEarlierVersionsHundredPicturesTheInstalledOneAmongThem",
     [](Machine &m) {
         KeptByTheEarlierVersion(m, 99);
         m.AddFile(Installed, "earlier picture 57");
         m.SetValue(Key, "OEMBackground", SwitchOn);
     },
     10},
    // The next install after OursToRetire ran while a viewer held every previous
    // picture of ours: the one it retired is still there, and the record names it as
    // retiring, for the install after to remove.
    {"OursWithARetiringPictureLeftHeld",
     [](Machine &m) {
         OursToRetire(m);
         for (const auto &file : m.files)
             if (IsOurPrevious(file.first))
                 m.heldByOthers.push_back(HeldByAnother{file.first, GENERIC_READ, FILE_SHARE_READ, 0});
         InstallEarlier(m, "C:\\Users\\me\\ours held.jpg", "our picture while one was held");
         m.OthersLetGo();
         m.clock = 0;
         EXPECT_NE(m.FileBytes(Kept(RECORD_FILE_NAME)).find("\r\nretiring "), std::string::npos)
             << "the machine's record names no picture as retiring";
     }},
    // Every previous picture of ours deleted by hand, the record left naming them.
    {"OursWithTheirPreviousPicturesDeletedByHand",
     [](Machine &m) {
         OursToRetire(m);
         for (auto file = m.files.begin(); file != m.files.end();)
             file = IsOurPrevious(file->first) ? m.files.erase(file) : std::next(file);
         EXPECT_NE(m.FileBytes(Kept(RECORD_FILE_NAME)).find("\r\nprevious "), std::string::npos)
             << "the machine's record names no previous picture";
     }},
    {"TheLatestPreviousPictureHoldsTheInstalledOnesBytes", [](Machine &m) { LatestPreviousHoldsTheInstalledOnesBytes(m); }},
    // The installed picture is ours, and the new picture's bytes are kept already as
    // someone else's: the install keeps ours and takes the new one for another's.
    {"OursInstalledAndTheNewPicturesBytesKeptAsSomeoneElses",
     [](Machine &m) {
         OursToRetire(m);
         m.AddFile(Kept("mine.jpg"), "new picture");
     }},
    {"TheMakersDefaultIsItsPictureForOneSize",
     [](Machine &m) {
         m.AddFile(Installed, "maker 4:3");
         m.AddFile(InBackgrounds("background1024x768.jpg"), "maker 4:3");
         m.SetValue(Key, "OEMBackground", SwitchOn);
     }},
};

void ArrangeMachine(const MachineCase &machineCase)
{
    // The fresh machine must come first, since arrange builds on it. The pictures to install are
    // added before arrange runs, and the earlier installs use paths of their own, so they leave
    // Picture and Next as they are.
    Machine &m = NewWindows7();
    m.AddFile(Picture, "new picture");
    m.AddFile(Next, "next picture");
    machineCase.arrange(m);
}
