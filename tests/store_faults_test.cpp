// The store's word under faults, on every machine of the table: a failure at any
// call, a second failure in its undo, a disk that stays broken, a run ended after
// any call, a power cut after any change, and other programs holding its files for
// a moment or for good.
#include "store_fixture.h"

#include <algorithm>

using namespace StandIn;

// The store's word held to what the machine shows, and the calls an install makes.
class StoreWordTest : public StoreTest {
protected:
    // Every call of the install on this machine that can be made to fail, after the
    // key is opened, each to fail with error.
    std::vector<Fault> FaultPoints(size_t from, DWORD error)
    {
        std::vector<Fault> faults;
        for (size_t i = from; i < machine.faultPoints.size(); ++i)
            faults.push_back(Fault{machine.faultPoints[i], error});
        return faults;
    }
    // As many whole installs as it takes to retire every picture of Quarvent's own
    // that a run before them kept: KeptEarlierPictures and one more.
    void InstallAsManyAsRetireOurs()
    {
        for (int i = 1; i <= KeptEarlierPictures + 1; ++i) {
            machine.AddFile(Next, "a picture after, " + std::to_string(i));
            ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
        }
    }
    size_t AfterTheKeyIsOpened()
    {
        auto opened = std::find(machine.faultPoints.begin(), machine.faultPoints.end(), FaultPoint{"RegOpenKeyExW", 1});
        EXPECT_NE(opened, machine.faultPoints.end());
        return size_t(opened - machine.faultPoints.begin()) + 1;
    }

    // R1 to R3 after an install that met a fault: done and true, or not changed and
    // true, and what undoError says is what the machine shows.
    void ExpectTheStoresWord(const Found &before)
    {
        ExpectNoThirdPicture(before, machine, "new picture");
        if (result.error == ERROR_SUCCESS) {
            ExpectNothingLost(before, machine, Lost::OnlyOurPrevious);
            ExpectInstalledOnTheDisk(machine, "new picture");
            return;
        }
        ExpectNothingLost(before, machine);
        if (result.undoError == ERROR_SUCCESS)
            ExpectPicturesAsFound(before, machine);
        else
            EXPECT_FALSE(LooksAsFound(before, machine))
                << "R3 broke: the undo reported " << result.undoError << ", yet the machine is as it was found";
    }
};

class EveryMachineTest : public StoreWordTest, public testing::WithParamInterface<MachineCase> {
protected:
    void Arrange() { ArrangeMachine(GetParam()); }
};

// One part of a sweep over every call on one machine: the calls numbered part,
// part + parts, part + 2 parts and on.
struct MachinePart {
    std::string name;
    const MachineCase *machine;
    int part, parts;
};
PRINTS_AS_ITS_NAME(MachinePart)

static std::vector<MachinePart> MachineParts()
{
    std::vector<MachinePart> parts;
    for (const MachineCase &m : Machines)
        for (int part = 0; part < m.parts; ++part)
            parts.push_back({m.parts == 1 ? std::string(m.name)
                                          : std::string(m.name) + "Part" + std::to_string(part + 1) + "Of" +
                                                std::to_string(m.parts),
                             &m, part, m.parts});
    return parts;
}

class SweptMachineTest : public StoreWordTest, public testing::WithParamInterface<MachinePart> {
protected:
    void Arrange() { ArrangeMachine(*GetParam().machine); }
    bool Mine(size_t call) const { return int(call % size_t(GetParam().parts)) == GetParam().part; }
};

