// Where the store writes: the system folders in both views, the limits of Windows'
// paths, folders that cannot be made, and files that read-only or hidden
// attributes would keep from being replaced.
#include "store_fixture.h"
#include "system_dlls.h"

#include <algorithm>

using namespace StandIn;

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

// The longest path the store makes is the earlier picture's copy in the kept
// folder, under a name with a number at worst: the system directory and this tail,
// of which Windows takes fewer than MAX_PATH characters in all.
const std::string LongestTail =
    std::string("\\oobe\\info\\backgrounds\\") + KEPT_FOLDER_NAME + "\\backgroundDefault (4294967295).jpg";
const size_t LongestSystemDirectory = MAX_PATH - 1 - LongestTail.size();
const std::string Longest = "C:\\" + std::string(LongestSystemDirectory - 3, 'd');
const std::string LongestWindows = "C:\\" + std::string(LongestSystemDirectory - 3 - 10, 'w');  // and "\Sysnative"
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
    ASSERT_EQ(OpenBackgroundKey(), DWORD(ERROR_SUCCESS));
    machine.systemDirectoryError = directory.failure;

    HANDLE picture;
    ASSERT_EQ(OpenPicture(Utf16(Picture).c_str(), &picture), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(ApplyPicture(picture).error, directory.result);

    bool installed = directory.result == ERROR_SUCCESS;
    // Where the 64-bit logon screen looks: the real system directory.
    const std::string backgrounds = directory.system + "\\oobe\\info\\backgrounds";
    EXPECT_EQ(machine.HasFile(backgrounds + "\\backgroundDefault.jpg"), installed);
    EXPECT_EQ(machine.HasFile(backgrounds + "\\" + KeptFolderName + "\\Quarvent record.txt"), installed)
        << "the record is written once an install is whole, and only then";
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

// The 32-bit open dialog shows SysWOW64 under the name System32: the copy reads the
// file it showed.
TEST_F(StoreTest, OnA64BitMachineInstallsThePictureTheDialogShowed)
{
    Machine &machine64 = NewWindows7(true);
    machine64.AddFile("C:\\Windows\\SysWOW64\\sunset.jpg", "the file the dialog showed");
    machine64.AddFile("C:\\Windows\\system32\\sunset.jpg", "the 64-bit folder's file");

    EXPECT_EQ(Apply("C:\\Windows\\system32\\sunset.jpg"), DWORD(ERROR_SUCCESS));

    EXPECT_EQ(machine64.FileBytes(Installed), "the file the dialog showed");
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

// A picture from a CD or a camera card is read-only; an earlier picture, or a file
// left over, may be read-only or hidden.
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
    machine.AddFile(Next, "next picture");
    machine.SetAttributes(Next, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Installed), "next picture");
    EXPECT_EQ(machine.Attributes(Installed), DWORD(FILE_ATTRIBUTE_ARCHIVE));
}

// A read-only (or a hidden) installed picture and an install that fails at any call:
// an undo that puts the picture back puts its attributes back too.
TEST_F(StoreTest, AnUndoPutsTheAttributesBack)
{
    for (DWORD found : {DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE),
                        DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE)}) {
        SCOPED_TRACE("attributes " + std::to_string(found));
        auto arrange = [&] {
            NewWindows7();
            machine.AddFile(Picture, "new picture");
            machine.AddFile(Installed, "earlier picture");
            machine.SetAttributes(Installed, found);
        };
        arrange();
        ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
        std::vector<FaultPoint> points = machine.faultPoints;
        auto opened = std::find(points.begin(), points.end(), FaultPoint{"RegOpenKeyExW", 1});
        ASSERT_NE(opened, points.end());
        points.erase(points.begin(), opened + 1);  // the key is opened before the store runs
        int undone = 0;
        for (const FaultPoint &point : points) {
            SCOPED_TRACE(point.Name() + " failing");
            arrange();
            machine.faults = {Fault{point, ERROR_IO_DEVICE}};
            Apply();
            if (result.error == ERROR_SUCCESS || result.undoError != ERROR_SUCCESS ||
                machine.FileBytes(Installed) != "earlier picture")
                continue;
            ++undone;
            EXPECT_EQ(machine.Attributes(Installed), found) << "the undo left the earlier picture's attributes changed";
        }
        EXPECT_GT(undone, 0) << "no failure was undone";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachReadOnlyFile, StoreReadOnlyTest,
    testing::Values(ReadOnlyCase{"ThePictureIsReadOnly", Picture, "new picture", FILE_ATTRIBUTE_READONLY},
                    ReadOnlyCase{"AnEarlierReadOnlyPictureIsInstalled", Installed, "earlier picture",
                                 FILE_ATTRIBUTE_READONLY},
                    ReadOnlyCase{"AReadOnlyTemporaryFileIsLeftOver", Temporary, "left over", FILE_ATTRIBUTE_READONLY},
                    ReadOnlyCase{"AHiddenTemporaryFileIsLeftOver", Temporary, "left over", FILE_ATTRIBUTE_HIDDEN}),
    CaseName<ReadOnlyCase>);

