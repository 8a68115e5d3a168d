// Histories of one machine that once lost a picture or kept too many, each named, and
// each held to the same oracle as the random histories.
#include "history.h"
#include "own_pictures.h"
#include "named_cases.h"

#include <gtest/gtest.h>

using namespace Histories;

static Step Do(Act act, int which = 0, Trouble trouble = Trouble::None, uint32_t at = 0)
{
    return Step{act, which, trouble, at, 0, false};
}

// The user's pictures, as history.cpp lists them; the later ones follow.
enum { One, Two, OneAgain, Camera, Three, MakersCopy, Wide, WideRetouched, NearTheLimit, Later };

// The same step, picking the file of the store (kept, installed, the record) that
// holds this picture's bytes, wherever the number kept has put it.
static Step Holding(int picture, Step step)
{
    step.holding = picture;
    return step;
}

// The histories below were found with one earlier picture kept. Where one of them has
// a picture of Quarvent's own retire, it takes KeptEarlierPictures - 1 installs more
// for the same picture to retire at the same step: these, of later pictures, before
// the step the history names (counted from 0). None while one is kept, so that the
// history is then as it was found.
static const int MoreOfOurs = KeptEarlierPictures - 1;

static std::vector<Step> WithMoreOfOurs(size_t before, std::vector<Step> steps)
{
    std::vector<Step> more;
    for (int n = 0; n < MoreOfOurs; ++n)
        more.push_back(Do(Act::Install, Later + n % LaterPictures));
    steps.insert(steps.begin() + long(before), more.begin(), more.end());
    return steps;
}

