#include "background_store.h"
#include "system_dlls.h"
#include "machine.h"
#include "expected_texts.h"
#include "named_cases.h"
#include "texts_and_settings.h"

#include <gtest/gtest.h>
#include <cstring>

using namespace StandIn;

static const char Picture[] = "C:\\Users\\me\\Pictures\\sunset.jpg";
static const char Folder[] = "C:\\Windows\\system32\\oobe\\info\\backgrounds";
static const char Installed[] = "C:\\Windows\\system32\\oobe\\info\\backgrounds\\backgroundDefault.jpg";
static const char Temporary[] = "C:\\Windows\\system32\\oobe\\info\\backgrounds\\backgroundDefault.jpg.new";
static const char Key[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI\\Background";
static const char Key32[] =
    "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI\\Background";

// The store on its own, as the run uses it: the DLL search restricted and the
// functions loaded, the key opened, then one operation.
class StoreTest : public testing::Test {
protected:
    Machine &machine = NewWindows7();

    DWORD Apply(const std::string &path = Picture)
    {
        RestrictDllSearch();
        EXPECT_EQ(LoadRemainingSystemFunctions(), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(OpenBackgroundKey(), DWORD(ERROR_SUCCESS));
        return ApplyPicture(path.c_str());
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
            count += box.text == ExpectedSizeWarning && box.caption == "Quarvent v1.2" && box.style == 0x30;
        return count;
    }
};

TEST_F(StoreTest, OpensTheKeyWithFullAccessInThe64BitView)
{
    EXPECT_EQ(OpenBackgroundKey(), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(machine.keyAccess.size(), 1u);
    EXPECT_EQ(machine.keyAccess[0], DWORD(KEY_ALL_ACCESS | KEY_WOW64_64KEY));
}

TEST_F(StoreTest, OpensButNeverCreatesTheKey)
{
    machine.registry.clear();
    EXPECT_EQ(OpenBackgroundKey(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(machine.registry.empty());
}

TEST_F(StoreTest, CopiesThePictureByteForByteAndSwitchesItOn)
{
    std::string notAJpeg("not a JPEG\0\xff\x01", 13);
    machine.AddFile(Picture, notAJpeg);

    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));

    EXPECT_TRUE(machine.HasFolder(Folder));
    EXPECT_EQ(machine.FileBytes(Installed), notAJpeg);
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_TRUE(SwitchedOn());
    EXPECT_EQ(machine.FileBytes(Picture), notAJpeg);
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

TEST_F(StoreTest, FileThatCannotBeReadDrawsNoWarningAndIsNotSwitchedOn)
{
    EXPECT_EQ(Apply("C:\\Users\\me\\gone.jpg"), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Warnings(), 0);
    EXPECT_FALSE(SwitchedOn());
}

TEST_F(StoreTest, ReplacesAnEarlierPictureInExistingFolders)
{
    machine.AddFile(Installed, "earlier picture");
    machine.AddFile(Picture, "new picture");
    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Installed), "new picture");
    EXPECT_TRUE(SwitchedOn());
}

TEST_F(StoreTest, TheInstalledPictureCanBeChosenAgain)
{
    machine.AddFile(Installed, "installed picture");
    EXPECT_EQ(Apply(Installed), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Installed), "installed picture");
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_TRUE(SwitchedOn());
}

TEST_F(StoreTest, FailedCopyLeavesTheEarlierPictureWholeAndNoPartFile)
{
    machine.AddFile(Installed, "earlier picture");
    machine.AddFile(Picture, "new picture, copied half");
    machine.copyError = ERROR_DISK_FULL;
    machine.copyLeavesPartFile = true;

    EXPECT_EQ(Apply(), DWORD(ERROR_DISK_FULL));

    EXPECT_EQ(machine.FileBytes(Installed), "earlier picture");
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_FALSE(SwitchedOn());
}

TEST_F(StoreTest, FailedReplaceLeavesTheEarlierPictureAndNoPartFile)
{
    machine.AddFile(Installed, "earlier picture");
    machine.AddFile(Picture, "new picture");
    machine.moveError = ERROR_ACCESS_DENIED;

    EXPECT_EQ(Apply(), DWORD(ERROR_ACCESS_DENIED));

    EXPECT_EQ(machine.FileBytes(Installed), "earlier picture");
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_FALSE(SwitchedOn());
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
                               [](Machine &m) { m.AddFile(Folder, "plain file"); }, ERROR_ALREADY_EXISTS},
                    FolderCase{"OobeIsMissing", [](Machine &m) { m.folders.erase("c:\\windows\\system32\\oobe"); },
                               ERROR_PATH_NOT_FOUND}),
    CaseName<FolderCase>);

