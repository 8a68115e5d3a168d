// The texts the program shows, held to the original's code page 936 bytes.
#include "texts_and_settings.h"
#include "expected_texts.h"
#include "named_cases.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

// Each row pairs one text with the bytes expected of it, and a single parameterized test compares
// them. A row holds its text as a bare pointer, which carries no length, so the picture filter,
// with zeros inside it, is put together and compared in a test of its own.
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
    EXPECT_TRUE(ShowsText(GetParam().text, GetParam().expected));
}

// A new text is checked only once it has a row here. Googletest wants the names unique, of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryText, TextsTest,
    testing::Values(TextCase{"Caption", CaptionText, ExpectedCaption},
                    TextCase{"Announcement", AnnouncementFormat, ExpectedAnnouncementFormat},
                    TextCase{"SizeWarning", SizeWarningText, ExpectedSizeWarning},
                    TextCase{"ClosingQuestion", ClosingQuestionText, ExpectedClosingQuestion},
                    TextCase{"Failure", FailureText, ExpectedFailure},
                    TextCase{"UnsupportedSystem", UnsupportedSystemText, ExpectedUnsupportedSystem},
                    TextCase{"UndoFailed", UndoFailedText, ExpectedUndoFailed},
                    TextCase{"SiteNotOpened", SiteNotOpenedText, ExpectedSiteNotOpened},
                    TextCase{"AlreadyRunning", AlreadyRunningText, ExpectedAlreadyRunning},
                    TextCase{"HoldFailed", HoldFailedText, ExpectedHoldFailed},
                    TextCase{"PolicyKeepsPicture", PolicyKeepsPictureText, ExpectedPolicyKeepsPicture}),
    CaseName<TextCase>);

TEST(Texts, FilterHoldsOnePairAndEndsTheList)
{
    // The + 1 keeps the terminating zero, so the size is also the index where the pattern starts.
    std::u16string filter(PictureFilter, PictureFilter + std::char_traits<char16_t>::length(PictureFilter) + 1);
    const WCHAR *pattern = PictureFilter + filter.size();
    filter += std::u16string(pattern, pattern + std::char_traits<char16_t>::length(pattern) + 1);
    // The index is taken before the append: for "A\0*.b\0\0" it is 2 + 4 = 6, the zero that ends
    // the list. A second pair would put its first character here instead.
    filter += PictureFilter[filter.size()];
    EXPECT_TRUE(ShowsText(filter, ExpectedFilter));
}

