// Ordinary installs and restores on the stand-in: what an install copies, keeps and
// switches on, a computer maker's pictures, and a machine's whole life of installs,
// with the kept folder as small as R6 says and nothing of others' ever removed.
#include "store_fixture.h"
#include "own_pictures.h"

#include <algorithm>
#include <deque>

using namespace StandIn;

// An access list that gives administrators less than full control of the key.
TEST_F(StoreTest, InstallsAndRestoresWhereTheKeyGrantsOnlyReadingAndSettingValues)
{
    machine.backgroundKeyGrants = KEY_QUERY_VALUE | KEY_SET_VALUE;
    machine.AddFile(Picture, "new picture");
    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(SwitchedOn());
    EXPECT_EQ(RestoreOnce().error, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.Value(Key, "OEMBackground"), nullptr);
}

TEST_F(StoreTest, OpensButNeverCreatesTheKey)
{
    machine.RemoveKeys();
    EXPECT_EQ(OpenBackgroundKey(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(machine.HasKey(Key));
}

// The copy is the picture's bytes and nothing else, written by the store itself:
// whatever the picture's attributes, the copy has none but the archive bit that
// Windows gives every new file.
TEST_F(StoreTest, CopiesThePictureByteForByteAndNothingElse)
{
    std::string notAJpeg("not a JPEG\0\xff\x01", 13);
    machine.AddFile(Picture, notAJpeg);
    machine.SetAttributes(Picture, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));

    ExpectInstalledOnTheDisk(machine, notAJpeg);
    EXPECT_EQ(machine.Attributes(Installed), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_FALSE(machine.HasFile(Temporary));
    EXPECT_FALSE(machine.Called("CopyFileW")) << "CopyFileW carries encryption, attributes and streams";
    EXPECT_EQ(machine.FileBytes(Picture), notAJpeg);
    EXPECT_EQ(machine.Tree(KeptFolder).size(), 2u) << "the kept folder holds the record only";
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

TEST_F(StoreTest, AFileThatCannotBeReadChangesNothing)
{
    machine.AddFolder("C:\\Users\\me");
    Found before = Find(machine);
    EXPECT_EQ(Apply("C:\\Users\\me\\gone.jpg"), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(result.undoError, DWORD(ERROR_SUCCESS));
    ExpectExactlyAsFound(before, machine);
}

TEST_F(StoreTest, TheInstalledPictureCanBeChosenAgain)
{
    machine.AddFile(Installed, "installed picture");
    EXPECT_EQ(Apply(Installed), DWORD(ERROR_SUCCESS));
    ExpectInstalledOnTheDisk(machine, "installed picture");
    EXPECT_FALSE(machine.HasFile(Temporary));
}

TEST_F(StoreTest, RestoreDeletesOnlyTheSwitchAndIsOnTheDiskOnceItHasReturned)
{
    machine.AddFile(Installed, "earlier picture");
    machine.SetValue(Key, "OEMBackground", SwitchOn);
    Found before = Find(machine);

    EXPECT_EQ(RestoreOnce().error, DWORD(ERROR_SUCCESS));
    PowerCut();
    EXPECT_EQ(machine.Value(Key, "OEMBackground"), nullptr);
    EXPECT_EQ(machine.Tree(Oobe), before.tree);

    EXPECT_EQ(RestoreOnce().error, DWORD(ERROR_SUCCESS)) << "nothing left to delete is no failure";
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

    const std::set<std::string> makers = {"backgroundDefault.jpg", "background1024x768.jpg", "Background1440X900.JPG"};
};

TEST_F(MakersPicturesTest, TheyAreMovedAsideAndNothingElseIsTouched)
{
    auto othersBefore = Others();
    othersBefore.erase(Lower(InBackgrounds("background1024x768.jpg")));
    othersBefore.erase(Lower(InBackgrounds("background1440x900.jpg")));

    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));

    ExpectInstalledOnTheDisk(machine, "new picture");
    EXPECT_EQ(Others(), othersBefore);
    EXPECT_EQ(machine.FileBytes(Kept("background1024x768.jpg")), "maker 4:3");
    EXPECT_EQ(machine.FileBytes(Kept("Background1440X900.JPG")), "maker 16:10");
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault.jpg")), "maker's default");
    ExpectKeptFolderSmall(machine, makers);
}

TEST_F(MakersPicturesTest, ANameTakenInTheKeptFolderGetsAFreeOneAndRestoringLeavesThemThere)
{
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    // The maker's tool puts its picture back, twice over.
    machine.AddFile(InBackgrounds("background1024x768.jpg"), "maker 4:3, again");
    machine.AddFile(Kept("background1024x768 (2).jpg"), "put there by hand");
    EXPECT_EQ(Apply(Next), DWORD(ERROR_FILE_NOT_FOUND)) << "the next picture is not there yet";
    machine.AddFile(Next, "next picture");
    EXPECT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));

    ExpectInstalledOnTheDisk(machine, "next picture");
    EXPECT_EQ(machine.FileBytes(Kept("background1024x768.jpg")), "maker 4:3");
    EXPECT_EQ(machine.FileBytes(Kept("background1024x768 (2).jpg")), "put there by hand");
    EXPECT_EQ(machine.FileBytes(Kept("background1024x768 (3).jpg")), "maker 4:3, again");
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault.jpg")), "maker's default");
    EXPECT_EQ(machine.FileBytes(Kept("previous picture.jpg")), "new picture");

    auto kept = machine.Tree(KeptFolder);
    EXPECT_EQ(RestoreOnce().error, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.Tree(KeptFolder), kept);
    EXPECT_EQ(machine.FileBytes(Installed), "next picture");
}

