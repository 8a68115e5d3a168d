// The record of Quarvent's own pictures: one line for each, written and read as
// plain ASCII text.
//
//   Quarvent record 2
//   generation <number>
//   supersedes <written high>-<written low>   (in a spare written blind, only)
//   installed <opening> <volume>-<index high>-<index low> <size high>-<size low> <written high>-<written low>
//   previous <opening> <volume>-<index high>-<index low> <size high>-<size low> <written high>-<written low> <name>
//   (a previous line for each earlier picture kept, the latest first)
//   retiring <opening> <volume>-<index high>-<index low> <size high>-<size low> <written high>-<written low> <name>
//   installing <opening> <volume>-<index high>-<index low> <size high>-<size low> <written high>-<written low>
//   arriving <opening> <volume>-<index high>-<index low> <size high>-<size low> <written high>-<written low>
//   keeping <opening> <volume>-<index high>-<index low> <size high>-<size low> <written high>-<written low> <name>
//   (the last three only in a record written during an install, installing or
//   arriving and keeping)
//
// <opening> is the SHA-256 of the picture's opening (file_calls.h), <written> its
// last write time; each number in lower-case hex, each line ending in CR LF. A record
// of the first version, which named a picture by the SHA-256 of all its bytes, is not
// read: its pictures are kept as someone else's. A record without a generation line,
// from before it was written in two places, is of generation 0; a version that does
// not know the line ignores it, as any line it cannot read.
#include "own_pictures.h"

static const char RecordHeader[] = "Quarvent record 2";

static const char *const Kinds[] = {"installed", "previous", "retiring", "installing", "arriving", "keeping"};
static const char GenerationWord[] = "generation";
static const char SupersedesWord[] = "supersedes";
enum Kind { Installed, Previous, Retiring, Installing, Arriving, Keeping };

// Whether a line of that kind ends with a name.
static bool Named(Kind kind) { return kind != Installed && kind != Installing && kind != Arriving; }

static char *Put(char *at, const char *text)
{
    while (*text)
        *at++ = *text++;
    return at;
}

static char *PutHex(char *at, DWORD value, int digits)
{
    for (int i = digits - 1; i >= 0; --i)
        *at++ = "0123456789abcdef"[(value >> (4 * i)) & 15];
    return at;
}

static char *PutLine(char *at, Kind kind, const OwnPicture &entry)
{
    at = Put(at, Kinds[kind]);
    *at++ = ' ';
    for (int i = 0; i < Sha256Bytes; ++i)
        at = PutHex(at, entry.facts.opening[i], 2);
    *at++ = ' ';
    at = PutHex(at, entry.facts.volume, 8);
    *at++ = '-';
    at = PutHex(at, entry.facts.indexHigh, 8);
    *at++ = '-';
    at = PutHex(at, entry.facts.indexLow, 8);
    *at++ = ' ';
    at = PutHex(at, entry.facts.sizeHigh, 8);
    *at++ = '-';
    at = PutHex(at, entry.facts.sizeLow, 8);
    *at++ = ' ';
    at = PutHex(at, entry.facts.writtenHigh, 8);
    *at++ = '-';
    at = PutHex(at, entry.facts.writtenLow, 8);
    if (Named(kind)) {
        *at++ = ' ';
        for (const WCHAR *c = entry.name; *c; ++c)
            *at++ = char(*c);
    }
    return Put(at, "\r\n");
}

// The longest line: kind, opening, place, size, write time, a name and the line's end.
const DWORD LongestLine = 10 + 1 + 64 + 1 + 26 + 1 + 17 + 1 + 17 + 1 + OwnNameCapacity + 2;
// The longest record: the header, the installed picture, the earlier ones kept, the
// retiring ones, and what an install under way is about to put in place and keep.
const DWORD RecordCapacity =
    sizeof RecordHeader + 2 + sizeof GenerationWord + 8 + 2 + sizeof SupersedesWord + 17 + 2 +
    (1 + KeptEarlierPictures + MostRetiring + 2) * LongestLine;  // installing or arriving, and keeping