// 254 characters fit; on 64-bit Windows, with "\Sysnative" after the Windows directory.
const std::string Longest = "C:\\" + std::string(251, 'd');
const std::string LongestWindows = "C:\\" + std::string(241, 'w');

struct DirectoryCase {
    const char *name;
    bool is64Bit;
    std::string windows, system;
    DWORD failure;  // of GetSystemDirectoryA and GetSystemWindowsDirectoryA
    DWORD result;
};
PRINTS_AS_ITS_NAME(DirectoryCase)

class StoreDirectoryTest : public StoreTest, public testing::WithParamInterface<DirectoryCase> {};

TEST_P(StoreDirectoryTest, SystemDirectoryIsUsedOnlyWhenKnownAndWithinItsCapacity)
{
    const DirectoryCase &directory = GetParam();
    NewWindows7(directory.is64Bit);
    machine.windowsDirectory = directory.windows;
    machine.systemDirectory = directory.system;
    machine.AddFolder(directory.system + "\\oobe");
    machine.AddFile(Picture, "new picture");
    RestrictDllSearch();
    ASSERT_EQ(LoadRemainingSystemFunctions(), DWORD(ERROR_SUCCESS));
    machine.systemDirectoryError = directory.failure;
    size_t foldersBefore = machine.folders.size();

    EXPECT_EQ(Apply(), directory.result);

    bool installed = directory.result == ERROR_SUCCESS;
    // Where the 64-bit logon screen looks: the real system directory.
    EXPECT_EQ(machine.HasFile(directory.system + "\\oobe\\info\\backgrounds\\backgroundDefault.jpg"), installed);
    EXPECT_EQ(machine.folders.size(), foldersBefore + (installed ? 2 : 0));
    EXPECT_EQ(SwitchedOn(), installed);
}

INSTANTIATE_TEST_SUITE_P(
    EachSystemDirectory, StoreDirectoryTest,
    testing::Values(
        DirectoryCase{"Longest", false, "C:\\Windows", Longest, 0, ERROR_SUCCESS},
        DirectoryCase{"TooLong", false, "C:\\Windows", Longest + "e", 0, ERROR_FILENAME_EXCED_RANGE},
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

// A picture from a CD or a camera card is read-only, and CopyFileA copies that.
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
    machine.files[Lower(GetParam().file)].attributes = GetParam().attributes;

    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));

    EXPECT_EQ(machine.FileBytes(Installed), "new picture");
    EXPECT_EQ(machine.Attributes(Installed) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_TRUE(SwitchedOn());

    // And in the next process, the next read-only picture replaces it.
    const char next[] = "C:\\Users\\me\\Pictures\\next.jpg";
    machine.AddFile(next, "next picture");
    machine.files[Lower(next)].attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    StartProcess();
    EXPECT_EQ(Apply(next), DWORD(ERROR_SUCCESS));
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
    machine.files[Lower(Picture)].attributes = FILE_ATTRIBUTE_READONLY;
    machine.moveError = ERROR_ACCESS_DENIED;

    EXPECT_EQ(Apply(), DWORD(ERROR_ACCESS_DENIED));

    EXPECT_EQ(machine.FileBytes(Installed), "earlier picture");
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_EQ(machine.Attributes(Picture), DWORD(FILE_ATTRIBUTE_READONLY));  // the user's file is left as it was
}