// Whatever call fails, and whatever call of the undo fails after it.
TEST_P(SweptMachineTest, AFailureAtAnyCallAndInItsUndoKeepsTheStoresWord)
{
    Arrange();
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    std::vector<Fault> faults = FaultPoints(AfterTheKeyIsOpened(), ERROR_IO_DEVICE);
    auto flush = std::find_if(faults.begin(), faults.end(), [](const Fault &f) { return f.point.call == "RegFlushKey"; });
    ASSERT_NE(flush, faults.end());

    int failed = 0, undoFaults = 0;
    for (auto fault = faults.begin(); fault != faults.end(); ++fault) {
        if (!Mine(size_t(fault - faults.begin())))
            continue;
        SCOPED_TRACE(fault->point.Name() + " fails");
        Arrange();
        Found before = Find(machine);
        machine.faults = {*fault};
        Apply();
        ExpectTheStoresWord(before);
        if (fault > flush) {
            EXPECT_EQ(result.error, DWORD(ERROR_SUCCESS)) << "R3 broke: tidying after a whole install failed it";
            continue;
        }
        if (result.error == ERROR_SUCCESS)
            continue;  // a call whose failure only makes the store keep more
        ++failed;
        EXPECT_EQ(result.error, DWORD(ERROR_IO_DEVICE));
        EXPECT_EQ(result.undoError, DWORD(ERROR_SUCCESS)) << "an undo that met no fault did not put everything back";

        // Each call the undo made fails in turn.
        auto failedAt = std::find(machine.faultPoints.begin(), machine.faultPoints.end(), fault->point);
        for (const Fault &undoFault : FaultPoints(size_t(failedAt - machine.faultPoints.begin()) + 1, ERROR_CRC)) {
            SCOPED_TRACE("and in the undo " + undoFault.point.Name());
            Arrange();
            machine.faults = {*fault, undoFault};
            Apply();
            ++undoFaults;
            EXPECT_EQ(result.error, DWORD(ERROR_IO_DEVICE));
            ExpectTheStoresWord(before);
        }
    }
    EXPECT_GT(failed, 10 / GetParam().parts);
    EXPECT_GT(undoFaults, 0);
}

// A disk that stays broken: from the failing call on, every call that can fail fails.
TEST_P(SweptMachineTest, ADiskThatStaysBrokenKeepsTheStoresWord)
{
    Arrange();
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    std::vector<Fault> faults = FaultPoints(AfterTheKeyIsOpened(), ERROR_IO_DEVICE);
    for (size_t i = 0; i < faults.size(); ++i) {
        if (!Mine(i))
            continue;
        const Fault &fault = faults[i];
        SCOPED_TRACE("from " + fault.point.Name() + " on, every call fails");
        Arrange();
        Found before = Find(machine);
        machine.faults = {fault};
        machine.faultsPersist = true;
        Apply();
        ExpectTheStoresWord(before);
    }
}

// The program is ended after any call of an install, and runs no undo; then the next
// run installs the next picture. Nothing is lost, the logon screen showed what it
// showed or the new picture when the program ended, and the next run installs
// normally and leaves nothing of the ended one behind.
TEST_P(SweptMachineTest, ARunEndedAfterAnyCallIsHealedByTheNext)
{
    Arrange();
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    int calls = int(machine.calls.size());
    ASSERT_GT(calls, 20);
    for (int ended = 1; ended < calls; ++ended) {
        if (!Mine(size_t(ended)))
            continue;
        SCOPED_TRACE("ended after call " + std::to_string(ended));
        Arrange();
        Found before = Find(machine);
        machine.endProcessAfterCalls = ended;
        EXPECT_THROW(Apply(), ProcessEndedFromOutside);
        machine.endProcessAfterCalls = 0;
        ExpectNothingLost(before, machine, Lost::OnlyOurPrevious);
        ExpectNoThirdPicture(before, machine, "new picture");

        EXPECT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
        ExpectNothingLost(before, machine, Lost::OnlyOurs);
        ExpectInstalledOnTheDisk(machine, "next picture");
        ExpectNothingLeftBehind(machine);
    }
}

// What the kept folder holds of someone else's: every file but the record, the
// temporary files and Quarvent's previous pictures.
static size_t OthersKept(const Machine &m)
{
    size_t others = 0;
    for (const auto &file : m.files)
        others += Under(file.first, Lower(KeptFolder)) && !IsRecord(file.first) && !IsTemporary(file.first) &&
                  !IsOurPrevious(file.first);
    return others;
}