static char RecordText[RecordCapacity + 1] PROCESS_STATE;

DWORD FormatOwnPictures(const OwnPictures &own, char *text, DWORD capacity, DWORD *size)
{
    if (capacity < RecordCapacity)
        return ERROR_INSUFFICIENT_BUFFER;
    char *at = Put(text, RecordHeader);
    at = Put(at, "\r\n");
    at = Put(at, GenerationWord);
    *at++ = ' ';
    at = PutHex(at, own.generation, 8);
    at = Put(at, "\r\n");
    if (own.supersedes) {
        at = Put(at, SupersedesWord);
        *at++ = ' ';
        at = PutHex(at, own.supersededHigh, 8);
        *at++ = '-';
        at = PutHex(at, own.supersededLow, 8);
        at = Put(at, "\r\n");
    }
    if (own.installed.known)
        at = PutLine(at, Installed, own.installed);
    for (int i = 0; i < own.previousCount; ++i)
        if (own.previous[i].known)
            at = PutLine(at, Previous, own.previous[i]);
    for (int i = 0; i < own.retiringCount; ++i)
        if (own.retiring[i].known)
            at = PutLine(at, Retiring, own.retiring[i]);
    if (own.installing.known)
        at = PutLine(at, Installing, own.installing);
    if (own.arriving.known)
        at = PutLine(at, Arriving, own.arriving);
    if (own.keeping.known)
        at = PutLine(at, Keeping, own.keeping);
    *size = DWORD(at - text);
    return ERROR_SUCCESS;
}

// What a line is read from: where it is, and whether all so far was well formed.
struct Reading {
    const char *at, *end;
    bool good;
};

static void Expect(Reading *line, char c)
{
    line->good = line->good && line->at < line->end && *line->at == c;
    if (line->good)
        ++line->at;
}

static void ExpectWord(Reading *line, const char *word)
{
    while (*word)
        Expect(line, *word++);
}

static DWORD HexDigits(Reading *line, int digits)
{
    DWORD value = 0;
    for (int i = 0; i < digits && line->good; ++i, ++line->at) {
        char c = line->at < line->end ? *line->at : 0;
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        line->good = digit >= 0;
        value = value << 4 | DWORD(digit & 15);
    }
    return value;
}

// One line, from line->at to line->end (its end excluded), into *entry.
static void ParseLine(Reading *line, Kind kind, OwnPicture *entry)
{
    OwnPicture read = {};
    ExpectWord(line, Kinds[kind]);
    Expect(line, ' ');
    for (int i = 0; i < Sha256Bytes; ++i)
        read.facts.opening[i] = BYTE(HexDigits(line, 2));
    Expect(line, ' ');
    read.facts.volume = HexDigits(line, 8);
    Expect(line, '-');
    read.facts.indexHigh = HexDigits(line, 8);
    Expect(line, '-');
    read.facts.indexLow = HexDigits(line, 8);
    Expect(line, ' ');
    read.facts.sizeHigh = HexDigits(line, 8);
    Expect(line, '-');
    read.facts.sizeLow = HexDigits(line, 8);
    Expect(line, ' ');
    read.facts.writtenHigh = HexDigits(line, 8);
    Expect(line, '-');
    read.facts.writtenLow = HexDigits(line, 8);
    if (Named(kind)) {
        Expect(line, ' ');
        int length = 0;
        for (; line->good && line->at < line->end && length < OwnNameCapacity - 1; ++line->at)
            read.name[length++] = WCHAR(BYTE(*line->at));
        read.name[length] = 0;
        // The whole of the rest is the name: a NUL in it would end the name early.
        line->good = line->good && line->at == line->end && lstrlenW(read.name) == length &&
                     IsPreviousPictureName(read.name);
    }
    line->good = line->good && line->at == line->end;
    if (line->good) {
        read.known = true;
        *entry = read;
    }
}

