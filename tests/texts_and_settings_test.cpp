#include "texts_and_settings.h"
#include "expected_texts.h"
#include "named_cases.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

struct TextCase {
    const char *name;
    const WCHAR *text;
    std::string expected;
};

PRINTS_AS_ITS_NAME(TextCase)

class TextsTest : public testing::TestWithParam<TextCase> {};

// The program holds its texts in UTF-16; encoded in code page 936 they are the
// original bytes, character for character.
TEST_P(TextsTest, EncodeToTheCodePage936Bytes)
{
    EXPECT_EQ(Cp936(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryText, TextsTest,
    testing::Values(TextCase{"Caption", CaptionText, ExpectedCaption},
                    TextCase{"Announcement", AnnouncementFormat, ExpectedAnnouncementFormat},
                    TextCase{"SizeWarning", SizeWarningText, ExpectedSizeWarning},
                    TextCase{"ClosingQuestion", ClosingQuestionText, ExpectedClosingQuestion},
                    TextCase{"Failure", FailureText, ExpectedFailure},
                    TextCase{"UnsupportedSystem", UnsupportedSystemText, ExpectedUnsupportedSystem},
                    TextCase{"UndoFailed", UndoFailedText, ExpectedUndoFailed},
                    TextCase{"SiteNotOpened", SiteNotOpenedText, ExpectedSiteNotOpened}),
    CaseName<TextCase>);

// The caption is written out in full; it must name the version the project has.
TEST(Texts, CaptionNamesTheProjectsVersion)
{
    EXPECT_EQ(Cp936(CaptionText), std::string("Quarvent v") + PROJECT_VERSION);
}

TEST(Texts, AnnouncementAndWarningHaveTheirExactLengthsInCodePage936)
{
    EXPECT_EQ(Cp936(AnnouncementFormat).size(), 112u);
    EXPECT_EQ(Cp936(SizeWarningText).size(), 38u);
}

TEST(Texts, FilterHoldsOnePairAndEndsTheList)
{
    std::u16string filter(PictureFilter, PictureFilter + std::char_traits<char16_t>::length(PictureFilter) + 1);
    const WCHAR *pattern = PictureFilter + filter.size();
    filter += std::u16string(pattern, pattern + std::char_traits<char16_t>::length(pattern) + 1);
    filter += PictureFilter[filter.size()];
    EXPECT_EQ(Cp936(filter), ExpectedFilter);
}

TEST(Settings, PicturePathsFitTheirBuffers)
{
    auto length = [](const WCHAR *text) { return std::char_traits<char16_t>::length(text); };
    // The longest system directory the store accepts, with every piece appended;
    // the store then refuses what Windows would, before it changes anything.
    size_t folder = (SystemDirectoryCapacity - 1) + length(InfoFolderPiece) + length(BackgroundsFolderPiece);
    size_t longest = folder + std::max(length(KeptFolderPiece), length(TemporaryFileName)) + 1;
    EXPECT_LE(longest, size_t(PathCapacity));
    // Each %d may become up to eleven characters (-2147483648).
    EXPECT_LE(length(AnnouncementFormat) + 2 * (11 - 2) + 1, size_t(MessageCapacity));
}
