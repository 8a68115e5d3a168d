// The record of Quarvent's own pictures read back as it was written, and every
// line it cannot trust left unread; and SHA-256 against the standard's examples.
#include "own_pictures.h"
#include "sha256.h"
#include "named_cases.h"
#include "machine.h"
#include "machine_reading.h"
#include "logon_places.h"

#include <gtest/gtest.h>
#include <string>

static std::string Hex(const BYTE *bytes, int count)
{
    std::string hex;
    for (int i = 0; i < count; ++i) {
        char two[3];
        snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

static std::string Sha256Of(const std::string &text)
{
    Sha256 hash;
    Sha256Start(&hash);
    // In uneven pieces, so that a block split across calls is hashed as one.
    for (size_t at = 0; at < text.size(); at += 7)
        Sha256Add(&hash, (const BYTE *)text.data() + at, DWORD(std::min<size_t>(7, text.size() - at)));
    BYTE digest[Sha256Bytes];
    Sha256Finish(&hash, digest);
    return Hex(digest, Sha256Bytes);
}

TEST(Sha256Test, GivesTheStandardsDigests)
{
    EXPECT_EQ(Sha256Of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Of(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

static OwnPicture Entry(BYTE fill, DWORD index, const char16_t *name)
{
    OwnPicture entry = {};
    entry.known = true;
    for (BYTE &b : entry.facts.opening)
        b = fill++;
    entry.facts.volume = 0x5eed7c01;
    entry.facts.indexHigh = 1;
    entry.facts.indexLow = index;
    entry.facts.sizeLow = 1000 + index;
    entry.facts.writtenHigh = 0x01d5a2b3;
    entry.facts.writtenLow = 0xc4d5e600 + index;
    std::u16string(name).copy(entry.name, OwnNameCapacity - 1);
    return entry;
}

static std::string Format(const OwnPictures &own)
{
    char text[4096];
    DWORD size = 0;
    EXPECT_EQ(FormatOwnPictures(own, text, sizeof text, &size), DWORD(ERROR_SUCCESS));
    return std::string(text, size);
}

static OwnPictures Parse(const std::string &text)
{
    OwnPictures own;
    ParseOwnPictures(text.data(), DWORD(text.size()), &own);
    return own;
}

static OwnPictures Full()
{
    OwnPictures own = {};
    own.installed = Entry(1, 10, u"");
    own.previous[0] = Entry(40, 11, u"previous picture (2).jpg");
    own.previousCount = 1;
    own.retiring[0] = Entry(90, 12, u"previous picture.jpg");
    own.retiringCount = 1;
    return own;
}

TEST(OwnPicturesTest, ReadsBackWhatItWrote)
{
    std::string text = Format(Full());
    OwnPictures read = Parse(text);
    EXPECT_TRUE(IsOwnPicture(read.installed, Full().installed.facts));
    ASSERT_EQ(read.previousCount, 1);
    EXPECT_TRUE(IsOwnPicture(read.previous[0], Full().previous[0].facts));
    EXPECT_EQ(std::u16string(read.previous[0].name), u"previous picture (2).jpg");
    ASSERT_EQ(read.retiringCount, 1);
    EXPECT_TRUE(IsOwnPicture(read.retiring[0], Full().retiring[0].facts));
    EXPECT_EQ(Format(read), text);
}

// What an install under way tells the record it is about to put in place and keep
// reads back as it was written, whichever the new picture is; the lines say whose.
TEST(OwnPicturesTest, ReadsBackWhatAnInstallUnderWayToldIt)
{
    for (bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "the new picture Quarvent's own" : "the new picture someone else's");
        OwnPictures told = Full();
        (ours ? told.installing : told.arriving) = Entry(7, 13, u"");
        told.keeping = Entry(8, 0, u"previous picture (3).jpg");
        std::string text = Format(told);
        EXPECT_NE(text.find(ours ? "\r\ninstalling " : "\r\narriving "), std::string::npos) << text;
        OwnPictures read = Parse(text);
        EXPECT_EQ(read.installing.known, ours);
        EXPECT_EQ(read.arriving.known, !ours);
        EXPECT_TRUE(IsOwnPicture(ours ? read.installing : read.arriving, Entry(7, 13, u"").facts));
        EXPECT_TRUE(IsOwnPicture(read.keeping, Entry(8, 0, u"").facts));
        EXPECT_EQ(std::u16string(read.keeping.name), u"previous picture (3).jpg");
        EXPECT_EQ(Format(read), text);
    }
}

TEST(OwnPicturesTest, ThePlaceTheWriteTimeAndTheBytesAllHaveToAgree)
{
    OwnPicture entry = Entry(1, 10, u"");
    EXPECT_TRUE(IsOwnPicture(entry, entry.facts));
    struct Change {
        const char *what;
        void (*change)(FileFacts *);
    };
    const Change changes[] = {
        {"another file with the same bytes", [](FileFacts *f) { f->indexLow += 1; }},
        // NTFS gives a file record freed and used again a new sequence number, in the
        // index's high half: a copy made there later is another file.
        {"another file in the file record of one deleted", [](FileFacts *f) { f->indexHigh += 1; }},
        {"on another volume", [](FileFacts *f) { f->volume ^= 1; }},
        {"the same file, written over", [](FileFacts *f) { f->writtenLow += 1; }},
        {"the same file, written over a year later", [](FileFacts *f) { f->writtenHigh += 1; }},
        {"written over with the time set back, another opening", [](FileFacts *f) { f->opening[5] ^= 1; }},
        {"written over with the time set back, longer", [](FileFacts *f) { f->sizeLow += 1; }},
        {"written over with the time set back, 4 GB longer", [](FileFacts *f) { f->sizeHigh += 1; }},
    };
    for (const Change &change : changes) {
        FileFacts other = entry.facts;
        change.change(&other);
        EXPECT_FALSE(IsOwnPicture(entry, other)) << change.what;
    }
}

// What a line the record cannot trust does: each damage leaves that line unread.
struct DamageCase {
    const char *name;
    std::string (*damage)(std::string text);
    bool installedRead, previousRead;
};
PRINTS_AS_ITS_NAME(DamageCase)

static std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

static const DamageCase Damages[] = {
    {"Empty", [](std::string) { return std::string(); }, false, false},
    {"NoHeader", [](std::string text) { return text.substr(text.find('\n') + 1); }, false, false},
    {"TheFirstVersionsHeader", [](std::string text) { return Replace(text, "record 2", "record 1"); }, false, false},
    {"ALaterVersionsHeader", [](std::string text) { return Replace(text, "record 2", "record 3"); }, false, false},
    {"CutInTheLastLine", [](std::string text) { return text.substr(0, text.size() - 10); }, true, true},
    {"CutInThePreviousLine",
     [](std::string text) { return text.substr(0, text.find("previous ") + 40); }, true, false},
    {"ADigestTooShort", [](std::string text) { return Replace(text, "01020304", "010203"); }, false, true},
    {"UpperCaseHex", [](std::string text) { return Replace(text, "5eed7c01", "5EED7C01"); }, false, true},
    {"ANameNotOfAPreviousPicture",
     [](std::string text) { return Replace(text, "previous picture (2).jpg", "backgroundDefault.jpg"); }, true, false},
    {"ANameOfAnotherFolder",
     [](std::string text) { return Replace(text, "previous picture (2).jpg", "..\\previous picture.jpg"); }, true,
     false},
    {"GarbageBetweenTheLines", [](std::string text) { return Replace(text, "\r\nprevious", "\r\n\x01\xff\r\nprevious"); },
     true, true},
    {"TrailingSpace", [](std::string text) { return Replace(text, ".jpg\r\n", ".jpg \r\n"); }, true, false},
    {"AHeaderCutShort", [](std::string text) { return Replace(text, "Quarvent record 2", "Quarvent rec"); }, false,
     false},
    {"ALongerHeader", [](std::string text) { return Replace(text, "Quarvent record 2", "Quarvent record 20"); }, false,
     false},
    // As an editor that writes line feeds alone leaves it: read as ever.
    {"LineFeedsOnly",
     [](std::string text) {
         for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
             text.erase(at, 1);
         return text;
     },
     true, true},
    {"GarbageAfterTheInstalledLine", [](std::string text) { return Replace(text, "\r\nprevious", " x\r\nprevious"); },
     false, true},
    {"UpperCaseHexInThePreviousLine", [](std::string text) { return Replace(text, "c4d5e60b", "C4D5E60B"); }, true,
     false},
    // A name of 40 characters, one more than an entry holds.
    {"ANameTooLongToHold",
     [](std::string text) {
         return Replace(text, "previous picture (2).jpg", "previous picture (12345678901234567).jpg");
     },
     true, false},
    {"ANameThatIsOnlyTheExtension", [](std::string text) { return Replace(text, "previous picture (2).jpg", ".jpg"); },
     true, false},
    {"GarbageBeforeTheHeader", [](std::string text) { return "\x01\xff garbage\r\n" + text; }, false, false},
    // Found by the record's fuzzer: a NUL ended the name early, and the line was read.
    {"ANulAfterTheName", [](std::string text) { return Replace(text, ".jpg\r\n", std::string(".jpg\0\0\r\n", 8)); },
     true, false},
};

class RecordDamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(RecordDamageTest, ALineItCannotTrustIsNotRead)
{
    OwnPictures read = Parse(GetParam().damage(Format(Full())));
    EXPECT_EQ(read.installed.known, GetParam().installedRead);
    EXPECT_EQ(read.previousCount == 1 && read.previous[0].known, GetParam().previousRead);
    if (read.previousCount == 1)
        EXPECT_TRUE(IsOwnPicture(read.previous[0], Full().previous[0].facts));
}

INSTANTIATE_TEST_SUITE_P(EachDamage, RecordDamageTest, testing::ValuesIn(Damages), CaseName<DamageCase>);

// Previous pictures more than this version keeps are read as retiring, and retiring
// ones up to MostRetiring: a record written by a version that keeps more, or edited.
TEST(OwnPicturesTest, AListLongerThanThisVersionHoldsIsReadUpToItsEnd)
{
    std::string text = Format(Full());
    size_t start = text.find("previous ");
    std::string previous = text.substr(start, text.find("\r\n", start) + 2 - start);
    std::string more;
    for (int n = 3; n < 3 + KeptEarlierPictures + MostRetiring; ++n)
        more += Replace(previous, "(2)", "(" + std::to_string(n) + ")");
    OwnPictures read = Parse(text + more);
    EXPECT_EQ(read.previousCount, KeptEarlierPictures);
    EXPECT_EQ(read.retiringCount, MostRetiring);
    EXPECT_TRUE(read.installed.known);
}

// AddRetiring takes a known entry of a name the record does not hold yet, while there
// is room, and nothing else.
TEST(OwnPicturesTest, AddRetiringTakesOnlyAKnownEntryOfANewNameWhileThereIsRoom)
{
    OwnPictures own = Full();
    OwnPicture unknown = Entry(7, 20, u"previous picture (5).jpg");
    unknown.known = false;
    AddRetiring(&own, unknown);
    EXPECT_EQ(own.retiringCount, 1) << "an entry not known was taken";
    AddRetiring(&own, Entry(8, 21, u"previous picture.jpg"));
    EXPECT_EQ(own.retiringCount, 1) << "a name the record holds as retiring was taken again";
    AddRetiring(&own, Entry(9, 22, u"previous picture (2).jpg"));
    EXPECT_EQ(own.retiringCount, 1) << "a name the record holds as previous was taken as retiring too";
    for (int n = 0; n < MostRetiring + 2; ++n)
        AddRetiring(&own, Entry(BYTE(10 + n), DWORD(30 + n), (u"previous picture (" + std::u16string(1, char16_t('a' + n)) +
                                                                 u").jpg").c_str()));
    EXPECT_EQ(own.retiringCount, MostRetiring) << "more were taken than the record holds";
}

// A generation or supersedes line that is not whole and well formed is not read: the
// record is then of generation 0, and supersedes nothing.
TEST(OwnPicturesTest, AGenerationOrSupersedesLineItCannotReadIsNotRead)
{
    OwnPictures own = Full();
    own.generation = 5;
    own.supersedes = true;
    own.supersededHigh = 1;
    own.supersededLow = 2;
    std::string text = Format(own);
    ASSERT_EQ(Parse(text).generation, 5u);
    ASSERT_TRUE(Parse(text).supersedes);
    for (const char *damaged : {"generation 0000005g", "generation 00000005 "})
        EXPECT_EQ(Parse(Replace(text, "generation 00000005", damaged)).generation, 0u) << damaged;
    for (const char *damaged : {"supersedes 00000001-0000000g", "supersedes 00000001-00000002 "})
        EXPECT_FALSE(Parse(Replace(text, "supersedes 00000001-00000002", damaged)).supersedes) << damaged;
}

// The record and its spare: the newer that can be read is the record; a record of
// before, with no generation, is of generation 0; one written while another program
// holds the record, sharing reading, goes to the spare, newer than both.
static OwnPictures WithGeneration(DWORD generation, BYTE fill)
{
    OwnPictures own = {};
    own.generation = generation;
    own.installed = Entry(fill, 10, u"");
    return own;
}

class RecordAndSpareTest : public testing::Test {
protected:
    StandIn::Machine &machine = StandIn::NewWindows7();
    void SetUp() override
    {
        StandIn::StartProcess();
        ASSERT_EQ(BuildPicturePlaces(), DWORD(ERROR_SUCCESS));
    }
    void Put(const std::string &name, const std::string &text) { machine.AddFile(Kept(name), text); }
    OwnPictures Read()
    {
        OwnPictures own;
        ReadOwnPictures(&own);
        return own;
    }
};

TEST_F(RecordAndSpareTest, TheNewerOfTheTwoIsRead)
{
    Put(RECORD_FILE_NAME, Format(WithGeneration(5, 1)));
    Put(SPARE_RECORD_FILE_NAME, Format(WithGeneration(6, 2)));
    EXPECT_TRUE(IsOwnPicture(Read().installed, WithGeneration(6, 2).installed.facts)) << "the newer spare is not read";
    Put(RECORD_FILE_NAME, Format(WithGeneration(7, 3)));
    EXPECT_TRUE(IsOwnPicture(Read().installed, WithGeneration(7, 3).installed.facts)) << "the newer record is not read";
}

// A spare written while the record could not be read at all notes the record's
// listed write time: it is the newer only while the record is still that file. A
// record written since, at a time that differs only in its low half or only in its
// high half, is read, whatever the generations.
TEST_F(RecordAndSpareTest, ASpareWrittenBlindIsNewerOnlyBesideTheRecordItWasWrittenBeside)
{
    const uint64_t then = 0x01d5a2b3c4d5e600ull, aMoment = 1, sevenMinutes = 1ull << 32;
    OwnPictures blind = WithGeneration(3, 2);  // its run could not read the record's generation
    blind.supersedes = true;
    blind.supersededHigh = DWORD(then >> 32);
    blind.supersededLow = DWORD(then);
    Put(SPARE_RECORD_FILE_NAME, Format(blind));
    OwnPictures record = WithGeneration(5, 1);
    record.previous[record.previousCount++] = Entry(40, 11, u"previous picture (2).jpg");
    Put(RECORD_FILE_NAME, Format(record));
    machine.files.at(StandIn::Lower(Kept(RECORD_FILE_NAME))).written = then;
    OwnPictures read = Read();
    EXPECT_TRUE(IsOwnPicture(read.installed, blind.installed.facts))
        << "the spare written blind beside this very record is not read";
    EXPECT_TRUE(read.previousCount == 1 && IsOwnPicture(read.previous[0], record.previous[0].facts))
        << "the previous picture the record names, which the spare written blind could not know, is not Quarvent's";
    // A spare written blind that keeps as many previous pictures as it may: the one the
    // record names beside them retires.
    blind.previous[blind.previousCount++] = Entry(70, 13, u"previous picture (3).jpg");
    for (int n = 1; n < KeptEarlierPictures; ++n)
        blind.previous[blind.previousCount++] =
            Entry(BYTE(100 + n), DWORD(40 + n), (u"previous picture (" + std::u16string(1, char16_t('3' + n)) + u").jpg").c_str());
    Put(SPARE_RECORD_FILE_NAME, Format(blind));
    read = Read();
    EXPECT_EQ(read.previousCount, KeptEarlierPictures) << "the spare written blind holds more previous pictures than kept";
    EXPECT_TRUE(read.retiringCount == 1 && IsOwnPicture(read.retiring[0], record.previous[0].facts))
        << "the previous picture the record names beside a full list of the spare's is not retiring";
    for (uint64_t since : {then + aMoment, then + sevenMinutes}) {
        machine.files.at(StandIn::Lower(Kept(RECORD_FILE_NAME))).written = since;
        EXPECT_TRUE(IsOwnPicture(Read().installed, WithGeneration(5, 1).installed.facts))
            << "a spare written blind was taken for newer than a record written since, at " << since;
    }
}

TEST_F(RecordAndSpareTest, ARecordOfBeforeIsReadAsGenerationZero)
{
    std::string text = Format(WithGeneration(0, 1));
    std::string before = text.substr(0, text.find("\r\n") + 2) + text.substr(text.find("installed"));
    ASSERT_EQ(before.find("generation"), std::string::npos);
    Put(RECORD_FILE_NAME, before);
    OwnPictures read = Read();
    EXPECT_EQ(read.generation, 0u);
    EXPECT_TRUE(IsOwnPicture(read.installed, WithGeneration(0, 1).installed.facts));
}

// Two records written in one run, the second while another program keeps the record
// from being replaced: the second, in the spare, is the newer, and is read.
TEST_F(RecordAndSpareTest, TheSecondOfTwoRecordsOfOneRunIsTheNewerWhereverItWent)
{
    Put(RECORD_FILE_NAME, Format(WithGeneration(3, 1)));
    Read();
    ASSERT_EQ(WriteOwnPictures(WithGeneration(0, 2)), DWORD(ERROR_SUCCESS));
    machine.heldByOthers.push_back(StandIn::HeldByAnother{StandIn::Lower(Kept(RECORD_FILE_NAME)), GENERIC_READ,
                                                          FILE_SHARE_READ, 0});
    ASSERT_EQ(WriteOwnPictures(WithGeneration(0, 3)), DWORD(ERROR_SUCCESS));
    ASSERT_TRUE(machine.HasFile(Kept(SPARE_RECORD_FILE_NAME)));
    machine.heldByOthers.clear();
    SetUp();  // the next run
    EXPECT_TRUE(IsOwnPicture(Read().installed, WithGeneration(0, 3).installed.facts))
        << "the run's first record was read, not its second, which went to the spare";
}

// A record whose write fails part way leaves the record as it was, byte for byte.
TEST_F(RecordAndSpareTest, AWriteThatFailsLeavesTheRecordAsItWas)
{
    const std::string before = Format(WithGeneration(3, 1));
    Put(RECORD_FILE_NAME, before);
    Read();
    machine.faults = {StandIn::Fault{StandIn::FaultPoint{"WriteFile", 1}, ERROR_DISK_FULL}};
    EXPECT_NE(WriteOwnPictures(WithGeneration(0, 2)), DWORD(ERROR_SUCCESS));
    machine.faults.clear();
    EXPECT_EQ(machine.FileBytes(Kept(RECORD_FILE_NAME)), before) << "a write that failed changed the record";
    EXPECT_FALSE(machine.HasFile(Kept(SPARE_RECORD_FILE_NAME)));
}

TEST_F(RecordAndSpareTest, ARecordThatCannotBeReplacedGoesToTheSpareAndTheSpareGoesLater)
{
    Put(RECORD_FILE_NAME, Format(WithGeneration(3, 1)));
    Read();
    machine.heldByOthers.push_back(StandIn::HeldByAnother{StandIn::Lower(Kept(RECORD_FILE_NAME)), GENERIC_READ,
                                                          FILE_SHARE_READ, 0});
    EXPECT_EQ(WriteOwnPictures(WithGeneration(0, 2)), DWORD(ERROR_SUCCESS));
    ASSERT_TRUE(machine.HasFile(Kept(SPARE_RECORD_FILE_NAME)));
    OwnPictures read = Read();
    EXPECT_EQ(read.generation, 4u);
    EXPECT_TRUE(IsOwnPicture(read.installed, WithGeneration(0, 2).installed.facts));

    machine.heldByOthers.clear();
    SetUp();  // the next run, a new process
    Read();
    EXPECT_EQ(WriteOwnPictures(WithGeneration(0, 3)), DWORD(ERROR_SUCCESS));
    EXPECT_FALSE(machine.HasFile(Kept(SPARE_RECORD_FILE_NAME))) << "the spare stays once the record is replaced";
    EXPECT_EQ(Read().generation, 5u);
}