// Folders in the kept folder take names as files do: one named as a kept picture
// would be (a user's own, "backgroundDefault.jpg") never leaves an install without
// a free name (R5).
TEST_F(MakersPicturesTest, AFolderUnderAKeptNameFailsNoInstall)
{
    machine.AddFolder(Kept("backgroundDefault.jpg"));
    machine.AddFolder(Kept("background1024x768.jpg"));
    machine.AddFolder(Kept("background1024x768 (2).jpg"));
    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS)) << "R5 broke: folders under the kept names failed the install";
    ExpectInstalledOnTheDisk(machine, "new picture");
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault (2).jpg")), "maker's default");
    EXPECT_EQ(machine.FileBytes(Kept("background1024x768 (3).jpg")), "maker 4:3");
    machine.AddFile(Next, "next picture");
    machine.AddFolder(Kept("previous picture.jpg"));
    EXPECT_EQ(Apply(Next), DWORD(ERROR_SUCCESS)) << "R5 broke: a folder named as the previous picture failed the install";
    EXPECT_EQ(machine.FileBytes(Kept("previous picture (2).jpg")), "new picture");
}

TEST_F(MakersPicturesTest, MorePicturesThanOneInstallMovesChangeNothing)
{
    for (int width = 1; width <= 31; ++width)  // with the two of the fixture, 33
        machine.AddFile(InBackgrounds("background" + std::to_string(width) + "x1.jpg"), "maker");
    Found before = Find(machine);
    EXPECT_EQ(Apply(), TooManyPicturesError);
    ExpectExactlyAsFound(before, machine);
}

// A picture for one screen size whose name is too long to join to the folder's path
// (listed before the maker's), by far or by just enough that the path and its end
// take more than MAX_PATH: the install stops there, before it copies anything,
// however many pictures are listed after it.
TEST_F(MakersPicturesTest, APictureForOneScreenSizeOfANameTooLongToReachChangesNothing)
{
    const std::string folder = InBackgrounds("");
    for (size_t length : {size_t(MAX_PATH), size_t(MAX_PATH) + 10}) {
        SCOPED_TRACE("a path of " + std::to_string(length) + " characters");
        StandIn::NewWindows7();
        MakersPicturesTest::SetUp();
        std::string name = "background1" + std::string(length - folder.size() - 19, '0') + "x768.jpg";
        machine.AddFile(folder + name, "too long a name");
        Found before = Find(machine);
        EXPECT_EQ(Apply(), DWORD(ERROR_FILENAME_EXCED_RANGE));
        ExpectExactlyAsFound(before, machine);
        EXPECT_EQ(machine.diskChanges, 0) << "the install changed the disk before it stopped";
    }
}

// The record or its spare written over by another program with the installed
// picture's bytes (a backup tool restoring the wrong file): that file never stands
// in for the installed picture, which the record's next write would lose; the
// picture is copied into the kept folder all the same.
class RecordHoldingThePictureTest : public StoreTest, public testing::WithParamInterface<const char *> {};

TEST_P(RecordHoldingThePictureTest, TheInstalledPictureIsKeptInAFileOfItsOwn)
{
    machine.AddFile(Picture, "new picture");
    machine.AddFile(Installed, "maker's default");
    machine.AddFile(Kept(GetParam()), "maker's default");
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    ExpectInstalledOnTheDisk(machine, "new picture");
    int holding = 0;
    for (const auto &file : machine.files)
        holding += Under(file.first, Lower(Oobe)) && !IsRecord(file.first) && file.second.bytes == "maker's default";
    EXPECT_EQ(holding, 1) << "R1 broke: the maker's default lies in no picture under oobe but "
                          << GetParam() << ", which the store writes";
}

