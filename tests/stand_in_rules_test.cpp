// The stand-in's file rules are Windows' own; the store's tests rely on them.
#include "machine.h"

#include <gtest/gtest.h>

using namespace StandIn;

static const char Source[] = "C:\\Users\\me\\Pictures\\camera.jpg";
static const char Target[] = "C:\\Users\\me\\Pictures\\target.jpg";

struct ReadOnlyRule {
    const char *name;
    BOOL (*operation)();
};

TEST(StandInRules, AReadOnlyFileRefusesOverwriteReplacementAndDeletion)
{
    for (ReadOnlyRule rule :
         {ReadOnlyRule{"CopyFileA over it", [] { return CopyFileA(Source, Target, FALSE); }},
          ReadOnlyRule{"MoveFileExA over it",
                       [] { return MoveFileExA(Source, Target, MOVEFILE_REPLACE_EXISTING); }},
          ReadOnlyRule{"DeleteFileA of it", [] { return DeleteFileA(Target); }}}) {
        Machine &machine = NewWindows7();
        machine.AddFile(Source, "new");
        machine.AddFile(Target, "old");
        machine.files[Lower(Target)].attributes = FILE_ATTRIBUTE_READONLY;

        EXPECT_FALSE(rule.operation()) << rule.name;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << rule.name;
        EXPECT_EQ(machine.FileBytes(Target), "old") << rule.name;

        ASSERT_TRUE(SetFileAttributesA(Target, FILE_ATTRIBUTE_NORMAL)) << rule.name;
        EXPECT_EQ(GetFileAttributesA(Target), DWORD(FILE_ATTRIBUTE_NORMAL)) << rule.name;
        EXPECT_TRUE(rule.operation()) << rule.name;
    }
}

TEST(StandInRules, CopyFileCopiesTheAttributes)
{
    Machine &machine = NewWindows7();
    machine.AddFile(Source, "new");
    machine.files[Lower(Source)].attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(CopyFileA(Source, Target, FALSE));
    EXPECT_EQ(GetFileAttributesA(Target), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
}
