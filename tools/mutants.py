#!/usr/bin/env python3
"""The mutation sweep: every decision of the program that removes, replaces or renames
a file, or takes a file for Quarvent's own or for someone else's, made wrong one way
at a time, each in a scratch build; the host tests or a fixed draw of random
histories must notice each (the quicker host tests first, then the histories, then
the host tests that take longest, so that what is caught early costs little). What
neither notices is listed with its file and line, unless EQUIVALENT below says why
it cannot change what the store does.

  tools/mutants.py [--jobs N] [--only TEXT] [--histories N] [--seed S] [--list]
  make mutants [JOBS=N] [ONLY=TEXT]

The changes, each alone:
  drop      a clause of && or || left out (as if always true in &&, false in ||),
            which shows that each condition of a decision matters on its own
  negate    a decision turned around
  off-by-one  < made <=, <= made <, > made >=, >= made >
  no-return an early return taken out: the function goes on past it

The decisions are those of the functions in SCOPE: the store's transaction, the
record, the places and names of the pictures, and how files are told apart. Each
change has a name of its own (file, function, what changes) and a short id from it,
which tools/rule-drill.py --fault takes. The checkout is never changed: each job
compiles its changed copy of one file and links the tests against it.

Runs as many jobs as --jobs, JOBS or the process's CPU affinity allow. Ends no
process but its own children, each within its limit.
"""
import argparse
import hashlib
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The functions whose decisions the sweep changes, by file of src/.
SCOPE = {
    "background_store.cpp": [
        "ListPicturesForOneScreenSize", "ForgetIfGone", "RecordNames", "SamePlace", "AdoptWhatAnEndedRunLeft",
        "ReadRecord", "PrepareFolders",
        "RecordNamesTheFile", "CopyNewPicture", "WhoseKeptFile", "IsLatestPrevious", "HasNewPicturesBytes",
        "LookThroughKeptFolder", "NewPictureIsAPictureForOneScreenSize", "NoteNewPrevious", "KeptAlreadyAsPrevious",
        "AnnounceWhatComes", "KeepInstalledPicture", "PutNewPictureInPlace", "MovePicturesForOneScreenSizeAside",
        "RemoveRetired", "NamesAsPrevious", "RetiringOutOfTurn", "NameEarlierPictures", "RecordAfterInstall",
        "KeepsAllItMay", "WriteRecordAndRetire", "TidyUp",
        "HealWhatAnEndedRunLeft", "RestoreDefault",
        "PutInstalledPictureBack", "NameThePicturePutBack", "PutAttributesBack", "UndoInstall", "ApplyPicture",
    ],
    "own_pictures.cpp": [
        "Named", "FormatOwnPictures", "Expect", "HexDigits", "ParseLine", "ParseOwnPictures", "ReadRecordAt", "Names",
        "AddRetiring", "ReadOwnPictures", "WriteOwnPictures", "IsOwnPicture",
    ],
    "picture_places.cpp": [
        "JoinFitting", "SameName", "Takes", "TakesDigits", "IsPictureForOneScreenSize", "IsPreviousPictureName",
        "UnderOobeOf", "LocalPathOfShare", "UnderEitherOobe", "AnotherNameUnderOobe", "IsUnderOobe", "FreeKeptName",
    ],
    "file_calls.cpp": [
        "IsAbsent", "MayHaveSameBytes", "SameFile", "ReadAttributes", "NameInUse", "MakeWritable", "MakeFolder",
        "RemoveFolder", "RemoveFile", "MoveOnDisk", "SetWriteTime", "CopyOpenFileToDisk", "ReadOpeningOf",
        "SameBytes", "ReadSmallFile",
    ],
}

# Faults as a developer might write them, making the store faster or tidier, beside
# the changes made by rule: each its name (its id too), the file, the function, the
# text it replaces and what it writes instead.
WRITTEN = [
    ("retire-by-bytes", "background_store.cpp", "RemoveRetired",
     "if (!IsOwnPicture(entry, facts))", "if (!(entry.known && MayHaveSameBytes(entry.facts, facts)))"),
    ("retiring-stands-in", "background_store.cpp", "LookThroughKeptFolder",
     "(installedIsOurs && whose == KeptFile::OurPrevious &&",
     "(installedIsOurs && whose == KeptFile::OurRetiring) ||\n"
     "                          (installedIsOurs && whose == KeptFile::OurPrevious &&"),
]
# Changes by rule that have a name of their own too, for the drill.
NAMED = {
    "own-by-record": "own_pictures.cpp IsOwnPicture: drop `SameFile(entry.facts, facts)` from "
                     "`entry.known && SameFile(entry.facts, facts)`",
    "makers-bytes-as-own": "background_store.cpp KeepInstalledPicture: drop `NewPictureIsAPictureForOneScreenSize()` "
                           "from `(same && !ours) || kept.newHeldByOthers || NewPictureIsAPictureForOneScreenSize() "
                           "|| Own.chosenIsOthers`",
}

# Why a change that only moves where a chosen file is taken to lie, or which share is
# read as a drive, changes nothing the store keeps or removes.
CHOSEN_FILE_ONLY_READ = (
    "The chosen file is only read, never moved or removed: where it lies decides only "
    "whether the copy put in place counts as Quarvent's own, and someone else's bytes "
    "stay in the file chosen (and in the kept files compared by bytes).")
# With one kept, the one previous picture a record keeps is the newest copy, so a
# retiring entry is newer only by an edit, and then the picture that entry names is
# not the last replaced: removing it breaks nothing; the drill at two kept catches
# these (ALaterPreviousPictureARecordEditedToRetireOutlivesTheEarlierOnes).
WITH_ONE_KEPT_OUT_OF_TURN = (
    "With one kept, a retiring entry is newer than the one previous picture only by an "
    "edit, and the picture it names is then not the one the last install replaced: "
    "removing it or not breaks nothing here. At two kept the rule matters, and the drill "
    "catches the change (ALaterPreviousPictureARecordEditedToRetireOutlivesTheEarlierOnes).")
# The chosen file was opened by a path shorter than MAX_PATH and the system directory
# is shorter than SystemDirectoryCapacity: read through ADMIN$, its path on the drive
# is shorter than PathCapacity.
PATH_THROUGH_ADMIN_FITS = (
    "A chosen file is opened by a path shorter than MAX_PATH, and the system directory "
    "is shorter than SystemDirectoryCapacity: its path through ADMIN$ read on the "
    "drive is always shorter than PathCapacity, so the check never finds it too long.")
A_SHARE_READ_AS_A_DRIVE = (
    "A share read as a drive that is no drive's administrative share only makes a "
    "file under an oobe folder of that path someone else's, which keeps more "
    "(IsUnderOobe's \"at worst someone else's\").")