// A run ended after any call leaves nothing that no run removes (R4, R6): once whole
// installs have replaced as many pictures as are kept and one more, the kept folder
// holds no more previous pictures than KeptEarlierPictures, and no more of anyone
// else's than the same installs leave when no run was ended.
TEST_P(SweptMachineTest, ARunEndedAfterAnyCallLeavesNothingThatNoRunRemoves)
{
    Arrange();
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    int calls = int(machine.calls.size());
    InstallAsManyAsRetireOurs();
    size_t othersWithNoneEnded = OthersKept(machine);
    for (int ended = 1; ended < calls; ++ended) {
        if (!Mine(size_t(ended)))
            continue;
        SCOPED_TRACE("ended after call " + std::to_string(ended));
        Arrange();
        machine.endProcessAfterCalls = ended;
        EXPECT_THROW(Apply(), ProcessEndedFromOutside);
        machine.endProcessAfterCalls = 0;
        InstallAsManyAsRetireOurs();
        EXPECT_LE(PreviousPictures(machine).size(), size_t(KeptEarlierPictures))
            << "R6 broke: the ended run left a previous picture that no run removes";
        EXPECT_LE(OthersKept(machine), othersWithNoneEnded)
            << "R6 broke: the ended run left a copy that no run removes, kept as someone else's";
    }
}

// An install that replaces a picture of Quarvent's own fails at the switch's flush,
// and the run is ended after any call of its undo: whatever the undo had put back by
// then, the installs after it keep the kept folder as small as ever (R4, R6).
TEST_F(StoreWordTest, ARunEndedInItsUndoLeavesNothingThatNoRunRemoves)
{
    auto arrange = [this] {
        NewWindows7();
        OursToRetire(machine);
        machine.AddFile(Picture, "new picture");
        machine.FailCall("RegFlushKey", ERROR_IO_DEVICE);
    };
    arrange();
    ASSERT_EQ(Apply(), DWORD(ERROR_IO_DEVICE));
    ASSERT_EQ(result.undoError, DWORD(ERROR_SUCCESS));
    int flush = machine.CallIndex("RegFlushKey"), calls = int(machine.calls.size());
    ASSERT_GE(flush, 0);
    for (int ended = flush + 1; ended < calls; ++ended) {
        SCOPED_TRACE("ended after call " + std::to_string(ended) + " (" + machine.calls[size_t(ended - 1)] +
                     ") of the undo");
        arrange();
        machine.endProcessAfterCalls = ended;
        EXPECT_THROW(Apply(), ProcessEndedFromOutside);
        machine.endProcessAfterCalls = 0;
        machine.faults.clear();
        InstallAsManyAsRetireOurs();
        EXPECT_LE(PreviousPictures(machine).size(), size_t(KeptEarlierPictures))
            << "R6 broke: the run ended in its undo left a previous picture that no run removes";
        EXPECT_EQ(OthersKept(machine), 0u)
            << "R6 broke: the run ended in its undo left a copy of ours that no run removes, kept as someone else's";
    }
}

// A run ended after any call of an install that replaces a picture of Quarvent's
// own; then another program writes over the installed picture in its place, or puts
// another file in its place, and the user chooses it again, which replaces nothing.
// The copy the ended run kept, if it kept one, is no picture the last whole install
// replaced: taken for the latest previous picture, it would push that one out of the
// list, and the choice would remove it.
TEST_F(StoreTest, ACopyAnEndedRunKeptBeforeAHandChangedTheInstalledPictureTakesNoOnesPlace)
{
    auto arrange = [this] {
        NewWindows7();
        OursToRetire(machine);
        machine.AddFile(Picture, "new picture");
    };
    arrange();
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    int calls = int(machine.calls.size());
    for (bool anotherFile : {false, true})
        for (int ended = 1; ended < calls; ++ended) {
            SCOPED_TRACE("ended after call " + std::to_string(ended) +
                         (anotherFile ? ", another file put in the installed one's place"
                                      : ", the installed one written over in its place"));
            arrange();
            machine.endProcessAfterCalls = ended;
            EXPECT_THROW(Apply(), ProcessEndedFromOutside);
            machine.endProcessAfterCalls = 0;
            StartProcess();
            if (machine.FileBytes(Installed) != "our picture " + std::to_string(KeptEarlierPictures))
                continue;  // the new picture is in place: no hand overtook the run
            if (anotherFile)
                machine.AddFile(Installed, "put in its place by another program");
            else
                machine.WriteOverByAnotherProgram(Installed, "written over by another program");
            ASSERT_EQ(Apply(Installed), DWORD(ERROR_SUCCESS));
            for (int n = 0; n < KeptEarlierPictures; ++n)
                EXPECT_EQ(PreviousPictures(machine).count("our picture " + std::to_string(n)), 1u)
                    << "R1 broke: a picture one of the last installs replaced is gone";
        }
}