void ParseOwnPictures(const char *text, DWORD size, OwnPictures *own)
{
    *own = OwnPictures();
    const char *end = text + size;
    bool headerSeen = false;
    for (const char *at = text; at < end;) {
        const char *lineEnd = at;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n')
            ++lineEnd;
        // A line cut short, with no end of its own, is not read.
        bool whole = lineEnd < end;
        if (!headerSeen) {
            Reading header = {at, lineEnd, true};
            ExpectWord(&header, RecordHeader);
            headerSeen = whole && header.good && header.at == lineEnd;
            if (!headerSeen)
                return;  // not a record this version can read
        } else if (whole) {
            Reading generation = {at, lineEnd, true};
            ExpectWord(&generation, GenerationWord);
            Expect(&generation, ' ');
            DWORD number = HexDigits(&generation, 8);
            if (generation.good && generation.at == lineEnd)
                own->generation = number;
            Reading supersedes = {at, lineEnd, true};
            ExpectWord(&supersedes, SupersedesWord);
            Expect(&supersedes, ' ');
            DWORD high = HexDigits(&supersedes, 8);
            Expect(&supersedes, '-');
            DWORD low = HexDigits(&supersedes, 8);
            if (supersedes.good && supersedes.at == lineEnd) {
                own->supersedes = true;
                own->supersededHigh = high;
                own->supersededLow = low;
            }
            for (int kind = Installed; kind <= Keeping; ++kind) {
                Reading line = {at, lineEnd, true};
                OwnPicture entry = {};
                ParseLine(&line, Kind(kind), &entry);
                if (!entry.known)
                    continue;
                // A previous picture more than this version keeps is retiring.
                if (kind == Installed)
                    own->installed = entry;
                else if (kind == Installing)
                    own->installing = entry;
                else if (kind == Arriving)
                    own->arriving = entry;
                else if (kind == Keeping)
                    own->keeping = entry;
                else if (kind == Previous && own->previousCount < KeptEarlierPictures)
                    own->previous[own->previousCount++] = entry;
                else if (own->retiringCount < MostRetiring)
                    own->retiring[own->retiringCount++] = entry;
            }
        }
        at = lineEnd;
        while (at < end && (*at == '\r' || *at == '\n'))
            ++at;
    }
}

// One of the two places, parsed; ERROR_SUCCESS only for a record this version reads.
static DWORD ReadRecordAt(const WCHAR *path, OwnPictures *own, bool *readable)
{
    DWORD size = 0;
    DWORD error = ReadSmallFile(path, (BYTE *)RecordText, RecordCapacity, &size);
    ParseOwnPictures(RecordText, error == ERROR_SUCCESS ? size : 0, own);
    *readable = error == ERROR_SUCCESS;
    return error;
}

// Whether own names a kept file of entry's name, as a previous or a retiring picture.
static bool Names(const OwnPictures &own, const OwnPicture &entry)
{
    for (int i = 0; i < own.previousCount; ++i)
        if (SameName(own.previous[i].name, entry.name))
            return true;
    for (int i = 0; i < own.retiringCount; ++i)
        if (SameName(own.retiring[i].name, entry.name))
            return true;
    return false;
}

void AddRetiring(OwnPictures *own, const OwnPicture &entry)
{
    if (entry.known && own->retiringCount < MostRetiring && !Names(*own, entry))
        own->retiring[own->retiringCount++] = entry;
}

// The newest generation read, so that the next record written is newer than both;
// and, when the record was there but could not be read, its listed write time.
static DWORD NewestGeneration PROCESS_STATE;
static bool RecordUnread PROCESS_STATE;
static DWORD RecordWrittenHigh PROCESS_STATE, RecordWrittenLow PROCESS_STATE;