INSTANTIATE_TEST_SUITE_P(EachName, RecordHoldingThePictureTest,
                         testing::Values(RECORD_FILE_NAME, SPARE_RECORD_FILE_NAME));

// A picture for one screen size whose name fits the backgrounds folder but would not
// fit the kept folder with a number after it (FreeKeptName's room, by one
// character): the install fails and is undone, and the picture stays where it was.
TEST_F(MakersPicturesTest, APictureForOneScreenSizeWhoseKeptNameWouldNotFitIsLeftWhereItIs)
{
    const std::string kept = Kept("");
    const size_t room = MAX_PATH - kept.size() - 13;  // " (4294967295)" after the name
    std::string name = "background1" + std::string(room - 19, '0') + "x768.jpg";
    ASSERT_LT(InBackgrounds(name).size(), size_t(MAX_PATH));
    machine.AddFile(InBackgrounds(name), "a long name");
    Found before = Find(machine);
    EXPECT_EQ(Apply(), DWORD(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(result.undoError, DWORD(ERROR_SUCCESS));
    ExpectExactlyAsFound(before, machine);
}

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

// A picture too large for the logon screen installs all the same (the run warns),
// and then the logon screen shows Windows' own, as it does on Windows 7.
TEST_F(StoreTest, APictureAboveTheLimitInstallsAndTheLogonScreenShowsWindowsOwn)
{
    machine.AddFile(Picture, std::string(MaxPictureBytes + 1, 'w'));
    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Installed).size(), size_t(MaxPictureBytes + 1));
    EXPECT_TRUE(SwitchedOn());
    EXPECT_EQ(LogonScreenShows(machine), "Windows' own");
}

// A machine's whole life: hundreds of pictures, some larger than the logon screen
// shows, installed one after the other on a maker's machine. Every install succeeds,
// the maker's pictures stay under their own names, and of Quarvent's own only those
// the last installs replaced are kept.
TEST_F(MakersPicturesTest, HundredsOfInstallsEachSucceedAndKeepOnlyTheLatestReplaced)
{
    std::deque<std::string> replaced;  // the latest first
    for (int i = 1; i <= 300; ++i) {
        SCOPED_TRACE("install " + std::to_string(i));
        std::string bytes = "picture " + std::to_string(i);
        if (i % 50 == 0)
            bytes += std::string(MaxPictureBytes, 'p');  // a photo from a camera
        machine.AddFile(Next, bytes);
        ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(machine.FileBytes(Installed), bytes);
        ExpectKeptFolderSmall(machine, makers);
        for (const std::string &earlier : replaced)
            EXPECT_EQ(PreviousPictures(machine).count(earlier), 1u)
                << "R1 broke: a picture of Quarvent's own that one of the last installs replaced is not kept";
        replaced.push_front(bytes);
        if (replaced.size() > size_t(KeptEarlierPictures))
            replaced.pop_back();
    }
    size_t keptBytes = 0;
    for (const auto &file : machine.files)
        if (file.first.rfind(Lower(KeptFolder) + "\\", 0) == 0)
            keptBytes += file.second.bytes.size();
    EXPECT_LT(keptBytes, size_t(KeptEarlierPictures * (MaxPictureBytes + 1024))) << "R6: the kept folder grew with the installs";
}

// What the earlier version left after a hundred pictures: its installs succeed from
// then on, nothing it kept is removed, and the folder grows by the one before only.
TEST_F(StoreTest, AKeptFolderFilledByTheEarlierVersionKeepsEverythingAndGrowsNoFurther)
{
    std::set<std::string> earlier = {"backgroundDefault.jpg"};
    machine.AddFile(Kept("backgroundDefault.jpg"), "maker's default");
    for (int number = 2; number <= 99; ++number) {
        std::string name = "backgroundDefault (" + std::to_string(number) + ").jpg";
        machine.AddFile(Kept(name), "earlier picture " + std::to_string(number));
        earlier.insert(name);
    }
    machine.AddFile(Installed, "earlier picture 100");
    earlier.insert("backgroundDefault (100).jpg");
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE("install " + std::to_string(i));
        machine.AddFile(Next, "picture " + std::to_string(i));
        ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
        ExpectKeptFolderSmall(machine, earlier);
    }
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault (100).jpg")), "earlier picture 100");
}

// R7: the picture to be replaced is among those kept already: nothing is copied.
TEST_F(StoreTest, APictureKeptAlreadyIsNotCopiedAgain)
{
    for (int number = 2; number <= 99; ++number)
        machine.AddFile(Kept("backgroundDefault (" + std::to_string(number) + ").jpg"),
                        "earlier picture " + std::to_string(number));
    machine.AddFile(Installed, "earlier picture 57");
    machine.AddFile(Picture, "new picture");
    size_t keptBefore = machine.Tree(KeptFolder).size();

    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));

    ExpectInstalledOnTheDisk(machine, "new picture");
    EXPECT_EQ(machine.Tree(KeptFolder).size(), keptBefore + 1) << "R7 broke: more than the record was added";
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault (57).jpg")), "earlier picture 57");
}

