// The logon background store on the stand-in: what an install copies, keeps and
// switches on, the size warning, a computer maker's pictures, and the store's word
// through a failure at any call, a failing undo, a run ended at any moment and a
// power cut, on every machine it meets.
#include "background_store.h"
#include "picture_places.h"
#include "system_dlls.h"
#include "machine.h"
#include "expected_texts.h"
#include "logon_places.h"
#include "named_cases.h"
#include "texts_and_settings.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

using namespace StandIn;

static const char Picture[] = "C:\\Users\\me\\Pictures\\sunset.jpg";

static bool Under(const std::string &path, const std::string &folder)
{
    return path.compare(0, folder.size() + 1, folder + "\\") == 0;
}

static std::string Kept(const std::string &name) { return std::string(KeptFolder) + "\\" + name; }
static std::string InBackgrounds(const std::string &name) { return std::string(BackgroundsFolder) + "\\" + name; }

// The store on its own, as the run uses it: the DLL search restricted and the
// functions loaded, the key opened, then one operation.
class StoreTest : public testing::Test {
protected:
    Machine &machine = NewWindows7();

    StoreResult result = {};

    // The install's error; the whole result is kept in result.
    DWORD Apply(const std::string &path = Picture)
    {
        RestrictDllSearch();
        EXPECT_EQ(LoadSystemFunctions(), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(OpenBackgroundKey(), DWORD(ERROR_SUCCESS));
        result = ApplyPicture(Utf16(path).c_str());
        return result.error;
    }

    // Installs again, in the next process.
    DWORD ApplyAgain(const std::string &path)
    {
        StartProcess();
        return Apply(path);
    }

    bool SwitchedOn(const char *key = Key)
    {
        const RegistryValue *value = TheMachine().Value(key, "OEMBackground");
        return value && value->type == REG_DWORD && value->data == Bytes("01000000");
    }

    // The warnings shown, each held to the warning's text and caption, so that a
    // warning with other words fails as such, not as a warning not shown.
    int Warnings()
    {
        int count = 0;
        for (const MessageBoxShown &box : TheMachine().boxes) {
            if (box.style != (MB_OK | MB_ICONWARNING))
                continue;
            ++count;
            EXPECT_TRUE(ShowsText(box.text, ExpectedSizeWarning));
            EXPECT_TRUE(ShowsText(box.caption, ExpectedCaption));
        }
        return count;
    }
};

// An access list that gives administrators less than full control of the key.
TEST_F(StoreTest, InstallsAndRestoresWhereTheKeyGrantsOnlyReadingAndSettingValues)
{
    machine.backgroundKeyGrants = KEY_QUERY_VALUE | KEY_SET_VALUE;
    machine.AddFile(Picture, "new picture");
    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(SwitchedOn());
    EXPECT_EQ(RestoreDefault().error, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.Value(Key, "OEMBackground"), nullptr);
}

TEST_F(StoreTest, OpensButNeverCreatesTheKey)
{
    machine.RemoveKeys();
    EXPECT_EQ(OpenBackgroundKey(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(machine.HasKey(Key));
}

TEST_F(StoreTest, CopiesThePictureByteForByteAndSwitchesItOn)
{
    std::string notAJpeg("not a JPEG\0\xff\x01", 13);
    machine.AddFile(Picture, notAJpeg);

    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));

    EXPECT_EQ(machine.FileBytes(Installed), notAJpeg);
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_TRUE(SwitchedOn());
    EXPECT_EQ(machine.FileBytes(Picture), notAJpeg);
    EXPECT_FALSE(machine.HasFolder(KeptFolder)) << "nothing needed keeping";
}

// Chosen from a folder whose name no ANSI code page but a Chinese one spells, and
// with a name that code page 936 cannot spell.
TEST_F(StoreTest, InstallsAPictureWhateverTheCharactersOfItsPath)
{
    const std::string chosen = "C:\\Users\\张三\\Pictures\\사진 🌅.jpg";
    machine.AddFile(chosen, "picture bytes");
    EXPECT_EQ(Apply(chosen), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Installed), "picture bytes");
}

struct SizeCase {
    const char *name;
    uint64_t size;
    int warnings;
};
PRINTS_AS_ITS_NAME(SizeCase)

class StoreSizeTest : public StoreTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(StoreSizeTest, WarnsAboveTheLimitOnlyAndInstallsAllTheSame)
{
    machine.AddFileOfSize(Picture, GetParam().size);
    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(Warnings(), GetParam().warnings);
    EXPECT_EQ(int(machine.boxes.size()), GetParam().warnings);
    EXPECT_TRUE(machine.HasFile(Installed));
    EXPECT_TRUE(SwitchedOn());
}