// The installed picture and the new one differ only past their openings (a photo and
// the same photo retouched), and any call of the install fails (an open or a read of
// the comparison among them): a comparison cut short never takes the two for one
// picture, which would replace the installed one without keeping it.
TEST_F(StoreWordTest, AComparisonCutShortNeverTakesTwoPicturesForOne)
{
    const std::string installed = std::string(OpeningBytes, 'w') + "as taken";
    const std::string chosen = std::string(OpeningBytes, 'w') + "touched!";
    auto arrange = [&] {
        NewWindows7();
        machine.AddFile(Installed, installed);
        machine.AddFile(Picture, chosen);
    };
    arrange();
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    std::vector<Fault> faults = FaultPoints(AfterTheKeyIsOpened(), ERROR_IO_DEVICE);
    int reads = 0;
    for (const Fault &fault : faults) {
        reads += fault.point.call == "ReadFile";
        SCOPED_TRACE(fault.point.Name() + " failing");
        arrange();
        Found before = Find(machine);
        machine.faults = {fault};
        Apply();
        ExpectNothingLost(before, machine, result.error == ERROR_SUCCESS ? Lost::OnlyOurPrevious : Lost::Nothing);
        if (result.error != ERROR_SUCCESS)
            EXPECT_EQ(result.error, DWORD(ERROR_IO_DEVICE))
                << "the install failed, but not with the words of the call that failed";
    }
    EXPECT_GT(reads, 0) << "the install read nothing that could fail";
}

// A denial that lasts, from any call of an install on: every call from there on is
// refused as another program's hold refuses it, a hold on every file at once. The
// install fails, its undo included, within one patience (HolderPatience of the
// stand-in's clock) of the denial's start for the calls that must succeed, and one
// more at most for the reads that only keep more, and keeps the store's word.
TEST_P(SweptMachineTest, ADenialThatLastsEndsTheInstallWithinOnePatience)
{
    Arrange();
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    std::vector<Fault> faults = FaultPoints(AfterTheKeyIsOpened(), ERROR_ACCESS_DENIED);
    for (size_t i = 0; i < faults.size(); ++i) {
        if (!Mine(i))
            continue;
        SCOPED_TRACE("from " + faults[i].point.Name() + " on, every call is denied");
        Arrange();
        Found before = Find(machine);
        machine.faults = {faults[i]};
        machine.faultsPersist = true;
        Apply();
        ExpectTheStoresWord(before);
        EXPECT_LE(machine.clock, 2 * HolderPatience)
            << "the denial that lasts was waited for " << machine.clock
            << " ms, more than one patience for the calls that must succeed and one for the reads that only keep more";
    }
}

// A whole install on each machine keeps what it replaces and leaves nothing over,
// and so does the next: the new picture is then the one before, unless a file of
// someone else's holds its bytes already, which keeps them instead.
TEST_P(EveryMachineTest, AnInstallKeepsEverythingAndLeavesNothingOver)
{
    Arrange();
    Found before = Find(machine);
    bool heldAlready = false;
    for (const auto &file : machine.files)
        heldAlready |= Under(file.first, Lower(KeptFolder)) && file.second.bytes == "new picture";
    ASSERT_EQ(Apply(), DWORD(ERROR_SUCCESS));
    ExpectNothingLost(before, machine, Lost::OnlyOurPrevious);
    ExpectInstalledOnTheDisk(machine, "new picture");
    ExpectNothingLeftBehind(machine);
    ASSERT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(PreviousPictures(machine).count("new picture"), heldAlready ? 0u : 1u)
        << (heldAlready ? "the new picture, whose bytes a file of someone else's kept already, was kept again"
                        : "R1 broke: the picture of Quarvent's own that the install replaced is not kept as the one before");
}