// R7: a maker's default with the bytes of its picture for one screen size: both are
// others' pictures, and both keep their names.
TEST_F(StoreTest, TheMakersDefaultKeepsItsNameWhenItsBytesAreThoseOfAnotherOfItsPictures)
{
    machine.AddFile(Installed, "maker 4:3");
    machine.AddFile(InBackgrounds("background1024x768.jpg"), "maker 4:3");
    for (const char *chosen : {Picture, Next}) {
        machine.AddFile(chosen, chosen);
        ASSERT_EQ(Apply(chosen), DWORD(ERROR_SUCCESS));
        ExpectKeptFolderSmall(machine, {"backgroundDefault.jpg", "background1024x768.jpg"});
    }
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault.jpg")), "maker 4:3");
    EXPECT_EQ(machine.FileBytes(Kept("background1024x768.jpg")), "maker 4:3");
}

// Going back to the oldest picture kept: it installs, the folder keeps the picture
// it replaced in its stead, and its own file retires. The picture gone back to is
// Quarvent's own still: the installs after it keep the folder as small as ever.
TEST_F(MakersPicturesTest, GoingBackToTheOldestKeptPictureWorksAndKeepsTheOneItReplaced)
{
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    for (int n = 1; n <= KeptEarlierPictures; ++n) {
        machine.AddFile(Next, "next picture " + std::to_string(n));
        ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
    }
    ASSERT_EQ(machine.FileBytes(Kept("previous picture.jpg")), "new picture");

    ASSERT_EQ(Apply(Kept("previous picture.jpg")), DWORD(ERROR_SUCCESS));

    ExpectInstalledOnTheDisk(machine, "new picture");
    ExpectKeptFolderSmall(machine, makers);
    std::string replaced = "next picture " + std::to_string(KeptEarlierPictures);
    EXPECT_EQ(PreviousPictures(machine).count(replaced), 1u)
        << "the picture going back replaced is not kept as a previous picture";
    EXPECT_EQ(PreviousPictures(machine).count("new picture"), 0u)
        << "the oldest kept picture, installed again, is kept as well";
    for (int n = 1; n <= KeptEarlierPictures + 1; ++n) {
        SCOPED_TRACE("install " + std::to_string(n) + " after going back");
        machine.AddFile(Next, "a picture after going back " + std::to_string(n));
        ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
        ExpectKeptFolderSmall(machine, makers);
    }
}

// The record damaged in every way a person or a crash can: Quarvent then keeps more,
// and never removes a picture that it did not install.
// The record with the first 0 of its previous line's place (after the opening) made c.
static std::string NotAHexDigit(std::string record, char c)
{
    size_t line = record.find("\r\nprevious ");
    size_t place = line == std::string::npos ? line : record.find(' ', line + 11);
    size_t zero = place == std::string::npos ? place : record.find('0', place);
    if (zero != std::string::npos)
        record[zero] = c;
    return record;
}

struct RecordCase {
    const char *name;
    std::string (*damage)(const std::string &record, const std::string &makersLine);
    bool stillNamesPictureOne = false;  // the damage leaves picture one's line whole
};
PRINTS_AS_ITS_NAME(RecordCase)

static const RecordCase RecordCases[] = {
    {"Missing", nullptr},
    {"Empty", [](const std::string &, const std::string &) { return std::string(); }},
    {"CutShort", [](const std::string &record, const std::string &) { return record.substr(0, record.size() - 30); }},
    {"Garbage", [](const std::string &, const std::string &) { return std::string("\x01\xff garbage\r\n\r\nzz", 17); }},
    {"NamingAPictureNeverInstalled",
     [](const std::string &record, const std::string &) {
         return record + "previous " + std::string(64, 'a') + " 5eed7c01-00000000-00000001 00000000-00000010 "
                         "previous picture (7).jpg\r\n";
     },
     true},
    // A digit 0 of the previous picture's place made a letter that is no hex digit, one
    // past 'f' and one before 'a': the line is not read.
    {"ALetterPastFInAPreviousLine",
     [](const std::string &record, const std::string &) { return NotAHexDigit(record, 'g'); }},
    {"ALetterBeforeAInAPreviousLine",
     [](const std::string &record, const std::string &) { return NotAHexDigit(record, 'W'); }},
    // The maker's default named as the installed picture by its bytes, as a person
    // editing the record would name it.
    {"NamingTheMakersPicture",
     [](const std::string &, const std::string &makersLine) { return "Quarvent record 2\r\n" + makersLine; }},
};