DWORD ReadOwnPictures(OwnPictures *own)
{
    static OwnPictures spare PROCESS_STATE;
    bool recordRead = false, spareRead = false;
    DWORD error = ReadRecordAt(Places.record, own, &recordRead);
    ReadRecordAt(Places.spareRecord, &spare, &spareRead);
    // The record's listed write time tells only when it could not be read, or beside
    // a spare written blind; Wine pays a look at the folder for it.
    DWORD high = 0, low = 0;
    bool listed = (!recordRead || (spareRead && spare.supersedes)) &&
                  ListedWriteTime(Places.record, &high, &low) == ERROR_SUCCESS;
    RecordUnread = !recordRead && listed;
    RecordWrittenHigh = high;
    RecordWrittenLow = low;
    if (recordRead && own->generation > NewestGeneration)
        NewestGeneration = own->generation;
    if (spareRead && spare.generation > NewestGeneration)
        NewestGeneration = spare.generation;
    // A spare written blind is the newer while the record is the file it was written
    // beside; a record written since, or put back from a backup, has another time.
    bool blindAndNewer = spare.supersedes && listed && spare.supersededHigh == high && spare.supersededLow == low;
    if (spareRead && (!recordRead || spare.generation > own->generation || blindAndNewer)) {
        // The earlier pictures that the record named and a spare written blind did not
        // know are still Quarvent's: after the spare's own, the earliest retiring when
        // there are more than it keeps. A file named as a previous picture never
        // stands in for another's, so each is Quarvent's alone.
        if (recordRead && blindAndNewer) {
            for (int i = 0; i < own->previousCount; ++i)
                if (spare.previousCount < KeptEarlierPictures && !Names(spare, own->previous[i]))
                    spare.previous[spare.previousCount++] = own->previous[i];
                else
                    AddRetiring(&spare, own->previous[i]);
            for (int i = 0; i < own->retiringCount; ++i)
                AddRetiring(&spare, own->retiring[i]);
        }
        *own = spare;
        error = ERROR_SUCCESS;
    }
    return error;
}

// Written whole under the record's temporary name, flushed, then renamed over
// the record there, or over the spare when the record cannot be replaced. Written
// when the record could not be read at all, it notes the record's listed write time
// (only a spare's is ever consulted): the generations that run could not see.
DWORD WriteOwnPictures(const OwnPictures &own)
{
    OwnPictures numbered = own;
    numbered.generation = NewestGeneration + 1;
    numbered.supersedes = RecordUnread;
    numbered.supersededHigh = RecordWrittenHigh;
    numbered.supersededLow = RecordWrittenLow;
    DWORD size = 0;
    bool made = false;
    DWORD error = FormatOwnPictures(numbered, RecordText, RecordCapacity, &size);
    if (error == ERROR_SUCCESS)
        error = RemoveFile(Places.recordTemporary);
    if (error == ERROR_SUCCESS)
        error = WriteToDisk(Places.recordTemporary, RecordText, size, &made);
    if (error != ERROR_SUCCESS) {
        if (made)
            RemoveFile(Places.recordTemporary);
        return error;
    }
    // A record made read-only (by a backup tool, or by hand) would refuse the rename
    // every time; hidden or system, it is replaced all the same.
    error = MakeWritable(Places.record, NULL);
    if (error == ERROR_SUCCESS)
        error = MoveOnDisk(Places.recordTemporary, Places.record, true);
    if (error == ERROR_SUCCESS) {
        RemoveFile(Places.spareRecord);  // older now; one left is never read before the record
    } else {
        WritingTheSpare patience;
        error = MakeWritable(Places.spareRecord, NULL);
        if (error == ERROR_SUCCESS)
            error = MoveOnDisk(Places.recordTemporary, Places.spareRecord, true);
        if (error != ERROR_SUCCESS)
            RemoveFile(Places.recordTemporary);
    }
    if (error == ERROR_SUCCESS)
        NewestGeneration = numbered.generation;
    return error;
}

bool IsOwnPicture(const OwnPicture &entry, const FileFacts &facts)
{
    return entry.known && SameFile(entry.facts, facts);
}