// No file the store reads or writes can be written by another program while the
// store has it open: the chosen picture while it is copied (the size the warning
// measured is what is installed), the installed one while it is kept, the kept
// files and the record while they are read or compared, each copy while it is made.
static void ExpectNoOpenSharesWriting(StandIn::Machine &machine, const std::function<void()> &installs)
{
    std::set<std::string> shared;
    machine.beforeEachCall = [&shared](Machine &m, const std::string &) {
        for (const std::string &path : m.OpenSharingWriting())
            shared.insert(path);
    };
    installs();
    machine.beforeEachCall = nullptr;
    for (const std::string &path : shared)
        ADD_FAILURE() << "another program could write " << path
                      << " while the store had it open (FILE_SHARE_WRITE): a torn picture";
}

TEST_P(EveryMachineTest, NoFileTheStoreHasOpenCanBeWrittenMeanwhile)
{
    Arrange();
    ExpectNoOpenSharesWriting(machine, [&] {
        EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
    });
}

// The same where pictures are read through to be compared: larger than an opening,
// the installed one chosen again, and a copy of it kept.
TEST_F(StoreTest, NoPictureTheStoreComparesCanBeWrittenMeanwhile)
{
    const std::string large = std::string(OpeningBytes, 'w') + "as taken";
    machine.AddFile(Installed, large);
    machine.AddFile(Picture, large);
    machine.AddFile(Next, std::string(OpeningBytes, 'w') + "touched!");
    ExpectNoOpenSharesWriting(machine, [&] {
        EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(Apply(Next), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(Apply(Installed), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(Apply(Kept("backgroundDefault.jpg")), DWORD(ERROR_SUCCESS));
    });
    EXPECT_GT(machine.bytesRead[Lower(Kept("backgroundDefault.jpg"))], uint64_t(OpeningBytes))
        << "no kept picture was read through: the test shows nothing of the comparison";
}

// Other programs hold the files the store makes or replaces, without sharing
// deletion: a virus scanner each new file, a photo viewer the installed picture.
struct HoldCase {
    const char *name;
    bool everyNewFile;         // else the installed picture
    uint64_t lettingGoAfter;   // milliseconds; 0: never
};
PRINTS_AS_ITS_NAME(HoldCase)

static const HoldCase Holds[] = {
    {"EveryNewFileForAMoment", true, AMomentsHold},
    {"TheInstalledPictureForAMoment", false, AMomentsHold},
    {"EveryNewFileForGood", true, 0},
    {"TheInstalledPictureForGood", false, 0},
};

class HeldTest : public EveryMachineTest {
protected:
    void Hold(const HoldCase &hold)
    {
        if (hold.everyNewFile) {
            machine.scannerRuns = true;
            machine.scannerShare = FILE_SHARE_READ;
            machine.scannerHoldsFor = hold.lettingGoAfter;
        } else if (machine.HasFile(Installed)) {
            machine.heldByOthers.push_back(
                HeldByAnother{Lower(Installed), GENERIC_READ, FILE_SHARE_READ, hold.lettingGoAfter});
        }
    }
};

TEST_P(HeldTest, AHoldThatPassesDoesNotFailTheInstallAndOneThatLastsFailsWithTheTrueWord)
{
    for (const HoldCase &hold : Holds) {
        SCOPED_TRACE(hold.name);
        Arrange();
        bool held = hold.everyNewFile || machine.HasFile(Installed);
        Hold(hold);
        Found before = Find(machine);
        Apply();
        ExpectTheStoresWord(before);
        if (hold.lettingGoAfter || !held) {
            EXPECT_EQ(result.error, DWORD(ERROR_SUCCESS)) << "R8 broke: a hold that passed failed the install";
            continue;
        }
        EXPECT_TRUE(result.error == ERROR_SHARING_VIOLATION || result.error == ERROR_ACCESS_DENIED)
            << "a hold for good failed the install with " << result.error;
        EXPECT_EQ(result.undoError, DWORD(ERROR_SUCCESS)) << "the undo said it could not put back what it did";
        // A hold on every new file meets the record's too, which only keeps more and has
        // a patience of its own (R8).
        EXPECT_LE(machine.clock, (hold.everyNewFile ? 2 : 1) * HolderPatience)
            << "the store waited " << machine.clock << " ms for a hold that lasts";
    }
}

// A hold that only keeps more (a backup agent reading the record or a kept picture of
// the new picture's size, sharing nothing, for good) costs at most one patience and
// leaves the patience of the calls that must succeed whole: a later hold for a moment
// on a file the install changes (a viewer on the installed picture, a scanner on
// each new file) still passes, and the install succeeds.
struct KeepMoreHoldCase {
    const char *name;
    bool onTheRecord;    // else on a kept picture of the new picture's size
    bool scanner;        // the later hold: a scanner on each new file, else a viewer
};
PRINTS_AS_ITS_NAME(KeepMoreHoldCase)

static const KeepMoreHoldCase KeepMoreHolds[] = {
    {"TheRecordHeldThenTheInstalledPictureForAMoment", true, false},
    {"TheRecordHeldThenEveryNewFileForAMoment", true, true},
    {"AKeptPictureHeldThenTheInstalledPictureForAMoment", false, false},
    {"AKeptPictureHeldThenEveryNewFileForAMoment", false, true},
};

class KeepMoreHoldTest : public StoreTest, public testing::WithParamInterface<KeepMoreHoldCase> {};

TEST_P(KeepMoreHoldTest, AHoldThatOnlyKeepsMoreLeavesThePatienceToAHoldForAMoment)
{
    const KeepMoreHoldCase &hold = GetParam();
    InstallEarlier(machine, "C:\\pictures\\one.jpg", "earlier picture");
    InstallEarlier(machine, "C:\\pictures\\two.jpg", "later picture");
    machine.AddFile(Picture, "new picture");
    // Of the new picture's size, so that its opening is read.
    std::string kept = Kept("a picture of the user's.jpg");
    if (!hold.onTheRecord)
        machine.AddFile(kept, "new pictur!");
    machine.heldByOthers.push_back(
        HeldByAnother{Lower(hold.onTheRecord ? Kept(RECORD_FILE_NAME) : kept), GENERIC_READ, 0, 0});
    // The later hold lasts a moment past the patience the first one may cost.
    if (hold.scanner) {
        machine.scannerRuns = true;
        machine.scannerShare = FILE_SHARE_READ;
        machine.scannerHoldsFor = AMomentsHold;
    } else {
        machine.heldByOthers.push_back(
            HeldByAnother{Lower(Installed), GENERIC_READ, FILE_SHARE_READ, HolderPatience + AMomentsHold});
    }
    Found before = Find(machine);
    EXPECT_EQ(Apply(), DWORD(ERROR_SUCCESS))
        << "R8 broke: a hold that only keeps more spent the patience, and a hold for a moment then failed the install";
    ExpectNothingLost(before, machine, Lost::OnlyOurPrevious);
    EXPECT_LE(machine.clock, 2 * HolderPatience + AMomentsHold)
        << "the holds cost more than one patience each: " << machine.clock << " ms";
}

INSTANTIATE_TEST_SUITE_P(EachHold, KeepMoreHoldTest, testing::ValuesIn(KeepMoreHolds), CaseName<KeepMoreHoldCase>);

INSTANTIATE_TEST_SUITE_P(EachMachine, EveryMachineTest, testing::ValuesIn(Machines), CaseName<MachineCase>);
INSTANTIATE_TEST_SUITE_P(EachMachine, SweptMachineTest, testing::ValuesIn(MachineParts()), CaseName<MachinePart>);
INSTANTIATE_TEST_SUITE_P(EachMachine, HeldTest, testing::ValuesIn(Machines), CaseName<MachineCase>);

// Restoring: whatever call fails, the switch is as it was found, or deleted and on
// the disk; a failure whose undo succeeded leaves it as it was.
struct RestoreCase {
    const char *name;
    bool switchOn;
};
PRINTS_AS_ITS_NAME(RestoreCase)

class RestoreFaultTest : public StoreTest, public testing::WithParamInterface<RestoreCase> {
protected:
    void Arrange()
    {
        NewWindows7();
        if (GetParam().switchOn)
            machine.SetValue(Key, "OEMBackground", SwitchOn);
    }
};

TEST_P(RestoreFaultTest, AFailureAtAnyCallLeavesTheSwitchAsFoundOrDeletedOnTheDisk)
{
    Arrange();
    ASSERT_EQ(RestoreOnce().error, DWORD(ERROR_SUCCESS));
    std::vector<FaultPoint> points(machine.faultPoints.begin() + 1, machine.faultPoints.end());
    ASSERT_FALSE(points.empty());
    std::vector<std::vector<Fault>> cases;
    for (const FaultPoint &point : points) {
        cases.push_back({Fault{point, ERROR_IO_DEVICE}});
        // And each call of the undo that follows the failed flush.
        cases.push_back({Fault{point, ERROR_IO_DEVICE}, Fault{FaultPoint{"RegSetValueExW", 1}, ERROR_CRC}});
        cases.push_back({Fault{point, ERROR_IO_DEVICE}, Fault{FaultPoint{"RegFlushKey", 2}, ERROR_CRC}});
    }
    for (const std::vector<Fault> &faults : cases) {
        SCOPED_TRACE(faults[0].point.Name() + (faults.size() > 1 ? " and " + faults[1].point.Name() : "") + " fail");
        Arrange();
        Found before = Find(machine);
        machine.faults = faults;
        StoreResult restored = RestoreOnce();
        const RegistryValue *value = machine.Value(Key, "OEMBackground");
        if (restored.error == ERROR_SUCCESS) {
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(machine.registryOnDisk[Lower(Key)].count("oembackground"), 0u);
        } else if (restored.undoError == ERROR_SUCCESS) {
            ExpectExactlyAsFound(before, machine);
        } else {
            EXPECT_EQ(value, nullptr) << "only a switch that could not be put back is reported so";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachSwitch, RestoreFaultTest,
                         testing::Values(RestoreCase{"SwitchedOn", true}, RestoreCase{"SwitchedOff", false}),
                         CaseName<RestoreCase>);

// The power fails after each change an install makes to the disk or the registry,
// with the renames still in the cache lost or written. Whenever it fails, the
// installed picture is the earlier one or the new one, whole; once the install
// has returned, it is the new one, switched on, and the earlier one is kept.
struct PowerCutCase {
    const char *name;
    const MachineCase *machine;
    CachedRenames renames;
};
PRINTS_AS_ITS_NAME(PowerCutCase)

class PowerCutTest : public StoreTest, public testing::WithParamInterface<PowerCutCase> {};

TEST_P(PowerCutTest, APowerCutAtAnyStepLeavesAWholePicture)
{
    ArrangeMachine(*GetParam().machine);
    Apply();
    int changes = machine.diskChanges;
    ASSERT_GT(changes, 5);
    for (int cut = 1; cut <= changes + 1; ++cut) {
        SCOPED_TRACE("power cut after change " + std::to_string(cut));
        ArrangeMachine(*GetParam().machine);
        Found before = Find(machine);
        std::string earlier = machine.FileBytes(Installed);
        machine.powerCutAfter = cut;
        bool returned = false;
        try {
            Apply();
            returned = true;
        } catch (const PowerFailed &) {
        }
        PowerCut(GetParam().renames);
        std::string installed = machine.FileBytes(Installed);
        EXPECT_TRUE(installed == earlier || installed == "new picture")
            << "installed: " << installed.size() << " bytes, " << std::count(installed.begin(), installed.end(), 0)
            << " of them zeros";
        ExpectNothingLost(before, machine, Lost::OnlyOurPrevious);
        if (returned)
            ExpectInstalledOnTheDisk(machine, "new picture");
    }
}

static std::vector<PowerCutCase> PowerCutCases()
{
    std::vector<PowerCutCase> cases;
    for (const MachineCase &m : Machines)
        if (std::string(m.name) == "MakersPicturesSwitchedOn" || std::string(m.name) == "OursToRetireOnAMakersMachine") {
            cases.push_back({nullptr, &m, CachedRenames::Lost});
            cases.push_back({nullptr, &m, CachedRenames::Written});
        }
    static std::vector<std::string> names;
    names.clear();
    for (PowerCutCase &c : cases)
        names.push_back(std::string(c.machine->name) + (c.renames == CachedRenames::Lost ? "RenamesLost" : "RenamesWritten"));
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i].name = names[i].c_str();
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EachMachineAndFateOfCachedRenames, PowerCutTest, testing::ValuesIn(PowerCutCases()),
                         CaseName<PowerCutCase>);
