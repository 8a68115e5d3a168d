// The stand-in's rules are Windows' own; the store's tests rely on them.
#include "machine.h"
#include "named_cases.h"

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
