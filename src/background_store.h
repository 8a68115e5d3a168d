// The logon background store: installs a picture where the Windows logon screen
// looks for an OEM background and switches it on, or switches the background off.
// It holds the logon background key from OpenBackgroundKey to the end of the
// process. The run calls OpenBackgroundKey once, then exactly one of ApplyPicture
// and RestoreDefault.
//
// What the logon screen shows: with the switch on (or the policy enabled), the
// picture its table names for the screen's shape (background<width>x<height>.jpg)
// when there is one, else backgroundDefault.jpg; with the switch off and the policy
// not enabled, or when the picture it reads is too large (256000 bytes or more) or
// missing, Windows' own. Moving every background<width>x<height>.jpg aside leaves
// backgroundDefault.jpg the one picture it can read.
//
// The store's promises, which hold through a failure at any call, a failure of its
// own undo, another program holding its files, and a run ended at any moment (Task
// Manager, a crash, a power cut):
//   R1 nothing is lost: no picture that Quarvent did not put there is ever lost (each
//      stays, byte for byte, in the backgrounds folder or in the kept folder under
//      it), and the last picture of Quarvent's own that an install replaced is kept
//      there too. A copy is given a kept name only once it is whole and on the disk.
//      This holds on every way back: the installed picture chosen again, a kept
//      picture chosen, a kept picture copied back over the installed one by hand.
//   R1a no stand-in the record can betray: a file named as a previous picture
//      ("previous picture.jpg", or with a number) never stands in for a picture that
//      is not Quarvent's own, whatever the record says. Any record, the one read or
//      a stale one left on the disk (held, restored from a backup), may name such a
//      file for removal; so only a file of another name, which Quarvent never
//      removes, or a copy made now, keeps someone else's picture.
//   R2 never a third picture: at every moment the logon screen shows what it showed
//      before or the new picture.
//   R3 the word is true: ERROR_SUCCESS means the new picture is in place, switched on
//      and on the disk. A failure with undoError ERROR_SUCCESS means that what the
//      logon screen reads (the switch, the installed picture, the pictures for one
//      screen size) and where every picture lies are as found; at most a temporary
//      file or an empty folder of the store's own, a spare copy in the kept folder or
//      the installed picture's read-only attribute differ, which the next run removes,
//      which keeps more, or which the logon screen never reads. undoError is set
//      only when what the logon screen reads, or where a picture lies, differs from
//      what was found.
//   R4 the next run heals: a run after one that was ended part way removes what that
//      one left (its temporary files, the previous pictures it was retiring), and
//      takes for its own what that one had told the record it was putting in place or
//      keeping, as far as it was done; so no ended run leaves a picture of Quarvent's
//      that no run removes.
//   R5 every install succeeds however many came before: no count of earlier installs
//      and no number of files or folders in the kept folder can fail one; names there
//      never run out (FreeKeptName).
//   R6 the kept folder stays small: it holds what the backgrounds folder held before
//      Quarvent first changed it, or what another tool or a person put there since,
//      which Quarvent never removes, and of Quarvent's own pictures at most the
//      KeptEarlierPictures (own_pictures.h) that the last installs replaced,
//      "previous picture.jpg" (or with a number).
//   R7 nothing copied twice, nothing of others touched: a picture whose bytes the kept
//      folder already holds in a file that Quarvent never removes (R1a: not one named
//      as a previous picture) is not copied again (for a picture of Quarvent's own,
//      the latest previous picture of its own will do too), and what Quarvent did not install
//      keeps its name there and is never removed, even when two hold the same bytes.
//   R8 a hold that passes does not fail: every file call waits out another program
//      that holds the file for a moment (Patiently, file_calls.h), up to one patience
//      (HolderPatience). A hold that lasts longer on a file the install must change
//      fails the install, undo included, within about one patience of its start:
//      once one such call has waited its patience out, no call of the process waits
//      again, and the undo stops at the first picture that cannot move back. The
//      patience is spent only where a failure fails the install: the reads whose
//      failure only keeps more (the record, a kept picture's opening, the tidy-up)
//      have one patience of their own for all of them (KeepingMore), so that a hold
//      that lasts there (a backup agent) costs that much at most and leaves the
//      patience whole for a later hold that passes. The spare record's write, which
//      bounds what a held record costs, waits out a hold that passes (a virus scanner
//      on the file just written) even after such a hold (WritingTheSpare).
//
// What tells Quarvent its own pictures is the record in the kept folder
// (own_pictures.h): a picture is its own only while the record names it as it is:
// the same place on the volume, size, write time and opening. A new picture is
// recorded as its own only when its bytes are no one else's picture under oobe: the
// maker's installed picture chosen again, a maker's picture chosen from the kept
// folder, a picture with the bytes of either, are someone else's, and are kept as
// such when replaced. A picture copied back by hand is another file, or the same
// file with another write time (a copy takes its source's) than the record names,
// so it is someone else's too. And a picture chosen from anywhere under oobe (a
// user's copy beside the installed one, a folder of their own in the kept folder,
// the other view of a 64-bit Windows), told by its final path whatever name the
// dialog gave, is someone else's unless the record names that very file.
//
// The record has a spare (own_pictures.h): while another program holds the record
// so that it cannot be replaced, each install writes the spare and the next reads
// the newer, so that such a hold costs one picture at most however many installs
// run meanwhile.
//
// Whether two files have the same bytes is told by their sizes and openings, and
// only when those agree (a picture chosen again, a copy of one) by reading the two
// through. So a kept picture is read through only when it may be the installed or
// the new one, the new picture is read through once, to be copied and its opening
// hashed, and the installed one once to be kept, once more only when a kept file may
// hold it already.
//
// What may be removed: only a file named as a previous picture that the record names
// as retiring, as it is, in step 8. Such a file is never the only copy of someone
// else's picture: a picture that is not Quarvent's own is kept by a file Quarvent
// never removes (its copy, or a kept file that holds its bytes and is not one of
// Quarvent's previous pictures), and that file is on the disk before the picture is
// replaced. A record missing, cut short or edited can therefore only make Quarvent
// keep more, and so does a read that fails while the store decides what is its own
// or what may go: the picture is then kept. The record is written whole only once
// an install is whole. Before, once the install knows whose the new picture is and
// before it puts anything under a name of Quarvent's, it tells the record what comes
// (installing or arriving, and keeping: own_pictures.h), which marks nothing for
// removal: so an undo never has to take it back, and a run ended part way leaves the
// earlier record with that word, from which the next run adopts, as far as it finds
// it done, the copy it kept and the picture it installed (R4, R6). Only an undo that
// puts a copy of Quarvent's own installed picture back writes the record, as it found
// it but naming that copy, so that the picture stays Quarvent's own; one that removes
// the kept folder it made removes the word it wrote there.
//
// A record can name earlier pictures out of turn only by a hand's edit (a previous
// picture named retiring, newer than one kept): such a one goes back among the
// previous pictures, so that no edit retires a later picture before an earlier one.
//
// ApplyPicture, in this order; InstallRecord fields named are what the undo reads:
//   1. BuildPicturePlaces and ReadSwitch (SwitchFound): every path built and checked
//      against Windows' limits, the switch read; nothing is changed yet.
//   2. PrepareFolders: oobe\info and oobe\info\backgrounds made where missing
//      (madeInfoFolder, madeBackgroundsFolder), the pictures for particular screen
//      sizes listed (pictures, picturesListed), the temporary files an ended run
//      left removed, and the record read, forgetting the pictures no longer there.
//   3. CopyNewPicture: the picture copied, through the handle the run measured it by,
//      beside the installed one as backgroundDefault.jpg.new, on the disk
//      (madeTemporary); then the handle is closed.
//   4. KeepInstalledPicture: the installed backgroundDefault.jpg, unless it holds the
//      new picture's bytes or a kept file that may stand in for it holds its bytes
//      (keptAlready), copied into the kept folder: as backgroundDefault.jpg.new there
//      (madeKeptFolder, madeKeptTemporary), then renamed to a free name (keptCopy):
//      its own name, or "previous picture.jpg" when it is Quarvent's own, which the
//      record is told first, once the copy is whole, by all it is (announced), so
//      that a copy written over since is someone else's. A copy an ended run's undo
//      moved back over the installed one is the installed one of Quarvent's own to
//      the next run. What it reads of the kept folder also tells
//      whether the new picture is someone else's; a new picture of Quarvent's own that
//      no copy announced is announced before step 5.
//   5. PutNewPictureInPlace: the new picture renamed over the installed one
//      (madeInstalledWritable, replacedInstalled, installedAttributes).
//   6. MovePicturesForOneScreenSizeAside: each moved into the kept folder under a
//      free name (picturesMoved), the one the logon screen reads for the primary
//      screen last (logon_screen_reads.h): of two of one ratio, the other never shows.
//   7. SetSwitchOnTheDisk: the switch set and the key flushed (switchSet).
//   8. TidyUp, which cannot fail the install: the record written, naming the new
//      picture (when it is Quarvent's own), the previous ones and those it retires;
//      then the retired removed and the record written again without them. A record
//      that cannot be replaced is not tried again: the next install keeps more.
// While the switch is off, steps 2 to 6 change nothing the logon screen shows, and
// step 7 shows the new picture. While it is on, step 5 shows the new picture on
// every screen that has no picture of its own size, and step 6 on the others.
//
// When a step fails, UndoInstall takes back those done, latest first: the switch
// put back as it was found, the moved pictures moved back, the copy of step 4
// renamed back over the installed picture, and the temporary files and the folders
// the install made removed. An undo step that fails leaves its file where it is, so
// that it is kept, and what the logon screen would show in that file's place stays
// too: a switch that cannot be put back leaves every file as the install made it,
// and a picture for one screen size that cannot be moved back leaves the new picture
// installed.
//
// RestoreDefault deletes the switch, and flushes the key. When the flush fails, it
// puts the switch back. Once the switch is off, it heals what a run ended part way
// left (R4) as an install's step 2 does, which changes nothing the logon screen
// reads and never fails it.
#pragma once
#include "platform.h"

// What an operation did. error is ERROR_SUCCESS or the Win32 error code of what
// failed. After a failure, undoError is ERROR_SUCCESS when the logon screen and
// every picture are as found (R3), else the error that kept the undo from it.
struct StoreResult {
    DWORD error;
    DWORD undoError;
};

DWORD OpenBackgroundKey();
// picture: the chosen file, opened by OpenPicture (file_calls.h), whose size the run
// measured; the store copies it through that handle and closes it.
StoreResult ApplyPicture(HANDLE picture);
StoreResult RestoreDefault();
// Whether the group policy "Always use custom logon background" is on, so that the
// logon screen shows the installed picture whatever the switch says.
bool PolicyForcesBackground();
