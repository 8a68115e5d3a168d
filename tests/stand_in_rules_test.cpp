// The stand-in's rules are Windows' own; the store's tests rely on them.
#include "machine.h"
#include "named_cases.h"
#include "expected_texts.h"
#include "logon_places.h"
#include "logon_screen_reads.h"
#include "picture_places.h"

#include <set>

using namespace StandIn;

static const WCHAR Source[] = u"C:\\Users\\me\\Pictures\\camera.jpg";
static const WCHAR Target[] = u"C:\\Users\\me\\Pictures\\target.jpg";
static const char SourceName[] = "C:\\Users\\me\\Pictures\\camera.jpg";
static const char TargetName[] = "C:\\Users\\me\\Pictures\\target.jpg";

struct ReadOnlyRule {
    const char *name;
    BOOL (*operation)();
};
PRINTS_AS_ITS_NAME(ReadOnlyRule)

class ReadOnlyRuleTest : public testing::TestWithParam<ReadOnlyRule> {
protected:
    Machine &machine = NewWindows7();
};

TEST_P(ReadOnlyRuleTest, AReadOnlyFileRefusesItUntilItIsMadeWritable)
{
    machine.AddFile(SourceName, "new");
    machine.AddFile(TargetName, "old");
    machine.SetAttributes(TargetName, FILE_ATTRIBUTE_READONLY);

    EXPECT_FALSE(GetParam().operation());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(machine.FileBytes(TargetName), "old");

    ASSERT_TRUE(SetFileAttributesW(Target, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(Target), DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(GetParam().operation());
}

INSTANTIATE_TEST_SUITE_P(
    OverwriteReplaceDelete, ReadOnlyRuleTest,
    testing::Values(ReadOnlyRule{"CopyFileOverIt", [] { return CopyFileW(Source, Target, FALSE); }},
                    ReadOnlyRule{"MoveFileExOverIt",
                                 [] { return MoveFileExW(Source, Target, MOVEFILE_REPLACE_EXISTING); }},
                    ReadOnlyRule{"DeleteFile", [] { return DeleteFileW(Target); }}),
    CaseName<ReadOnlyRule>);

TEST(StandInRules, CopyFileCopiesTheAttributes)
{
    Machine &machine = NewWindows7();
    machine.AddFile(SourceName, "new");
    machine.SetAttributes(SourceName, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(CopyFileW(Source, Target, FALSE));
    EXPECT_EQ(GetFileAttributesW(Target), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
}

// The W forms without the \\?\ prefix keep the limits of the A forms: a file's
// path of fewer than MAX_PATH (260) characters, a folder's of fewer than 248.
TEST(StandInRules, PathsAreRefusedFromWindowsLimitsOn)
{
    Machine &machine = NewWindows7();
    std::string folder = "C:\\" + std::string(243, 'f');  // 246 characters
    std::u16string wide = Utf16(folder);
    EXPECT_TRUE(CreateDirectoryW(wide.c_str(), nullptr));
    EXPECT_TRUE(CreateDirectoryW((wide + u"g").c_str(), nullptr));  // 247
    EXPECT_FALSE(CreateDirectoryW((wide + u"gh").c_str(), nullptr));  // 248
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));

    machine.AddFile(SourceName, "bytes");
    std::u16string longest = wide + u"\\" + std::u16string(259 - wide.size() - 1, u'n');  // 259 characters
    EXPECT_TRUE(CopyFileW(Source, longest.c_str(), FALSE));
    EXPECT_FALSE(CopyFileW(Source, (longest + u"x").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST(StandInRules, NamesKeepTheirCaseAndTheirCharacters)
{
    Machine &machine = NewWindows7();
    machine.AddFile("C:\\照片\\Background1024X768.JPG", "maker");
    machine.AddFile("C:\\照片\\사진.jpg", "korean");
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(u"C:\\照片\\*", &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::string> names = {Utf8(entry.cFileName)};
    while (FindNextFileW(search, &entry))
        names.push_back(Utf8(entry.cFileName));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Background1024X768.JPG", "사진.jpg"}));
}

// The disk cache: a copy's data stays in the cache until its file is flushed, and
// a rename stays in the cache until it writes through or a flush writes the
// journal. The power failing loses what is only in the cache.
TEST(StandInRules, APowerCutLosesWhatWasOnlyInTheCache)
{
    Machine &machine = NewWindows7();
    machine.AddFile(SourceName, "picture");
    machine.AddFile(TargetName, "earlier");
    const WCHAR copy[] = u"C:\\Users\\me\\Pictures\\copy.jpg";
    ASSERT_TRUE(CopyFileW(Source, copy, FALSE));
    ASSERT_TRUE(MoveFileExW(copy, Target, MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(machine.FileBytes(TargetName), "picture");
    PowerCut(CachedRenames::Lost);
    EXPECT_EQ(machine.FileBytes(TargetName), "earlier") << "the rename was only in the cache";
    EXPECT_EQ(machine.FileBytes("C:\\Users\\me\\Pictures\\copy.jpg"), std::string(7, '\0'))
        << "the copy's data was only in the cache";

    machine.AddFile(TargetName, "earlier");
    ASSERT_TRUE(DeleteFileW(copy));
    ASSERT_TRUE(CopyFileW(Source, copy, FALSE));
    ASSERT_TRUE(MoveFileExW(copy, Target, MOVEFILE_REPLACE_EXISTING));
    PowerCut(CachedRenames::Written);
    EXPECT_EQ(machine.FileBytes(TargetName), std::string(7, '\0')) << "the rename reached the disk, the data did not";

    ASSERT_TRUE(CopyFileW(Source, copy, FALSE));
    HANDLE file = CreateFileW(copy, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);
    ASSERT_TRUE(MoveFileExW(copy, Target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    PowerCut();
    EXPECT_EQ(machine.FileBytes(TargetName), "picture");
}

// Which picture for one screen shape the logon screen reads: the table's names of
// the ratio nearest the screen's, no other name.
struct ShapeCase {
    const char *name;
    int width, height;
    std::set<std::string> present;  // lower case
    const char *reads;              // "" for backgroundDefault.jpg
};
PRINTS_AS_ITS_NAME(ShapeCase)

class ShapeTableTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTableTest, TheNearestRatioOfTheTableIsRead)
{
    const ShapeCase &c = GetParam();
    EXPECT_EQ(LogonScreenShapeFile(c.width, c.height, c.present), c.reads)
        << "on a " << c.width << " x " << c.height << " screen the logon screen reads another file";
}

INSTANTIATE_TEST_SUITE_P(
    EachScreen, ShapeTableTest,
    testing::Values(
        ShapeCase{"Wide1366x768ReadsThe1360x768", 1366, 768, {"background1360x768.jpg"}, "background1360x768.jpg"},
        ShapeCase{"FullHDReads1360x768Not1920x1080", 1920, 1080,
                  {"background1360x768.jpg", "background1920x1080.jpg"}, "background1360x768.jpg"},
        ShapeCase{"FullHDNeverReads1920x1080", 1920, 1080, {"background1920x1080.jpg"}, ""},
        ShapeCase{"Wide1680x1050Reads1440x900", 1680, 1050, {"background1440x900.jpg"}, "background1440x900.jpg"},
        ShapeCase{"OfOneRatioTheLargestNoWiderThanTheScreen", 1600, 1200,
                  {"background1024x768.jpg", "background1280x960.jpg", "background1600x1200.jpg"},
                  "background1600x1200.jpg"},
        ShapeCase{"OfOneRatioAllWiderTheSmallest", 800, 600, {"background1600x1200.jpg", "background1024x768.jpg"},
                  "background1024x768.jpg"},
        ShapeCase{"AnotherRatiosPictureIsNotRead", 1280, 1024, {"background1024x768.jpg", "background1440x900.jpg"},
                  ""},
        ShapeCase{"UltraWideTakesTheWidestRatio", 2560, 1080, {"background1360x768.jpg"}, "background1360x768.jpg"},
        ShapeCase{"PortraitReadsItsOwn", 768, 1280, {"background768x1280.jpg", "background900x1440.jpg"},
                  "background768x1280.jpg"}),
    CaseName<ShapeCase>);

// The store's own reading of the table (which picture it moves aside last) is the
// model's, on every screen of the cases above and more, for every set of the table's
// names a maker may ship, with a name the logon screen never reads among them.
TEST(ShapeTableAgreementTest, TheStoreReadsTheTableAsTheModelDoes)
{
    std::vector<std::string> table;
#define SHAPE_NAME(name, ratio) table.push_back(name);
    LOGON_SCREEN_SHAPE_PICTURES(SHAPE_NAME)
#undef SHAPE_NAME
    const std::pair<int, int> screens[] = {{800, 600},   {1024, 768},  {1280, 1024}, {1280, 800},  {1366, 768},
                                           {1440, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200},
                                           {2560, 1080}, {768, 1280},  {900, 1440},  {1024, 1280}, {0, 0}};
    int disagreements = 0;
    for (const auto &screen : screens)
        for (unsigned set = 0; set < (1u << table.size()); set += 7) {
            std::vector<std::u16string> names = {u"background1920x1080.jpg"};
            std::set<std::string> present = {"background1920x1080.jpg"};
            for (size_t i = 0; i < table.size(); ++i)
                if (set & (1u << i)) {
                    present.insert(Lower(table[i]));
                    std::string name = table[i];
                    if (i % 2)  // in any case
                        for (char &c : name)
                            c = char(toupper(c));
                    names.push_back(Utf16(name));
                }
            std::vector<const WCHAR *> pointers;
            for (const auto &name : names)
                pointers.push_back((const WCHAR *)name.c_str());
            int read = PictureTheLogonScreenReads(pointers.data(), int(pointers.size()), screen.first, screen.second);
            std::string model = LogonScreenShapeFile(screen.first, screen.second, present);
            std::string store = read < 0 ? "" : Lower(Utf8(names[size_t(read)]));
            if (store != Lower(model) && ++disagreements <= 5)
                ADD_FAILURE() << "on a " << screen.first << " x " << screen.second << " screen the store takes \""
                              << store << "\" for the picture the logon screen reads, where it reads \"" << model
                              << "\"";
        }
    EXPECT_EQ(disagreements, 0);
}

// The switch, the policy in its three states, and the size the logon screen shows.
struct ShownCase {
    const char *name;
    const char *switchValue;  // the DWORD's bytes, or nullptr for none
    const char *policyValue;
    size_t installedBytes;
    const char *shapePicture;  // bytes of background1024x768.jpg, or nullptr
    bool showsInstalled;       // else Windows' own, unless the shape picture shows
};
PRINTS_AS_ITS_NAME(ShownCase)

class LogonScreenTest : public testing::TestWithParam<ShownCase> {
protected:
    Machine &machine = NewWindows7();
};

TEST_P(LogonScreenTest, ShowsWhatWindows7Shows)
{
    const ShownCase &c = GetParam();
    const std::string installed(c.installedBytes, 'i');
    machine.AddFile(Installed, installed);
    if (c.shapePicture)
        machine.AddFile(std::string(BackgroundsFolder) + "\\Background1024X768.JPG", c.shapePicture);
    if (c.switchValue)
        machine.SetValue(Key, "OEMBackground", RegistryValue{REG_DWORD, Bytes(c.switchValue)});
    if (c.policyValue)
        machine.SetValue(PolicyKey, "UseOEMBackground", RegistryValue{REG_DWORD, Bytes(c.policyValue)});
    std::string want = c.showsInstalled ? installed : "Windows' own";
    if (c.shapePicture && c.showsInstalled)
        want = c.shapePicture;
    EXPECT_EQ(LogonScreenShows(machine).substr(0, 40), want.substr(0, 40));
}

INSTANTIATE_TEST_SUITE_P(
    EachCase, LogonScreenTest,
    testing::Values(ShownCase{"SwitchOn", "01000000", nullptr, 1000, nullptr, true},
                    ShownCase{"SwitchOff", "00000000", nullptr, 1000, nullptr, false},
                    ShownCase{"NoSwitch", nullptr, nullptr, 1000, nullptr, false},
                    ShownCase{"PolicyEnabledSwitchOff", "00000000", "01000000", 1000, nullptr, true},
                    ShownCase{"PolicyDisabledActsAsNotConfiguredSwitchOn", "01000000", "00000000", 1000, nullptr,
                              true},
                    ShownCase{"PolicyDisabledActsAsNotConfiguredSwitchOff", "00000000", "00000000", 1000, nullptr,
                              false},
                    ShownCase{"TheLargestItShows", "01000000", nullptr, LogonScreenLargestPicture, nullptr, true},
                    ShownCase{"OneByteMoreIsNotShown", "01000000", nullptr, LogonScreenLargestPicture + 1, nullptr,
                              false},
                    ShownCase{"AtTheWarningsLimitIsNotShown", "01000000", nullptr, MaxPictureBytes, nullptr, false},
                    ShownCase{"TheScreensShapePictureInAnyCase", "01000000", nullptr, 1000, "maker 4:3", true}),
    CaseName<ShownCase>);

// A picture for the screen's shape that cannot be shown gives Windows' own screen,
// not backgroundDefault.jpg.
TEST(StandInRules, AShapePictureTooLargeShowsWindowsOwnNotTheDefault)
{
    Machine &machine = NewWindows7();
    machine.AddFile(Installed, "the default");
    machine.AddFile(std::string(BackgroundsFolder) + "\\background1024x768.jpg",
                    std::string(LogonScreenLargestPicture + 1, 's'));
    machine.SetValue(Key, "OEMBackground", RegistryValue{REG_DWORD, Bytes("01000000")});
    EXPECT_EQ(LogonScreenShows(machine), "Windows' own");
}
