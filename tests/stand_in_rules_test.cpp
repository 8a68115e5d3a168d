// The stand-in's file rules are Windows' own; the store's tests rely on them.
#include "machine.h"
#include "named_cases.h"

using namespace StandIn;

static const char Source[] = "C:\\Users\\me\\Pictures\\camera.jpg";
static const char Target[] = "C:\\Users\\me\\Pictures\\target.jpg";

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
    machine.AddFile(Source, "new");
    machine.AddFile(Target, "old");
    machine.files[Lower(Target)].attributes = FILE_ATTRIBUTE_READONLY;

    EXPECT_FALSE(GetParam().operation());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(machine.FileBytes(Target), "old");

    ASSERT_TRUE(SetFileAttributesA(Target, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(Target), DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(GetParam().operation());
}

INSTANTIATE_TEST_SUITE_P(
    OverwriteReplaceDelete, ReadOnlyRuleTest,
    testing::Values(ReadOnlyRule{"CopyFileOverIt", [] { return CopyFileA(Source, Target, FALSE); }},
                    ReadOnlyRule{"MoveFileExOverIt",
                                 [] { return MoveFileExA(Source, Target, MOVEFILE_REPLACE_EXISTING); }},
                    ReadOnlyRule{"DeleteFile", [] { return DeleteFileA(Target); }}),
    CaseName<ReadOnlyRule>);

TEST(StandInRules, CopyFileCopiesTheAttributes)
{
    Machine &machine = NewWindows7();
    machine.AddFile(Source, "new");
    machine.files[Lower(Source)].attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(CopyFileA(Source, Target, FALSE));
    EXPECT_EQ(GetFileAttributesA(Target), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
}