# Changes that cannot change what the store does, each with why. A change listed here
# that some test notices is listed wrongly, and the sweep says so.
EQUIVALENT = {
    "background_store.cpp ForgetIfGone: drop `entry->known` from `entry->known && JoinFitting(path, Places.keptFolder, entry->name) == ERROR_SUCCESS && ReadAttributes(path, &attributes) == ERROR_SUCCESS && attributes == INVALID_FILE_ATTRIBUTES`":
        "An entry not known stays so: without the clause its name's attributes are read, and forgetting it again changes nothing.",
    "background_store.cpp RecordNames: drop `found.previous[i].known` from `found.previous[i].known && SameName(found.previous[i].name, name)`":
        "An entry is not known when this run found no file of its name (ForgetIfGone): no copy of that name is there to adopt, and the look through the kept folder only reads such a name's place for nothing.",
    "background_store.cpp RecordNames: off-by-one `<` made `<=` in `i < found.retiringCount`":
        "Past the count the entries are those ParseOwnPictures zeroed, never known; only a list full at MostRetiring reads past it, into the count, whose bytes name no file.",
    "background_store.cpp RecordNames: drop `found.retiring[i].known` from `found.retiring[i].known && SameName(found.retiring[i].name, name)`":
        "An entry is not known when this run found no file of its name (ForgetIfGone): no copy of that name is there to adopt, and the look through the kept folder only reads such a name's place for nothing.",
    "background_store.cpp AdoptWhatAnEndedRunLeft: drop `found.keeping.known` from `(arrived.known || found.keeping.known) && ReadFacts(Places.installed, &facts) == ERROR_SUCCESS`":
        "Every record Quarvent writes names keeping only beside installing or arriving (AnnounceWhatComes): one with keeping alone was edited, and its copy is then kept as someone else's, which an edited record may cost.",
    "background_store.cpp AdoptWhatAnEndedRunLeft: drop `!RecordNames(found.keeping.name)` from `found.keeping.known && (newThere || oldThere) && !RecordNames(found.keeping.name) && JoinFitting(path, Places.keptFolder, found.keeping.name) == ERROR_SUCCESS && ReadFacts(path, &facts) == ERROR_SUCCESS && IsOwnPicture(found.keeping, facts)`":
        "The copy's name was free when the ended run told the record of it (FreeKeptName), so the record names no file of that name unless edited; adopted, the file is named twice, and RecordAfterInstall and AddRetiring read each name once.",
    "background_store.cpp WhoseKeptFile: drop `IsOwnPicture(found.retiring[i], facts)` from `SameName(found.retiring[i].name, name) && IsOwnPicture(found.retiring[i], facts)`":
        "A file under a retiring name that is another file now is never removed (RemoveRetired asks again, and drops it from the record), so taking it for one retiring only lets a new picture of its bytes count as Quarvent's while that file keeps them.",
    "background_store.cpp IsLatestPrevious: off-by-one `<` made `<=` in `i < found.previousCount`":
        "IsLatestPrevious is asked only of a file the record names as a previous picture, so a known entry ends the loop before it reaches the end of the list.",
    "background_store.cpp IsLatestPrevious: drop `SameName(found.previous[i].name, name)` from `SameName(found.previous[i].name, name) && IsOwnPicture(found.previous[i], facts)`":
        "IsLatestPrevious is asked only of a file WhoseKeptFile found the record names by name and by facts; the latest entry that is that file by its place is that entry, under that name.",
    "background_store.cpp IsLatestPrevious: drop `IsOwnPicture(found.previous[i], facts)` from `SameName(found.previous[i].name, name) && IsOwnPicture(found.previous[i], facts)`":
        "IsLatestPrevious is asked only of a file WhoseKeptFile found to be, by its facts, the previous picture of its name; the record names each name once, so the latest entry of that name is that file.",
    "background_store.cpp LookThroughKeptFolder: drop `file.nFileSizeHigh == Own.newPicture.sizeHigh` from `file.nFileSizeHigh == Own.newPicture.sizeHigh && file.nFileSizeLow == Own.newPicture.sizeLow`":
        "A file whose size differs only in its high half becomes a candidate, and SameBytes, comparing whole sizes, tells it apart.",
    "background_store.cpp LookThroughKeptFolder: drop `!kept->installedAt[0]` from `installed && !kept->installedAt[0] && file.nFileSizeHigh == installed->sizeHigh && file.nFileSizeLow == installed->sizeLow`":
        "Every file that may stand in holds the installed picture's bytes for good, or is its latest previous picture: the last found stands in instead of the first, and the picture is kept either way.",
    "background_store.cpp LookThroughKeptFolder: drop `file.nFileSizeHigh == installed->sizeHigh` from `installed && !kept->installedAt[0] && file.nFileSizeHigh == installed->sizeHigh && file.nFileSizeLow == installed->sizeLow`":
        "A file whose size differs only in its high half becomes a candidate, and SameBytes, comparing whole sizes, tells it apart.",
    "background_store.cpp LookThroughKeptFolder: drop `SameName(file.cFileName, RecordTemporaryFileName)` from `(!newSize && !installedSize) || SameName(file.cFileName, RecordFileName) || SameName(file.cFileName, SpareRecordFileName) || SameName(file.cFileName, RecordTemporaryFileName) || SameName(file.cFileName, TemporaryFileName) || JoinFitting(candidate, Places.keptFolder, file.cFileName) != ERROR_SUCCESS`":
        "PrepareFolders removes a file of this name before the look, so the kept folder holds none then.",
    "background_store.cpp LookThroughKeptFolder: drop `SameName(file.cFileName, TemporaryFileName)` from `(!newSize && !installedSize) || SameName(file.cFileName, RecordFileName) || SameName(file.cFileName, SpareRecordFileName) || SameName(file.cFileName, RecordTemporaryFileName) || SameName(file.cFileName, TemporaryFileName) || JoinFitting(candidate, Places.keptFolder, file.cFileName) != ERROR_SUCCESS`":
        "PrepareFolders removes a file of this name before the look, so the kept folder holds none then.",
    "background_store.cpp LookThroughKeptFolder: negate `newSize`":
        "A kept file that cannot be read keeps whatever it holds for good, whoever the new picture is taken for: taken for Quarvent's own with its bytes there, nothing is lost; taken for someone else's, more is kept.",
    "background_store.cpp LookThroughKeptFolder: drop `newSize` from `newSize && whose == KeptFile::Others && !kept->newHeldByOthers`":
        "SameBytes tells a file of another size apart by its size alone, before it reads a byte.",
    "background_store.cpp LookThroughKeptFolder: drop `whose == KeptFile::Others` from `(whose == KeptFile::Others && !IsPreviousPictureName(file.cFileName)) || (installedIsOurs && whose == KeptFile::OurPrevious && IsLatestPrevious(file.cFileName, facts))`":
        "A file under a name no previous picture has is someone else's whatever the record says: the record names only previous pictures' names (ParseLine).",
    "background_store.cpp LookThroughKeptFolder: drop `whose == KeptFile::OurPrevious` from `(whose == KeptFile::Others && !IsPreviousPictureName(file.cFileName)) || (installedIsOurs && whose == KeptFile::OurPrevious && IsLatestPrevious(file.cFileName, facts))`":
        "IsLatestPrevious is true only for the file the record names as its latest previous picture, by its name and facts, which WhoseKeptFile finds to be its previous picture too.",
    "background_store.cpp LookThroughKeptFolder: drop `IsLatestPrevious(file.cFileName, facts)` from `(whose == KeptFile::Others && !IsPreviousPictureName(file.cFileName)) || (installedIsOurs && whose == KeptFile::OurPrevious && IsLatestPrevious(file.cFileName, facts))`":
        "With one kept the record's only previous picture is its latest: the clause tells nothing apart until more are kept (KeptEarlierPictures > 1).",
    "background_store.cpp NewPictureIsAPictureForOneScreenSize: off-by-one `<` made `<=` in `i < Install.picturesListed`":
        "The entry past the list is a zeroed one, of size 0: only an empty new picture meets it, which is then taken for someone else's and kept the more.",
    "background_store.cpp NewPictureIsAPictureForOneScreenSize: drop `picture.sizeHigh != Own.newPicture.sizeHigh` from `picture.sizeHigh != Own.newPicture.sizeHigh || picture.sizeLow != Own.newPicture.sizeLow`":
        "A picture whose size differs only in its high half becomes a candidate, and SameBytes, comparing whole sizes, tells it apart.",
    "background_store.cpp NewPictureIsAPictureForOneScreenSize: drop `picture.sizeLow != Own.newPicture.sizeLow` from `picture.sizeHigh != Own.newPicture.sizeHigh || picture.sizeLow != Own.newPicture.sizeLow`":
        "A picture of another size becomes a candidate, and SameBytes, comparing whole sizes, tells it apart.",
    "background_store.cpp NoteNewPrevious: drop `!IsPreviousPictureName(name)` from `!IsPreviousPictureName(name) || lstrlenW(name) >= OwnNameCapacity`":
        "NoteNewPrevious is given only previous pictures' names: a copy's that FreeKeptName made from PreviousPictureName, at most 33 characters, or one the record names, read only when it is one and fits.",
    "background_store.cpp NoteNewPrevious: drop `lstrlenW(name) >= OwnNameCapacity` from `!IsPreviousPictureName(name) || lstrlenW(name) >= OwnNameCapacity`":
        "NoteNewPrevious is given only previous pictures' names: a copy's that FreeKeptName made from PreviousPictureName, at most 33 characters, or one the record names, read only when it is one and fits.",
    "background_store.cpp NoteNewPrevious: off-by-one `>=` made `>` in `!IsPreviousPictureName(name) || lstrlenW(name) >= OwnNameCapacity`":
        "NoteNewPrevious is given only previous pictures' names of at most 33 characters, well below OwnNameCapacity.",
    "background_store.cpp NoteNewPrevious: no-return `return;`":
        "NoteNewPrevious is given only previous pictures' names that fit, so the early return is never taken.",
    "background_store.cpp KeptAlreadyAsPrevious: negate `whose != KeptFile::OurPrevious`":
        "The file that stood in stays in the list only as retiring, and the record then keeps fewer previous pictures than KeptEarlierPictures: KeepsAllItMay removes nothing until a later install has put another first, by when, with one kept, it is no longer among those the last install replaced.",
    "background_store.cpp KeptAlreadyAsPrevious: no-return `return;`":
        "Someone else's file stands in only under a name no previous picture has, which NoteNewPrevious refuses; an entry the loop matches by facts is a previous picture renamed since, which is never removed under its new name anyway.",
    "background_store.cpp KeptAlreadyAsPrevious: negate `i < found.previousCount`":
        "The entry that stood in stays known and is also the new latest previous picture: RecordAfterInstall names each file once, so the record is the same.",
    "background_store.cpp KeptAlreadyAsPrevious: off-by-one `<` made `<=` in `i < found.previousCount`":
        "The entry past the list is a zeroed one (or, at a full list, the count), which is no kept file's facts.",
    "background_store.cpp KeptAlreadyAsPrevious: negate `IsOwnPicture(found.previous[i], kept)`":
        "With one kept the entry that stood in is the record's only previous picture: the loop turned around forgets none, and RecordAfterInstall names that file once, as the new latest.",
    "background_store.cpp AnnounceWhatComes: drop `Own.newPrevious.known` from `Own.newPrevious.known && i < record.previousCount`":
        "With no new previous picture its name is empty, and no entry of the record has an empty name: the loop changes nothing.",
    "background_store.cpp AnnounceWhatComes: drop `!record.previous[i].known` from `!record.previous[i].known && SameName(record.previous[i].name, Own.newPrevious.name)`":
        "An entry already known is made known again: only the one that stood in, unknown and of that name, changes, as before.",
    "background_store.cpp AnnounceWhatComes: drop `SameName(record.previous[i].name, Own.newPrevious.name)` from `!record.previous[i].known && SameName(record.previous[i].name, Own.newPrevious.name)`":
        "The loop runs only where a previous picture stood in for the installed one, and no copy is made: an entry this run forgot, made known again, names a file that is not there, which the next run forgets again.",
    "background_store.cpp AnnounceWhatComes: drop `keptName` from `keptName && IsPreviousPictureName(name) && lstrlenW(name) < OwnNameCapacity`":
        "With no kept name the name is empty, which is no previous picture's name: keeping stays unknown, as before.",
    "background_store.cpp AnnounceWhatComes: drop `IsPreviousPictureName(name)` from `keptName && IsPreviousPictureName(name) && lstrlenW(name) < OwnNameCapacity`":
        "AnnounceWhatComes is given a kept name only for a copy of Quarvent's own, which FreeKeptName names from PreviousPictureName.",
    "background_store.cpp AnnounceWhatComes: drop `lstrlenW(name) < OwnNameCapacity` from `keptName && IsPreviousPictureName(name) && lstrlenW(name) < OwnNameCapacity`":
        "The copy's name is a previous picture's of at most 33 characters (FreeKeptName), well below OwnNameCapacity.",
    "background_store.cpp AnnounceWhatComes: off-by-one `<` made `<=` in `keptName && IsPreviousPictureName(name) && lstrlenW(name) < OwnNameCapacity`":
        "The copy's name is a previous picture's of at most 33 characters (FreeKeptName), well below OwnNameCapacity.",
    "background_store.cpp AnnounceWhatComes: drop `(record.installing.known || record.keeping.known)` from `(record.installing.known || record.keeping.known) && MakeFolder(Places.keptFolder, &made) == ERROR_SUCCESS`":
        "A record that names only someone else's picture arriving gives the next run nothing to adopt and nothing to forget but the installed picture once the new one, someone else's, is in place: the write is one too many and changes nothing it does.",
    "background_store.cpp KeepInstalledPicture: no-return `return error;`":
        "The error stays in error, and the next check returns it before anything reads the attributes.",
    "background_store.cpp KeepInstalledPicture: no-return `return error;` (#2)":
        "Facts that could not be read stay zero: the installed picture is then taken for someone else's and copied whole (CopyToDisk reads it anew), which keeps more, and a read that still fails there fails the install.",
    "background_store.cpp KeepInstalledPicture: drop `Install.installedFound` from `Install.installedFound && IsOwnPicture(Own.found.installed, installed)`":
        "With no installed picture its facts are all zero, and no picture the record names has a place and size of zero: IsOwnPicture says no without the clause.",
    "background_store.cpp KeepInstalledPicture: drop `Install.installedFound` from `Install.installedFound && !same`":
        "With no installed picture nothing is kept, so what the look finds for it is never used.",
    "background_store.cpp KeepInstalledPicture: drop `!same` from `Install.installedFound && !same`":
        "When the new picture has the installed one's bytes nothing is kept, so what the look finds for the installed one is never used.",
    "background_store.cpp KeepInstalledPicture: negate `ours`":
        "For Quarvent's own installed picture the file that stands in is its latest previous picture, already first in the list; for someone else's, counting it replaced or not only moves which of Quarvent's own older pictures retires by one install, within the last KeptEarlierPictures pictures replaced.",
    "background_store.cpp KeepInstalledPicture: drop `error == ERROR_SUCCESS` from `error == ERROR_SUCCESS && ours`":
        "Reached only when the kept folder or a free name could not be had, and the install then undoes itself: a record told of a copy never made adopts nothing at the next run.",
    "background_store.cpp KeepInstalledPicture: drop `ours` from `error == ERROR_SUCCESS && ours`":
        "For someone else's installed picture the kept name is no previous picture's, so the record is told only the new picture, as the later call would tell it, before the copy instead of after.",
    "background_store.cpp MovePicturesForOneScreenSizeAside: no-return `return ERROR_SUCCESS;`":
        "With no picture to move the only change is the kept folder made a step early, which TidyUp makes anyway for the record, and an undo removes as it removes one made later.",
    "background_store.cpp MovePicturesForOneScreenSizeAside: drop `error == ERROR_SUCCESS` from `error == ERROR_SUCCESS && Install.picturesMoved < Install.picturesListed`":
        "The loop's body breaks at its first error; a kept folder that could not be made fails the first move too, with another error, and the install is undone as before.",
    "background_store.cpp RemoveRetired: no-return `return true;`":
        "The record's names fit OwnNameCapacity, and BuildPicturePlaces leaves room in the kept folder's path for the longest, so the join never fails.",
    "background_store.cpp RemoveRetired: no-return `return true;` (#2)":
        "An absent file then reads as an error that is not a hold: it stays in the record as retiring, and the next run forgets it (ForgetIfGone); nothing more is removed.",
    "background_store.cpp NamesAsPrevious: no-return `return true;`":
        "With one kept, a name read twice as previous is read the second time as retiring (ParseOwnPictures), and AddRetiring reads each name once: no previous name is met twice.",
    "background_store.cpp NameEarlierPictures: off-by-one `<` made `<=` in `i < found.retiringCount`":
        "Past the count the entry is a zeroed one, which AddRetiring refuses; only a list full at MostRetiring reads past it.",
    "background_store.cpp WriteRecordAndRetire: drop `record.retiringCount == 0` from `WriteOwnPictures(record) != ERROR_SUCCESS || record.retiringCount == 0 || !KeepsAllItMay(record)`":
        "With nothing retiring the loop removes nothing, and the record is not written again.",
    "background_store.cpp PutInstalledPictureBack: no-return `return ERROR_SUCCESS;`":
        "Reached when the new picture had the installed one's bytes and nothing was kept: those bytes stay in place, and the record then names the installed picture by facts of zero, which only keeps more.",
    "background_store.cpp PutInstalledPictureBack: negate `error == ERROR_SUCCESS` (#2)":
        "madeTemporary only has the undo remove the temporary copy: one moved into place is not there to remove, and one left over is removed by the next run (PrepareFolders).",
    "background_store.cpp NameThePicturePutBack: drop `!Install.installedWasOurs` from `!Install.installedWasOurs || !Install.putBack || ReadOwnPictures(&record) != ERROR_SUCCESS || !IsOwnPicture(record.installed, Own.found.installed.facts)`":
        "For someone else's picture the copy put back was made without its place (CopyToDisk reads the place only for Quarvent's own), so the record naming it by those facts names no file, as before.",
    "background_store.cpp NameThePicturePutBack: drop `!IsOwnPicture(record.installed, Own.found.installed.facts)` from `!Install.installedWasOurs || !Install.putBack || ReadOwnPictures(&record) != ERROR_SUCCESS || !IsOwnPicture(record.installed, Own.found.installed.facts)`":
        "The record read back is the one this run read or told what came, which names the installed picture as found: only another run could change it, and the run's hold keeps other runs out.",
    "background_store.cpp PutAttributesBack: drop `ReadAttributes(Places.installed, &now) == ERROR_SUCCESS` from `ReadAttributes(Places.installed, &now) == ERROR_SUCCESS && now == Install.installedAttributes`":
        "Attributes that could not be read are INVALID_FILE_ATTRIBUTES, never those found, so the attributes are set as before.",
    "background_store.cpp PutAttributesBack: no-return `return ERROR_SUCCESS;`":
        "Setting the attributes found again changes nothing, and the undo does not count what PutAttributesBack returns.",
    "background_store.cpp UndoInstall: drop `first == ERROR_SUCCESS` from `first == ERROR_SUCCESS && Install.installedFound && (Install.replacedInstalled || Install.madeInstalledWritable)`":
        "An undo that could not put the picture back leaves the new picture with the attributes found, which the logon screen does not read and the next install clears of read-only as ever; attributes do not count in the undo's word.",
    "background_store.cpp UndoInstall: drop `Install.installedFound` from `first == ERROR_SUCCESS && Install.installedFound && (Install.replacedInstalled || Install.madeInstalledWritable)`":
        "With no installed picture found, the undo has removed the new one, and setting attributes on a file not there changes nothing.",
    "background_store.cpp UndoInstall: drop `(Install.replacedInstalled || Install.madeInstalledWritable)` from `first == ERROR_SUCCESS && Install.installedFound && (Install.replacedInstalled || Install.madeInstalledWritable)`":
        "PutAttributesBack sets the attributes only where they differ from those found, so asking it more often changes nothing.",
    "background_store.cpp UndoInstall: drop `Install.keptCopy[0]` from `!Install.replacedInstalled && Install.keptCopy[0]`":
        "With no copy the path is empty, and removing it removes nothing.",
    "background_store.cpp UndoInstall: negate `Install.madeKeptTemporary`":
        "PrepareFolders removed any file of this name, so one this install did not make is not there; one it made and left is removed by the next run (R4).",
    "background_store.cpp UndoInstall: negate `Install.madeTemporary`":
        "PrepareFolders removed any file of this name, so one this install did not make is not there; one it made and left is removed by the next run (R4).",
    "background_store.cpp ApplyPicture: no-return `return result;`":
        "With nothing done yet, the undo has nothing to take back, and the result is the one already set.",
    "background_store.cpp ApplyPicture: drop `!Own.newIsOthers` from `error == ERROR_SUCCESS && !Install.announced && !Own.newIsOthers`":
        "AnnounceWhatComes writes nothing for someone else's picture arriving alone, and the call after the copy is then not needed.",
    "file_calls.cpp MakeWritable: drop `error != ERROR_SUCCESS` from `error != ERROR_SUCCESS || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)`":
        "Attributes that could not be read are INVALID_FILE_ATTRIBUTES, which the next clause returns on with the error.",
    "file_calls.cpp MakeWritable: negate `attributes`":
        "The file it makes writable is then replaced or removed, or its attributes are put back by the undo.",
    "file_calls.cpp MakeWritable: drop `error == ERROR_SUCCESS` from `error == ERROR_SUCCESS && cleared`":
        "The undo then puts back attributes that were never cleared, which PutAttributesBack does only where they differ: it sets nothing.",
    "file_calls.cpp MakeFolder: no-return `return error;`":
        "The next check returns ERROR_SUCCESS as well.",
    "file_calls.cpp MakeFolder: no-return `return attributes & FILE_ATTRIBUTE_DIRECTORY ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_ALREADY_EXISTS);`":
        "A file where the folder should be then fails the first file made in it, and the install is undone as before, with another error.",
    "file_calls.cpp MakeFolder: drop `error == ERROR_PATH_NOT_FOUND` from `error == ERROR_INVALID_NAME || error == ERROR_PATH_NOT_FOUND`":
        "A file where the folder should be fails the install either way; only the error differs.",
    "file_calls.cpp RemoveFolder: negate `IsAbsent(error)`":
        "No caller reads what RemoveFolder returns: an undo removes the empty folders it made for good measure only.",
    "file_calls.cpp SetWriteTime: no-return `return GetLastError();`":
        "The write time is read back from the file after it is set: facts that name a time the file does not have name no file, which keeps more.",
    "file_calls.cpp SetWriteTime: negate `time <= LastTimeSet`":
        "Files are told apart by their place first: two copies with one write time, or a time earlier than the last, are still two files.",
    "file_calls.cpp SetWriteTime: off-by-one `<=` made `<` in `time <= LastTimeSet`":
        "Files are told apart by their place first: two copies with one write time are still two files.",
    "file_calls.cpp SetWriteTime: no-return `return GetLastError();` (#2)":
        "The write time is read back from the file after it is set: facts that name a time the file does not have name no file, which keeps more.",
    "file_calls.cpp SameBytes: drop `!*same` from `!*same || (firstFacts.sizeHigh == 0 && firstFacts.sizeLow <= OpeningBytes)`":
        "A small file that may not have the new bytes is told so already (same is false); a large one is then read through, which tells the same.",
    "file_calls.cpp SameBytes: drop `(firstFacts.sizeHigh == 0 && firstFacts.sizeLow <= OpeningBytes)` from `!*same || (firstFacts.sizeHigh == 0 && firstFacts.sizeLow <= OpeningBytes)`":
        "A small file whose size and opening agree is then read through, which tells the same.",
    "file_calls.cpp SameBytes: drop `firstFacts.sizeHigh == 0` from `!*same || (firstFacts.sizeHigh == 0 && firstFacts.sizeLow <= OpeningBytes)`":
        "Only two files of 4 GB or more, of one size and opening, would then be taken for the same without reading them: no picture under oobe is that large.",
    "file_calls.cpp SameBytes: off-by-one `<=` made `<` in `!*same || (firstFacts.sizeHigh == 0 && firstFacts.sizeLow <= OpeningBytes)`":
        "A file of exactly OpeningBytes is then read through, which tells the same as its opening.",
    "file_calls.cpp ReadSmallFile: no-return `return IsAbsent(error) ? DWORD(ERROR_SUCCESS) : error;`":
        "A file not there then reads as an error instead of as empty: a record or spare not read and one read empty know the same nothing, and no record is listed.",
    "own_pictures.cpp FormatOwnPictures: no-return `return ERROR_INSUFFICIENT_BUFFER;`":
        "Every caller gives RecordCapacity or more.",
    "own_pictures.cpp Expect: drop `line->good` from `line->good && line->at < line->end && *line->at == c`":
        "Expect moves on only over a character that matches: a line whose one character is wrong is read on from there only when the wrong one is the next expected, and then names what the whole line named, or facts no file has.",
    "own_pictures.cpp Expect: drop `line->at < line->end` from `line->good && line->at < line->end && *line->at == c`":
        "Every line read ends in a line break before the text's end (ParseOwnPictures reads no line cut short): what reads past it meets the break, and the check that the line ends where it should refuses it.",
    "own_pictures.cpp Expect: off-by-one `<` made `<=` in `line->good && line->at < line->end && *line->at == c`":
        "Every line read ends in a line break before the text's end (ParseOwnPictures reads no line cut short): the character at its end is that break, which no expected character is, and the check that the line ends where it should refuses what reads past it.",
    "own_pictures.cpp HexDigits: off-by-one `<` made `<=` in `line->at < line->end`":
        "Every line read ends in a line break (ParseOwnPictures reads no line cut short), and the break is no hex digit.",
    "own_pictures.cpp HexDigits: drop `c >= '0'` from `c >= '0' && c <= '9'`":
        "A character below '0' gives a negative digit, which the next line refuses.",
    "own_pictures.cpp ParseLine: drop `line->good` from `line->good && line->at < line->end && length < OwnNameCapacity - 1`":
        "The name is read on a line already refused, which the checks after it, all needing good, keep refused.",
    "own_pictures.cpp ParseLine: drop `line->good` from `line->good && line->at == line->end && lstrlenW(read.name) == length && IsPreviousPictureName(read.name)`":
        "A line already refused reads no name (its loop needs good), so it never reaches its end, and the check refuses it again.",
    "own_pictures.cpp ParseLine: drop `line->at == line->end` from `line->good && line->at == line->end && lstrlenW(read.name) == length && IsPreviousPictureName(read.name)`":
        "The check after it asks the same of every line.",
    "own_pictures.cpp ParseOwnPictures: off-by-one `<` made `<=` in `lineEnd < end && *lineEnd != '\\r' && *lineEnd != '\\n'`":
        "It reads the one byte past the text, which its buffer always has (RecordText's last, a string's end); a line that reaches the end is cut short, and not read, either way.",
    "own_pictures.cpp ParseOwnPictures: off-by-one `<` made `<=` in `lineEnd < end`":
        "It reads the one byte past the text, which its buffer always has (RecordText's last, a string's end), and the loop over lines ends there either way.",
    "own_pictures.cpp ParseOwnPictures: drop `whole` from `whole && header.good && header.at == lineEnd`":
        "A header with no line end is the whole text: there is nothing after it to read either way.",
    "own_pictures.cpp ParseOwnPictures: drop `at < end` from `at < end && (*at == '\\r' || *at == '\\n')`":
        "It reads on past the text only over line breaks, of which the buffer holds at most what an earlier, longer record left, and the loop over lines then ends.",
    "own_pictures.cpp ParseOwnPictures: off-by-one `<` made `<=` in `at < end && (*at == '\\r' || *at == '\\n')`":
        "It reads the one byte past the text, which its buffer always has (RecordText's last, a string's end), and the loop over lines ends there either way.",
    "own_pictures.cpp Names: off-by-one `<` made `<=` in `i < own.retiringCount`":
        "Past the count the entry is a zeroed one, of an empty name, which is no kept file's; only a list full at MostRetiring reads past it.",
    "own_pictures.cpp ReadOwnPictures: drop `(!recordRead || (spareRead && spare.supersedes))` from `(!recordRead || (spareRead && spare.supersedes)) && ListedWriteTime(Places.record, &high, &low) == ERROR_SUCCESS`":
        "The record's listed time is then read where it tells nothing: only a record not read, or a spare written blind, consults it.",
    "own_pictures.cpp ReadOwnPictures: drop `spareRead` from `(!recordRead || (spareRead && spare.supersedes)) && ListedWriteTime(Places.record, &high, &low) == ERROR_SUCCESS`":
        "A spare not read is a zeroed one, written blind never: the time is read where it tells nothing.",
    "own_pictures.cpp ReadOwnPictures: drop `spare.supersedes` from `(!recordRead || (spareRead && spare.supersedes)) && ListedWriteTime(Places.record, &high, &low) == ERROR_SUCCESS`":
        "The record's listed time is then read where it tells nothing: only a record not read, or a spare written blind, consults it.",
    "own_pictures.cpp ReadOwnPictures: drop `!recordRead` from `!recordRead && listed`":
        "A spare marked as written blind though its run read the record then merges that record's pictures, which it holds already: Names and AddRetiring read each name once.",
    "own_pictures.cpp ReadOwnPictures: drop `listed` from `!recordRead && listed`":
        "A record that is not there notes the time 0-0, which no record the listing shows has, so no spare is taken for newer by it.",
    "own_pictures.cpp ReadOwnPictures: drop `recordRead` from `recordRead && own->generation > NewestGeneration`":
        "A record not read is parsed from nothing, a zeroed one of generation 0, which is never newer than the newest.",
    "own_pictures.cpp ReadOwnPictures: drop `own->generation > NewestGeneration` from `recordRead && own->generation > NewestGeneration`":
        "Within a run the record is read again only after this run wrote it or its spare, whose generation the next line takes as the newest again; the newest is what the next write counts from.",
    "own_pictures.cpp ReadOwnPictures: off-by-one `>` made `>=` in `recordRead && own->generation > NewestGeneration`":
        "An equal generation is taken as the newest it already is.",
    "own_pictures.cpp ReadOwnPictures: drop `spareRead` from `spareRead && spare.generation > NewestGeneration`":
        "A spare not read is parsed from nothing, a zeroed one of generation 0, which is never newer than the newest.",
    "own_pictures.cpp ReadOwnPictures: off-by-one `>` made `>=` in `spareRead && spare.generation > NewestGeneration`":
        "An equal generation is taken as the newest it already is.",
    "own_pictures.cpp ReadOwnPictures: drop `spare.supersedes` from `spare.supersedes && listed && spare.supersededHigh == high && spare.supersededLow == low`":
        "A spare not written blind notes the time 0-0, which no record the listing shows has.",
    "own_pictures.cpp ReadOwnPictures: drop `listed` from `spare.supersedes && listed && spare.supersededHigh == high && spare.supersededLow == low`":
        "A record not listed reads as the time 0-0, and a spare written blind notes a listed time, never 0-0.",
    "own_pictures.cpp ReadOwnPictures: drop `spareRead` from `spareRead && (!recordRead || spare.generation > own->generation || blindAndNewer)`":
        "With neither read, the record is the zeroed one either way: PrepareFolders then knows nothing as before, and NameThePicturePutBack stops at IsOwnPicture all the same.",
    "own_pictures.cpp ReadOwnPictures: drop `!recordRead` from `spareRead && (!recordRead || spare.generation > own->generation || blindAndNewer)`":
        "A record not read is parsed from nothing, of generation 0, and every spare is written with a generation of 1 or more, so the spare is read as before.",
    "own_pictures.cpp ReadOwnPictures: drop `recordRead` from `recordRead && blindAndNewer`":
        "A record not read is parsed from nothing: there is nothing of it to merge.",
    "own_pictures.cpp ReadOwnPictures: drop `blindAndNewer` from `recordRead && blindAndNewer`":
        "A spare newer by its generation was written by a run that read the record: the record's pictures merged into it are ones it names already (Names and AddRetiring read each name once), or files removed since, which ForgetIfGone forgets.",
    "own_pictures.cpp ReadOwnPictures: drop `!Names(spare, own->previous[i])` from `spare.previousCount < KeptEarlierPictures && !Names(spare, own->previous[i])`":
        "A name the spare holds already, added as previous too, is named once by RecordAfterInstall, the previous first, as a record edited to name one file twice is.",
    "own_pictures.cpp ReadOwnPictures: off-by-one `<` made `<=` in `i < own->retiringCount`":
        "Past the count the entry is a zeroed one, which AddRetiring refuses; only a list full at MostRetiring reads past it.",
    "own_pictures.cpp WriteOwnPictures: negate `error == ERROR_SUCCESS`":
        "PrepareFolders removed the record's temporary file before any write, and each write renames or removes its own, so there is none to remove.",
    "own_pictures.cpp WriteOwnPictures: negate `made`":
        "A temporary file not made is not there (the one before was removed first); one made and left is removed by the next write, or the next run (PrepareFolders).",
    "own_pictures.cpp WriteOwnPictures: no-return `return error;`":
        "The temporary file is removed just before: the renames that follow find nothing to move and fail, the record and the spare stay as they were, and the error is returned.",
    "own_pictures.cpp WriteOwnPictures: negate `error != ERROR_SUCCESS` (#2)":
        "After a move that worked the temporary file is not there to remove; one left after a move that failed is removed by the next write, or the next run (PrepareFolders).",
    "own_pictures.cpp IsOwnPicture: drop `entry.known` from `entry.known && SameFile(entry.facts, facts)`":
        "An entry is not known when its file is gone (ForgetIfGone), which does not come back at its place, or when it stood in for the installed picture, and then no check asks of it before it is named anew as the latest.",
    "picture_places.cpp UnderOobeOf: drop `!folder[0]` from `!folder[0] || !Takes(path, TEXT(\"\\\\\\\\?\\\\\"))`":
        "An empty folder (no WOW64 folder on 32-bit Windows) leaves the path at its drive, which \\oobe\\ never begins.",
    "picture_places.cpp UnderOobeOf: no-return `return false;`":
        "FinalPathOfOpenFile always gives a path that begins \\\\?\\, and an empty folder (no WOW64 folder on 32-bit Windows) leaves the path at its drive, which \\oobe\\ never begins.",
    "picture_places.cpp UnderOobeOf: drop `*folder` from `*folder && Lowered(*folder) == Lowered(*path)`":
        "The loop stops where the folder ends all the same: the path goes on there, with a backslash or its end, which is no character of the folder's end.",
    "picture_places.cpp AnotherNameUnderOobe: no-return `return true;`":
        CHOSEN_FILE_ONLY_READ,
    "picture_places.cpp AnotherNameUnderOobe: drop `!first` from `!first || !next || lstrlenW(path) < 6 || path[5] != ':'`":
        "Windows 7 has FindFirstFileNameW and FindNextFileNameW (from Vista on), and an older Windows is told it is not Windows 7 before any install.",
    "picture_places.cpp AnotherNameUnderOobe: drop `!next` from `!first || !next || lstrlenW(path) < 6 || path[5] != ':'`":
        "Windows 7 has FindFirstFileNameW and FindNextFileNameW (from Vista on), and an older Windows is told it is not Windows 7 before any install.",
    "picture_places.cpp AnotherNameUnderOobe: drop `lstrlenW(path) < 6` from `!first || !next || lstrlenW(path) < 6 || path[5] != ':'`":
        "A file's final path (\\\\?\\C:\\...) is always longer than its drive's six characters.",
    "picture_places.cpp AnotherNameUnderOobe: off-by-one `<` made `<=` in `!first || !next || lstrlenW(path) < 6 || path[5] != ':'`":
        "A path of six characters is a drive's root (\\\\?\\C:), never a file's.",
    "picture_places.cpp AnotherNameUnderOobe: drop `path[5] != ':'` from `!first || !next || lstrlenW(path) < 6 || path[5] != ':'`":
        CHOSEN_FILE_ONLY_READ,
    "picture_places.cpp AnotherNameUnderOobe: no-return `return true;` (#2)":
        CHOSEN_FILE_ONLY_READ,
    "picture_places.cpp AnotherNameUnderOobe: off-by-one `<` made `<=` in `i < 6`":
        "The seventh character copied is written over at once by the first name listed.",
    "picture_places.cpp AnotherNameUnderOobe: no-return `return true;` (#3)":
        CHOSEN_FILE_ONLY_READ,
    "picture_places.cpp AnotherNameUnderOobe: drop `!allRead` from `under || !allRead`":
        CHOSEN_FILE_ONLY_READ,
    "picture_places.cpp IsUnderOobe: no-return `return true;`":
        CHOSEN_FILE_ONLY_READ,
    "picture_places.cpp FreeKeptName: drop `dot > name` from `dot > name && *dot != '.'`":
        "Every name given has a dot: PreviousPictureName, PictureFileName, and a picture for one screen size, which ends in .jpg.",
    "picture_places.cpp FreeKeptName: off-by-one `>` made `>=` in `dot > name && *dot != '.'`":
        "Every name given has a dot: PreviousPictureName, PictureFileName, and a picture for one screen size, which ends in .jpg.",
    "picture_places.cpp FreeKeptName: drop `number != 0` from `number <= namesThere + 1 && number != 0`":
        "The number wraps around only past 4294967295 files in the folder, which no folder holds.",

    "background_store.cpp ListPicturesForOneScreenSize: drop `error == ERROR_SUCCESS` from `error == ERROR_SUCCESS && search.error == ERROR_SUCCESS`":
        "A listing that failed fails the install before any picture moves: the order of those it listed then changes nothing.",
    "background_store.cpp ListPicturesForOneScreenSize: drop `search.error == ERROR_SUCCESS` from `error == ERROR_SUCCESS && search.error == ERROR_SUCCESS`":
        "A listing that failed fails the install before any picture moves: the order of those it listed then changes nothing.",
    "background_store.cpp SamePlace: drop `entry.known` from `entry.known && entry.facts.volume == facts.volume && entry.facts.indexHigh == facts.indexHigh && entry.facts.indexLow == facts.indexLow`":
        "An entry not known is a zeroed one, and no file lies at place 0 of volume 0.",
    "background_store.cpp SamePlace: drop `entry.facts.volume == facts.volume` from `entry.known && entry.facts.volume == facts.volume && entry.facts.indexHigh == facts.indexHigh && entry.facts.indexLow == facts.indexLow`":
        "The installed picture and every file a record names lie on the system volume.",
    "background_store.cpp SamePlace: drop `entry.facts.indexHigh == facts.indexHigh` from `entry.known && entry.facts.volume == facts.volume && entry.facts.indexHigh == facts.indexHigh && entry.facts.indexLow == facts.indexLow`":
        "The stand-in never uses a file record again; on NTFS the high half holds the record's sequence number, which tells one used again, as OwnPicturesTest's row for SameFile shows.",
    "background_store.cpp AdoptWhatAnEndedRunLeft: drop `IsOwnPicture(found.keeping, facts)` from `found.keeping.known && (newThere || oldThere) && !RecordNames(found.keeping.name) && JoinFitting(path, Places.keptFolder, found.keeping.name) == ERROR_SUCCESS && ReadFacts(path, &facts) == ERROR_SUCCESS && IsOwnPicture(found.keeping, facts)`":
        "The copy is adopted by the facts the record was told, which a file written over since no longer has: RemoveRetired, WhoseKeptFile and IsLatestPrevious take that file for someone else's all the same.",
    "background_store.cpp AdoptWhatAnEndedRunLeft: drop `i < KeptEarlierPictures` from `i > 0 && i < KeptEarlierPictures`":
        "The branch above cut previousCount to below KeptEarlierPictures: the loop starts inside the list.",
    "background_store.cpp AdoptWhatAnEndedRunLeft: off-by-one `<` made `<=` in `i > 0 && i < KeptEarlierPictures`":
        "The branch above cut previousCount to below KeptEarlierPictures: the loop starts inside the list.",
    "background_store.cpp ReadRecord: drop `Own.found.installing.known` from `Own.found.installing.known || Own.found.arriving.known || Own.found.keeping.known`":
        "A word the restore leaves in the record stays for the next run, which adopts it as the restore would have; the copy it names (keeping, told only beside installing or arriving) still counts.",
    "background_store.cpp ReadRecord: drop `Own.found.arriving.known` from `Own.found.installing.known || Own.found.arriving.known || Own.found.keeping.known`":
        "A word the restore leaves in the record stays for the next run, which adopts it as the restore would have; the copy it names (keeping, told only beside installing or arriving) still counts.",
    "background_store.cpp ReadRecord: drop `Own.found.keeping.known` from `Own.found.installing.known || Own.found.arriving.known || Own.found.keeping.known`":
        "The record is told of a copy (keeping) only beside the picture coming (installing or arriving), which the other clauses count.",
    "background_store.cpp NameEarlierPictures: drop `!found.previous[i].known` from `!found.previous[i].known || NamesAsPrevious(*record, found.previous[i].name)`":
        "An entry not known takes a place in the list but is never written (FormatOwnPictures) nor retired (AddRetiring); the record then keeps fewer known than KeptEarlierPictures, and KeepsAllItMay removes nothing until it keeps them all.",
    "background_store.cpp NameEarlierPictures: drop `NamesAsPrevious(*record, found.previous[i].name)` from `!found.previous[i].known || NamesAsPrevious(*record, found.previous[i].name)`":
        "With one kept, a name read twice as previous is read the second time as retiring (ParseOwnPictures), and AddRetiring reads each name once: no previous name is met twice.",
    "background_store.cpp RetiringOutOfTurn: drop `record.installed.known` from `record.installed.known && MayHaveSameBytes(entry.facts, record.installed.facts)`":
        WITH_ONE_KEPT_OUT_OF_TURN,
    "background_store.cpp RetiringOutOfTurn: drop `MayHaveSameBytes(entry.facts, record.installed.facts)` from `record.installed.known && MayHaveSameBytes(entry.facts, record.installed.facts)`":
        WITH_ONE_KEPT_OUT_OF_TURN,
    "background_store.cpp RetiringOutOfTurn: negate `i < record.previousCount`":
        WITH_ONE_KEPT_OUT_OF_TURN,
    "background_store.cpp RetiringOutOfTurn: drop `record.previous[i].known` from `record.previous[i].known && CopiedAt(entry) > CopiedAt(record.previous[i])`":
        WITH_ONE_KEPT_OUT_OF_TURN,
    "background_store.cpp RetiringOutOfTurn: negate `record.previous[i].known && MayHaveSameBytes(entry.facts, record.previous[i].facts)`":
        WITH_ONE_KEPT_OUT_OF_TURN,
    "background_store.cpp RetiringOutOfTurn: drop `record.previous[i].known` from `record.previous[i].known && MayHaveSameBytes(entry.facts, record.previous[i].facts)`":
        WITH_ONE_KEPT_OUT_OF_TURN,
    "background_store.cpp RetiringOutOfTurn: off-by-one `>` made `>=` in `record.previous[i].known && CopiedAt(entry) > CopiedAt(record.previous[i])`":
        WITH_ONE_KEPT_OUT_OF_TURN,
    "background_store.cpp RetiringOutOfTurn: drop `MayHaveSameBytes(entry.facts, record.previous[i].facts)` from `record.previous[i].known && MayHaveSameBytes(entry.facts, record.previous[i].facts)`":
        WITH_ONE_KEPT_OUT_OF_TURN,
    "background_store.cpp WriteRecordAndRetire: drop `RetiringOutOfTurn(record.retiring[i], record)` from `RetiringOutOfTurn(record.retiring[i], record) || !RemoveRetired(record.retiring[i])`":
        WITH_ONE_KEPT_OUT_OF_TURN,
    "background_store.cpp HealWhatAnEndedRunLeft: no-return `return;`":
        "BuildPicturePlaces fails only where the system directory leaves no room, and the install refuses such a machine before anything is kept: the places are then empty, every call on them fails, and the record reads as none.",
    "background_store.cpp RestoreDefault: drop `result.error == ERROR_SUCCESS` from `result.error == ERROR_SUCCESS && SwitchFound.set`":
        "SwitchFound.set is true only when ReadSwitch read the switch, which is when the error is ERROR_SUCCESS: the clause restates it.",
    "background_store.cpp RestoreDefault: drop `SwitchFound.set` from `result.error != ERROR_SUCCESS && SwitchFound.set`":
        "With the switch found not set, PutSwitchBack deletes a value that is not there, which it counts as done: undoError is ERROR_SUCCESS either way.",
    "picture_places.cpp LocalPathOfShare: drop `*at` from `*at && *at != '\\\\'`":
        "A file's final path on a share always goes on past the host, with its share.",
    "picture_places.cpp LocalPathOfShare: drop `(!*rest || *rest == '\\\\')` from `Takes(rest, TEXT(\"admin$\")) && (!*rest || *rest == '\\\\')`":
        CHOSEN_FILE_ONLY_READ,
    "picture_places.cpp LocalPathOfShare: drop `!*rest` from `Takes(rest, TEXT(\"admin$\")) && (!*rest || *rest == '\\\\')`":
        CHOSEN_FILE_ONLY_READ,
    "picture_places.cpp LocalPathOfShare: off-by-one `>` made `>=` in `windows > 0 && system[windows - 1] != '\\\\'`":
        "The system directory always names a folder below its drive (C:\\Windows\\system32): the loop stops at a backslash before index 0.",
    "picture_places.cpp LocalPathOfShare: drop `windows > 0` from `windows > 0 && system[windows - 1] != '\\\\'`":
        "The system directory always names a folder below its drive (C:\\Windows\\system32): the loop stops at a backslash before index 0.",
    "picture_places.cpp LocalPathOfShare: drop `windows <= 1` from `windows <= 1 || 4 + windows - 1 + lstrlenW(rest) >= PathCapacity`":
        "The system directory always names a folder below its drive, so the Windows folder it lies in is never empty.",
    "picture_places.cpp LocalPathOfShare: drop `4 + windows - 1 + lstrlenW(rest) >= PathCapacity` from `windows <= 1 || 4 + windows - 1 + lstrlenW(rest) >= PathCapacity`":
        PATH_THROUGH_ADMIN_FITS,
    "picture_places.cpp LocalPathOfShare: off-by-one `>=` made `>` in `windows <= 1 || 4 + windows - 1 + lstrlenW(rest) >= PathCapacity`":
        PATH_THROUGH_ADMIN_FITS,
    "picture_places.cpp LocalPathOfShare: off-by-one `<=` made `<` in `windows <= 1 || 4 + windows - 1 + lstrlenW(rest) >= PathCapacity`":
        "The system directory always names a folder below its drive, so the Windows folder it lies in is never empty.",
    "picture_places.cpp LocalPathOfShare: off-by-one `<` made `<=` in `i < windows - 1`":
        "The character one past is the backslash after the Windows folder, which the terminator set next overwrites.",
    "picture_places.cpp LocalPathOfShare: drop `letter < 'a'` from `letter < 'a' || letter > 'z' || at[1] != '$' || (at[2] && at[2] != '\\\\')`":
        A_SHARE_READ_AS_A_DRIVE,
    "picture_places.cpp LocalPathOfShare: drop `letter > 'z'` from `letter < 'a' || letter > 'z' || at[1] != '$' || (at[2] && at[2] != '\\\\')`":
        A_SHARE_READ_AS_A_DRIVE,
    "picture_places.cpp LocalPathOfShare: drop `at[1] != '$'` from `letter < 'a' || letter > 'z' || at[1] != '$' || (at[2] && at[2] != '\\\\')`":
        A_SHARE_READ_AS_A_DRIVE,
    "picture_places.cpp LocalPathOfShare: drop `at[2]` from `letter < 'a' || letter > 'z' || at[1] != '$' || (at[2] && at[2] != '\\\\')`":
        A_SHARE_READ_AS_A_DRIVE,
    "picture_places.cpp LocalPathOfShare: drop `(at[2] && at[2] != '\\\\')` from `letter < 'a' || letter > 'z' || at[1] != '$' || (at[2] && at[2] != '\\\\')`":
        A_SHARE_READ_AS_A_DRIVE,
    "picture_places.cpp LocalPathOfShare: off-by-one `<` made `<=` in `letter < 'a' || letter > 'z' || at[1] != '$' || (at[2] && at[2] != '\\\\')`":
        "Only drive A:'s share, a$, is then not read as its drive; Windows 7 does not install to A:, so no system folder lies behind it.",
    "picture_places.cpp LocalPathOfShare: off-by-one `>` made `>=` in `letter < 'a' || letter > 'z' || at[1] != '$' || (at[2] && at[2] != '\\\\')`":
        CHOSEN_FILE_ONLY_READ,
    "picture_places.cpp LocalPathOfShare: no-return `return path;`":
        "A path that is no share's (\\\\?\\C:\\...) stops at its first backslash, and the character after it is no drive letter and no admin$: it is not read as a share all the same.",
    "picture_places.cpp LocalPathOfShare: no-return `return path;` (#2)":
        "A file's final path on a share always goes on past the host, with its share.",
    "picture_places.cpp LocalPathOfShare: no-return `return NULL;`":
        PATH_THROUGH_ADMIN_FITS,
    "picture_places.cpp LocalPathOfShare: no-return `return path;` (#3)":
        CHOSEN_FILE_ONLY_READ,
    "picture_places.cpp IsUnderOobe: drop `!path` from `!path || UnderEitherOobe(path) || AnotherNameUnderOobe(file, path)`":
        PATH_THROUGH_ADMIN_FITS,
    "file_calls.cpp SameBytes: no-return `return ERROR_SUCCESS;`":
        "Where the sizes and openings differ, same is false and the loop reads nothing; where they tell it for a small file, the files are read through to the same answer: the same answer by more work.",
}