class RecordTest : public MakersPicturesTest, public testing::WithParamInterface<RecordCase> {};

TEST_P(RecordTest, ADamagedRecordOnlyEverKeepsMore)
{
    // A line naming the maker's default by its bytes.
    StartProcess();
    ASSERT_EQ(BuildPicturePlaces(), DWORD(ERROR_SUCCESS));
    OwnPictures makersDefault = {};
    makersDefault.installed.known = true;
    ASSERT_EQ(ReadFacts(Places.installed, &makersDefault.installed.facts), DWORD(ERROR_SUCCESS));
    makersDefault.installed.facts.indexLow ^= 0x5a;
    char text[4096];
    DWORD size = 0;
    ASSERT_EQ(FormatOwnPictures(makersDefault, text, sizeof text, &size), DWORD(ERROR_SUCCESS));
    std::string makersLine = std::string(text, size).substr(std::string("Quarvent record 2\r\n").size());

    const char *pictures[] = {"C:\\Users\\me\\one.jpg", "C:\\Users\\me\\two.jpg", "C:\\Users\\me\\three.jpg"};
    bool makersNamed = GetParam().damage && std::string(GetParam().name) == "NamingTheMakersPicture";
    if (makersNamed) {
        machine.AddFile(Kept(RECORD_FILE_NAME), GetParam().damage("", makersLine));
    } else {
        machine.AddFile(pictures[0], "picture one");
        ASSERT_EQ(Apply(pictures[0]), DWORD(ERROR_SUCCESS));
    }
    machine.AddFile(pictures[1], "picture two");
    ASSERT_EQ(Apply(pictures[1]), DWORD(ERROR_SUCCESS));
    if (!makersNamed) {
        ASSERT_TRUE(machine.HasFile(Kept(RECORD_FILE_NAME)));
        std::string record = machine.FileBytes(Kept(RECORD_FILE_NAME));
        if (GetParam().damage)
            machine.AddFile(Kept(RECORD_FILE_NAME), GetParam().damage(record, makersLine));
        else
            machine.files.erase(Lower(Kept(RECORD_FILE_NAME)));
    }

    // With the record whole, picture one (or the maker's default it names) would retire
    // at the last of these.
    for (int n = 1; n <= KeptEarlierPictures; ++n) {
        machine.AddFile(pictures[2], "picture three, " + std::to_string(n));
        ASSERT_EQ(Apply(pictures[2]), DWORD(ERROR_SUCCESS));
    }
    machine.AddFile(Next, "next picture");
    ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));

    ExpectInstalledOnTheDisk(machine, "next picture");
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault.jpg")), "maker's default")
        << "R7 broke: the maker's default lost its name or its bytes";
    EXPECT_EQ(machine.FileBytes(Kept("background1024x768.jpg")), "maker 4:3");
    EXPECT_EQ(machine.FileBytes(Kept("Background1440X900.JPG")), "maker 16:10");
    if (!makersNamed && !GetParam().stillNamesPictureOne) {
        bool oneKept = false;
        for (const auto &file : machine.files)
            oneKept |= Under(file.first, Lower(Oobe)) && file.second.bytes == "picture one";
        EXPECT_TRUE(oneKept) << "the record, damaged, let a picture it no longer names be removed";
    }
}

INSTANTIATE_TEST_SUITE_P(EachDamage, RecordTest, testing::ValuesIn(RecordCases), CaseName<RecordCase>);

// A previous picture whose removal was kept from it (another program held it) stays
// listed as retiring; when the picture installed then holds its bytes, the next
// install copies it as the one before, since the record on the disk marks the
// retiring file for removal.
TEST_F(MakersPicturesTest, ARetiringPictureWithTheReplacedPicturesBytesDoesNotStandInForIt)
{
    auto install = [&](const std::string &bytes) {
        machine.AddFile(Next, bytes);
        ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
    };
    install("picture a");
    for (int n = 1; n < KeptEarlierPictures; ++n)
        install("picture of the months between, " + std::to_string(n));
    install("picture b");  // a is the oldest kept
    ASSERT_EQ(machine.FileBytes(Kept("previous picture.jpg")), "picture a");
    machine.heldByOthers.push_back(HeldByAnother{Lower(Kept("previous picture.jpg")), GENERIC_READ, FILE_SHARE_READ});
    install("picture c");  // b kept; a retiring, held
    ASSERT_EQ(machine.FileBytes(Kept("previous picture.jpg")), "picture a") << "the hold kept it from removal";
    ASSERT_EQ(Apply(Kept("previous picture.jpg")), DWORD(ERROR_SUCCESS));  // a again, still held
    ASSERT_EQ(machine.FileBytes(Kept("previous picture.jpg")), "picture a") << "the hold kept it from removal";
    machine.heldByOthers.clear();
    install("picture d");

    ExpectInstalledOnTheDisk(machine, "picture d");
    ExpectKeptFolderSmall(machine, makers);
    bool aKept = false;
    for (const auto &file : machine.files)
        aKept |= file.first.rfind(Lower(KeptFolder), 0) == 0 && file.second.bytes == "picture a";
    EXPECT_TRUE(aKept) << "R1 broke: the picture the last install replaced, a, is not kept";
}