INSTANTIATE_TEST_SUITE_P(EachSize, StoreSizeTest,
                         testing::Values(SizeCase{"ExactlyTheLimit", 256250, 0},
                                         SizeCase{"OneByteMore", 256251, 1}, SizeCase{"Empty", 0, 0},
                                         SizeCase{"Over4GiB", (uint64_t(1) << 32) + 100, 1}),
                         CaseName<SizeCase>);

TEST_F(StoreTest, FileThatCannotBeReadDrawsNoWarningAndChangesNothing)
{
    machine.AddFolder("C:\\Users\\me");
    EXPECT_EQ(Apply("C:\\Users\\me\\gone.jpg"), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Warnings(), 0);
    EXPECT_FALSE(SwitchedOn());
    EXPECT_FALSE(machine.HasFolder(BackgroundsFolder));
}

// Each install keeps the picture it replaces, unless the kept folder already holds
// its bytes: installing two pictures by turns keeps each once.
TEST_F(StoreTest, EachInstallKeepsThePictureItReplacesOnce)
{
    machine.AddFile(Installed, "the maker's picture");
    const char one[] = "C:\\Users\\me\\Pictures\\one.jpg", two[] = "C:\\Users\\me\\Pictures\\two.jpg";
    machine.AddFile(one, "picture one");
    machine.AddFile(two, "picture two");
    for (const char *chosen : {one, two, one, two, two}) {
        SCOPED_TRACE(chosen);
        EXPECT_EQ(ApplyAgain(chosen), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(machine.FileBytes(Installed), machine.FileBytes(chosen));
    }
    EXPECT_EQ(machine.Tree(KeptFolder),
              (std::map<std::string, std::string>{
                  {Lower(KeptFolder) + "\\", ""},
                  {Lower(Kept("backgroundDefault.jpg")), "the maker's picture [attributes 32]"},
                  {Lower(Kept("backgroundDefault (2).jpg")), "picture one [attributes 32]"},
                  {Lower(Kept("backgroundDefault (3).jpg")), "picture two [attributes 32]"}}));
}

TEST_F(StoreTest, TheInstalledPictureCanBeChosenAgain)
{
    machine.AddFile(Installed, "installed picture");
    EXPECT_EQ(Apply(Installed), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Installed), "installed picture");
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_TRUE(SwitchedOn());
}

// The pictures a computer maker leaves for particular screen sizes, which the
// logon screen would show instead of the chosen one.
class MakersPicturesTest : public StoreTest {
protected:
    void SetUp() override
    {
        machine.AddFile(Installed, "maker's default");
        machine.AddFile(InBackgrounds("background1024x768.jpg"), "maker 4:3");
        machine.AddFile(InBackgrounds("Background1440X900.JPG"), "maker 16:10");
        for (const char *other : {"notes.txt", "background.jpg", "background1024x768.jpg.bak", "backgroundx768.jpg",
                                  "background1024x.jpg", "background1024x768b.jpg"})
            machine.AddFile(InBackgrounds(other), other);
        machine.AddFile(Picture, "new picture");
    }

    std::map<std::string, std::string> Others()
    {
        std::map<std::string, std::string> others = machine.Tree(BackgroundsFolder);
        for (auto entry = others.begin(); entry != others.end();)
            entry = entry->first.rfind(Lower(KeptFolder), 0) == 0 || entry->first == Lower(Installed)
                        ? others.erase(entry)
                        : std::next(entry);
        return others;
    }
};

TEST_F(MakersPicturesTest, TheyAreMovedAsideAndNothingElseIsTouched)
{
    auto othersBefore = Others();
    othersBefore.erase(Lower(InBackgrounds("background1024x768.jpg")));
    othersBefore.erase(Lower(InBackgrounds("background1440x900.jpg")));

    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));

    EXPECT_EQ(machine.FileBytes(Installed), "new picture");
    EXPECT_EQ(Others(), othersBefore);
    EXPECT_EQ(machine.FileBytes(Kept("background1024x768.jpg")), "maker 4:3");
    EXPECT_EQ(machine.FileBytes(Kept("Background1440X900.JPG")), "maker 16:10");
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault.jpg")), "maker's default");
}