# The host tests that take most of their time (nine in ten seconds of them), in the
# order they are run after the histories, those likeliest to catch a change first:
# what the quicker tests or the histories catch costs little.
SLOW_TESTS = ["RandomHistoryDrawTest.*", "EachPart/SweptHistoryTest.*", "EachMachine/SweptMachineTest.*",
              "EachMachine/RunsTogetherTest.*"]
QUICK = "-" + ":".join(SLOW_TESTS)
HISTORIES = 300
FIRST_SEED = 1000
BUILD_LIMIT_S = 1800
COMPILE_LIMIT_S = 300
# A change that makes the host tests or the histories take this many times as long
# as without it (and a minute more) hangs them: caught, as CI's limit would catch it.
SLOWER_THAN_EVER = 3


# ---------------------------------------------------------------- the source, read

TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>L?"(?:\\.|[^"\\\n])*")
  | (?P<char>L?'(?:\\.|[^'\\\n])*')
  | (?P<pre>^[ \t]*\#[^\n]*)
  | (?P<word>[A-Za-z_]\w*)
  | (?P<number>\d[\w.]*)
  | (?P<op>->|::|\+\+|--|&&|\|\||==|!=|<=|>=|<<=|>>=|<<|>>|\|=|&=|\+=|-=|\*=|/=|\^=|[-+*/%<>=!~^&|?:;,.(){}\[\]])
""", re.S | re.M | re.X)


class Token:
    __slots__ = ("kind", "text", "start", "end")

    def __init__(self, kind, text, start, end):
        self.kind, self.text, self.start, self.end = kind, text, start, end


def tokens_of(text):
    found = []
    at = 0
    while at < len(text):
        match = TOKEN.match(text, at)
        if not match:
            raise SystemExit("mutants: cannot read the source at offset {}".format(at))
        kind = match.lastgroup
        if kind not in ("space", "comment", "pre"):
            found.append(Token(kind, match.group(), match.start(), match.end()))
        at = match.end()
    return found


def matching(tokens, at):
    """The index of the bracket that closes the one at tokens[at]."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    opening, closing = tokens[at].text, pairs[tokens[at].text]
    depth = 0
    for i in range(at, len(tokens)):
        if tokens[i].text == opening:
            depth += 1
        elif tokens[i].text == closing:
            depth -= 1
            if depth == 0:
                return i
    raise SystemExit("mutants: an unclosed " + opening)


def function_bodies(tokens, names):
    """Each named function's definition: (name, index of its {, index of its })."""
    bodies = []
    depth = 0
    i = 0
    while i < len(tokens):
        token = tokens[i]
        if token.text == "{":
            depth += 1
        elif token.text == "}":
            depth -= 1
        elif (depth == 0 and token.kind == "word" and token.text in names and i + 1 < len(tokens)
              and tokens[i + 1].text == "(" and (i == 0 or tokens[i - 1].text not in (".", "->"))):
            close = matching(tokens, i + 1)
            after = close + 1
            while after < len(tokens) and tokens[after].kind == "word":  # const
                after += 1
            if after < len(tokens) and tokens[after].text == "{":
                end = matching(tokens, after)
                bodies.append((token.text, after, end))
                i = end + 1
                continue
        i += 1
    return bodies


def split_top(tokens, first, last, operator):
    """The operands of operator at the top level of tokens[first:last], as index ranges."""
    parts, depth, start = [], 0, first
    for i in range(first, last):
        text = tokens[i].text
        if text in "([{":
            depth += 1
        elif text in ")]}":
            depth -= 1
        elif depth == 0 and text == operator:
            parts.append((start, i))
            start = i + 1
    parts.append((start, last))
    return parts if len(parts) > 1 else []


def has_top(tokens, first, last, texts):
    depth = 0
    for i in range(first, last):
        text = tokens[i].text
        if text in "([{":
            depth += 1
        elif text in ")]}":
            depth -= 1
        elif depth == 0 and text in texts:
            return True
    return False


COMPARISONS = ("<", "<=", ">", ">=", "==", "!=")


def looks_boolean(tokens, first, last):
    if first >= last:
        return False
    if tokens[first].text == "!":
        return True
    return has_top(tokens, first, last, ("&&", "||") + COMPARISONS)


def decisions_in(tokens, open_at, close_at):
    """The decisions of a function's body: (first, last) token ranges of each condition."""
    found = []
    i = open_at + 1
    while i < close_at:
        token = tokens[i]
        if token.text in ("if", "while") and tokens[i + 1].text == "(":
            close = matching(tokens, i + 1)
            found.append((i + 2, close))
        elif token.text == "for" and tokens[i + 1].text == "(":
            close = matching(tokens, i + 1)
            parts = split_top(tokens, i + 2, close, ";")
            if len(parts) == 3 and parts[1][0] < parts[1][1]:
                found.append(parts[1])
        elif token.text == "return" or (token.text in ("=", "|=", "&=") and tokens[i - 1].kind == "word"):
            end = i + 1
            depth = 0
            while end < close_at and not (depth == 0 and tokens[end].text in (";", ",")):
                if tokens[end].text in "([{":
                    depth += 1
                elif tokens[end].text in ")]}":
                    depth -= 1
                end += 1
            first = i + 1
            declared_bool = token.text == "=" and i >= 2 and tokens[i - 2].text == "bool"
            if has_top(tokens, first, end, ("?",)):
                pass  # its condition is found with every other ?: below
            elif end - first == 1 and tokens[first].text in ("true", "false"):
                pass  # a flag's first value, not a decision
            elif looks_boolean(tokens, first, end) or declared_bool or token.text == "|=":
                found.append((first, end))
        i += 1
    # Conditions of ?: inside other expressions (arguments, conditions).
    for q in range(open_at + 1, close_at):
        if tokens[q].text != "?":
            continue
        depth, start = 0, q
        while start > open_at:
            text = tokens[start - 1].text
            if text in ")]}":
                depth += 1
            elif text in "([{":
                if depth == 0:
                    break
                depth -= 1
            elif depth == 0 and text in (",", ";", "=", "|=", "return", "?", ":"):
                break
            start -= 1
        if start < q and (start, q) not in found:
            found.append((start, q))
    return found


def clauses(tokens, first, last):
    """Every clause of every && and || chain in the condition, at any depth: (chains,
    atoms), each chain a list of its operand ranges and its operator."""
    chains, atoms = [], []

    def walk(first, last):
        while first < last and tokens[first].text == "(" and matching(tokens, first) == last - 1:
            first, last = first + 1, last - 1
        for operator in ("||", "&&"):
            parts = split_top(tokens, first, last, operator)
            if parts:
                chains.append((parts, operator))
                for part in parts:
                    walk(*part)
                return
        inner = first + 1 if first < last and tokens[first].text == "!" else first
        if inner < last and tokens[inner].text == "(" and matching(tokens, inner) == last - 1 and \
                has_top(tokens, inner + 1, last - 1, ("&&", "||")):
            walk(inner + 1, last - 1)
            return
        atoms.append((first, last))

    walk(first, last)
    return chains, atoms


class Mutant:
    def __init__(self, source, function, kind, line, start, end, replacement, detail, given_id=None):
        self.source, self.function, self.kind, self.line = source, function, kind, line
        self.start, self.end, self.replacement = start, end, replacement
        self.name = "{} {}: {} {}".format(source, function, kind, detail)
        self.id = given_id or hashlib.sha1(self.name.encode()).hexdigest()[:7]

    def apply(self, text):
        return text[:self.start] + self.replacement + text[self.end:]


def collapse(text):
    return re.sub(r"\s+", " ", text).strip()


def mutants_of(root):
    made = []
    for source, names in SCOPE.items():
        path = os.path.join(root, "src", source)
        text = open(path, encoding="utf-8").read()
        tokens = tokens_of(text)
        bodies = function_bodies(tokens, set(names))
        missing = set(names) - {name for name, _, _ in bodies}
        if missing:
            raise SystemExit("mutants: src/{} has no function {}: SCOPE is out of date".format(
                source, ", ".join(sorted(missing))))

        def span(first, last):
            return tokens[first].start, tokens[last - 1].end

        def line_of(offset):
            return text.count("\n", 0, offset) + 1

        for function, open_at, close_at in bodies:
            local = []

            def add(kind, start, end, replacement, detail):
                local.append(Mutant(source, function, kind, line_of(start), start, end, replacement, detail))

            for first, last in decisions_in(tokens, open_at, close_at):
                start, end = span(first, last)
                whole = text[start:end]
                add("negate", start, end, "!(" + whole + ")", "`{}`".format(collapse(whole)))
                chains, atoms = clauses(tokens, first, last)
                for parts, operator in chains:
                    for n, (a, b) in enumerate(parts):
                        clause_start, clause_end = span(a, b)
                        if n + 1 < len(parts):
                            cut_end = tokens[parts[n + 1][0]].start
                            cut_start = clause_start
                        else:
                            cut_start = tokens[parts[n - 1][1] - 1].end
                            cut_end = clause_end
                        add("drop", cut_start, cut_end, "",
                            "`{}` from `{}`".format(collapse(text[clause_start:clause_end]), collapse(whole)))
                for i in range(first, last):
                    swap = {"<": "<=", "<=": "<", ">": ">=", ">=": ">"}.get(tokens[i].text)
                    if swap and tokens[i].kind == "op":
                        add("off-by-one", tokens[i].start, tokens[i].end, swap,
                            "`{}` made `{}` in `{}`".format(tokens[i].text, swap, collapse(whole)))
            # Early returns: any return but one that ends the body, or a lambda's.
            for i in range(open_at + 1, close_at):
                if tokens[i].text != "return":
                    continue
                end, depth = i, 0
                while not (depth == 0 and tokens[end].text == ";"):
                    depth += tokens[end].text in "([{"
                    depth -= tokens[end].text in ")]}"
                    end += 1
                block, depth = i - 1, 0
                while block > open_at:
                    if tokens[block].text == "}":
                        depth += 1
                    elif tokens[block].text == "{":
                        if depth == 0:
                            break
                        depth -= 1
                    block -= 1
                before = block - 1
                if tokens[before].text == ")":  # a lambda's parameters, or an if's condition
                    depth = 0
                    while before > open_at:
                        depth += tokens[before].text == ")"
                        depth -= tokens[before].text == "("
                        if depth == 0:
                            break
                        before -= 1
                    before -= 1
                lambda_body = block > open_at and tokens[before].text == "]"
                if end + 1 == close_at or (lambda_body and tokens[end + 1].text == "}"):
                    continue
                start = tokens[i].start
                add("no-return", start, tokens[end].end, ";", "`{}`".format(collapse(text[start:tokens[end].end])))
            counted = {}
            for mutant in local:
                counted[mutant.name] = counted.get(mutant.name, 0) + 1
                if counted[mutant.name] > 1:
                    mutant.name += " (#{})".format(counted[mutant.name])
                    mutant.id = hashlib.sha1(mutant.name.encode()).hexdigest()[:7]
            made.extend(local)
        for label, written_source, function, before, after in WRITTEN:
            if written_source != source:
                continue
            at = text.find(before)
            if at < 0 or text.count(before) != 1:
                raise SystemExit("mutants: the written fault {} no longer fits src/{}: its text is not there once"
                                 .format(label, source))
            made.append(Mutant(source, function, "written", line_of(at), at, at + len(before), after,
                               "{}: `{}` made `{}`".format(label, collapse(before), collapse(after)), label))
    for label, name in NAMED.items():
        for mutant in made:
            if mutant.name == name:
                mutant.id = label
                break
        else:
            raise SystemExit("mutants: the change named {} is no longer one the sweep makes: {}".format(label, name))
    return made


def find(root, wanted):
    """The change whose id, name or written name is wanted, from the sweep's list."""
    for mutant in mutants_of(root):
        if wanted in (mutant.id, mutant.name):
            return mutant
    return None


# ---------------------------------------------------------------- the builds

def jobs_allowed(given):
    """--jobs, else JOBS, else one for each CPU the process may run on; never more."""
    cpus = len(os.sched_getaffinity(0))
    if not given and os.environ.get("JOBS", "").isdigit():
        given = int(os.environ["JOBS"])
    return max(1, min(given, cpus)) if given else cpus


# The children running now, so that a sweep stopped ends them, by their ids.
RUNNING = set()
RUNNING_LOCK = threading.Lock()


def run(command, limit, stdout=None, stderr=None, check=False, cwd=None, text=None, errors=None, env=None):
    process = subprocess.Popen(command, stdout=stdout, stderr=stderr, cwd=cwd, text=text, errors=errors, env=env)
    with RUNNING_LOCK:
        RUNNING.add(process)
    try:
        out, _ = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    finally:
        with RUNNING_LOCK:
            RUNNING.discard(process)
    if check and process.returncode != 0:
        raise subprocess.CalledProcessError(process.returncode, command)
    return subprocess.CompletedProcess(command, process.returncode, out)


def end_children(signum, frame):
    with RUNNING_LOCK:
        for process in list(RUNNING):
            process.kill()
    sys.exit("mutants: stopped (signal {}); its processes are ended".format(signum))


class Build:
    """The host tests and histories built once from the checkout, and for each change
    the recipe to build them again with one file of the program compiled anew."""

    def __init__(self, root, folder, jobs):
        self.root, self.folder = root, folder
        run(["cmake", "-S", root, "-B", folder, "-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
            BUILD_LIMIT_S, check=True, stdout=subprocess.DEVNULL)
        run(["cmake", "--build", folder, "-j", str(jobs), "--target", "host_tests", "histories"], BUILD_LIMIT_S,
            check=True, stdout=subprocess.DEVNULL)
        self.compile = {}
        for entry in json.load(open(os.path.join(folder, "compile_commands.json"))):
            source = os.path.relpath(entry["file"], root)
            if source.startswith("src" + os.sep):
                self.compile[os.path.basename(source)] = (entry["directory"], shlex.split(entry["command"]),
                                                          entry["file"], entry.get("output"))
        self.links = {}
        for target in ("host_tests", "histories"):
            line = open(os.path.join(folder, "CMakeFiles", target + ".dir", "link.txt")).read().strip()
            self.links[target] = shlex.split(line)
        self.library = os.path.join(folder, "libprogram.a")

    @staticmethod
    def rewritten(command, output, replace):
        """A build command with its -o output made output, and each word replace maps
        changed."""
        argv, words = [], iter(command)
        for word in words:
            if word == "-o":
                argv += ["-o", output]
                next(words, None)
            else:
                argv.append(replace.get(word, word))
        return argv

    def rebuild(self, mutant, text, scratch):
        """The tests, built in scratch with mutant's file as changed: None, or why not."""
        directory, command, original, _ = self.compile[mutant.source]
        changed = os.path.join(scratch, "src", mutant.source)
        os.makedirs(os.path.dirname(changed), exist_ok=True)
        with open(changed, "w", encoding="utf-8") as out:
            out.write(mutant.apply(text))
        member = os.path.basename(original) + ".o"
        obj = os.path.join(scratch, member)
        argv = self.rewritten(command, obj, {original: changed, os.path.relpath(original, directory): changed})
        # The changed copy finds the program's headers where the original does.
        argv.insert(1, "-iquote" + os.path.join(self.root, "src"))
        compiled = run(argv, COMPILE_LIMIT_S, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, errors="replace")
        if compiled.returncode != 0:
            return "does not compile: " + (compiled.stdout.strip().splitlines() or ["?"])[0][:200]
        library = os.path.join(scratch, "libprogram.a")
        shutil.copyfile(self.library, library)
        run(["ar", "r", library, obj], COMPILE_LIMIT_S, check=True, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        for target, command in self.links.items():
            argv = self.rewritten(command, os.path.join(scratch, target),
                                  {"libprogram.a": library, self.library: library})
            linked = run(argv, COMPILE_LIMIT_S, cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, errors="replace")
            if linked.returncode != 0:
                return "does not link: " + (linked.stdout.strip().splitlines() or ["?"])[0][:200]
        return None


def first_failure(output):
    failed = re.search(r"^\[  FAILED  \] ([^\s,]+)", output, re.M)
    if failed:
        return failed.group(1)
    names = re.findall(r"^\[ RUN      \] (\S+)", output, re.M)
    if "AddressSanitizer" in output or "runtime error" in output:
        return (names[-1] if names else "?") + " (the sanitizer stopped it)"
    return (names[-1] if names else "?") + " (the tests ended with an error)"


def host_tests(binary, scratch, limit, shard=None, tests=None):
    """The first test that failed, or None; tests is a --gtest_filter."""
    environment = dict(os.environ)
    if shard:
        environment.update(GTEST_SHARD_INDEX=str(shard[0]), GTEST_TOTAL_SHARDS=str(shard[1]))
    try:
        done = run([binary, "--gtest_fail_fast"] + (["--gtest_filter=" + tests] if tests else []), limit,
                   cwd=scratch, env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                   errors="replace")
    except subprocess.TimeoutExpired:
        return "the host tests did not end within {:.0f} s".format(limit)
    return None if done.returncode == 0 else first_failure(done.stdout)


def histories(binary, count, seed, limit):
    """The first promise a history broke, or None; the histories stop there."""
    process = subprocess.Popen([binary, "--histories", str(count), "--seed", str(seed), "--tally", "yes"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    with RUNNING_LOCK:
        RUNNING.add(process)
    timer = threading.Timer(limit, process.kill)
    timer.start()
    try:
        for line in process.stdout:
            failed = re.match(r"FAILED: the history of seed (\d+): (.*)", line)
            if failed:
                process.kill()
                promise = re.match(r"(R\d+\w?)", failed.group(2))
                return "history {} ({})".format(failed.group(1), promise.group(1) if promise else failed.group(2)[:80])
        process.wait()
    finally:
        timer.cancel()
        process.stdout.close()
        process.wait()
        with RUNNING_LOCK:
            RUNNING.discard(process)
    if process.returncode not in (0, 1):
        return "the histories ended with {} (seed {} on)".format(process.returncode, seed)
    return None


# ---------------------------------------------------------------- the sweep

def baseline(folder, jobs, args):
    """How long each stage takes without a change, side by side as the sweep runs them:
    each stage's limit for a change is that many times as long, and a minute."""
    binary = os.path.join(folder, "host_tests")
    stages = [("the quicker host tests", lambda: host_tests(binary, folder, BUILD_LIMIT_S, tests=QUICK)),
              ("the histories", lambda: histories(os.path.join(folder, "histories"), args.histories, args.seed,
                                                  BUILD_LIMIT_S))]
    stages += [(tests, (lambda tests: lambda: host_tests(binary, folder, BUILD_LIMIT_S, tests=tests))(tests))
               for tests in SLOW_TESTS]

    def timed(stage):
        began = time.time()
        return stage[1](), time.time() - began

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        done = list(pool.map(timed, stages))
    limits = []
    for (name, _), (failed, took) in zip(stages, done):
        if failed:
            sys.exit("mutants: {} fail without any change ({}): mend that first".format(name, failed))
        limits.append(SLOWER_THAN_EVER * took + 60)
    print("without a change: " + ", ".join("{} {:.0f} s".format(name, took) for (name, _), (_, took)
                                           in zip(stages, done)), flush=True)
    return limits


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--jobs", type=int)
    parser.add_argument("--only", help="only the changes whose name or id contains this")
    parser.add_argument("--histories", type=int, default=HISTORIES)
    parser.add_argument("--seed", type=int, default=FIRST_SEED)
    parser.add_argument("--ids", help="only the changes whose ids a file lists, one to a line")
    parser.add_argument("--list", action="store_true", help="list the changes, run nothing")
    parser.add_argument("--build", help="the scratch build's folder (kept between sweeps)")
    parser.add_argument("--report", help="where the report is written too")
    parser.add_argument("--reuse", help="an earlier sweep's output: what it caught or could not build is taken "
                                        "as so (the tests only grow), the rest swept again")
    args = parser.parse_args()

    everything = mutants_of(ROOT)
    chosen = [m for m in everything if not args.only or args.only in m.name or m.id == args.only]
    if args.ids:
        wanted = set(open(args.ids).read().split())
        chosen = [m for m in chosen if m.id in wanted]
        args.only = args.only or "the changes " + args.ids + " lists"
    if args.list:
        for mutant in chosen:
            print("{} src/{}:{} {}".format(mutant.id, mutant.source, mutant.line, mutant.name))
        print("{} changes".format(len(chosen)))
        return 0
    unknown = [name for name in EQUIVALENT if name not in {m.name for m in everything}]

    jobs = jobs_allowed(args.jobs)
    folder = args.build or os.path.join(ROOT, "build", "mutants", "host")
    started = time.time()
    print("mutants: {} changes of the decisions of {} functions in {} files of src/, {} jobs; building the tests "
          "once".format(len(chosen), sum(len(names) for names in SCOPE.values()), len(SCOPE), jobs), flush=True)
    build = Build(ROOT, folder, jobs)
    sources = {name: open(os.path.join(ROOT, "src", name), encoding="utf-8").read() for name in SCOPE}

    signal.signal(signal.SIGTERM, end_children)
    signal.signal(signal.SIGINT, end_children)
    # The tests as they are must pass, or every change would look caught; how long they
    # take, in shards side by side, gives each change its limit. A sweep of some
    # changes only (--only) takes that on trust, with the build's limit.
    limits = [BUILD_LIMIT_S] * (2 + len(SLOW_TESTS))
    if not args.only:
        limits = baseline(folder, jobs, args)
    earlier = {}
    if args.reuse:
        for line in open(args.reuse, encoding="utf-8"):
            found = re.match(r"\s*\d+ s  (caught by the host tests|caught by the histories|not built)\s+(\S+) src/",
                             line)
            if found:
                earlier[found.group(2)] = found.group(1)

    scratch_root = tempfile.mkdtemp(prefix="mutants-")
    free = [os.path.join(scratch_root, "job{}".format(n)) for n in range(jobs)]
    lock = threading.Lock()
    results = {}

    def sweep(mutant):
        with lock:
            scratch = free.pop()
        try:
            shutil.rmtree(scratch, ignore_errors=True)
            os.makedirs(scratch)
            began = time.time()
            why = None if mutant.id in earlier else build.rebuild(mutant, sources[mutant.source], scratch)
            if mutant.id in earlier:
                outcome = (earlier[mutant.id], "as in " + args.reuse)
            elif why:
                outcome = ("not built", why)
            else:
                tests = os.path.join(scratch, "host_tests")
                outcome = ("survived", "")
                caught = host_tests(tests, scratch, limits[0], tests=QUICK)
                if caught:
                    outcome = ("caught by the host tests", caught)
                else:
                    caught = histories(os.path.join(scratch, "histories"), args.histories, args.seed, limits[1])
                    if caught:
                        outcome = ("caught by the histories", caught)
                for slow, limit in zip(SLOW_TESTS, limits[2:]):
                    if outcome[0] != "survived":
                        break
                    caught = host_tests(tests, scratch, limit, tests=slow)
                    if caught:
                        outcome = ("caught by the host tests", caught)
            results[mutant.id] = outcome
            with lock:
                status = outcome[0]
                if status == "survived" and mutant.name in EQUIVALENT:
                    status = "equivalent"
                print("{:>4.0f} s  {:<24} {} src/{}:{} {}{}".format(
                    time.time() - began, status, mutant.id, mutant.source, mutant.line, mutant.name,
                    ": " + outcome[1] if outcome[1] else ""), flush=True)
        finally:
            with lock:
                free.append(scratch)

    try:
        with ThreadPoolExecutor(max_workers=jobs) as pool:
            list(pool.map(sweep, chosen))
    finally:
        shutil.rmtree(scratch_root, ignore_errors=True)

    took = time.time() - started
    by = {}
    for mutant in chosen:
        by.setdefault(results[mutant.id][0], []).append(mutant)
    survivors = [m for m in by.get("survived", []) if m.name not in EQUIVALENT]
    equivalent = [m for m in by.get("survived", []) if m.name in EQUIVALENT]
    wrongly = [m for m in chosen if m.name in EQUIVALENT and results[m.id][0].startswith("caught")]
    lines = ["", "The sweep: {} changes in {:.0f} min with {} jobs.".format(len(chosen), took / 60, jobs)]
    for status in ("caught by the host tests", "caught by the histories", "not built"):
        lines.append("  {}: {}".format(status, len(by.get(status, []))))
    tests = {}
    for mutant in by.get("caught by the host tests", []):
        if results[mutant.id][1].startswith("as in "):
            continue
        suite = results[mutant.id][1].split(".")[0].split("/")[-1]
        tests[suite] = tests.get(suite, 0) + 1
    for suite, count in sorted(tests.items(), key=lambda item: -item[1]):
        lines.append("    {:>4}  {}".format(count, suite))
    lines.append("  survived, and listed as equivalent: {}".format(len(equivalent)))
    lines.append("  survived, and not listed: {}".format(len(survivors)))
    for mutant in survivors:
        lines.append("    {} src/{}:{} {}".format(mutant.id, mutant.source, mutant.line, mutant.name))
    for mutant in wrongly:
        lines.append("  listed as equivalent, yet {}: {}".format(results[mutant.id][0], mutant.name))
    for name in unknown:
        lines.append("  listed as equivalent, and no longer a change the sweep makes: " + name)
    report = "\n".join(lines)
    print(report)
    if args.report:
        with open(args.report, "w", encoding="utf-8") as out:
            out.write(report + "\n")
    return 1 if survivors or wrongly or (unknown and not args.only) else 0


if __name__ == "__main__":
    sys.exit(main())