// Installs of KeptEarlierPictures + 1 later pictures, so that as many of Quarvent's
// own are kept as it keeps, then these steps.
static std::vector<Step> AsManyOfOursAsKeptThen(std::vector<Step> then)
{
    std::vector<Step> steps;
    for (int n = 0; n <= KeptEarlierPictures; ++n)
        steps.push_back(Do(Act::Install, Later + n));
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// What a history must make the store meet to test what it was written for: a run that
// retires a previous picture of Quarvent's own, and one that finds it held.
enum Meets { Nothing = 0, Retiring = 1, ARetiringPictureHeld = 2 };

struct NamedHistory {
    const char *name;
    History history;
    int meets;
};
PRINTS_AS_ITS_NAME(NamedHistory)

static Step Edit(int line, uint32_t word, bool copied)
{
    return Step{Act::EditRecordLine, line, Trouble::None, word, copied ? 1u : 0u, false};
}

static const NamedHistory Named[] = {
    // A photo editor retouched the previous picture in its place past its opening,
    // keeping its size: a store that told the file to retire by its size and opening
    // alone removed the retouched picture.
    {"APreviousPictureRetouchedKeepingItsSizeAndOpeningIsSomeoneElses",
     {Start::FreshWindows7,
      WithMoreOfOurs(3, {Do(Act::Install, Wide), Do(Act::Install, Later),
                         Holding(Wide, Do(Act::WriteOverKeepingSizeAndOpening, 0, Trouble::None, 1)),
                         Do(Act::Install, Later + 1), Do(Act::Install, Later + 2)})},
     Nothing},
    // The maker's picture for 4:3 screens copied out of backgrounds and installed, its
    // kept copy then deleted by hand: a store that took a new picture with such bytes
    // for its own kept the installed one as its previous picture, and retired it.
    {"AMakersPictureForOneScreenSizeCopiedOutAndInstalledIsNeverLost",
     {Start::MakersPictures,
      WithMoreOfOurs(2, {Do(Act::InstallACopyOfAPictureUnderOobe, 0), Do(Act::DeleteKeptCopiesOfTheInstalled),
                         Do(Act::Install, Later), Do(Act::Install, Later + 1)})},
     Nothing},
    // The record edited by hand to name the latest previous picture as retiring: the
    // next install, which replaced nothing of Quarvent's, removed it, though it was the
    // picture the last install replaced.
    {"APreviousPictureARecordEditedToRetireIsKept",
     {Start::FreshWindows7,
      {Do(Act::Install, Later + 3), Do(Act::Install, Later), Edit(1, 2, false), Do(Act::ChooseInstalled)}},
     Nothing},
    // With more than one kept, the record edited to name the latest previous picture
    // as retiring: the next install retired it before the earlier ones, though it
    // was a picture of the last installs'. And once more where the latest previous
    // picture then stands in for the installed one, which is installed again.
    {"ALaterPreviousPictureARecordEditedToRetireOutlivesTheEarlierOnes",
     {Start::FreshWindows7, AsManyOfOursAsKeptThen({Edit(1, 2, false), Do(Act::Install, Later + KeptEarlierPictures + 1),
                                                     Do(Act::Install, Later + KeptEarlierPictures + 2)})},
     Nothing},
    {"ALaterPreviousPictureARecordEditedToRetireOutlivesOneThatStoodIn",
     {Start::FreshWindows7,
      WithMoreOfOurs(3, {Do(Act::Install, Later + 3), Do(Act::Install, Later), Do(Act::Install, Later + 1),
                         Edit(1, 2, false), Do(Act::Install, Later + 2), Do(Act::Install, Later + 3)})},
     Nothing},
    // The same line copied instead, its first word "retiring": the record then names
    // the file twice.
    {"APreviousPictureARecordEditedToNameTwiceIsKept",
     {Start::FreshWindows7,
      {Do(Act::Install, Later + 3), Do(Act::Install, Later), Edit(1, 2, true), Do(Act::ChooseInstalled),
       Do(Act::Install, One)}},
     Nothing},
    // The maker's default chosen again (to switch it on after a theme) was recorded as
    // Quarvent's own, kept as the one before, then removed.
    {"TheMakersPictureChosenAgainIsNeverLost",
     {Start::MakersPictures,
      WithMoreOfOurs(2, {Do(Act::ChooseInstalled), Do(Act::Install, One), Do(Act::Install, Two),
                         Do(Act::Install, Three)})},
     Retiring},
    // The previous picture copied back by hand: its bytes were found in the previous
    // picture itself, so nothing was copied, and two installs later it was removed.
    {"APreviousPictureCopiedBackByHandIsNeverLost",
     {Start::FreshWindows7,
      WithMoreOfOurs(4, {Do(Act::Install, One), Do(Act::Install, Two), Holding(One, Do(Act::CopyKeptBackByHand)),
                         Do(Act::Install, Three), Do(Act::Install, Two), Do(Act::Install, Camera)})},
     Retiring},
    // The same while the previous picture's removal is held off by a viewer: it was
    // lost in one install.
    {"APictureCopiedBackWhileItsRemovalWasHeldOffIsNeverLost",
     {Start::FreshWindows7,
      WithMoreOfOurs(2, {Do(Act::Install, One), Do(Act::Install, Two),
                         Holding(One, Do(Act::Install, Three, Trouble::KeptFileHeldForGood)),
                         Holding(One, Do(Act::CopyKeptBackByHand)), Do(Act::Install, Two)})},
     Retiring | ARetiringPictureHeld},
    // A record made read-only was never replaced: each install waited for it and kept
    // one more picture.
    {"AReadOnlyRecordIsReplacedWithoutWaiting",
     {Start::MakersPictures,
      WithMoreOfOurs(2, {Do(Act::Install, One), Do(Act::MakeRecordReadOnly), Do(Act::Install, Two),
                         Do(Act::Install, Three), Do(Act::Install, One), Do(Act::Install, Two)})},
     Retiring},
    // A maker's picture chosen from the kept folder, then the kept folder emptied: the
    // installed copy is the maker's picture's only one now.
    {"AKeptMakersPictureChosenThenTheKeptFolderEmptiedIsNeverLost",
     {Start::MakersPictures,
      WithMoreOfOurs(4, {Do(Act::Install, One), Holding(MakersCopy, Do(Act::ChooseKept)), Do(Act::EmptyKeptFolder),
                         Do(Act::Install, Two), Do(Act::Install, Three), Do(Act::Install, One)})},
     Retiring},
    // A picture of the user's with the maker's default's bytes, and the maker's
    // pictures put back by hand over Quarvent's.
    {"TheMakersBytesFromThePicturesFolderAndTheMakersPicturesPutBack",
     {Start::MakersPictures,
      WithMoreOfOurs(6, {Do(Act::Install, MakersCopy), Do(Act::DeleteKeptFolder), Do(Act::Install, One),
                         Do(Act::Install, Two), Do(Act::PutMakersPicturesBack), Do(Act::Install, Three),
                         Do(Act::Install, One), Do(Act::Install, Two)})},
     Retiring},
    // The previous picture copied back by hand, then an install while a backup agent
    // holds the record: the previous picture stood in for the installed one, which
    // was not copied, and the record on the disk still named it, to be retired.
    {"APreviousPictureNeverStandsInForAPictureCopiedBackWhileTheRecordIsHeld",
     {Start::FreshWindows7,
      WithMoreOfOurs(4, {Do(Act::Install, One), Do(Act::Install, Two), Holding(One, Do(Act::CopyKeptBackByHand)),
                         Do(Act::Install, Three, Trouble::RecordHeldForGood), Do(Act::Install, Two),
                         Do(Act::Install, Camera), Do(Act::Install, One)})},
     Retiring},
    // The same while the record was removed by hand for that install, and the kept
    // folder, record and all, restored afterwards from a backup taken before.
    {"APreviousPictureNeverStandsInForAPictureCopiedBackWhileTheRecordIsRemovedThenRestored",
     {Start::FreshWindows7,
      WithMoreOfOurs(7, {Do(Act::Install, One), Do(Act::Install, Two), Do(Act::BackUpKeptFolder),
                         Holding(One, Do(Act::CopyKeptBackByHand)), Do(Act::RemoveRecord), Do(Act::Install, Three),
                         Do(Act::RestoreKeptFolder), Do(Act::Install, Two), Do(Act::Install, Camera),
                         Do(Act::Install, One)})},
     Retiring},
    // A kept picture renamed by hand, and the installed one edited in place by a
    // photo editor that sets its write time back: both are someone else's now.
    {"APictureRenamedOrEditedInPlaceIsSomeoneElses",
     {Start::MakersPictures,
      WithMoreOfOurs(5, {Do(Act::Install, One), Do(Act::Install, Two), Holding(One, Do(Act::RenameAFileOfTheStore)),
                         Holding(Two, Do(Act::WriteOverInPlace, 9)), Do(Act::Install, Three), Do(Act::Install, One),
                         Do(Act::Install, Two), Do(Act::Install, Camera)})},
     Retiring},
    // An indexer keeps the record open, sharing reading, through many installs: each
    // kept one more picture, for good.
    {"ARecordThatCannotBeReplacedCostsOnePictureAtMost",
     {Start::MakersPictures,
      {Do(Act::Install, One), Do(Act::Install, Two), Do(Act::Install, Three, Trouble::RecordHeldSharingReading),
       Do(Act::Install, Camera, Trouble::RecordHeldSharingReading),
       Do(Act::Install, Wide, Trouble::RecordHeldSharingReading),
       Do(Act::Install, WideRetouched, Trouble::RecordHeldSharingReading),
       Do(Act::Install, NearTheLimit, Trouble::RecordHeldSharingReading),
       Do(Act::Install, One, Trouble::RecordHeldSharingReading), Do(Act::Install, Two), Do(Act::Install, Three),
       Do(Act::Install, Camera)}},
     Nothing},
    // A user's copy of the maker's picture beside it, chosen once the kept folder was
    // emptied: recorded as Quarvent's own, kept as the one before, and retired.
    {"TheMakersPictureChosenFromACopyUnderOobeIsNeverLost",
     {Start::MakersPictures,
      WithMoreOfOurs(6, {Do(Act::CopyInstalledUnderOobe, 0), Do(Act::Install, One), Do(Act::EmptyKeptFolder),
                         Do(Act::ChooseCopyUnderOobe), Do(Act::TidyCopiesAway), Do(Act::Install, Two),
                         Do(Act::Install, Three), Do(Act::Install, One)})},
     Retiring},
    // The same from a folder of the user's own inside the kept folder.
    {"TheMakersPictureChosenFromAFolderInTheKeptFolderIsNeverLost",
     {Start::MakersPictures,
      WithMoreOfOurs(6, {Do(Act::CopyInstalledUnderOobe, 1), Do(Act::Install, One), Do(Act::EmptyKeptFolder),
                         Do(Act::ChooseCopyUnderOobe), Do(Act::TidyCopiesAway), Do(Act::Install, Two),
                         Do(Act::Install, Three), Do(Act::Install, One)})},
     Retiring},
    // A backup agent holds the record sharing nothing through two installs: the
    // spare written blind was taken for older than the stale record after it.
    {"ARecordHeldSharingNothingCostsItsPicturesOnce",
     {Start::FreshWindows7,
      {Do(Act::Install, Wide), Do(Act::Install, Three, Trouble::RecordHeldForGood),
       Do(Act::Install, Camera, Trouble::RecordHeldForGood), Do(Act::Install, NearTheLimit), Do(Act::Install, Two),
       Do(Act::Install, One)}},
     Nothing},
    // The same beside a virus scanner that holds each new file for a moment: the
    // record's temporary file, which the scanner had just opened, could not become
    // the spare, and each install during the hold kept one more picture for good.
    {"ARecordHeldBesideAVirusScannerCostsItsPicturesOnce",
     {Start::FreshWindows7,
      {Do(Act::Install, Wide), Do(Act::Install, Three, Trouble::RecordHeldAndEveryNewFileForAMoment),
       Do(Act::Install, Camera, Trouble::RecordHeldAndEveryNewFileForAMoment),
       Do(Act::Install, NearTheLimit, Trouble::RecordHeldAndEveryNewFileForAMoment),
       Do(Act::Install, One, Trouble::RecordHeldAndEveryNewFileForAMoment), Do(Act::Install, Two),
       Do(Act::Install, OneAgain), Do(Act::Install, Three)}},
     Nothing},
    // The same, the record naming a previous picture: the spare written blind did
    // not know it, and it was kept for good as someone else's.
    {"TwoInstallsWhileTheRecordCannotBeRead",
     {Start::MakersReadOnlyPictureSwitchedOff,
      {Do(Act::Install, Camera), Do(Act::Install, Two), Do(Act::Install, NearTheLimit, Trouble::RecordHeldForGood),
       Do(Act::Install, OneAgain, Trouble::RecordHeldForGood), Do(Act::Install, Three), Do(Act::Install, Wide)}},
     Nothing},
    {"APreviousPictureTheBlindSpareDidNotKnowIsStillOurs",
     {Start::MakersPictures,
      WithMoreOfOurs(4, {Do(Act::Install, Three), Do(Act::Install, NearTheLimit),
                         Do(Act::Install, Camera, Trouble::RecordHeldForGood), Do(Act::Install, Wide),
                         Do(Act::Install, One)})},
     Retiring},
    // Going back and forth through the kept folder, the record damaged in between.
    {"GoingBackAndForthWithTheRecordDamaged",
     {Start::KeptByTheEarlierVersion,
      WithMoreOfOurs(2, {Do(Act::Install, One), Do(Act::Install, Two), Holding(MakersCopy, Do(Act::ChooseKept)),
                         Do(Act::EditRecord, 7), Holding(MakersCopy, Do(Act::ChooseKept)), Do(Act::Cancel),
                         Do(Act::ChooseInstalled), Do(Act::CutRecordShort, 1), Do(Act::Install, Three),
                         Do(Act::Install, OneAgain), Do(Act::Install, One)})},
     Retiring},
    // A record edited to name the latest previous picture twice, the second time as
    // previous again (which this version reads as retiring), and then the dialog
    // cancelled: the restore, healing the record, removed the picture the last
    // install replaced.
    {"ARestoreNeverRetiresAPictureARecordNamesTwice",
     {Start::FreshWindows7,
      {Do(Act::Install, Later + 1), Do(Act::CutRecordShort, 1), Do(Act::Install, Wide),
       Holding(Later + 1, Do(Act::ChooseKept)), Edit(854, 2370778207u, true), Do(Act::Cancel)}},
     Nothing},
    // The installed picture installed again while a previous picture of the same
    // bytes was kept, not the latest (which takes three kept); then an install that
    // this previous picture stood in for ended before its record, with the power: the
    // next runs took it for the oldest kept and retired it before older ones. Only
    // the latest previous picture stands in now.
    {"AnOlderPreviousPictureNeverStandsInForTheInstalledOne",
     {Start::MakersReadOnlyPictureSwitchedOff,
      WithMoreOfOurs(1, {Do(Act::Install, One), Do(Act::Install, One),
                         Step{Act::Install, Three, Trouble::PowerCut, 7, 0, true}, Do(Act::Install, Two),
                         Do(Act::Install, Wide)})},
     Retiring},
};

// Whether the history made the store meet what it was written for.
static std::string Missed(int meets, const Outcome &outcome)
{
    std::string missed;
    if ((meets & Retiring) && outcome.runsThatRetired == 0)
        missed += "no run retired a previous picture of Quarvent's own";
    if ((meets & ARetiringPictureHeld) && outcome.runsThatMetARetiringHeld == 0)
        missed += std::string(missed.empty() ? "" : ", and ") + "no run found one it retired held";
    if (missed.empty())
        return "";
    return missed + " with " + std::to_string(KeptEarlierPictures) +
           " kept: the history tests less than it was written to (named_histories_test.cpp, MoreOfOurs)";
}

class NamedHistoryTest : public testing::TestWithParam<NamedHistory> {};

TEST_P(NamedHistoryTest, KeepsEveryPromiseAtEveryStep)
{
    Outcome outcome = Histories::Run(GetParam().history);
    EXPECT_TRUE(outcome.passed) << "after step " << outcome.failedStep + 1 << ": " << outcome.problem << "\n"
                                << Describe(GetParam().history);
    EXPECT_EQ(Missed(GetParam().meets, outcome), "") << Describe(GetParam().history);
}

INSTANTIATE_TEST_SUITE_P(EachHistory, NamedHistoryTest, testing::ValuesIn(Named), CaseName<NamedHistory>);

// The histories below sweep one number of a step (the call that fails, or the call
// after which the run ends) over a range, in six parts, each a test of its own.
class SweptHistoryTest : public testing::TestWithParam<int> {
protected:
    static const int Parts = 6;
    // Runs the history with steps[step].*number set to each of 0 to count - 1 that is
    // this part's, and holds each to every promise; the part's runs, together, must
    // meet what the history was written for.
    void Sweep(History history, size_t step, uint32_t Step::*number, uint32_t count, int meets = Nothing)
    {
        Outcome together = {true, 0, "", 0, 0};
        for (uint32_t n = uint32_t(GetParam()); n < count; n += Parts) {
            history.steps[step].*number = n;
            Outcome outcome = Histories::Run(history);
            ASSERT_TRUE(outcome.passed) << "with step " << step + 1 << "'s number " << n << ", after step "
                                        << outcome.failedStep + 1 << ": " << outcome.problem << "\n"
                                        << Describe(history);
            together.runsThatRetired += outcome.runsThatRetired;
            together.runsThatMetARetiringHeld += outcome.runsThatMetARetiringHeld;
        }
        EXPECT_EQ(Missed(meets, together), "") << Describe(history);
    }
};

// A failure at any call of the install that replaces a picture of Quarvent's own whose
// bytes a retiring picture holds: a read that fails while it decides what is
// Quarvent's own keeps the picture, and the next install keeps the promises too.
TEST_P(SweptHistoryTest, AFailedReadWhileDecidingWhatIsOwnKeepsMore)
{
    Sweep({Start::FreshWindows7,
           WithMoreOfOurs(2, {Do(Act::Install, One), Do(Act::Install, Two),
                              // one again; its removal held off
                              Holding(One, Do(Act::ChooseKept, 0, Trouble::KeptFileHeldForGood)),
                              Do(Act::Install, Three, Trouble::FailAtACall), Do(Act::Install, Two),
                              Do(Act::Install, One)})},
          3 + MoreOfOurs, &Step::at, 160, ARetiringPictureHeld);
}

// The switch found on as the install sets it, a picture with the installed one's
// bytes, and a failure at any call with a second in its undo: an undo with nothing of
// the switch to put back does not say that it could not.
TEST_P(SweptHistoryTest, AnUndoWithNothingToPutBackSaysNotChanged)
{
    for (uint32_t undoAt = 0; undoAt < 8; ++undoAt) {
        History history{Start::FreshWindows7,
                        {Do(Act::Install, One), Do(Act::Install, OneAgain, Trouble::FailAtACallAndInUndo)}};
        history.steps[1].undoAt = undoAt;
        Sweep(history, 1, &Step::at, 60);
    }
}

// A retiring picture, whose removal another program held off, has the bytes of the
// picture the next install replaces; that install is ended after any call, and the
// run after it, which removes what the record marks, keeps the picture replaced.
TEST_P(SweptHistoryTest, ARetiringPictureNeverStandsInForTheOneReplaced)
{
    Sweep({Start::KeptByTheEarlierVersion,
           WithMoreOfOurs(3, {Do(Act::Install, Two), Do(Act::Install, OneAgain), Do(Act::Install, Three),
                              Holding(OneAgain, Do(Act::Install, One, Trouble::KeptFileHeldForGood)),
                              Do(Act::Install, Two, Trouble::EndedAfterACall), Do(Act::Install, Two)})},
          4 + MoreOfOurs, &Step::at, 120, ARetiringPictureHeld);
}

// An install that replaces a picture of Quarvent's own fails at any call, and its
// undo puts a copy of that picture back: the copy is Quarvent's own still, so the
// installs after it keep the kept folder as small as ever.
TEST_P(SweptHistoryTest, APictureOfOursPutBackByAnUndoIsOursStill)
{
    Sweep({Start::MakersReadOnlyPictureSwitchedOff,
           WithMoreOfOurs(5, {Do(Act::Install, Camera), Do(Act::Install, Two), Do(Act::Install, One),
                              Do(Act::Install, Camera, Trouble::FailAtACall), Do(Act::Install, Camera),
                              Do(Act::Install, Two)})},
          3, &Step::at, 120, Retiring);
}

// A photo editor writes over the installed picture of Quarvent's own in its place,
// and the next install fails at any call and is undone: the picture put back is the
// editor's, someone else's, and stays so however many installs follow.
TEST_P(SweptHistoryTest, APictureWrittenOverThenPutBackByAnUndoIsSomeoneElses)
{
    Sweep({Start::FreshWindows7,
           WithMoreOfOurs(3, {Do(Act::Install, One), Holding(One, Do(Act::WriteOverInPlace)),
                              Do(Act::Install, Two, Trouble::FailAtACall), Do(Act::Install, Three),
                              Do(Act::Install, Later)})},
          2, &Step::at, 60);
}

// An install that replaces a picture of Quarvent's own ends part way, cut by a
// power failure at any change (the renames in the cache written, or lost) or failing
// at any call, and a photo editor then retouches the copy it kept, past its opening,
// keeping its size: that is someone else's picture now, which no later run removes.
TEST_P(SweptHistoryTest, ACopyAnEndedRunKeptThenRetouchedIsSomeoneElses)
{
    for (Trouble trouble : {Trouble::PowerCut, Trouble::FailAtACall})
        for (bool renames : {true, false}) {
            if (trouble == Trouble::FailAtACall && !renames)
                continue;
            Sweep({Start::FreshWindows7,
                   WithMoreOfOurs(3, {Do(Act::Install, Wide), Step{Act::Install, Later, trouble, 0, 0, renames},
                                      Holding(Wide, Do(Act::WriteOverKeepingSizeAndOpening, 0, Trouble::None, 1)),
                                      Do(Act::Install, Later + 1), Do(Act::Install, Later + 2)})},
                  1, &Step::at, trouble == Trouble::PowerCut ? 40 : 160);
        }
}

// An install that replaces a picture of Quarvent's own is ended after any call, or
// cut by a power failure, and then the dialog is cancelled: the restore of the
// default screen heals what the ended run left, as an install would.
TEST_P(SweptHistoryTest, ARestoreHealsWhatAnEndedRunLeft)
{
    for (Trouble trouble : {Trouble::EndedAfterACall, Trouble::PowerCut})
        Sweep({Start::FreshWindows7,
               WithMoreOfOurs(2, {Do(Act::Install, Later + 1), Do(Act::Install, Later),
                                  Step{Act::Install, Later + 2, trouble, 0, 0, true}, Do(Act::Cancel)})},
              2 + MoreOfOurs, &Step::at, trouble == Trouble::PowerCut ? 40 : 160);
}

// An install that replaces a picture of Quarvent's own is ended after any call, and
// then a program writes the same bytes over the installed picture in its place: the
// copy the ended run kept is no one else's, and the installs after keep the kept
// folder as small as ever.
TEST_P(SweptHistoryTest, ACopyAnEndedRunKeptBeforeTheInstalledWasWrittenOverIsStillOurs)
{
    Sweep({Start::FreshWindows7,
           {Do(Act::Install, Later), Do(Act::Install, Later + 1),
            Step{Act::Install, Later + 2, Trouble::EndedAfterACall, 0, 0, false},
            Holding(Later + 2, Do(Act::WriteOverKeepingSizeAndOpening, 0, Trouble::None, 0)), Do(Act::Install, Later + 3),
            Do(Act::Install, Later + 4)}},
          2, &Step::at, 160);
}

INSTANTIATE_TEST_SUITE_P(EachPart, SweptHistoryTest, testing::Range(0, 6));

// The random histories meet a picture of Quarvent's own retiring, and held while it
// retires, whatever the number kept: their rows of installs see to it.
TEST(RandomHistoryDrawTest, RetiresPicturesOfOursWhateverTheNumberKept)
{
    const int histories = 100;
    int retired = 0, metHeld = 0;
    for (uint64_t seed = 1; seed <= uint64_t(histories); ++seed) {
        Outcome outcome = Histories::Run(Histories::Draw(seed, 40));
        retired += outcome.runsThatRetired > 0;
        metHeld += outcome.runsThatMetARetiringHeld > 0;
    }
    EXPECT_GE(retired, histories / 4) << "with " << KeptEarlierPictures
                                      << " kept, too few random histories retire a picture of Quarvent's own";
    EXPECT_GE(metHeld, 1) << "with " << KeptEarlierPictures
                          << " kept, no random history finds a picture it retires held";
}
