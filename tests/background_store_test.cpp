#include "background_store.h"
#include "system_dlls.h"
#include "machine.h"
#include "expected_texts.h"
#include "logon_places.h"
#include "named_cases.h"
#include "texts_and_settings.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

using namespace StandIn;

static const char Picture[] = "C:\\Users\\me\\Pictures\\sunset.jpg";

static std::string Kept(const std::string &name) { return std::string(KeptFolder) + "\\" + name; }
static std::string InBackgrounds(const std::string &name) { return std::string(BackgroundsFolder) + "\\" + name; }

// The store on its own, as the run uses it: the DLL search restricted and the
// functions loaded, the key opened, then one operation.
class StoreTest : public testing::Test {
protected:
    Machine &machine = NewWindows7();

    DWORD Apply(const std::string &path = Picture)
    {
        RestrictDllSearch();
        EXPECT_EQ(LoadSystemFunctions(), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(OpenBackgroundKey(), DWORD(ERROR_SUCCESS));
        return ApplyPicture(Utf16(path).c_str());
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

    int Warnings()
    {
        int count = 0;
        for (const MessageBoxShown &box : TheMachine().boxes)
            count += Cp936(box.text) == ExpectedSizeWarning && Cp936(box.caption) == ExpectedCaption &&
                     box.style == 0x30;
        return count;
    }
};

TEST_F(StoreTest, OpensTheKeyForWhatItDoesOnlyInThe64BitView)
{
    EXPECT_EQ(OpenBackgroundKey(), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(machine.keyAccess.size(), 1u);
    EXPECT_EQ(machine.keyAccess[0], DWORD(KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY));
}

// An access list that gives administrators less than full control of the key.
TEST_F(StoreTest, InstallsAndRestoresWhereTheKeyGrantsOnlyReadingAndSettingValues)
{
    machine.backgroundKeyGrants = KEY_QUERY_VALUE | KEY_SET_VALUE;
    machine.AddFile(Picture, "new picture");
    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(SwitchedOn());
    EXPECT_EQ(RestoreDefault(), DWORD(ERROR_SUCCESS));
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
    EXPECT_EQ(machine.Tree(KeptFolder).size(), 1u) << "the kept folder is made, and nothing is kept";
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

TEST_F(StoreTest, FirstInstallKeepsACopyOfTheEarlierPictureOnceAndLaterOnesReplaceOnlyTheirOwn)
{
    machine.AddFile(Installed, "the maker's picture");
    machine.AddFile(Picture, "new picture");
    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Installed), "new picture");
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault.jpg")), "the maker's picture");

    const char next[] = "C:\\Users\\me\\Pictures\\next.jpg";
    machine.AddFile(next, "next picture");
    EXPECT_EQ(ApplyAgain(next), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Installed), "next picture");
    EXPECT_EQ(machine.Tree(KeptFolder),
              (std::map<std::string, std::string>{{Lower(KeptFolder) + "\\", ""},
                                                  {Lower(Kept("backgroundDefault.jpg")),
                                                   "the maker's picture [attributes 32]"}}));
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
    EXPECT_FALSE(machine.HasFile(Kept("backgroundDefault (2).jpg")));

    auto kept = machine.Tree(KeptFolder);
    StartProcess();
    ASSERT_EQ(OpenBackgroundKey(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(RestoreDefault(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.Tree(KeptFolder), kept);
    EXPECT_EQ(machine.FileBytes(Installed), "next picture");
}

TEST_F(MakersPicturesTest, MorePicturesThanOneInstallMovesChangeNothing)
{
    for (int width = 1; width <= 31; ++width)  // with the two of the fixture, 33
        machine.AddFile(InBackgrounds("background" + std::to_string(width) + "x1.jpg"), "maker");
    auto before = machine.Tree(Oobe);
    EXPECT_EQ(Apply(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(machine.Tree(Oobe), before);
    EXPECT_FALSE(SwitchedOn());
}

// Whatever call fails, the logon screen's folders and switch are left as they were
// found, and nothing is left behind. Each case is a machine; on it, a clean install
// lists every call that can fail, and then each of them in turn fails an install.
struct MachineCase {
    const char *name;
    void (*arrange)(Machine &);
};
PRINTS_AS_ITS_NAME(MachineCase)

static void MakersPicturesAndAReadOnlyEarlierOneSwitchedOff(Machine &m)
{
    m.AddFile(Installed, "maker's default");
    m.SetAttributes(Installed, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    m.AddFile(InBackgrounds("background1024x768.jpg"), "maker 4:3");
    m.AddFile(InBackgrounds("Background1440X900.JPG"), "maker 16:10");
    m.AddFile(InBackgrounds("notes.txt"), "notes");
    m.SetValue(Key, "OEMBackground", RegistryValue{REG_DWORD, Bytes("00000000")});
}

class StoreFaultTest : public StoreTest, public testing::WithParamInterface<MachineCase> {
protected:
    void Arrange()
    {
        NewWindows7();
        machine.AddFile(Picture, "new picture");
        GetParam().arrange(machine);
    }
};

TEST_P(StoreFaultTest, AFailureAtAnyStepLeavesEverythingAsItWasFound)
{
    Arrange();
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    std::vector<Fault> faults;
    for (const std::string &point : machine.faultPoints) {
        if (point == "RegOpenKeyExW#1")
            continue;  // before the install, in Apply
        size_t hash = point.find('#');
        faults.push_back(Fault{point.substr(0, hash), std::stoi(point.substr(hash + 1)), 1117});
    }
    ASSERT_GT(faults.size(), 10u);

    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.call + " #" + std::to_string(fault.occurrence) + " fails");
        Arrange();
        auto before = machine.Tree(Oobe);
        const RegistryValue *value = machine.Value(Key, "OEMBackground");
        std::optional<RegistryValue> switchBefore = value ? std::optional<RegistryValue>(*value) : std::nullopt;
        machine.faults = {fault};

        DWORD result = Apply();

        if (fault.call == "CreateFileW" && fault.occurrence == 1) {  // the size test: the copy still works
            EXPECT_EQ(result, DWORD(ERROR_SUCCESS));
            continue;
        }
        EXPECT_EQ(result, DWORD(1117));
        EXPECT_EQ(machine.Tree(Oobe), before);
        value = machine.Value(Key, "OEMBackground");
        EXPECT_EQ(value != nullptr, switchBefore.has_value());
        if (value && switchBefore)
            EXPECT_EQ(value->data, switchBefore->data);
        EXPECT_EQ(OpenFileCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachMachine, StoreFaultTest,
    testing::Values(MachineCase{"FreshWindows7", [](Machine &) {}},
                    MachineCase{"MakersPicturesAndAReadOnlyEarlierOneSwitchedOff",
                              MakersPicturesAndAReadOnlyEarlierOneSwitchedOff},
                    MachineCase{"AnInstallOfOursSwitchedOn",
                              [](Machine &m) {
                                  m.AddFile(Installed, "our earlier picture");
                                  m.AddFile(Kept("backgroundDefault.jpg"), "maker's default");
                                  m.AddFile(InBackgrounds("background1280x1024.jpg"), "maker 5:4");
                                  m.SetValue(Key, "OEMBackground", RegistryValue{REG_DWORD, Bytes("01000000")});
                              }}),
    CaseName<MachineCase>);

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
    ASSERT_EQ(RestoreDefault(), DWORD(ERROR_SUCCESS));
    PowerCut();
    EXPECT_EQ(machine.Value(Key, "OEMBackground"), nullptr);
}

TEST_F(StoreTest, FailedCopyLeavesTheEarlierPictureWholeAndNoPartFile)
{
    machine.AddFile(Installed, "earlier picture");
    machine.AddFile(Picture, "new picture, copied half");
    machine.FailCall("CopyFileW", ERROR_DISK_FULL);

    EXPECT_EQ(Apply(), DWORD(ERROR_DISK_FULL));

    EXPECT_EQ(machine.FileBytes(Installed), "earlier picture");
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_FALSE(SwitchedOn());
}

// A switch that was on stays on, with the earlier picture, when the new one cannot
// be put in place.
TEST_F(StoreTest, FailedReplaceLeavesTheEarlierPictureAndTheSwitchAsTheyWere)
{
    machine.AddFile(Installed, "earlier picture");
    machine.AddFile(Picture, "new picture");
    machine.SetValue(Key, "OEMBackground", RegistryValue{REG_DWORD, Bytes("01000000")});
    machine.FailCall("MoveFileExW", ERROR_ACCESS_DENIED);

    EXPECT_EQ(Apply(), DWORD(ERROR_ACCESS_DENIED));

    EXPECT_EQ(machine.FileBytes(Installed), "earlier picture");
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_TRUE(SwitchedOn());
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
    EXPECT_EQ(Apply(), GetParam().error);
    EXPECT_FALSE(machine.HasFile(Installed));
    EXPECT_FALSE(SwitchedOn());
}

INSTANTIATE_TEST_SUITE_P(
    EachFolderFault, StoreFolderTest,
    testing::Values(FolderCase{"AFileStandsWhereTheFolderShouldBe",
                               [](Machine &m) { m.AddFile(BackgroundsFolder, "plain file"); }, ERROR_ALREADY_EXISTS},
                    FolderCase{"AFileStandsWhereTheKeptFolderShouldBe",
                               [](Machine &m) { m.AddFile(KeptFolder, "plain file"); }, ERROR_ALREADY_EXISTS},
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
    EXPECT_EQ(machine.HasFolder(backgrounds + "\\kept by Quarvent"), installed);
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

    EXPECT_EQ(RestoreDefault(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.Value(Key, "OEMBackground"), nullptr);
    EXPECT_EQ(machine.FileBytes(Installed), "earlier picture");

    EXPECT_EQ(RestoreDefault(), DWORD(ERROR_SUCCESS));  // nothing left to delete is no failure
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
