// What an install reads, and how it tells pictures apart: the chosen picture read
// through once, as it is copied; the installed one once to be kept, once more only
// when a kept file may hold it; every other kept picture no further than its
// opening. Pictures that share an opening are told apart by reading them through,
// and a picture of Quarvent's own that another program wrote over is someone else's.
#include "store_fixture.h"
#include "file_calls.h"

using namespace StandIn;

// A picture larger than an opening, told from others by its first and last bytes.
static std::string Large(char opening, char end)
{
    return std::string(1, opening) + std::string(2 * OpeningBytes, '.') + std::string(1, end);
}
static const uint64_t LargeSize = 2 * OpeningBytes + 2;

static const std::string Chosen = "C:\\Users\\me\\Pictures\\chosen.jpg";

struct ReadingCase {
    const char *name;
    void (*arrange)(Machine &);
    // How often the installed picture may be read through: once to be kept, twice
    // when a kept file shares its opening.
    int installedReadThrough;
    // The kept files (by lower-case name) that may be read through, once each; the
    // others no further than their openings, looked at twice at most: to be compared,
    // and once more before a retiring one is removed.
    std::set<std::string> keptReadThrough;
};
PRINTS_AS_ITS_NAME(ReadingCase)

static const ReadingCase ReadingCases[] = {
    {"OthersPicturesOfTheSameSize",
     [](Machine &m) {
         m.AddFile(Installed, Large('I', 'i'));
         m.AddFile(Kept("backgroundDefault.jpg"), Large('A', 'a'));
         m.AddFile(Kept("backgroundDefault (2).jpg"), Large('B', 'b'));
         m.AddFile(Kept("backgroundDefault (3).jpg"), Large('C', 'c'));
     },
     1, {}},
    // As many of ours kept as the store keeps, all of the same size, and one more
    // installed: the install retires one.
    {"OursWithPreviousOnesOfTheSameSize",
     [](Machine &m) {
         for (int n = 0; n <= KeptEarlierPictures; ++n)
             InstallEarlier(m, "C:\\Users\\me\\ours " + std::to_string(n) + ".jpg",
                            Large(char('a' + n % 26), char('A' + n / 26)));
     },
     1, {}},
    {"AKeptPictureWithTheInstalledOnesOpening",
     [](Machine &m) {
         m.AddFile(Installed, Large('I', 'i'));
         m.AddFile(Kept("backgroundDefault.jpg"), Large('I', 'k'));
         m.AddFile(Kept("backgroundDefault (2).jpg"), Large('B', 'b'));
     },
     2, {"backgrounddefault.jpg"}},
    {"AKeptPictureWithTheNewOnesOpening",
     [](Machine &m) {
         m.AddFile(Installed, Large('I', 'i'));
         m.AddFile(Kept("backgroundDefault.jpg"), Large('N', 'k'));
     },
     1, {"backgrounddefault.jpg"}},
};

class ReadingTest : public StoreTest, public testing::WithParamInterface<ReadingCase> {};

TEST_P(ReadingTest, EachPictureIsReadThroughOnlyAsOftenAsItMustBe)
{
    GetParam().arrange(machine);
    machine.AddFile(Chosen, Large('N', 'n'));
    std::vector<std::string> kept;
    for (const auto &file : machine.files)
        if (Under(file.first, Lower(KeptFolder)) && !IsRecord(file.first))
            kept.push_back(file.first);
    Found before = Find(machine);
    ForgetCalls(machine);

    ASSERT_EQ(Apply(Chosen), DWORD(ERROR_SUCCESS));

    ExpectInstalledOnTheDisk(machine, Large('N', 'n'));
    ExpectNothingLost(before, machine, Lost::OnlyOurPrevious);
    EXPECT_EQ(machine.bytesRead[Lower(Chosen)], LargeSize)
        << "the chosen picture was not read exactly once, as it was copied";
    EXPECT_LE(machine.bytesRead[Lower(Installed)], GetParam().installedReadThrough * LargeSize + OpeningBytes)
        << "the installed picture was read through more often than it had to be";
    for (const std::string &file : kept) {
        bool throughToo = GetParam().keptReadThrough.count(Lower(NameOf(file))) != 0;
        EXPECT_LE(machine.bytesRead[file], (throughToo ? LargeSize : 0) + 2 * OpeningBytes)
            << NameOf(file) << " was read further than it had to be";
    }
}

INSTANTIATE_TEST_SUITE_P(EachMachine, ReadingTest, testing::ValuesIn(ReadingCases));

