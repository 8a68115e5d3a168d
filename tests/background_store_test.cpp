#include "background_store.h"
#include "system_dlls.h"
#include "machine.h"
#include "expected_texts.h"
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

TEST_F(StoreTest, SizeWarningAboveTheLimitOnlyAndInstallsAllTheSame)
{
    struct SizeCase { uint64_t size; int warnings; };
    for (SizeCase size : {SizeCase{256250, 0}, SizeCase{256251, 1}, SizeCase{0, 0},
                          SizeCase{(uint64_t(1) << 32) + 100, 1}}) {
        Machine &fresh = NewWindows7();
        fresh.AddFileOfSize(Picture, size.size);
        EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS)) << size.size;
        EXPECT_EQ(Warnings(), size.warnings) << size.size;
        EXPECT_EQ(int(fresh.boxes.size()), size.warnings) << size.size;
        EXPECT_TRUE(fresh.HasFile(Installed)) << size.size;
        EXPECT_TRUE(SwitchedOn()) << size.size;
    }
}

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

TEST_F(StoreTest, FolderThatCannotBeMadeIsAnErrorAndNothingIsSwitchedOn)
{
    struct FolderCase { const char *name; void (*arrange)(Machine &); DWORD error; };
    for (FolderCase folderCase : {
             FolderCase{"a file stands where the folder should be",
                        [](Machine &m) { m.AddFile(Folder, "plain file"); }, ERROR_ALREADY_EXISTS},
             FolderCase{"oobe is missing",
                        [](Machine &m) { m.folders.erase("c:\\windows\\system32\\oobe"); },
                        ERROR_PATH_NOT_FOUND}}) {
        Machine &fresh = NewWindows7();
        fresh.AddFile(Picture, "new picture");
        folderCase.arrange(fresh);
        EXPECT_EQ(Apply(), folderCase.error) << folderCase.name;
        EXPECT_FALSE(fresh.HasFile(Installed)) << folderCase.name;
        EXPECT_FALSE(SwitchedOn()) << folderCase.name;
    }
}

TEST_F(StoreTest, SystemDirectoryIsUsedOnlyWhenKnownAndWithinItsCapacity)
{
    // 254 characters fit; on 64-bit Windows, with "\Sysnative" after the Windows directory.
    std::string longest = "C:\\" + std::string(251, 'd');
    std::string longestWindows = "C:\\" + std::string(241, 'w');
    struct DirectoryCase { bool is64Bit; std::string windows, system; DWORD failure; DWORD result; };
    for (const DirectoryCase &directory :
         {DirectoryCase{false, "C:\\Windows", longest, 0, ERROR_SUCCESS},
          DirectoryCase{false, "C:\\Windows", longest + "e", 0, ERROR_FILENAME_EXCED_RANGE},
          DirectoryCase{false, "C:\\Windows", "C:\\Windows\\system32", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
          DirectoryCase{true, longestWindows, longestWindows + "\\system32", 0, ERROR_SUCCESS},
          DirectoryCase{true, longestWindows + "x", longestWindows + "x\\system32", 0, ERROR_FILENAME_EXCED_RANGE},
          DirectoryCase{true, "C:\\Windows", "C:\\Windows\\system32", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED}}) {
        std::string name = directory.windows.substr(0, 12) + "... " + std::to_string(directory.windows.size());
        Machine &fresh = NewWindows7(directory.is64Bit);
        fresh.windowsDirectory = directory.windows;
        fresh.systemDirectory = directory.system;
        fresh.AddFolder(directory.system + "\\oobe");
        fresh.AddFile(Picture, "new picture");
        RestrictDllSearch();
        ASSERT_EQ(LoadRemainingSystemFunctions(), DWORD(ERROR_SUCCESS));
        fresh.systemDirectoryError = directory.failure;
        size_t foldersBefore = fresh.folders.size();

        EXPECT_EQ(Apply(), directory.result) << name;

        bool installed = directory.result == ERROR_SUCCESS;
        // Where the 64-bit logon screen looks: the real system directory.
        EXPECT_EQ(fresh.HasFile(directory.system + "\\oobe\\info\\backgrounds\\backgroundDefault.jpg"), installed)
            << name;
        EXPECT_EQ(fresh.folders.size(), foldersBefore + (installed ? 2 : 0)) << name;
        EXPECT_EQ(SwitchedOn(), installed) << name;
    }
}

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
    machine.hasIsWow64Process = false;  // kernel32 before Windows XP SP2
    machine.AddFile(Picture, "new picture");
    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Installed), "new picture");
    EXPECT_TRUE(SwitchedOn());
}

// A picture from a CD or a camera card is read-only, and CopyFileA copies that.
struct ReadOnlyCase {
    const char *name;
    void (*arrange)(Machine &);
};

TEST_F(StoreTest, ReadOnlyFilesNeverBlockAnInstall)
{
    const DWORD readOnly = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    for (ReadOnlyCase readOnlyCase : {
             ReadOnlyCase{"the picture is read-only",
                          [](Machine &m) { m.files[Lower(Picture)].attributes = FILE_ATTRIBUTE_READONLY; }},
             ReadOnlyCase{"an earlier read-only picture is installed",
                          [](Machine &m) {
                              m.AddFile(Installed, "earlier picture");
                              m.files[Lower(Installed)].attributes = FILE_ATTRIBUTE_READONLY;
                          }},
             ReadOnlyCase{"a read-only temporary file is left over",
                          [](Machine &m) {
                              m.AddFile(Temporary, "left over");
                              m.files[Lower(Temporary)].attributes = FILE_ATTRIBUTE_READONLY;
                          }},
             ReadOnlyCase{"a hidden temporary file is left over",
                          [](Machine &m) {
                              m.AddFile(Temporary, "left over");
                              m.files[Lower(Temporary)].attributes = FILE_ATTRIBUTE_HIDDEN;
                          }}}) {
        Machine &fresh = NewWindows7();
        fresh.AddFile(Picture, "new picture");
        readOnlyCase.arrange(fresh);

        EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS)) << readOnlyCase.name;

        EXPECT_EQ(fresh.FileBytes(Installed), "new picture") << readOnlyCase.name;
        EXPECT_EQ(fresh.Attributes(Installed) & FILE_ATTRIBUTE_READONLY, 0u) << readOnlyCase.name;
        EXPECT_FALSE(fresh.HasFile(Temporary)) << readOnlyCase.name;
        EXPECT_TRUE(SwitchedOn()) << readOnlyCase.name;

        // And the next picture replaces it.
        fresh.AddFile("C:\\Users\\me\\Pictures\\next.jpg", "next picture");
        fresh.files[Lower("C:\\Users\\me\\Pictures\\next.jpg")].attributes = readOnly;
        EXPECT_EQ(Apply("C:\\Users\\me\\Pictures\\next.jpg"), DWORD(ERROR_SUCCESS)) << readOnlyCase.name;
        EXPECT_EQ(fresh.FileBytes(Installed), "next picture") << readOnlyCase.name;
        EXPECT_EQ(fresh.Attributes(Installed), DWORD(FILE_ATTRIBUTE_ARCHIVE)) << readOnlyCase.name;
    }
}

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
