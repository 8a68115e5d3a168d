// Histories of one machine: what its users, other programs and the machine itself do
// to it over the years, run on the stand-in step by step and checked after every
// step against the store's promises by an oracle that knows only the history, never
// the store's record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Histories {

// What the machine was before Quarvent first ran on it.
enum class Start {
    FreshWindows7,
    MakersPictures,                   // a maker's default and pictures for two screen sizes, switched on
    MakersReadOnlyPictureSwitchedOff,
    KeptByTheEarlierVersion,          // a kept folder of numbered pictures, with no record
};

enum class Act {
    Install,            // a picture from the user's Pictures folder, one of a few
    ChooseInstalled,    // backgroundDefault.jpg itself chosen in the dialog
    ChooseKept,         // a file of the kept folder chosen (going back)
    CopyKeptBackByHand, // a kept file copied over the installed picture by an administrator
    Cancel,             // the dialog cancelled: the default screen restored
    EmptyKeptFolder,    // every file in it deleted by hand
    DeleteKeptFolder,
    RemoveRecord,
    CutRecordShort,
    EditRecord,         // a digit of it changed
    // A line of it copied with its first word changed (a previous picture named as
    // retiring too), or a line's first word changed, as a person editing it might.
    EditRecordLine,
    MakeRecordReadOnly, // and hidden, as a backup tool may leave it
    PutMakersPicturesBack,  // moved from the kept folder into backgrounds by hand, as the README says
    // The installed picture copied and pasted by a user in Explorer: beside it as
    // "backgroundDefault - Copy.jpg", or into a folder of their own in the kept folder.
    CopyInstalledUnderOobe,
    ChooseCopyUnderOobe,    // such a copy chosen in the dialog, by its path or through the machine's own share
    TidyCopiesAway,         // such copies deleted by hand
    BackUpKeptFolder,       // a backup agent copies the kept folder away
    RestoreKeptFolder,      // and puts that copy back: its old bytes and times, new files
    // A file of the store (the installed picture, a kept file, the record or its
    // spare) renamed by another program or a hand, in its folder.
    RenameAFileOfTheStore,
    // The installed picture or a kept file written over in its place by another
    // program (a photo editor), which may set its write time back.
    WriteOverInPlace,
    DeleteAFileOfTheStore,  // one of them, by hand
    // A program that writes over a file of the store in its place (the installed
    // picture, a kept picture, the record or its spare) and keeps its size and its
    // opening: pixels retouched past the first OpeningBytes, or the same bytes again.
    WriteOverKeepingSizeAndOpening,
    // A user copies a picture from under oobe (the installed one, a kept one, a maker's
    // picture for one screen size, a copy of theirs) to a folder of their own, and
    // Quarvent installs that copy, chosen by its path or through the machine's share.
    InstallACopyOfAPictureUnderOobe,
    // The kept files that hold the installed picture's bytes deleted by hand, as the
    // README allows for any kept picture.
    DeleteKeptCopiesOfTheInstalled,
    // A folder of a user's made in the kept folder under a name a kept picture may
    // have ("backgroundDefault.jpg", "previous picture.jpg", a maker's picture's).
    MakeAFolderUnderAKeptName,
};

// What else happens during the step's run of Quarvent.
enum class Trouble {
    None,
    FailAtACall,           // one call fails (ERROR_IO_DEVICE)
    FailAtACallAndInUndo,  // and a later one, in the undo (ERROR_CRC)
    EndedAfterACall,       // Task Manager, a crash
    PowerCut,              // after a change to the disk or the registry
    EveryNewFileHeldForAMoment,  // a virus scanner
    InstalledHeldForAMoment,     // a photo viewer
    InstalledHeldForGood,
    KeptFileHeldForGood,         // Explorer's preview of a kept picture, for the whole run
    RecordHeldForGood,           // a backup agent, sharing nothing, for the whole run
    RecordHeldSharingReading,    // an indexer: it can be read, not replaced, for the whole run
    // Any file of the store (the installed picture, a kept file, the record or its
    // spare, a temporary copy as soon as it is made) held by another program: sharing
    // nothing, reading, or reading and deletion; for a moment (AMomentsHold) or for
    // the whole run.
    AFileOfTheStoreHeld,
    // Two at once: a backup agent holding the record, sharing nothing, for the whole
    // run (which only keeps more), and a viewer opening the installed picture just
    // before it is replaced, for a moment.
    RecordHeldAndInstalledForAMoment,
    // One call fails (ERROR_IO_DEVICE), and the run is ended from outside after one
    // of its last calls, where its undo runs (Task Manager as the failure shows).
    FailAtACallAndEndedInItsUndo,
    // A holder beside a holder: a backup agent holding the record, sharing nothing,
    // for the whole run, and a virus scanner holding each new file for a moment.
    RecordHeldAndEveryNewFileForAMoment,
};
// How many troubles there are beside None.
const int Troubles = int(Trouble::RecordHeldAndEveryNewFileForAMoment);

// One step. which picks a picture or a kept file, at a call or a change of the run,
// undoAt a call of its undo; each is taken modulo what there is when the step runs,
// so that any history, and any history with steps taken out, can run.
struct Step {
    Act act;
    int which;
    Trouble trouble;
    uint32_t at, undoAt;
    bool renamesReachedTheDisk;  // for a power cut: the renames still in the cache
    // When set, the file of the store the step picks (to choose, copy back, rename,
    // delete, write over or hold) is the first that holds this user picture's bytes,
    // wherever the number kept has put it; when none does, the first there.
    int holding = -1;
};

struct History {
    Start start;
    std::vector<Step> steps;
};

struct Outcome {
    bool passed;
    size_t failedStep;    // the step after which a promise was found broken
    std::string problem;  // which promise, and what was seen
    // What the history made the store meet: runs that removed a previous picture of
    // Quarvent's own, and runs that found one it was removing held by another program.
    int runsThatRetired, runsThatMetARetiringHeld;
};

// The user's pictures Install picks from (which, modulo their number): a few made for
// a purpose (history.cpp), then LaterPictures plain ones, enough to retire a picture
// whatever the number kept.
extern const int LaterPictures;

// A history drawn from the seed: the same seed, the same history.
History Draw(uint64_t seed, int mostSteps);
Outcome Run(const History &history);
// The shortest history, found by taking steps out and making steps plainer, that still
// fails as this one does.
History Shrink(const History &history);
// The history as steps a reader can follow.
std::string Describe(const History &history);

}  // namespace Histories
