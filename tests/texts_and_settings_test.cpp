#include "texts_and_settings.h"
#include "expected_texts.h"
#include "named_cases.h"

#include <gtest/gtest.h>
#include <cstring>

struct TextCase {
    const char *name;
    const char *text;
    std::string expected;
};

PRINTS_AS_ITS_NAME(TextCase)


class TextsTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextsTest, HoldsTheCodePage936Bytes)
{
    EXPECT_EQ(std::string(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryText, TextsTest,
    testing::Values(TextCase{"Caption", CaptionText, std::string("Quarvent v1.2")},
                    TextCase{"Announcement", AnnouncementFormat, ExpectedAnnouncementFormat},
                    TextCase{"SizeWarning", SizeWarningText, ExpectedSizeWarning},
                    TextCase{"ClosingQuestion", ClosingQuestionText, ExpectedClosingQuestion},
                    TextCase{"Failure", FailureText, ExpectedFailure}),
    CaseName<TextCase>);

// The caption is written out in full; it must name the version the project has.
TEST(Texts, CaptionNamesTheProjectsVersion)
{
    EXPECT_EQ(std::string(CaptionText), std::string("Quarvent v") + PROJECT_VERSION);
}

TEST(Texts, AnnouncementAndWarningHaveTheirExactLengths)
{
    EXPECT_EQ(strlen(AnnouncementFormat), 112u);
    EXPECT_EQ(strlen(SizeWarningText), 38u);
}

TEST(Texts, FilterHoldsOnePairAndEndsTheList)
{
    EXPECT_EQ(std::string(PictureFilter, ExpectedFilter.size()), ExpectedFilter);
}

TEST(Settings, PicturePathsFitTheirBuffers)
{
    // The longest system directory the store accepts, with every piece appended.
    size_t longest = (SystemDirectoryCapacity - 1) + strlen(InfoFolderPiece) +
                     strlen(BackgroundsFolderPiece) +
                     std::max(strlen(PictureFileName), strlen(TemporaryFileName)) + 1;
    EXPECT_LE(longest, size_t(PathCapacity));
    EXPECT_LE((SystemDirectoryCapacity - 1) + strlen("\\") + strlen(PreviewProgram) + 1, size_t(PathCapacity));
    // Each %d may become up to eleven characters (-2147483648).
    EXPECT_LE(strlen(AnnouncementFormat) + 2 * (11 - 2) + 1, size_t(PathCapacity));
}