// Two pictures of one size and one opening are told apart by their ends: an
// installed picture that only shares its opening with a kept one is copied, and a
// new one that shares its opening with someone else's is Quarvent's own, kept as
// its previous picture when it is replaced in turn.
// Two pictures of one size and opening that differ in one byte between their
// openings and their ends, which are the same: read through, they are two.
TEST_F(StoreTest, PicturesThatDifferOnlyBetweenTheirOpeningsAndTheirEndsAreTwo)
{
    std::string installed = Large('I', 'e'), kept = installed;
    kept[OpeningBytes + 100] = 'k';
    machine.AddFile(Installed, installed);
    machine.AddFile(Kept("backgroundDefault.jpg"), kept);
    machine.AddFile(Chosen, "new picture");

    ASSERT_EQ(Apply(Chosen), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault (2).jpg")), installed)
        << "the installed picture was taken for the kept one that differs from it only in its middle";
}

TEST_F(StoreTest, PicturesThatShareAnOpeningAreToldApartByTheirEnds)
{
    machine.AddFile(Installed, Large('I', 'i'));
    machine.AddFile(Kept("backgroundDefault.jpg"), Large('I', 'k'));
    machine.AddFile(Kept("backgroundDefault (2).jpg"), Large('N', 'k'));
    machine.AddFile(Chosen, Large('N', 'n'));

    ASSERT_EQ(Apply(Chosen), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault (3).jpg")), Large('I', 'i'))
        << "the installed picture was taken for the kept one that only shares its opening";

    machine.AddFile(Next, "next picture");
    ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(machine.FileBytes(Kept("previous picture.jpg")), Large('N', 'n'))
        << "the new picture was taken for someone else's that only shares its opening";
}

// A picture of Quarvent's own that another program writes over in its place is
// someone else's from then on: kept under its own name when it is replaced, and
// never removed. Its write time tells it, or, when that program sets the time back,
// its opening.
struct WrittenOverCase {
    const char *name;
    std::string bytes;
    bool timeSetBack;
};
PRINTS_AS_ITS_NAME(WrittenOverCase)

class WrittenOverTest : public StoreTest, public testing::WithParamInterface<WrittenOverCase> {};

TEST_P(WrittenOverTest, APictureOfOursWrittenOverInItsPlaceIsSomeoneElsesFromThenOn)
{
    InstallEarlier(machine, Chosen, Large('N', 'n'));
    machine.WriteOverByAnotherProgram(Installed, GetParam().bytes, GetParam().timeSetBack);

    // Taken for Quarvent's own, it would be the one before, and retire after as many
    // installs as are kept.
    for (int i = 1; i <= KeptEarlierPictures + 2; ++i) {
        SCOPED_TRACE("install " + std::to_string(i) + " after the write");
        machine.AddFile(Next, "next picture " + std::to_string(i));
        ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(machine.FileBytes(Kept("backgroundDefault.jpg")), GetParam().bytes)
            << "what the other program wrote is not kept under its own name";
    }
}

INSTANTIATE_TEST_SUITE_P(EachWrite, WrittenOverTest,
                         testing::Values(WrittenOverCase{"WithTheSameOpening", Large('N', 'w'), false},
                                         WrittenOverCase{"WithTheTimeSetBack", Large('W', 'n'), true}));

// A picture chosen from under oobe, in either view of a 64-bit Windows and by
// whatever name the dialog gives, is someone else's unless the record names that
// very file: the record does not take it for Quarvent's own. So is one reached by a
// name outside oobe: through the machine's own share (by localhost, its address or
// its name, which a 64-bit Windows never redirects), or a hard link whose other name
// lies under oobe. The same bytes from the user's Pictures are Quarvent's.
struct ChosenPlaceCase {
    const char *name;
    bool is64Bit;
    const char *stored;  // where the file is, as the machine holds it
    const char *chosen;  // the path the dialog gives
    bool recordedAsOurs;
    const char *alsoNamed = nullptr;  // the file's other name (a hard link), if any
};
PRINTS_AS_ITS_NAME(ChosenPlaceCase)

class ChosenPlaceTest : public StoreTest, public testing::WithParamInterface<ChosenPlaceCase> {};

TEST_P(ChosenPlaceTest, APictureFromUnderOobeIsSomeoneElses)
{
    machine.is64Bit = GetParam().is64Bit;
    machine.AddFile(GetParam().stored, "a copy of the maker's");
    if (GetParam().alsoNamed)
        machine.files[Lower(GetParam().stored)].otherNames = {Lower(GetParam().alsoNamed)};
    ASSERT_EQ(Apply(GetParam().chosen), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(machine.FileBytes(Installed), "a copy of the maker's");
    EXPECT_EQ(Find(machine).installedIsOurs, GetParam().recordedAsOurs)
        << (GetParam().recordedAsOurs ? "a picture from the user's Pictures was not recorded as Quarvent's own"
                                      : "a picture chosen from under oobe was recorded as Quarvent's own");
}

INSTANTIATE_TEST_SUITE_P(
    EachPlace, ChosenPlaceTest,
    testing::Values(
        ChosenPlaceCase{"FromPictures", false, "C:\\Users\\me\\Pictures\\maker.jpg", "C:\\Users\\me\\Pictures\\maker.jpg",
                        true},
        ChosenPlaceCase{"BesideTheInstalledOne", false, LOGON_BACKGROUNDS "\\backgroundDefault - Copy.jpg",
                        LOGON_BACKGROUNDS "\\backgroundDefault - Copy.jpg", false},
        ChosenPlaceCase{"InAFolderOfTheUsersInTheKeptFolder", false, LOGON_BACKGROUNDS "\\" KEPT_FOLDER_NAME "\\mine\\a.jpg",
                        LOGON_BACKGROUNDS "\\" KEPT_FOLDER_NAME "\\mine\\a.jpg", false},
        ChosenPlaceCase{"ElsewhereUnderOobe", false, "C:\\Windows\\system32\\oobe\\x.jpg",
                        "C:\\WINDOWS\\System32\\OOBE\\x.jpg", false},
        ChosenPlaceCase{"The32BitViewOnA64BitWindows", true, "C:\\Windows\\SysWOW64\\oobe\\info\\backgrounds\\a.jpg",
                        "C:\\Windows\\system32\\oobe\\info\\backgrounds\\a.jpg", false},
        ChosenPlaceCase{"The64BitViewThroughSysnative", true, "C:\\Windows\\system32\\oobe\\info\\a.jpg",
                        "C:\\Windows\\Sysnative\\oobe\\info\\a.jpg", false},
        ChosenPlaceCase{"AFolderNamedLikeOobeElsewhere", false, "C:\\Users\\me\\oobe\\a.jpg",
                        "C:\\Users\\me\\oobe\\a.jpg", true},
        ChosenPlaceCase{"ThroughTheMachinesOwnShare", true, LOGON_BACKGROUNDS "\\mine.jpg",
                        "\\\\localhost\\C$\\Windows\\System32\\oobe\\info\\backgrounds\\mine.jpg", false},
        ChosenPlaceCase{"ThroughItsOwnAddress", false, "C:\\Windows\\system32\\oobe\\info\\mine.jpg",
                        "\\\\127.0.0.1\\c$\\windows\\system32\\oobe\\info\\mine.jpg", false},
        ChosenPlaceCase{"ThroughItsOwnName", true, "C:\\Windows\\SysWOW64\\oobe\\info\\backgrounds\\mine.jpg",
                        "\\\\WIN7-PC\\C$\\Windows\\SysWOW64\\oobe\\info\\backgrounds\\mine.jpg", false},
        // ADMIN$ shares the Windows folder, not a drive.
        ChosenPlaceCase{"ThroughTheWindowsFoldersShare", false, LOGON_BACKGROUNDS "\\mine.jpg",
                        "\\\\localhost\\ADMIN$\\System32\\oobe\\info\\backgrounds\\mine.jpg", false},
        ChosenPlaceCase{"ThroughTheWindowsFoldersShareOnA64BitWindows", true,
                        "C:\\Windows\\SysWOW64\\oobe\\info\\backgrounds\\mine.jpg",
                        "\\\\WIN7-PC\\admin$\\SysWOW64\\oobe\\info\\backgrounds\\mine.jpg", false},
        ChosenPlaceCase{"AFolderNamedLikeOobeOnTheWindowsFoldersShare", false, "C:\\Windows\\oobe\\a.jpg",
                        "\\\\localhost\\ADMIN$\\oobe\\a.jpg", true},
        ChosenPlaceCase{"AHardLinkOutsideOobe", false, "C:\\Users\\me\\Pictures\\link.jpg",
                        "C:\\Users\\me\\Pictures\\link.jpg", false, LOGON_BACKGROUNDS "\\mine.jpg"},
        ChosenPlaceCase{"AHardLinkWithBothNamesOutsideOobe", false, "C:\\Users\\me\\Pictures\\link.jpg",
                        "C:\\Users\\me\\Pictures\\link.jpg", true, "C:\\Users\\me\\Backup\\link.jpg"},
        // Folders a check of the path's length, or of its start alone, would take for oobe.
        ChosenPlaceCase{"AFolderOfTheSystemNamedAsLongAsOobe", false, "C:\\Windows\\System32\\oob2\\a.jpg",
                        "C:\\Windows\\System32\\oob2\\a.jpg", true},
        ChosenPlaceCase{"AnOobeFolderAsDeepAsTheSystemFolder", false, "C:\\Users\\me\\Picture\\oobe\\a.jpg",
                        "C:\\Users\\me\\Picture\\oobe\\a.jpg", true},
        ChosenPlaceCase{"AnOobeFolderBesideAShorterWindowsFolder", false, "C:\\Window\\oobe\\a.jpg",
                        "C:\\Window\\oobe\\a.jpg", true}),
    CaseName<ChosenPlaceCase>);