TEST_F(MakersPicturesTest, ANameTakenInTheKeptFolderGetsAFreeOneAndRestoringLeavesThemThere)
{
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    // The maker's tool puts its picture back, twice over.
    machine.AddFile(InBackgrounds("background1024x768.jpg"), "maker 4:3, again");
    machine.AddFile(Kept("background1024x768 (2).jpg"), "put there by hand");
    const char next[] = "C:\\Users\\me\\Pictures\\next.jpg";
    machine.AddFile(next, "next picture");
    EXPECT_EQ(ApplyAgain(next), DWORD(ERROR_SUCCESS));

    EXPECT_EQ(machine.FileBytes(Installed), "next picture");
    EXPECT_EQ(machine.FileBytes(Kept("background1024x768.jpg")), "maker 4:3");
    EXPECT_EQ(machine.FileBytes(Kept("background1024x768 (2).jpg")), "put there by hand");
    EXPECT_EQ(machine.FileBytes(Kept("background1024x768 (3).jpg")), "maker 4:3, again");
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault.jpg")), "maker's default");
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault (2).jpg")), "new picture");

    auto kept = machine.Tree(KeptFolder);
    StartProcess();
    ASSERT_EQ(OpenBackgroundKey(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(RestoreDefault().error, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.Tree(KeptFolder), kept);
    EXPECT_EQ(machine.FileBytes(Installed), "next picture");
}

TEST_F(MakersPicturesTest, MorePicturesThanOneInstallMovesChangeNothing)
{
    for (int width = 1; width <= 31; ++width)  // with the two of the fixture, 33
        machine.AddFile(InBackgrounds("background" + std::to_string(width) + "x1.jpg"), "maker");
    auto before = machine.Tree(Oobe);
    EXPECT_EQ(Apply(), TooManyPicturesError);
    EXPECT_EQ(machine.Tree(Oobe), before);
    EXPECT_FALSE(SwitchedOn());
}

// What the logon screen shows, as Windows 7's does: with the switch on, the picture
// for the screen's proportions when there is one, else backgroundDefault.jpg; with
// the switch off or no picture there, Windows' own.
static std::string LogonScreenShows(const Machine &m)
{
    const RegistryValue *value = m.Value(Key, "OEMBackground");
    if (!value || value->type != REG_DWORD || value->data != Bytes("01000000"))
        return "Windows' own";
    const std::string folder = Lower(BackgroundsFolder) + "\\";
    for (const auto &file : m.files) {
        unsigned width = 0, height = 0;
        char end = 0;
        if (file.first.rfind(folder, 0) == 0 && file.first.find('\\', folder.size()) == std::string::npos &&
            sscanf(file.first.c_str() + folder.size(), "background%ux%u.jp%c", &width, &height, &end) == 3 &&
            end == 'g' && file.first.size() >= 4 && file.first.compare(file.first.size() - 4, 4, ".jpg") == 0 &&
            uint64_t(width) * m.screenHeight == uint64_t(height) * m.screenWidth)
            return file.second.bytes;
    }
    return m.HasFile(Installed) ? m.FileBytes(Installed) : "Windows' own";
}

// The machine as an install found it.
struct Found {
    std::map<std::string, std::string> tree;
    std::optional<RegistryValue> value;
    std::string shown;
    std::vector<std::string> pictures;  // the bytes of every file under oobe
};

static Found Find(const Machine &m)
{
    Found found{m.Tree(Oobe), std::nullopt, LogonScreenShows(m), {}};
    if (const RegistryValue *value = m.Value(Key, "OEMBackground"))
        found.value = *value;
    for (const auto &file : m.files)
        if (Under(file.first, Lower(Oobe)) && file.first.find(".new") == std::string::npos)
            found.pictures.push_back(file.second.bytes);
    return found;
}

// R1: every file that was there stays, byte for byte, somewhere under oobe\info.
static void ExpectNothingLost(const Found &before, const Machine &m)
{
    std::set<std::string> now;
    for (const auto &file : m.files)
        if (Under(file.first, Lower(Oobe)))
            now.insert(file.second.bytes);
    for (const std::string &bytes : before.pictures)
        EXPECT_TRUE(now.count(bytes)) << "lost: " << bytes;
}

// The machine exactly as it was found: folders, files, their bytes and attributes,
// and the switch.
static void ExpectAsFound(const Found &before, const Machine &m)
{
    EXPECT_EQ(m.Tree(Oobe), before.tree);
    const RegistryValue *value = m.Value(Key, "OEMBackground");
    EXPECT_EQ(value != nullptr, before.value.has_value());
    if (value && before.value)
        EXPECT_EQ(value->data, before.value->data);
}

// R3 for a whole install: the new picture is what shows, switched on, on the disk.
static void ExpectInstalledOnTheDisk(const Machine &m, const std::string &picture)
{
    EXPECT_EQ(LogonScreenShows(m), picture);
    auto onDisk = m.registryOnDisk.find(Lower(Key));
    ASSERT_NE(onDisk, m.registryOnDisk.end());
    auto value = onDisk->second.find("oembackground");
    ASSERT_NE(value, onDisk->second.end());
    EXPECT_EQ(value->second.data, Bytes("01000000"));
    auto installed = m.files.find(Lower(Installed));
    ASSERT_NE(installed, m.files.end());
    EXPECT_TRUE(installed->second.onDisk);
}

// R4: nothing of a run that ended part way is left: no temporary file, no empty
// kept folder.
static void ExpectNothingLeftBehind(const Machine &m)
{
    for (const auto &file : m.files)
        EXPECT_EQ(file.first.find(".new"), std::string::npos) << "left behind: " << file.first;
    if (m.HasFolder(KeptFolder))
        EXPECT_GT(m.Tree(KeptFolder).size(), 1u) << "an empty kept folder is left behind";
}

// The machines an install meets. Each is arranged on a fresh Windows 7 that holds
// the picture to install.
struct MachineCase {
    const char *name;
    void (*arrange)(Machine &);
};
PRINTS_AS_ITS_NAME(MachineCase)

static const RegistryValue SwitchOn{REG_DWORD, Bytes("01000000")};

static void MakersPictures(Machine &m)
{
    m.AddFile(Installed, "maker's default");
    m.AddFile(InBackgrounds("background1024x768.jpg"), "maker 4:3");  // the 800 x 600 screen's
    m.AddFile(InBackgrounds("Background1440X900.JPG"), "maker 16:10");
    m.AddFile(InBackgrounds("notes.txt"), "notes");
}

static const MachineCase Machines[] = {
    {"FreshWindows7", [](Machine &) {}},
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
    {"AnInstallOfOursSwitchedOn",
     [](Machine &m) {
         m.AddFile(Installed, "our earlier picture");
         m.AddFile(Kept("backgroundDefault.jpg"), "maker's default");
         m.AddFile(InBackgrounds("background1280x1024.jpg"), "maker 5:4");
         m.SetValue(Key, "OEMBackground", SwitchOn);
     }},
    // After a restore: our picture stands, switched off.
    {"APictureOfOursSwitchedOff",
     [](Machine &m) {
         m.AddFile(Installed, "our earlier picture");
         m.AddFile(Kept("backgroundDefault.jpg"), "maker's default");
         m.AddFile(Kept("background1024x768.jpg"), "maker 4:3");
     }},
    // The maker's pictures put back by hand, as the README says, and the kept folder
    // left empty.
    {"TheKeptFolderEmptiedByHand",
     [](Machine &m) {
         MakersPictures(m);
         m.AddFolder(KeptFolder);
         m.SetValue(Key, "OEMBackground", SwitchOn);
     }},
    // A run ended just after it made the kept folder.
    {"TheKeptFolderLeftEmpty",
     [](Machine &m) {
         m.AddFile(Installed, "maker's default");
         m.AddFolder(KeptFolder);
         m.SetValue(Key, "OEMBackground", SwitchOn);
     }},
};

class EveryMachineTest : public StoreTest, public testing::WithParamInterface<MachineCase> {
protected:
    void Arrange()
    {
        NewWindows7();
        machine.AddFile(Picture, "new picture");
        machine.AddFile(Next, "next picture");
        GetParam().arrange(machine);
    }

    static constexpr const char *Next = "C:\\Users\\me\\Pictures\\next.jpg";

    // Every call of an install on this machine that can be made to fail, as faults.
    std::vector<Fault> FaultPoints(size_t from = 0)
    {
        std::vector<Fault> faults;
        for (size_t i = from; i < machine.faultPoints.size(); ++i) {
            const std::string &point = machine.faultPoints[i];
            size_t hash = point.find('#');
            faults.push_back(Fault{point.substr(0, hash), std::stoi(point.substr(hash + 1)), 1117});
        }
        return faults;
    }
};

static std::string Named(const Fault &fault) { return fault.call + " #" + std::to_string(fault.occurrence); }

// Whatever call fails, and whatever call of the undo fails after it: nothing is
// lost, the logon screen shows what it showed or the new picture, and the result is
// true: success only with the new picture in place, switched on, on the disk; a
// complete undo only with the machine as it was found.
TEST_P(EveryMachineTest, AFailureAtAnyCallAndInItsUndoKeepsTheStoresWord)
{
    Arrange();
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    size_t opened = 1;  // RegOpenKeyExW#1, before the install
    std::vector<Fault> faults = FaultPoints(opened);
    auto flush = std::find_if(faults.begin(), faults.end(), [](const Fault &f) { return f.call == "RegFlushKey"; });
    ASSERT_NE(flush, faults.end());
    size_t lastThatCanFail = size_t(flush - faults.begin());

    int undoFaults = 0;
    for (size_t i = 0; i < faults.size(); ++i) {
        SCOPED_TRACE(Named(faults[i]) + " fails");
        Arrange();
        Found before = Find(machine);
        machine.faults = {faults[i]};
        Apply();
        ExpectNothingLost(before, machine);
        EXPECT_TRUE(LogonScreenShows(machine) == before.shown || LogonScreenShows(machine) == "new picture");
        bool sizeTest = faults[i].call == "CreateFileW" && faults[i].occurrence == 1;
        if (sizeTest || i > lastThatCanFail) {  // the size test, or tidying after a whole install
            EXPECT_EQ(result.error, DWORD(ERROR_SUCCESS));
            ExpectInstalledOnTheDisk(machine, "new picture");
            continue;
        }
        EXPECT_EQ(result.error, DWORD(1117));
        EXPECT_EQ(result.undoError, DWORD(ERROR_SUCCESS));
        ExpectAsFound(before, machine);

        // Each call the undo made fails in turn.
        std::vector<Fault> undo = FaultPoints(std::find(machine.faultPoints.begin(), machine.faultPoints.end(),
                                                        faults[i].call + "#" + std::to_string(faults[i].occurrence)) -
                                              machine.faultPoints.begin() + 1);
        for (const Fault &undoFault : undo) {
            SCOPED_TRACE("and in the undo " + Named(undoFault));
            Arrange();
            machine.faults = {faults[i], undoFault};
            Apply();
            ++undoFaults;
            EXPECT_EQ(result.error, DWORD(1117));
            ExpectNothingLost(before, machine);
            EXPECT_TRUE(LogonScreenShows(machine) == before.shown || LogonScreenShows(machine) == "new picture");
            if (result.undoError == ERROR_SUCCESS)
                ExpectAsFound(before, machine);
        }
    }
    EXPECT_GT(undoFaults, 0);
}

// The program is ended after any call of an install, and runs no undo; then the next
// run installs the next picture. Nothing is lost, the logon screen showed what it
// showed or the new picture when the program ended, and the next run installs
// normally and leaves nothing of the ended one behind.
TEST_P(EveryMachineTest, ARunEndedAfterAnyCallIsHealedByTheNext)
{
    Arrange();
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    int calls = int(machine.calls.size());
    ASSERT_GT(calls, 20);
    for (int ended = 1; ended < calls; ++ended) {
        SCOPED_TRACE("ended after call " + std::to_string(ended));
        Arrange();
        Found before = Find(machine);
        machine.endProcessAfterCalls = ended;
        EXPECT_THROW(Apply(), ProcessEndedFromOutside);
        machine.endProcessAfterCalls = 0;
        ExpectNothingLost(before, machine);
        EXPECT_TRUE(LogonScreenShows(machine) == before.shown || LogonScreenShows(machine) == "new picture")
            << "showed: " << LogonScreenShows(machine);

        StartProcess();
        EXPECT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
        ExpectNothingLost(before, machine);
        ExpectInstalledOnTheDisk(machine, "next picture");
        ExpectNothingLeftBehind(machine);
    }
}

// A whole install on each machine keeps what it replaces and leaves nothing over.
TEST_P(EveryMachineTest, AnInstallKeepsEverythingAndLeavesNothingOver)
{
    Arrange();
    Found before = Find(machine);
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    ExpectNothingLost(before, machine);
    ExpectInstalledOnTheDisk(machine, "new picture");
    ExpectNothingLeftBehind(machine);
}

INSTANTIATE_TEST_SUITE_P(EachMachine, EveryMachineTest, testing::ValuesIn(Machines), CaseName<MachineCase>);

// A virus scanner opens every new file the moment it is made, sharing reading,
// writing and deleting, as scanners do, and holds it.
TEST_F(MakersPicturesTest, AVirusScannerHoldingEveryNewFileDoesNotStopTheInstall)
{
    machine.scannerRuns = true;
    machine.scannerShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    ExpectInstalledOnTheDisk(machine, "new picture");
    EXPECT_FALSE(machine.heldByOthers.empty()) << "the scanner saw the new files";
}

// Restoring: whatever call fails, the switch is as it was found, or deleted and on
// the disk; a failure whose undo succeeded leaves it as it was.
struct RestoreCase {
    const char *name;
    bool switchOn;
};
PRINTS_AS_ITS_NAME(RestoreCase)

class RestoreFaultTest : public StoreTest, public testing::WithParamInterface<RestoreCase> {
protected:
    StoreResult Restore()
    {
        StartProcess();
        EXPECT_EQ(OpenBackgroundKey(), DWORD(ERROR_SUCCESS));
        return RestoreDefault();
    }
    void Arrange()
    {
        NewWindows7();
        if (GetParam().switchOn)
            machine.SetValue(Key, "OEMBackground", SwitchOn);
    }
};

TEST_P(RestoreFaultTest, AFailureAtAnyCallLeavesTheSwitchAsFoundOrDeletedOnTheDisk)
{
    Arrange();
    ASSERT_EQ(Restore().error, DWORD(ERROR_SUCCESS));
    std::vector<std::string> points(machine.faultPoints.begin() + 1, machine.faultPoints.end());
    ASSERT_FALSE(points.empty());
    std::vector<std::vector<Fault>> cases;
    for (const std::string &point : points) {
        size_t hash = point.find('#');
        Fault fault{point.substr(0, hash), std::stoi(point.substr(hash + 1)), 1117};
        cases.push_back({fault});
        // And each call of the undo that follows the failed flush.
        for (const char *undo : {"RegSetValueExW", "RegFlushKey"})
            cases.push_back({fault, Fault{undo, undo == std::string("RegFlushKey") ? 2 : 1, 1118}});
    }
    for (const std::vector<Fault> &faults : cases) {
        SCOPED_TRACE(Named(faults[0]) + (faults.size() > 1 ? " and " + Named(faults[1]) : "") + " fail");
        Arrange();
        Found before = Find(machine);
        machine.faults = faults;
        StoreResult restored = Restore();
        const RegistryValue *value = machine.Value(Key, "OEMBackground");
        if (restored.error == ERROR_SUCCESS) {
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(machine.registryOnDisk[Lower(Key)].count("oembackground"), 0u);
        } else if (restored.undoError == ERROR_SUCCESS) {
            ExpectAsFound(before, machine);
        } else {
            EXPECT_EQ(value, nullptr) << "only a switch that could not be put back is reported so";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachSwitch, RestoreFaultTest,
                         testing::Values(RestoreCase{"SwitchedOn", true}, RestoreCase{"SwitchedOff", false}),
                         CaseName<RestoreCase>);

// The power fails after each change an install makes to the disk or the registry,
// with the renames still in the cache lost or written. Whenever it fails, the
// installed picture is the earlier one or the new one, whole; once the install
// has returned, it is the new one, switched on.
class PowerCutTest : public MakersPicturesTest, public testing::WithParamInterface<CachedRenames> {};

TEST_P(PowerCutTest, APowerCutAtAnyStepLeavesAWholePicture)
{
    const std::string earlier = "maker's default";
    Apply();
    int changes = machine.diskChanges;
    ASSERT_GT(changes, 5);
    for (int cut = 1; cut <= changes + 1; ++cut) {
        SCOPED_TRACE("power cut after change " + std::to_string(cut));
        NewWindows7();
        SetUp();
        machine.powerCutAfter = cut;
        bool returned = false;
        try {
            Apply();
            returned = true;
        } catch (const PowerFailed &) {
        }
        PowerCut(GetParam());
        std::string installed = machine.FileBytes(Installed);
        EXPECT_TRUE(installed == earlier || installed == "new picture")
            << "installed: " << installed.size() << " bytes, " << std::count(installed.begin(), installed.end(), 0)
            << " of them zeros";
        if (returned) {
            EXPECT_EQ(installed, "new picture");
            EXPECT_TRUE(SwitchedOn());
            EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault.jpg")), earlier);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachFateOfCachedRenames, PowerCutTest,
                         testing::Values(CachedRenames::Lost, CachedRenames::Written),
                         [](const testing::TestParamInfo<CachedRenames> &info) {
                             return std::string(info.param == CachedRenames::Lost ? "RenamesLost" : "RenamesWritten");
                         });

TEST_F(StoreTest, RestoringIsOnTheDiskOnceItHasReturned)
{
    machine.SetValue(Key, "OEMBackground", RegistryValue{REG_DWORD, Bytes("01000000")});
    ASSERT_EQ(OpenBackgroundKey(), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(RestoreDefault().error, DWORD(ERROR_SUCCESS));
    PowerCut();
    EXPECT_EQ(machine.Value(Key, "OEMBackground"), nullptr);
}

struct FolderCase {
    const char *name;
    void (*arrange)(Machine &);
    DWORD error;
};
PRINTS_AS_ITS_NAME(FolderCase)

class StoreFolderTest : public StoreTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(StoreFolderTest, FolderThatCannotBeMadeIsAnErrorAndNothingIsSwitchedOn)
{
    machine.AddFile(Picture, "new picture");
    GetParam().arrange(machine);
    std::string before = machine.FileBytes(Installed);
    EXPECT_EQ(Apply(), GetParam().error);
    EXPECT_EQ(result.undoError, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Installed), before);
    EXPECT_FALSE(SwitchedOn());
}

INSTANTIATE_TEST_SUITE_P(
    EachFolderFault, StoreFolderTest,
    testing::Values(FolderCase{"AFileStandsWhereTheFolderShouldBe",
                               [](Machine &m) { m.AddFile(BackgroundsFolder, "plain file"); }, ERROR_ALREADY_EXISTS},
                    FolderCase{"AFileStandsWhereTheKeptFolderShouldBe",
                               [](Machine &m) {
                                   m.AddFile(Installed, "earlier picture");  // to be kept
                                   m.AddFile(KeptFolder, "plain file");
                               },
                               ERROR_ALREADY_EXISTS},
                    FolderCase{"OobeIsMissing", [](Machine &m) { m.RemoveFolder(Oobe); }, ERROR_PATH_NOT_FOUND}),
    CaseName<FolderCase>);

// The longest path the store makes is the first install's copy in the kept
// folder, under a free name at worst: the system directory and 66 characters,
// of which Windows takes fewer than 260.
const std::string Longest = "C:\\" + std::string(190, 'd');          // 193 characters
const std::string LongestWindows = "C:\\" + std::string(180, 'w');   // and "\Sysnative", 193
const std::string MostTheCapacityTakes = "C:\\" + std::string(251, 'd');

struct DirectoryCase {
    const char *name;
    bool is64Bit;
    std::string windows, system;
    DWORD failure;  // of GetSystemDirectoryW and GetSystemWindowsDirectoryW
    DWORD result;
};
PRINTS_AS_ITS_NAME(DirectoryCase)

class StoreDirectoryTest : public StoreTest, public testing::WithParamInterface<DirectoryCase> {};

TEST_P(StoreDirectoryTest, SystemDirectoryIsUsedOnlyWhenKnownAndWithinWindowsLimits)
{
    const DirectoryCase &directory = GetParam();
    NewWindows7(directory.is64Bit);
    machine.windowsDirectory = directory.windows;
    machine.systemDirectory = directory.system;
    machine.AddFolder(directory.system + "\\oobe");
    machine.AddFile(Picture, "new picture");
    RestrictDllSearch();
    ASSERT_EQ(LoadSystemFunctions(), DWORD(ERROR_SUCCESS));
    machine.systemDirectoryError = directory.failure;

    EXPECT_EQ(Apply(), directory.result);

    bool installed = directory.result == ERROR_SUCCESS;
    // Where the 64-bit logon screen looks: the real system directory.
    const std::string backgrounds = directory.system + "\\oobe\\info\\backgrounds";
    EXPECT_EQ(machine.HasFile(backgrounds + "\\backgroundDefault.jpg"), installed);
    EXPECT_FALSE(machine.HasFolder(backgrounds + "\\" + KeptFolderName)) << "nothing needed keeping";
    EXPECT_EQ(machine.HasFolder(directory.system + "\\oobe\\info"), installed) << "no folder is left behind";
    EXPECT_EQ(SwitchedOn(), installed);
}

INSTANTIATE_TEST_SUITE_P(
    EachSystemDirectory, StoreDirectoryTest,
    testing::Values(
        DirectoryCase{"Longest", false, "C:\\Windows", Longest, 0, ERROR_SUCCESS},
        DirectoryCase{"TooLongForWindows", false, "C:\\Windows", Longest + "e", 0, ERROR_FILENAME_EXCED_RANGE},
        DirectoryCase{"MostTheCapacityTakes", false, "C:\\Windows", MostTheCapacityTakes, 0,
                      ERROR_FILENAME_EXCED_RANGE},
        DirectoryCase{"BeyondTheCapacity", false, "C:\\Windows", MostTheCapacityTakes + "e", 0,
                      ERROR_FILENAME_EXCED_RANGE},
        DirectoryCase{"Unknown", false, "C:\\Windows", "C:\\Windows\\system32", ERROR_ACCESS_DENIED,
                      ERROR_ACCESS_DENIED},
        DirectoryCase{"LongestUnderWow64", true, LongestWindows, LongestWindows + "\\system32", 0, ERROR_SUCCESS},
        DirectoryCase{"TooLongUnderWow64", true, LongestWindows + "x", LongestWindows + "x\\system32", 0,
                      ERROR_FILENAME_EXCED_RANGE},
        DirectoryCase{"UnknownUnderWow64", true, "C:\\Windows", "C:\\Windows\\system32", ERROR_ACCESS_DENIED,
                      ERROR_ACCESS_DENIED}),
    CaseName<DirectoryCase>);

TEST_F(StoreTest, RestoreDeletesOnlyTheSwitch)
{
    machine.AddFile(Installed, "earlier picture");
    machine.SetValue(Key, "OEMBackground", RegistryValue{REG_DWORD, Bytes("01000000")});
    EXPECT_EQ(OpenBackgroundKey(), DWORD(ERROR_SUCCESS));

    EXPECT_EQ(RestoreDefault().error, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.Value(Key, "OEMBackground"), nullptr);
    EXPECT_EQ(machine.FileBytes(Installed), "earlier picture");

    EXPECT_EQ(RestoreDefault().error, DWORD(ERROR_SUCCESS));  // nothing left to delete is no failure
}

TEST_F(StoreTest, OnA64BitMachineWritesWhereThe64BitLogonScreenLooks)
{
    Machine &machine64 = NewWindows7(true);
    machine64.AddFile(Picture, "new picture");

    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));

    EXPECT_EQ(machine64.FileBytes(Installed), "new picture");
    EXPECT_FALSE(machine64.HasFolder("C:\\Windows\\SysWOW64\\oobe\\info"));
    EXPECT_TRUE(SwitchedOn(Key));
    EXPECT_FALSE(SwitchedOn(Key32));
}

// The 32-bit open dialog shows SysWOW64 under the name System32: the size test and
// the copy both read the file it showed.
TEST_F(StoreTest, OnA64BitMachineInstallsThePictureTheDialogShowed)
{
    Machine &machine64 = NewWindows7(true);
    std::string shown(MaxPictureBytes + 1, 'w');
    machine64.AddFile("C:\\Windows\\SysWOW64\\sunset.jpg", shown);
    machine64.AddFile("C:\\Windows\\system32\\sunset.jpg", "the 64-bit folder's file");

    EXPECT_EQ(Apply("C:\\Windows\\system32\\sunset.jpg"), DWORD(ERROR_SUCCESS));

    EXPECT_EQ(Warnings(), 1);
    EXPECT_TRUE(machine64.FileBytes(Installed) == shown);
    EXPECT_TRUE(SwitchedOn(Key));
}

TEST_F(StoreTest, WithoutIsWow64ProcessTheSystemDirectoryIsUsed)
{
    machine.missingFunctions = {"IsWow64Process"};  // kernel32 before Windows XP SP2
    machine.AddFile(Picture, "new picture");
    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Installed), "new picture");
    EXPECT_TRUE(SwitchedOn());
}

// A picture from a CD or a camera card is read-only, and CopyFileW copies that.
struct ReadOnlyCase {
    const char *name;
    const char *file;  // made read-only or hidden before the install
    const char *bytes;
    DWORD attributes;
};
PRINTS_AS_ITS_NAME(ReadOnlyCase)

class StoreReadOnlyTest : public StoreTest, public testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(StoreReadOnlyTest, ReadOnlyFilesNeverBlockAnInstall)
{
    machine.AddFile(Picture, "new picture");
    machine.AddFile(GetParam().file, GetParam().bytes);
    machine.SetAttributes(GetParam().file, GetParam().attributes);

    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));

    EXPECT_EQ(machine.FileBytes(Installed), "new picture");
    EXPECT_EQ(machine.Attributes(Installed) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_TRUE(SwitchedOn());

    // And in the next process, the next read-only picture replaces it.
    const char next[] = "C:\\Users\\me\\Pictures\\next.jpg";
    machine.AddFile(next, "next picture");
    machine.SetAttributes(next, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(ApplyAgain(next), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Installed), "next picture");
    EXPECT_EQ(machine.Attributes(Installed), DWORD(FILE_ATTRIBUTE_ARCHIVE));
}

INSTANTIATE_TEST_SUITE_P(
    EachReadOnlyFile, StoreReadOnlyTest,
    testing::Values(ReadOnlyCase{"ThePictureIsReadOnly", Picture, "new picture", FILE_ATTRIBUTE_READONLY},
                    ReadOnlyCase{"AnEarlierReadOnlyPictureIsInstalled", Installed, "earlier picture",
                                 FILE_ATTRIBUTE_READONLY},
                    ReadOnlyCase{"AReadOnlyTemporaryFileIsLeftOver", Temporary, "left over", FILE_ATTRIBUTE_READONLY},
                    ReadOnlyCase{"AHiddenTemporaryFileIsLeftOver", Temporary, "left over", FILE_ATTRIBUTE_HIDDEN}),
    CaseName<ReadOnlyCase>);

TEST_F(StoreTest, ReadOnlyTemporaryFileIsCleanedUpAfterAFailedReplace)
{
    machine.AddFile(Installed, "earlier picture");
    machine.AddFile(Picture, "new picture");
    machine.SetAttributes(Picture, FILE_ATTRIBUTE_READONLY);
    machine.FailCall("MoveFileExW", ERROR_ACCESS_DENIED);

    EXPECT_EQ(Apply(), DWORD(ERROR_ACCESS_DENIED));

    EXPECT_EQ(machine.FileBytes(Installed), "earlier picture");
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_EQ(machine.Attributes(Picture), DWORD(FILE_ATTRIBUTE_READONLY));  // the user's file is left as it was
}
