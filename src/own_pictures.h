// The record of the pictures Quarvent installed itself, which the kept folder holds
// beside the pictures it keeps: how Quarvent tells its own from everyone else's.
//
// The record names each by what FileFacts (file_calls.h) holds of it: where it is on
// the volume, its size, its last write time, which Quarvent sets on each copy it
// makes, and the SHA-256 of its opening:
//   - installed: the backgroundDefault.jpg the last install put in place, when its
//     bytes were no one else's picture (see background_store.h);
//   - previous: the pictures of Quarvent's own that the last installs replaced, the
//     latest first, at most KeptEarlierPictures of them, each kept as
//     "previous picture.jpg" (or with a number), so that the user can go back;
//   - retiring: earlier previous pictures, which the install that wrote the record
//     removes next;
//   - installing (or arriving) and keeping, in a record an install writes before it
//     puts anything under a name of Quarvent's: the new picture it is about to put in
//     place, Quarvent's own (installing) or someone else's (arriving), and the copy it
//     made of the installed picture of its own, whole and on the disk, under the name
//     it is about to have (named by all it is: the rename keeps its place). A
//     run ended before the whole record leaves them, and the next run adopts what it
//     finds as named (AdoptWhatAnEndedRunLeft, background_store.cpp): with the new
//     picture in place, that copy as the latest previous picture and that picture as
//     the installed one when it is Quarvent's; with the installed picture still in
//     place, the copy as a spare, retiring. So no run ended at any call leaves a
//     picture of Quarvent's that no record names, unless a hand changed the installed
//     picture since: that copy is then kept as someone else's.
// A picture is Quarvent's own only while the record names it as it is: a picture put
// in its place is another file, and bytes written over it change its write time, so
// neither is. Only a program that writes over it and sets the time back to the
// 100 ns, keeping its size and its opening too, would pass for it.
// Only a file whose name is a previous picture's and that the record names as
// retiring is ever removed. So a record that is missing, cut short, edited or full
// of garbage can only make Quarvent take its own pictures for others', and keep
// them, never the reverse: the lines it cannot read are ignored.
#pragma once
#include "file_calls.h"
#include "picture_places.h"

// A previous picture's name, as it stands in the kept folder ("previous picture (2).jpg").
const int OwnNameCapacity = 40;

struct OwnPicture {
    bool known;
    FileFacts facts;
    WCHAR name[OwnNameCapacity];  // in the kept folder; empty for the installed one
};

// How many earlier pictures of its own Quarvent keeps for going back: the one the
// last install replaced, and as many before it as this says.
const int KeptEarlierPictures = 1;
// The most retiring pictures one record holds; one more is kept, not removed.
const int MostRetiring = 4;
struct OwnPictures {
    DWORD generation;  // one more with each record written; 0 in a record of before
    // A spare written while the record could not be read at all: the record's write
    // time as its folder listed it then. While the record is still that file, the
    // spare is the newer, whatever the generations say.
    bool supersedes;
    DWORD supersededHigh, supersededLow;
    OwnPicture installed;
    OwnPicture previous[KeptEarlierPictures];  // the latest first
    int previousCount;
    OwnPicture retiring[MostRetiring];
    int retiringCount;
    OwnPicture installing;  // name empty
    OwnPicture arriving;    // name empty
    OwnPicture keeping;
};

// The record as the kept folder holds it: of the record and its spare, the newer
// that can be read; none there knows nothing, and the error is the record's.
DWORD ReadOwnPictures(OwnPictures *own);
// The record written whole under a temporary name, flushed, then renamed over the
// one there: at every moment the record is the earlier one or this one. Its
// generation is one more than the one read. When the record cannot be replaced
// (another program holds it, sharing reading or nothing), the spare takes it, so
// that the next install reads the newer; once the record is replaced, the spare is
// removed. However long the record is held, no install judges by a record older
// than the last one written.
DWORD WriteOwnPictures(const OwnPictures &own);

// The record as text, and the text as a record: what the two functions above store.
DWORD FormatOwnPictures(const OwnPictures &own, char *text, DWORD capacity, DWORD *size);
void ParseOwnPictures(const char *text, DWORD size, OwnPictures *own);

// Adds entry to own's retiring pictures, unless own names a file of its name
// already; one the record cannot hold is kept, not removed.
void AddRetiring(OwnPictures *own, const OwnPicture &entry);

// Whether the file at path is the one the entry names.
bool IsOwnPicture(const OwnPicture &entry, const FileFacts &facts);