// A maker's picture for a screen's shape of a near ratio in Windows 7's table shows
// until the install moves it aside; a run ended after any call leaves the logon
// screen showing it or the new picture, never the maker's default, and from the step
// at which the new picture appears it stays. So it does where the maker shipped a
// second picture of the same ratio, which the logon screen does not read while the
// first is there.
struct NearShapeCase {
    const char *name;
    int width, height;
    const char *shapePicture;
    const char *otherOfTheRatio = nullptr;
};
PRINTS_AS_ITS_NAME(NearShapeCase)

class NearShapeTest : public StoreTest, public testing::WithParamInterface<NearShapeCase> {
protected:
    void Arrange()
    {
        Machine &m = NewWindows7();
        m.screenWidth = GetParam().width;
        m.screenHeight = GetParam().height;
        m.AddFile(Installed, "maker's default");
        m.AddFile(InBackgrounds(GetParam().shapePicture), "maker's shape");
        if (GetParam().otherOfTheRatio)
            m.AddFile(InBackgrounds(GetParam().otherOfTheRatio), "maker's other picture of the shape");
        m.SetValue(Key, "OEMBackground", RegistryValue{REG_DWORD, Bytes("01000000")});
        m.AddFile(Picture, "new picture");
    }
};

TEST_P(NearShapeTest, TheNewPictureAppearsOnceAndNoThirdShowsAtAnyStep)
{
    Arrange();
    ASSERT_EQ(LogonScreenShows(machine), "maker's shape") << "the logon screen must show the maker's shape picture first";
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(LogonScreenShows(machine), "new picture");
    const std::vector<std::string> calls = machine.calls;
    int appears = 0;
    for (int ended = 1; ended < int(calls.size()); ++ended) {
        Arrange();
        machine.endProcessAfterCalls = ended;
        EXPECT_THROW(Apply(), ProcessEndedFromOutside);
        machine.endProcessAfterCalls = 0;
        std::string shown = LogonScreenShows(machine);
        if (shown == "new picture" && appears == 0)
            appears = ended;
        else if (appears != 0)
            EXPECT_EQ(shown, "new picture") << "the new picture showed after call " << appears << " ("
                                            << calls[size_t(appears - 1)] << ") and no longer after call " << ended;
        else
            EXPECT_EQ(shown, "maker's shape")
                << "R2 (never a third picture) broke: ended after call " << ended << " (" << calls[size_t(ended - 1)]
                << "), the logon screen shows \"" << shown << "\"";
    }
    ASSERT_NE(appears, 0) << "no run ended part way showed the new picture";
    // It appears as the maker's picture for the shape leaves the folder, after the
    // new picture already stands as backgroundDefault.jpg: a move, not a copy.
    EXPECT_EQ(calls[size_t(appears - 1)], "MoveFileExW") << "the new picture appeared after call " << appears;
    RecordProperty("new picture appears after call", appears);
}

// The install fails at the switch's flush and its undo moves the pictures back: a
// run ended after any call of the undo shows the maker's picture or the new one; so
// does an undo stopped at a picture a viewer holds in the kept folder.
TEST_P(NearShapeTest, TheUndoShowsNoThirdPictureAtAnyStep)
{
    Arrange();
    machine.FailCall("RegFlushKey", ERROR_IO_DEVICE);
    ASSERT_EQ(Apply(), DWORD(ERROR_IO_DEVICE));
    ASSERT_EQ(LogonScreenShows(machine), "maker's shape") << "the undo did not put the maker's picture back";
    int flush = machine.CallIndex("RegFlushKey"), calls = int(machine.calls.size());
    ASSERT_GE(flush, 0);
    for (int ended = flush + 1; ended < calls; ++ended) {
        Arrange();
        machine.FailCall("RegFlushKey", ERROR_IO_DEVICE);
        machine.endProcessAfterCalls = ended;
        EXPECT_THROW(Apply(), ProcessEndedFromOutside);
        machine.endProcessAfterCalls = 0;
        std::string shown = LogonScreenShows(machine);
        EXPECT_TRUE(shown == "maker's shape" || shown == "new picture")
            << "R2 (never a third picture) broke: the undo ended after call " << ended << " ("
            << machine.calls[size_t(ended - 1)] << "), the logon screen shows \"" << shown << "\"";
    }
    for (const char *held : {GetParam().shapePicture, GetParam().otherOfTheRatio}) {
        if (!held)
            continue;
        SCOPED_TRACE(std::string("a viewer holds the kept ") + held);
        Arrange();
        machine.FailCall("RegFlushKey", ERROR_IO_DEVICE);
        machine.beforeEachCall = [held](Machine &m, const std::string &call) {
            if (call == "RegFlushKey" && m.HasFile(Kept(held)) && m.heldByOthers.empty())
                m.heldByOthers.push_back(HeldByAnother{Lower(Kept(held)), GENERIC_READ, FILE_SHARE_READ, 0});
        };
        Apply();
        machine.beforeEachCall = nullptr;
        EXPECT_EQ(result.error, DWORD(ERROR_IO_DEVICE));
        EXPECT_NE(result.undoError, DWORD(ERROR_SUCCESS)) << "the held picture could not move back, yet the undo says it did";
        std::string shown = LogonScreenShows(machine);
        EXPECT_TRUE(shown == "maker's shape" || shown == "new picture")
            << "R2 (never a third picture) broke: the undo stopped at the held picture, the logon screen shows \""
            << shown << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachScreen, NearShapeTest,
    testing::Values(NearShapeCase{"Wide1366x768", 1366, 768, "background1360x768.jpg"},
                    NearShapeCase{"FullHD1920x1080", 1920, 1080, "background1360x768.jpg"},
                    NearShapeCase{"Wide1680x1050", 1680, 1050, "background1440x900.jpg"},
                    // Neither fits 800 pixels: the smaller shows.
                    NearShapeCase{"TwoOfOneRatioOnA800x600Screen", 800, 600, "background1024x768.jpg",
                                  "background1280x960.jpg"},
                    // The largest that fits the screen shows.
                    NearShapeCase{"TwoOfOneRatioOnA1024x768Screen", 1024, 768, "background1024x768.jpg",
                                  "background1600x1200.jpg"},
                    NearShapeCase{"TwoOfOneRatioOnA1440x900Screen", 1440, 900, "background1440x900.jpg",
                                  "background1920x1200.jpg"},
                    NearShapeCase{"TwoOfOneRatioOnA1920x1200Screen", 1920, 1200, "background1920x1200.jpg",
                                  "background1440x900.jpg"}),
    CaseName<NearShapeCase>);

// A previous picture retired while a viewer holds it, sharing deletion, is deleted
// when the viewer lets go: until then it keeps its name and refuses every open with
// "access denied". The installs meanwhile take the next free name, none fails and
// none waits for it, and once the viewer lets go the kept folder is as small as ever.
// The oldest previous picture of ours, which the next install retires, held by
// another program with this sharing.
static std::string OldestOfOursHeld(Machine &machine, DWORD sharing, std::vector<std::string> *ours)
{
    machine.AddFile(Installed, "maker's default");
    for (int i = 1; i <= KeptEarlierPictures + 1; ++i) {
        ours->push_back("picture " + std::to_string(i));
        InstallEarlier(machine, "C:\\pictures\\" + std::to_string(i) + ".jpg", ours->back());
    }
    std::string oldest;
    for (const auto &file : machine.files)
        if (file.first.rfind(Lower(KeptFolder) + "\\", 0) == 0 && file.second.bytes == ours->front())
            oldest = file.first;
    if (!oldest.empty())
        machine.heldByOthers.push_back(HeldByAnother{oldest, GENERIC_READ, sharing, 0});
    return oldest;
}

// Once the program holding the retired picture lets go, the next install removes it,
// and the kept folder is as small as ever.
static void ExpectTheRetiredPictureGoesOnceLetGo(Machine &machine, const std::string &oldest,
                                                 const std::string &bytes, const char *otherwise)
{
    EXPECT_TRUE(machine.HasFile(oldest)) << "the retired picture was not held on its way out: the test shows nothing";
    machine.OthersLetGo();
    machine.AddFile(Next, "last picture");
    ASSERT_EQ(ApplyOnce(Next).error, DWORD(ERROR_SUCCESS));
    EXPECT_FALSE(machine.HasFile(oldest) && machine.FileBytes(oldest) == bytes) << otherwise;
    ExpectKeptFolderSmall(machine, {"backgroundDefault.jpg"});
}

// A backup agent holds the retired picture sharing nothing, so that the store cannot
// even read what it is: it stays retiring, and goes with the first install after
// the agent lets go.
TEST_F(StoreTest, APreviousPictureHeldSharingNothingOnItsWayOutGoesOnceLetGo)
{
    std::vector<std::string> ours;
    std::string oldest = OldestOfOursHeld(machine, 0, &ours);
    ASSERT_FALSE(oldest.empty()) << "the oldest picture of ours is not kept, so nothing here retires it";
    machine.AddFile(Next, "later picture");
    ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS)) << "R5 broke: a held file on its way out failed an install";
    ExpectTheRetiredPictureGoesOnceLetGo(machine, oldest, ours.front(),
                                         "R6 broke: the retired picture, held while it retired, was kept for good once let go");
}

// A user's folder where the oldest previous picture of ours was, under its name: the
// install that retires that picture neither fails nor waits for the folder, which
// answers "access denied" as a held file does.
TEST_F(StoreTest, AFolderWhereARetiringPictureWasIsNoHoldToWaitFor)
{
    std::vector<std::string> ours;
    std::string oldest = OldestOfOursHeld(machine, FILE_SHARE_READ, &ours);
    ASSERT_FALSE(oldest.empty()) << "the oldest picture of ours is not kept, so nothing here retires it";
    machine.heldByOthers.clear();
    machine.files.erase(oldest);
    machine.AddFolder(oldest);
    machine.AddFile(Next, "later picture");
    uint64_t started = machine.clock;
    ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS)) << "R5 broke: a folder under a retiring picture's name failed the install";
    EXPECT_EQ(machine.clock, started) << "R8 broke the other way: the install waited for a folder as for a held file";
    EXPECT_TRUE(machine.HasFolder(oldest)) << "the user's folder is gone";
}

TEST_F(StoreTest, APreviousPictureOnItsWayOutFailsNoInstall)
{
    std::vector<std::string> ours;
    std::string oldest = OldestOfOursHeld(machine, FILE_SHARE_READ | FILE_SHARE_DELETE, &ours);  // by a viewer
    ASSERT_FALSE(oldest.empty()) << "the oldest picture of ours is not kept, so nothing here retires it";
    for (int i = 1; i <= 2 * (KeptEarlierPictures + 1); ++i) {
        SCOPED_TRACE("install " + std::to_string(i) + " while the viewer holds the retired picture");
        machine.AddFile(Next, "later picture " + std::to_string(i));
        uint64_t started = machine.clock;
        ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS)) << "R5 broke: a file on its way out failed an install";
        EXPECT_EQ(machine.clock, started) << "the install waited for a file the store no longer needs";
    }
    ExpectTheRetiredPictureGoesOnceLetGo(machine, oldest, ours.front(),
                                         "the retired picture did not go when the viewer let go");
}

// The installed picture of Quarvent's own, and the latest previous picture the record
// names with its bytes (as a run ended before its record, or a record put back, may
// leave them): that file stands in for the installed picture, which is not copied
// again, and it is the latest previous picture after, kept until later installs
// replace more.
TEST_F(StoreTest, TheLatestPreviousPictureWithTheInstalledPicturesBytesStandsInForIt)
{
    LatestPreviousHoldsTheInstalledOnesBytes(machine);
    uint64_t standingIn = machine.files.at(Lower(Kept("previous picture.jpg"))).index;
    machine.AddFile(Picture, "new picture");

    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));

    ExpectInstalledOnTheDisk(machine, "new picture");
    EXPECT_EQ(PreviousPictures(machine).count("our earlier picture"), 1u)
        << "R1 broke: the picture the install replaced is not kept";
    ASSERT_TRUE(machine.HasFile(Kept("previous picture.jpg")));
    EXPECT_EQ(machine.files.at(Lower(Kept("previous picture.jpg"))).index, standingIn)
        << "the installed picture was copied again, though the latest previous picture held its bytes";
    for (int n = 1; n < KeptEarlierPictures; ++n) {
        machine.AddFile(Next, "a later picture " + std::to_string(n));
        ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(PreviousPictures(machine).count("our earlier picture"), 1u)
            << "R1 broke: the picture " << n + 1 << " installs ago replaced is not kept";
    }
}

// A record edited to name the latest previous picture as retiring too (a line copied,
// its first word changed): when that picture stands in for the installed one, which is
// Quarvent's own and has its bytes, the record written still names it once, as the
// latest previous picture, and the tidy-up leaves the one copy of what the install
// replaced.
TEST_F(StoreTest, ARecordNamingAPreviousPictureAsRetiringTooNeverRemovesWhatTheInstallReplaced)
{
    LatestPreviousHoldsTheInstalledOnesBytes(machine, true);
    machine.AddFile(Picture, "new picture");

    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));

    ExpectInstalledOnTheDisk(machine, "new picture");
    EXPECT_EQ(PreviousPictures(machine).count("our earlier picture"), 1u)
        << "R1 broke: the record, edited to name the previous picture as retiring too, had the install remove the one "
           "copy of the picture it replaced";
}
