// Histories of one machine run on the stand-in, and the oracle that holds each step
// to the store's promises (background_store.h). The oracle keeps its own account of
// what the machine must still hold, from the history alone:
//   - owed: the bytes of every picture that no install of Quarvent's put there (a
//     maker's, another tool's, one copied back by hand, one chosen from oobe itself),
//     which must lie somewhere under oobe for good, unless a hand deletes them;
//   - lastReplaced: the bytes of the pictures the last KeptEarlierPictures installs
//     replaced, which must lie there until later installs replace more, unless a
//     hand destroys the copy that kept one;
//   - budget: how many files the kept folder may hold beyond Quarvent's own
//     KeptEarlierPictures: others' pictures, and those that a run ended part way, an
//     undo that failed or a damaged record left it unable to tell for its own.
#include "history.h"
#include "logon_screen_reads.h"
#include "background_store.h"
#include "machine_reading.h"
#include "own_pictures.h"
#include "picture_places.h"
#include "system_dlls.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>

using namespace StandIn;

namespace Histories {

// Plain pictures, after those made for a purpose: enough for two rows of
// KeptEarlierPictures + 1 installs, each of which retires a picture.
extern const int LaterPictures = 2 * (KeptEarlierPictures + 1);

// The user's pictures: two alike, one the logon screen does not show, one with the
// maker's default's bytes (copied to Pictures long ago), and two of one size that
// differ only past their openings (file_calls.h), which only reading through tells
// apart; then the later ones.
struct UserPicture {
    std::string path;
    std::string bytes;
};
static const std::vector<UserPicture> &UserPictures()
{
    static const std::vector<UserPicture> pictures = [] {
        std::vector<UserPicture> made = {
            {"C:\\Users\\me\\Pictures\\one.jpg", "picture one"},
            {"C:\\Users\\me\\Pictures\\two.jpg", "picture two"},
            {"C:\\Users\\me\\Pictures\\one again.jpg", "picture one"},
            {"C:\\Users\\me\\Pictures\\camera.jpg", std::string(MaxPictureBytes + 1, 'c')},
            {"C:\\Users\\me\\Pictures\\three.jpg", "picture three"},
            {"C:\\Users\\me\\Pictures\\maker's.jpg", "maker's default"},
            {"C:\\Users\\me\\Pictures\\wide.jpg", std::string(OpeningBytes, 'w') + "as taken"},
            {"C:\\Users\\me\\Pictures\\wide retouched.jpg", std::string(OpeningBytes, 'w') + "touched!"},
            // Too large for the logon screen, not for the warning.
            {"C:\\Users\\me\\Pictures\\near the limit.jpg", std::string(LogonScreenLargestPicture + 1, 'n')},
        };
        for (int n = 1; n <= LaterPictures; ++n)
            made.push_back({"C:\\Users\\me\\Pictures\\later " + std::to_string(n) + ".jpg",
                            "a later picture " + std::to_string(n)});
        return made;
    }();
    return pictures;
}

static int UserPictureCount()
{
    return int(UserPictures().size());
}

static void Arrange(Start start)
{
    Machine &m = NewWindows7();
    for (const UserPicture &picture : UserPictures())
        m.AddFile(picture.path, picture.bytes);
    const RegistryValue on{REG_DWORD, std::string("\x01\0\0\0", 4)};
    switch (start) {
    case Start::FreshWindows7:
        break;
    case Start::MakersPictures:
    case Start::MakersReadOnlyPictureSwitchedOff:
        m.AddFile(Installed, "maker's default");
        m.AddFile(InBackgrounds("background1024x768.jpg"), "maker 4:3");
        m.AddFile(InBackgrounds("Background1440X900.JPG"), "maker 16:10");
        if (start == Start::MakersPictures)  // two of one ratio: the logon screen reads the smaller on 800 x 600
            m.AddFile(InBackgrounds("background1280x960.jpg"), "maker 4:3, larger");
        if (start == Start::MakersPictures) {
            m.SetValue(Key, "OEMBackground", on);
        } else {
            m.SetAttributes(Installed, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
            m.SetValue(Key, "OEMBackground", RegistryValue{REG_DWORD, std::string(4, '\0')});
        }
        break;
    case Start::KeptByTheEarlierVersion:
        m.AddFile(Kept("backgroundDefault.jpg"), "maker's default");
        for (int number = 2; number <= 5; ++number)
            m.AddFile(Kept("backgroundDefault (" + std::to_string(number) + ").jpg"),
                      "earlier picture " + std::to_string(number));
        m.AddFile(Installed, "earlier picture 6");
        m.SetValue(Key, "OEMBackground", on);
        break;
    }
}

// A run of the store in a new process, as the program makes it: an install of the
// picture at path, or a restore when there is none.
static StoreResult RunStore(const std::string *path)
{
    StartProcess();
    RestrictDllSearch();
    if (DWORD error = LoadSystemFunctions())
        return StoreResult{error, ERROR_SUCCESS};
    if (DWORD error = OpenBackgroundKey())
        return StoreResult{error, ERROR_SUCCESS};
    return path ? ApplyPictureAt(*path) : RestoreDefault();
}

// The calls of the last run forgotten, and its troubles with them.
static void ForgetTheLastRun(Machine &m)
{
    ForgetCalls(m);
    m.faults.clear();
    m.faultsPersist = false;
    m.brokenWith = 0;
    m.endProcessAfterCalls = 0;
    m.powerCutAfter = 0;
}

// What a run would do on the machine as it is, found on a copy of it.
struct DryRun {
    std::vector<FaultPoint> points;  // those after the key is opened
    size_t calls;
    int changes;
    // Done, or failed with an undo that could not finish: a run that may keep more.
    bool keepsMore;
};
static DryRun TryOnACopy(const std::string *path, const std::vector<Fault> &faults)
{
    Machine saved = TheMachine();
    TheMachine().faults = faults;
    StoreResult result = {ERROR_SUCCESS, ERROR_SUCCESS};
    try {
        result = RunStore(path);
    } catch (const ProcessEndedFromOutside &) {
    } catch (const PowerFailed &) {
    }
    Machine &m = TheMachine();
    DryRun dry{{}, m.calls.size(), m.diskChanges,
               result.error == ERROR_SUCCESS || result.undoError != ERROR_SUCCESS};
    auto opened = std::find(m.faultPoints.begin(), m.faultPoints.end(), FaultPoint{"RegOpenKeyExW", 1});
    if (opened != m.faultPoints.end())
        dry.points.assign(opened + 1, m.faultPoints.end());
    TheMachine() = saved;
    StartProcess();
    return dry;
}

// A file of the kept folder itself (not of a folder in it), but the record and a
// temporary file.
static bool InTheKeptFolder(const std::string &path)
{
    return path.rfind('\\') == Lower(KeptFolder).size() && Under(path, Lower(KeptFolder)) && !IsRecord(path) &&
           !IsTemporary(path);
}

// Whether a file under oobe that is not named as a previous picture, which no record
// can name for removal, holds these bytes.
static bool HeldByAFileNeverRemoved(const Machine &m, const std::string &bytes)
{
    for (const auto &file : m.files)
        if (Under(file.first, Lower(Oobe)) && !IsRecord(file.first) && !IsTemporary(file.first) &&
            !IsOurPrevious(file.first) && file.second.bytes == bytes)
            return true;
    return false;
}

// The files of the kept folder, by name, but the record and a temporary file.
static std::vector<std::string> KeptFiles(const Machine &m)
{
    std::vector<std::string> kept;
    for (const auto &file : m.files)
        if (Under(file.first, Lower(KeptFolder)) && !IsRecord(file.first) && !IsTemporary(file.first))
            kept.push_back(file.first);
    return kept;
}

// The file of these that the step picks: by the bytes it holds, when the step says,
// else by its number, modulo how many there are.
static const std::string &Picked(const Machine &m, const std::vector<std::string> &files, uint32_t number,
                                 const Step &step)
{
    if (step.holding >= 0) {
        const std::string &bytes = UserPictures()[size_t(step.holding) % UserPictures().size()].bytes;
        for (const std::string &file : files)
            if (m.files.at(file).bytes == bytes)
                return file;
        return files.front();
    }
    return files[number % files.size()];
}

// The files of the store that a hand or another program may touch: the kept files,
// then the installed picture, the record and its spare, as they are there.
static std::vector<std::string> FilesOfTheStore(const Machine &m)
{
    std::vector<std::string> store = KeptFiles(m);
    for (const auto &file : m.files)
        if (IsRecord(file.first) || file.first == Lower(Installed))
            store.push_back(file.first);
    return store;
}

// The bytes of every picture under oobe: each file's but the record's and a
// temporary file's.
static std::multiset<std::string> BytesUnderOobe(const Machine &m)
{
    std::multiset<std::string> bytes;
    for (const auto &file : m.files)
        if (Under(file.first, Lower(Oobe)) && !IsRecord(file.first) && !IsTemporary(file.first))
            bytes.insert(file.second.bytes);
    return bytes;
}

// A hold for a moment as the steps tell it: AMomentsHold in seconds ("0.78 s").
static std::string AMoment()
{
    std::string text = std::to_string(AMomentsHold / 1000) + "." + std::to_string(1000 + AMomentsHold % 1000).substr(1);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text + " s";
}

static std::string Shown(const std::string &bytes)
{
    if (bytes.size() > 60)
        return "\"" + bytes.substr(0, 12) + "..." + bytes.substr(bytes.size() - 8) + "\" (" +
               std::to_string(bytes.size()) + " bytes)";
    return "\"" + bytes + "\"";
}

static const char *StartName(Start start)
{
    switch (start) {
    case Start::FreshWindows7: return "a fresh Windows 7";
    case Start::MakersPictures:
        return "a maker's machine: its default and pictures for three screen sizes, two of one ratio, switched on";
    case Start::MakersReadOnlyPictureSwitchedOff:
        return "a maker's machine with a read-only default, switched off";
    case Start::KeptByTheEarlierVersion: return "a kept folder of five numbered pictures the earlier version left";
    }
    return "";
}

static bool RunsTheStore(Act act)
{
    return act == Act::Install || act == Act::ChooseInstalled || act == Act::ChooseKept || act == Act::Cancel ||
           act == Act::ChooseCopyUnderOobe || act == Act::InstallACopyOfAPictureUnderOobe;
}

// Where a user's copies of the installed picture go: beside it, as Explorer names a
// pasted copy, and into a folder of the user's own in the kept folder.
static const char *const CopiesUnderOobe[] = {LOGON_BACKGROUNDS "\\backgroundDefault - Copy.jpg",
                                              LOGON_BACKGROUNDS "\\" KEPT_FOLDER_NAME "\\mine\\backgroundDefault.jpg"};

static std::vector<std::string> CopiesThere(const Machine &m)
{
    std::vector<std::string> there;
    for (const char *copy : CopiesUnderOobe)
        if (m.HasFile(copy))
            there.push_back(copy);
    return there;
}

// The oracle's account, and the machine's history as it ran.
class Runner {
public:
    explicit Runner(const History &history) : history(history) {}

    Outcome Run()
    {
        Outcome outcome = RunSteps();
        outcome.runsThatRetired = runsThatRetired;
        outcome.runsThatMetARetiringHeld = runsThatMetARetiringHeld;
        return outcome;
    }

    std::vector<std::string> narrative;

private:
    int runsThatRetired = 0, runsThatMetARetiringHeld = 0;

    Outcome RunSteps()
    {
        Arrange(history.start);
        Machine &m = TheMachine();
        for (const std::string &bytes : BytesUnderOobe(m))
            owed.insert(bytes);
        budget = int(BytesUnderOobe(m).size());
        narrative.push_back("On " + std::string(StartName(history.start)) + ":");
        for (size_t i = 0; i < history.steps.size(); ++i) {
            problem.clear();
            line = std::to_string(i + 1) + ". ";
            Take(history.steps[i]);
            narrative.push_back(line);
            if (!problem.empty())
                return Outcome{false, i, problem, 0, 0};
        }
        return Outcome{true, history.steps.size(), "", 0, 0};
    }

    const History &history;
    std::set<std::string> owed;
    std::deque<std::string> lastReplaced;  // the latest first, KeptEarlierPictures at most
    int budget = 0;
    // What a run ended from outside may leave until a whole install heals it (R4): the
    // previous pictures it was retiring.
    int untilAWholeInstall = 0;
    int recordCostGiven = 0;  // what the record's hold, still on at the last run, was allowed
    // For a run that fails at a call and is ended in its undo: whether the failure
    // alone, with its undo whole, would have kept more.
    bool theFailureKeepsMore = false;
    std::map<std::string, StoredFile> backup;  // of the kept folder
    std::set<std::string> backupOwed;          // the pictures in it that were others' then
    std::string problem, line;
    std::optional<std::string> installedByAnInstall;  // the bytes an install of a picture from outside oobe put there

    void Broke(const std::string &what)
    {
        if (problem.empty())
            problem = what;
    }

    void Take(const Step &step)
    {
        Machine &m = TheMachine();
        ForgetTheLastRun(m);
        StartProcess();
        if (RunsTheStore(step.act)) {
            RunQuarvent(step);
        } else {
            std::multiset<std::string> before = BytesOutsideOurOwn(m), allBefore = BytesUnderOobe(m);
            std::optional<StoredFile> installed;
            if (m.files.count(Lower(Installed)))
                installed = m.files[Lower(Installed)];
            ByHand(step);
            ForgetWhatTheHandDestroyed(before, allBefore);
            auto now = m.files.find(Lower(Installed));
            if (now == m.files.end() || !installed || now->second.index != installed->index ||
                now->second.bytes != installed->bytes)
                installedByAnInstall.reset();  // what a hand put there, or nothing

        }
        CheckWhatMustStay();
    }

    // The bytes of every picture under oobe but Quarvent's own: its previous pictures
    // (which the README gives as Quarvent's, to remove in its time), and the installed
    // one while it is the picture an install of Quarvent's put there from outside oobe.
    std::multiset<std::string> BytesOutsideOurOwn(const Machine &m) const
    {
        std::multiset<std::string> bytes;
        for (const auto &file : m.files)
            if (Under(file.first, Lower(Oobe)) && !IsRecord(file.first) && !IsTemporary(file.first) &&
                !IsOurPrevious(file.first) &&
                !(file.first == Lower(Installed) && installedByAnInstall == file.second.bytes))
                bytes.insert(file.second.bytes);
        return bytes;
    }

    // What a person deleted or wrote over is no longer owed: a picture is owed while a
    // file holds it that is not Quarvent's own, so a hand that destroys the last such
    // file destroys it, though a picture of Quarvent's own with the same bytes is
    // still there, to be replaced and removed in its time.
    void ForgetWhatTheHandDestroyed(const std::multiset<std::string> &before, const std::multiset<std::string> &allBefore)
    {
        Machine &m = TheMachine();
        std::multiset<std::string> now = BytesUnderOobe(m), outside = BytesOutsideOurOwn(m);
        for (auto bytes = owed.begin(); bytes != owed.end();)
            bytes = now.count(*bytes) && (outside.count(*bytes) || !before.count(*bytes)) ? std::next(bytes)
                                                                                          : owed.erase(bytes);
        // One of the last pictures replaced that a hand destroyed keeps its place
        // among them, empty, so that an older one does not move up to take it. A
        // hand that destroys the file that kept it (deleted, written over), leaving
        // it only in Quarvent's own previous pictures, destroys it: what is left is
        // an older copy, which retires in its time.
        for (std::string &bytes : lastReplaced) {
            bool destroyed = !now.count(bytes) || (now.count(bytes) < allBefore.count(bytes) && !outside.count(bytes));
            if (destroyed)
                bytes.clear();
        }
    }

    // What a person does to the files under oobe, outside Quarvent.
    void ByHand(const Step &step)
    {
        Machine &m = TheMachine();
        std::vector<std::string> kept = KeptFiles(m);
        const std::string record = Lower(Kept(RECORD_FILE_NAME));
        auto recordFile = m.files.find(record);
        switch (step.act) {
        case Act::CopyKeptBackByHand: {
            if (kept.empty()) {
                line += "an administrator finds nothing in the kept folder to copy back";
                return;
            }
            const std::string &from = Picked(m, kept, uint32_t(step.which), step);
            std::string bytes = m.files[from].bytes;
            line += "an administrator copies " + NameOf(from) + " (" + Shown(bytes) +
                    ") over the installed picture by hand";
            auto installed = m.files.find(Lower(Installed));
            if (installed != m.files.end() && installed->second.bytes == bytes)
                return;  // the same bytes written over themselves: nothing changes
            // CopyFile writes over the file in its place, and gives it the source's
            // write time.
            if (installed == m.files.end())
                m.AddFile(Installed, bytes);
            else
                m.WriteOverByAnotherProgram(Installed, bytes, true);
            m.files[Lower(Installed)].attributes = FILE_ATTRIBUTE_ARCHIVE;
            m.files[Lower(Installed)].written = m.files[from].written;
            owed.insert(bytes);
            ++budget;
            return;
        }
        case Act::EmptyKeptFolder:  // the record with the rest
            line += "the files of the kept folder are deleted by hand";
            for (auto file = m.files.begin(); file != m.files.end();)
                file = Under(file->first, Lower(KeptFolder)) &&
                               file->first.find('\\', Lower(KeptFolder).size() + 1) == std::string::npos
                           ? m.files.erase(file)
                           : std::next(file);
            budget += KeptEarlierPictures + 2;
            return;
        case Act::DeleteKeptFolder:
            line += "the kept folder is deleted by hand";
            m.RemoveFolder(KeptFolder);
            budget += KeptEarlierPictures + 2;
            return;
        case Act::RemoveRecord:
            line += "the record is deleted";
            m.files.erase(record);
            budget += KeptEarlierPictures + 2;
            return;
        case Act::CutRecordShort:
            line += "the record is cut short";
            if (recordFile != m.files.end()) {
                std::string &bytes = recordFile->second.bytes;
                bytes.resize(bytes.size() * size_t(step.which % 4 + 1) / 5);
                recordFile->second.size = bytes.size();
            }
            budget += KeptEarlierPictures + 2;
            return;
        case Act::EditRecordLine: {
            if (recordFile == m.files.end()) {
                line += "the user finds no record to edit";
                return;
            }
            std::string &bytes = recordFile->second.bytes;
            static const char *const words[] = {"installed", "previous", "retiring"};
            // The lines that name a picture, each by its start and length.
            std::vector<std::pair<size_t, size_t>> lines;
            for (size_t at = bytes.find("\r\n"); at != std::string::npos && at + 2 < bytes.size();) {
                size_t end = bytes.find("\r\n", at + 2);
                if (end == std::string::npos)
                    break;
                for (const char *kind : words)
                    if (bytes.compare(at + 2, strlen(kind) + 1, std::string(kind) + " ") == 0)
                        lines.push_back({at + 2, end - at - 2});
                at = end;
            }
            if (lines.empty()) {
                line += "the user finds no line to edit in the record";
                return;
            }
            auto [start, length] = lines[size_t(step.which) % lines.size()];
            std::string chosen = bytes.substr(start, length);
            size_t space = chosen.find(' ');
            std::string word = words[step.at % 3];
            std::string edited = word + (space == std::string::npos ? "" : chosen.substr(space));
            if (step.undoAt % 2) {
                bytes.insert(start + length + 2, edited + "\r\n");
                line += "a line of the record is copied by hand, its first word made \"" + word + "\"";
            } else {
                bytes.replace(start, length, edited);
                line += "the first word of a line of the record is made \"" + word + "\" by hand";
            }
            recordFile->second.size = bytes.size();
            budget += KeptEarlierPictures + 2;
            return;
        }
        case Act::EditRecord:
            line += "a digit of the record is changed by hand";
            if (recordFile != m.files.end()) {
                std::string &bytes = recordFile->second.bytes;
                std::vector<size_t> digits;
                for (size_t at = 0; at < bytes.size(); ++at)
                    if (bytes[at] >= '0' && bytes[at] <= '9')
                        digits.push_back(at);
                if (!digits.empty()) {
                    char &digit = bytes[digits[size_t(step.which) % digits.size()]];
                    digit = digit == '0' ? '1' : '0';
                }
            }
            budget += KeptEarlierPictures + 2;
            return;
        case Act::MakeRecordReadOnly:
            line += "the record is made read-only and hidden";
            if (recordFile != m.files.end())
                recordFile->second.attributes |= FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
            return;
        case Act::CopyInstalledUnderOobe: {
            const char *to = CopiesUnderOobe[size_t(step.which) % 2];
            if (!m.HasFile(Installed) || m.HasFile(to)) {
                line += "a user finds no picture to copy, or its copy there already";
                return;
            }
            line += "a user copies the installed picture (" + Shown(m.FileBytes(Installed)) + ") to " + to;
            m.AddFile(to, m.FileBytes(Installed));
            m.files[Lower(to)].written = m.files[Lower(Installed)].written;  // as CopyFile does
            ++budget;  // a file of the user's under oobe, which Quarvent keeps as it is
            return;
        }
        case Act::BackUpKeptFolder:
            line += "a backup agent copies the kept folder away";
            backup.clear();
            backupOwed.clear();
            for (const auto &file : m.files)
                if (Under(file.first, Lower(KeptFolder))) {
                    backup[file.first] = file.second;
                    if (owed.count(file.second.bytes))
                        backupOwed.insert(file.second.bytes);
                }
            return;
        case Act::RestoreKeptFolder:
            if (backup.empty()) {
                line += "there is no backup of the kept folder to restore";
                return;
            }
            line += "the kept folder is restored from its backup, over what is there";
            for (const auto &file : backup) {
                m.AddFile(file.first, file.second.bytes);  // a new file, in another place on the volume
                StoredFile &restored = m.files[file.first];
                restored.name = file.second.name;
                restored.written = file.second.written;
                restored.attributes = file.second.attributes;
                if (backupOwed.count(file.second.bytes))
                    owed.insert(file.second.bytes);  // another's picture under oobe again, which stays
            }
            budget += int(backup.size());
            return;
        case Act::RenameAFileOfTheStore: {
            std::vector<std::string> store = FilesOfTheStore(m);
            if (store.empty()) {
                line += "another program finds no file of the store to rename";
                return;
            }
            const std::string from = Picked(m, store, uint32_t(step.which), step);
            const std::string to = from.substr(0, from.rfind('\\')) + "\\renamed " + m.files[from].name;
            if (m.files.count(Lower(to))) {
                line += "another program finds " + to + " there already";
                return;
            }
            line += "another program renames " + from + " to " + to;
            m.RenameByAnotherProgram(from, to);
            if (Under(from, Lower(KeptFolder)))
                budget += IsRecord(from) ? KeptEarlierPictures + 2 : 1;  // a file Quarvent no longer knows
            return;
        }
        case Act::DeleteAFileOfTheStore: {
            std::vector<std::string> store = FilesOfTheStore(m);
            if (store.empty()) {
                line += "a hand finds no file of the store to delete";
                return;
            }
            const std::string path = Picked(m, store, uint32_t(step.which), step);
            line += "a hand deletes " + path;
            if (IsRecord(path))
                budget += KeptEarlierPictures + 2;
            m.files.erase(path);
            return;
        }
        case Act::WriteOverInPlace: {
            std::vector<std::string> pictures = kept;
            if (m.HasFile(Installed))
                pictures.push_back(Lower(Installed));
            if (pictures.empty()) {
                line += "a photo editor finds no picture of the store to write over";
                return;
            }
            const std::string &path = Picked(m, pictures, uint32_t(step.which), step);
            const std::string bytes = "edited " + std::to_string(step.which % 5);
            bool timeSetBack = step.which % 2 == 1;
            line += "a photo editor writes " + Shown(bytes) + " over " + path + " in its place" +
                    (timeSetBack ? ", setting its write time back" : "");
            if (m.files[path].bytes == bytes)
                return;
            m.WriteOverByAnotherProgram(path, bytes, timeSetBack);
            owed.insert(bytes);  // another's picture now
            ++budget;
            return;
        }
        case Act::WriteOverKeepingSizeAndOpening: {
            std::vector<std::string> store = FilesOfTheStore(m);
            // Only past the opening of a larger picture can bytes change and keep both;
            // such a picture is picked three times in four when there is one.
            std::vector<std::string> larger;
            for (const std::string &file : store)
                if (!IsRecord(file) && m.files[file].bytes.size() > OpeningBytes)
                    larger.push_back(file);
            if (store.empty()) {
                line += "a program finds no file of the store to write over";
                return;
            }
            const std::string &path = Picked(m, larger.empty() || step.at % 4 == 0 ? store : larger,
                                             uint32_t(step.which), step);
            std::string bytes = m.files[path].bytes;
            bool changes = bytes.size() > OpeningBytes;
            if (changes)
                bytes.back() = bytes.back() == '~' ? '^' : '~';
            line += changes ? "a photo editor retouches " + path + " in its place past its first " +
                                  std::to_string(OpeningBytes) + " bytes, keeping its size: " + Shown(bytes)
                            : "a program writes the same bytes over " + path + " in its place";
            // A new write time: only one set back to the 100 ns, with the size and the
            // opening kept, would pass for the file the record names (own_pictures.h).
            m.WriteOverByAnotherProgram(path, bytes, false);
            if (changes)
                owed.insert(bytes);  // another's picture now
            if (!IsRecord(path))
                ++budget;  // a file Quarvent no longer knows for its own
            return;
        }
        case Act::MakeAFolderUnderAKeptName: {
            static const char *const names[] = {"backgroundDefault.jpg", "previous picture.jpg",
                                                "previous picture (2).jpg", "background1024x768.jpg"};
            const std::string folder = Kept(names[size_t(step.which) % 4]);
            if (m.HasFile(folder) || m.HasFolder(folder)) {
                line += "a user finds " + folder + " there already";
                return;
            }
            line += "a user makes a folder " + folder;
            m.AddFolder(folder);
            return;
        }
        case Act::DeleteKeptCopiesOfTheInstalled: {
            if (!m.HasFile(Installed)) {
                line += "the user finds no installed picture whose copies to delete";
                return;
            }
            const std::string bytes = m.FileBytes(Installed);
            line += "the user deletes the kept files with the installed picture's bytes (" + Shown(bytes) + "):";
            for (const std::string &file : kept)
                if (m.files[file].bytes == bytes) {
                    line += " " + m.files[file].name;
                    m.files.erase(file);
                }
            return;
        }
        case Act::TidyCopiesAway:
            line += "the user's copies under oobe are deleted by hand";
            for (const std::string &copy : CopiesThere(m))
                m.files.erase(Lower(copy));
            return;
        case Act::PutMakersPicturesBack:
            line += "the maker's pictures are moved back from the kept folder by hand:";
            for (const std::string &from : kept) {
                std::string name = NameOf(from);
                std::u16string wide = Utf16(name);
                std::string to;
                if (name == "backgrounddefault.jpg")
                    to = Lower(Installed);
                else if (IsPictureForOneScreenSize((const WCHAR *)wide.c_str()) &&
                         !m.files.count(Lower(InBackgrounds(name))))
                    to = Lower(InBackgrounds(name));
                if (to.empty())
                    continue;
                line += " " + m.files[from].name;
                m.files[to] = m.files[from];  // a rename keeps the file's place
                m.files.erase(from);
            }
            return;
        default:
            return;
        }
    }

    // Quarvent run once, with the step's trouble; then its word held to what the
    // machine shows.
    void RunQuarvent(const Step &step)
    {
        Machine &m = TheMachine();
        std::optional<std::string> path;
        std::string newBytes;
        switch (step.act) {
        case Act::Install: {
            const UserPicture &picture = UserPictures()[size_t(step.which) % UserPictures().size()];
            path = picture.path;
            line += "Quarvent installs " + NameOf(Lower(picture.path)) + " (" + Shown(picture.bytes) + ")";
            break;
        }
        case Act::ChooseInstalled:
            path = Installed;
            line += "Quarvent is given the installed backgroundDefault.jpg itself";
            break;
        case Act::ChooseKept: {
            std::vector<std::string> kept = KeptFiles(m);
            if (kept.empty()) {
                line += "the user finds nothing in the kept folder to go back to";
                return;
            }
            path = Picked(m, kept, uint32_t(step.which), step);
            line += "Quarvent is given the kept " + m.files[*path].name + " (" + Shown(m.files[*path].bytes) +
                    ")";
            break;
        }
        case Act::Cancel:
            line += "Quarvent's dialog is cancelled: the default screen is restored";
            break;
        case Act::ChooseCopyUnderOobe: {
            std::vector<std::string> copies = CopiesThere(m);
            if (copies.empty()) {
                line += "the user finds no copy under oobe to choose";
                return;
            }
            path = copies[size_t(step.which) % copies.size()];
            // A third of the time through the machine's share of its drive, a third
            // through its share of the Windows folder: each leads to the same file.
            if (step.at % 3 == 1)
                path = "\\\\localhost\\C$" + path->substr(2);
            else if (step.at % 3 == 2 && Under(*path, Lower(m.windowsDirectory)))
                path = "\\\\localhost\\ADMIN$" + path->substr(m.windowsDirectory.size());
            line += "Quarvent is given the user's copy " + *path + " (" + Shown(m.FileBytes(*path)) + ")";
            break;
        }
        case Act::InstallACopyOfAPictureUnderOobe: {
            std::vector<std::string> pictures;
            for (const auto &file : m.files)
                if (Under(file.first, Lower(Oobe)) && !IsRecord(file.first) && !IsTemporary(file.first))
                    pictures.push_back(file.first);
            if (pictures.empty()) {
                line += "the user finds no picture under oobe to copy";
                return;
            }
            static const char *const places[] = {"C:\\Users\\me\\Pictures\\from the logon folder.jpg",
                                                 "C:\\Users\\me\\Desktop\\backgroundDefault.jpg",
                                                 "C:\\Users\\Public\\Pictures\\logon (2).jpg"};
            // Half the time a maker's picture for one screen size, while one is there.
            std::vector<std::string> makers;
            for (const std::string &file : pictures)
                if (Under(file, Lower(BackgroundsFolder)) && file.find('\\', Lower(BackgroundsFolder).size() + 1) ==
                                                                 std::string::npos &&
                    IsPictureForOneScreenSize(Utf16(NameOf(file)).c_str()))
                    makers.push_back(file);
            const std::string &from =
                Picked(m, makers.empty() || step.undoAt / 2 % 2 ? pictures : makers, uint32_t(step.which), step);
            std::string to = places[step.at % 3];
            const std::string bytes = m.files[from].bytes;
            if (m.HasFile(to))
                m.WriteOverByAnotherProgram(to, bytes, false);
            else
                m.AddFile(to, bytes);
            m.files[Lower(to)].written = m.files[from].written;  // as CopyFile does
            path = step.undoAt % 2 ? "\\\\localhost\\C$" + to.substr(2) : to;
            line += "a user copies " + from + " (" + Shown(bytes) + ") to " + to + ", and Quarvent installs " +
                    *path;
            break;
        }
        default:
            return;
        }
        if (path)
            newBytes = m.FileBytes(*path);
        bool pictureThere = !path || m.HasFile(*path);

        Found before = Find(m);
        // What a power cut now would show: after a flush that failed, the registry on
        // the disk may differ from what the logon screen reads.
        std::string shownFromTheDisk;
        {
            Machine onDisk = m;
            onDisk.registry = onDisk.registryOnDisk;
            shownFromTheDisk = LogonScreenShows(onDisk);
        }
        std::multiset<std::string> bytesBefore = BytesUnderOobe(m), othersBefore = BytesOutsideOurOwn(m);
        // The store looks for a new picture's bytes in the installed picture, the kept
        // folder's own files and the pictures for one screen size, not in a user's copies
        // elsewhere (beside the installed one, or in a folder of theirs in the kept
        // folder, by whatever name a hand gave them since).
        for (const auto &file : m.files) {
            std::string folder = file.first.substr(0, file.first.rfind('\\'));
            bool compared = file.first == Lower(Installed) || folder == Lower(KeptFolder) ||
                            (folder == Lower(BackgroundsFolder) &&
                             IsPictureForOneScreenSize(Utf16(NameOf(file.first)).c_str()));
            auto bytes = othersBefore.find(file.second.bytes);
            if (!compared && Under(file.first, Lower(Oobe)) && bytes != othersBefore.end())
                othersBefore.erase(bytes);
        }
        // R7: the kept folder's own files that Quarvent never removes (not named as
        // its previous pictures), and every file there is, by its place on the volume.
        std::map<std::string, std::string> othersKeptBefore;
        std::set<std::string> othersKeptBytes;
        std::set<uint64_t> filesBefore;
        for (const auto &file : m.files) {
            filesBefore.insert(file.second.index);
            if (InTheKeptFolder(file.first) && !IsOurPrevious(file.first)) {
                othersKeptBefore[file.first] = file.second.bytes;
                othersKeptBytes.insert(file.second.bytes);
            }
        }
        // R1a: the pictures of others that a file which no record can name for removal
        // holds (a hand may have left one only in a previous picture's file).
        std::set<std::string> othersSafeBefore;
        for (const std::string &bytes : owed)
            if (HeldByAFileNeverRemoved(m, bytes))
                othersSafeBefore.insert(bytes);
        std::map<std::string, uint64_t> temporariesBefore;
        for (const auto &file : m.files)
            if (IsTemporary(file.first))
                temporariesBefore[file.first] = file.second.index;
        std::optional<std::string> installedBefore;
        if (m.HasFile(Installed))
            installedBefore = m.FileBytes(Installed);
        std::map<std::string, uint64_t> ourPreviousBefore;
        for (const auto &file : m.files)
            if (IsOurPrevious(file.first))
                ourPreviousBefore[file.first] = file.second.index;
        m.deletionsRefused.clear();
        bool ended = false;
        StoreResult result = {};
        uint64_t clockBefore = m.clock;
        theFailureKeepsMore = false;
        Arm(step, path ? &*path : nullptr);
        try {
            result = RunStore(path ? &*path : nullptr);
        } catch (const ProcessEndedFromOutside &) {
            ended = true;
        } catch (const PowerFailed &) {
            ended = true;
            PowerCut(step.renamesReachedTheDisk ? CachedRenames::Written : CachedRenames::Lost);
        }
        uint64_t waited = m.clock - clockBefore;
        bool retired = false, retiringHeld = false;
        for (const auto &previous : ourPreviousBefore) {
            auto now = m.files.find(previous.first);
            retired |= now == m.files.end() || now->second.index != previous.second;
        }
        for (const std::string &refused : m.deletionsRefused)
            retiringHeld |= ourPreviousBefore.count(refused) > 0;
        runsThatRetired += retired;
        runsThatMetARetiringHeld += retiringHeld;
        m.OthersLetGo();
        m.scannerRuns = false;
        m.endProcessAfterCalls = 0;
        m.powerCutAfter = 0;
        m.faults.clear();
        StartProcess();

        bool done = !ended && result.error == ERROR_SUCCESS;
        if (done)
            // A picture with the bytes of someone else's under oobe is someone else's too;
            // the installed picture of Quarvent's own chosen again stays its own.
            installedByAnInstall = ((step.act == Act::Install || step.act == Act::InstallACopyOfAPictureUnderOobe) &&
                                    !othersBefore.count(newBytes)) ||
                                           (step.act == Act::ChooseInstalled && installedByAnInstall == newBytes)
                                       ? std::optional<std::string>(newBytes)
                                       : std::nullopt;
        // A run ended with its new picture in place told the record first, and the
        // next run adopts it as Quarvent's own (R4), as if the install had been whole.
        else if (ended && path && m.FileBytes(Installed) == newBytes &&
                 (step.act == Act::Install || step.act == Act::InstallACopyOfAPictureUnderOobe) &&
                 !othersBefore.count(newBytes))
            installedByAnInstall = newBytes;
        bool clean = !ended && result.error != ERROR_SUCCESS && result.undoError == ERROR_SUCCESS;
        line += ended ? ": the run did not finish"
                : done ? ": done"
                       : ": not changed (error " + std::to_string(result.error) +
                             (clean ? ")" : ", and the undo could not finish: " + std::to_string(result.undoError) + ")");
        // What each promise lets the machine show now.
        std::string shown = LogonScreenShows(m);
        std::string newShown =
            !path ? "Windows' own" : newBytes.size() > LogonScreenLargestPicture ? "Windows' own" : newBytes;
        if (shown != before.shown && shown != newShown && !(ended && shown == shownFromTheDisk))
            Broke("R2 (never a third picture) broke: the logon screen shows " + Shown(shown) + ", neither " +
                  Shown(before.shown) + " as before nor " + Shown(newShown));
        if (done && path) {
            if (m.FileBytes(Installed) != newBytes || shown != newShown)
                Broke("R3 (done is true) broke: the installed picture is " + Shown(m.FileBytes(Installed)) +
                      " and the logon screen shows " + Shown(shown));
            auto onDisk = m.registryOnDisk.find(Lower(Key));
            bool switchOnDisk = onDisk != m.registryOnDisk.end() && onDisk->second.count("oembackground") &&
                                onDisk->second.at("oembackground").data == std::string("\x01\0\0\0", 4);
            if (!switchOnDisk || !m.files[Lower(Installed)].onDisk)
                Broke("R3 (done is true) broke: the picture or the switch is not on the disk");
            // A failure while it tidies up may leave its own temporary file, never one
            // that an earlier run left.
            for (const auto &file : m.files) {
                auto earlier = temporariesBefore.find(file.first);
                bool left = earlier != temporariesBefore.end() && earlier->second == file.second.index;
                if (IsTemporary(file.first) && (left || step.trouble == Trouble::None))
                    Broke("R4 (the next run heals) broke: after a whole install " + file.first + " is left");
            }
        }
        if (done && !path && m.Value(Key, "OEMBackground"))
            Broke("R3 (done is true) broke: the restore said done and the switch is still set");
        for (const std::string &bytes : othersSafeBefore)
            if (BytesUnderOobe(m).count(bytes) && !HeldByAFileNeverRemoved(m, bytes))
                Broke("R1a (no stand-in the record can betray) broke: " + Shown(bytes) + ", a picture no install of "
                      "Quarvent's put there, is held now only by files named as Quarvent's previous pictures");
        for (const auto &kept : othersKeptBefore)
            if (!m.files.count(kept.first) || m.files.at(kept.first).bytes != kept.second)
                Broke("R7 (nothing of others touched) broke: " + kept.first + ", which Quarvent did not name as its "
                      "own, is " + (m.files.count(kept.first) ? "written over" : "gone from the kept folder"));
        // With nothing in the way, what a file Quarvent never removes holds already is
        // not copied again.
        for (const auto &file : m.files)
            if (step.trouble == Trouble::None && InTheKeptFolder(file.first) && !filesBefore.count(file.second.index) &&
                othersKeptBytes.count(file.second.bytes))
                Broke("R7 (nothing copied twice) broke: the run made " + file.first + ", " +
                      Shown(file.second.bytes) + ", which a kept file of someone else's held already");
        if (clean && !LooksAsFound(before, m))
            Broke("R3 (not changed is true) broke: the run said not changed, and the switch or the files under "
                  "oobe differ from what it found");
        if (!ended && result.undoError != ERROR_SUCCESS && LooksAsFound(before, m))
            Broke("R3 broke: the run said the undo could not put everything back, yet all is as found");
        bool aHoldThatLasts = step.trouble == Trouble::InstalledHeldForGood || step.trouble == Trouble::KeptFileHeldForGood;
        bool aHoldForAMoment = step.trouble == Trouble::AFileOfTheStoreHeld && (step.undoAt / 3) % 2 == 0;
        bool plain = step.trouble == Trouble::None || step.trouble == Trouble::EveryNewFileHeldForAMoment ||
                     step.trouble == Trouble::InstalledHeldForAMoment || aHoldForAMoment ||
                     step.trouble == Trouble::RecordHeldAndInstalledForAMoment;
        if (plain && pictureThere && !done)
            Broke("R5/R8 (every install succeeds; a hold that passes does not fail) broke: the run failed with " +
                  std::to_string(result.error));
        if (step.trouble == Trouble::None && waited > 0)
            Broke("R8 broke the other way: with no other program holding a file, the run waited " +
                  std::to_string(waited) + " ms");
        (void)aHoldThatLasts;

        // The account, after the run.
        if (path && bytesBefore.count(newBytes))
            ++budget;  // the new picture has another's bytes: it is not Quarvent's own
        // A run cut by a power cut, an undo that could not, or a failure that only kept
        // it from telling its own (a read, the record's write) keeps more; so does an
        // undo that could not remove its spare copy, which it need not report. A run
        // ended from outside keeps nothing more: it told the record what came, and the
        // next run adopts what it did (R4).
        bool faulted = step.trouble == Trouble::FailAtACall || step.trouble == Trouble::FailAtACallAndInUndo ||
                       step.trouble == Trouble::FailAtACallAndEndedInItsUndo;
        bool undoFaulted = step.trouble == Trouble::FailAtACallAndInUndo;
        bool endedFromOutside = ended && (step.trouble == Trouble::EndedAfterACall ||
                                          step.trouble == Trouble::FailAtACallAndEndedInItsUndo);
        if (!endedFromOutside && (ended || (!done && (!clean || undoFaulted)) || (done && faulted)))
            budget += 2;
        // Ended in its undo, a failure keeps what it would have kept with its undo
        // whole, and the end nothing more.
        if (ended && step.trouble == Trouble::FailAtACallAndEndedInItsUndo && theFailureKeepsMore)
            budget += 2;
        if (done)
            untilAWholeInstall = 0;
        if (endedFromOutside)
            untilAWholeInstall = KeptEarlierPictures;
        if (step.trouble == Trouble::KeptFileHeldForGood)
            ++budget;
        if (step.trouble == Trouble::AFileOfTheStoreHeld && !aHoldForAMoment)
            budget += 2;  // kept from telling its own, or from removing what it retires
        // However many runs meet a record that cannot be replaced, one picture more;
        // one that cannot even be read hides the installed picture and the earlier
        // ones it names as Quarvent's, once for the whole hold.
        int recordCost = step.trouble == Trouble::RecordHeldForGood ||
                                 step.trouble == Trouble::RecordHeldAndInstalledForAMoment ||
                                 step.trouble == Trouble::RecordHeldAndEveryNewFileForAMoment
                             ? 1 + KeptEarlierPictures
                         : step.trouble == Trouble::RecordHeldSharingReading ? 1
                                                                             : 0;
        if (recordCost > recordCostGiven)
            budget += recordCost - recordCostGiven;
        recordCostGiven = recordCost == 0 ? 0 : std::max(recordCost, recordCostGiven);
        std::optional<std::string> installedNow;
        if (m.HasFile(Installed))
            installedNow = m.FileBytes(Installed);
        if (path && installedBefore && installedNow != installedBefore && (done || !clean))
            Replaced(*installedBefore);
    }

    // The step's trouble made ready for the run about to start.
    void Arm(const Step &step, const std::string *path)
    {
        Machine &m = TheMachine();
        switch (step.trouble) {
        case Trouble::None:
            return;
        case Trouble::FailAtACall:
        case Trouble::FailAtACallAndInUndo:
        case Trouble::FailAtACallAndEndedInItsUndo: {
            DryRun dry = TryOnACopy(path, {});
            if (dry.points.empty())
                return;
            Fault first{dry.points[step.at % dry.points.size()], ERROR_IO_DEVICE};
            m.faults = {first};
            line += ", " + first.point.Name() + " failing";
            if (step.trouble == Trouble::FailAtACall)
                return;
            DryRun failed = TryOnACopy(path, {first});
            if (step.trouble == Trouble::FailAtACallAndEndedInItsUndo) {
                theFailureKeepsMore = failed.keepsMore;
                if (failed.calls < 2)
                    return;
                // Ended after one of the run's last calls, where its undo is.
                size_t last = std::min<size_t>(failed.calls - 1, 30);
                m.endProcessAfterCalls = int(failed.calls - 1 - step.undoAt % last);
                line += ", and the run ended from outside after call " + std::to_string(m.endProcessAfterCalls);
                return;
            }
            auto at = std::find(failed.points.begin(), failed.points.end(), first.point);
            if (at == failed.points.end() || at + 1 == failed.points.end())
                return;
            std::vector<FaultPoint> after(at + 1, failed.points.end());
            Fault second{after[step.undoAt % after.size()], ERROR_CRC};
            m.faults.push_back(second);
            line += " and then " + second.point.Name();
            return;
        }
        case Trouble::EndedAfterACall: {
            DryRun dry = TryOnACopy(path, {});
            if (dry.calls < 2)
                return;
            m.endProcessAfterCalls = int(1 + step.at % (dry.calls - 1));
            line += ", ended from outside after call " + std::to_string(m.endProcessAfterCalls);
            return;
        }
        case Trouble::PowerCut: {
            DryRun dry = TryOnACopy(path, {});
            if (dry.changes < 1)
                return;
            m.powerCutAfter = int(1 + step.at % uint32_t(dry.changes));
            line += ", the power failing after change " + std::to_string(m.powerCutAfter) +
                    (step.renamesReachedTheDisk ? " (renames in the cache written)" : " (renames in the cache lost)");
            return;
        }
        case Trouble::EveryNewFileHeldForAMoment:
            m.scannerRuns = true;
            m.scannerShare = FILE_SHARE_READ;
            m.scannerHoldsFor = AMomentsHold;
            line += ", a virus scanner holding each new file for " + AMoment();
            return;
        case Trouble::InstalledHeldForAMoment:
        case Trouble::InstalledHeldForGood: {
            if (!m.HasFile(Installed))
                return;
            bool moment = step.trouble == Trouble::InstalledHeldForAMoment;
            m.heldByOthers.push_back(
                HeldByAnother{Lower(Installed), GENERIC_READ, FILE_SHARE_READ, moment ? m.clock + AMomentsHold : 0});
            line += moment ? ", a viewer holding the installed picture for " + AMoment()
                           : ", a viewer holding the installed picture for the whole run";
            return;
        }
        case Trouble::KeptFileHeldForGood: {
            std::vector<std::string> kept = KeptFiles(m);
            if (kept.empty())
                return;
            const std::string &held = Picked(m, kept, step.at, step);
            m.heldByOthers.push_back(HeldByAnother{held, GENERIC_READ, FILE_SHARE_READ, 0});
            line += ", a viewer holding the kept " + m.files[held].name + " for the whole run";
            return;
        }
        case Trouble::AFileOfTheStoreHeld: {
            std::vector<std::string> targets = {Lower(Installed), Lower(Temporary),
                                                Lower(Kept("backgroundDefault.jpg.new")),
                                                Lower(Kept(RECORD_FILE_NAME)),
                                                Lower(Kept(SPARE_RECORD_FILE_NAME))};
            for (const std::string &kept : KeptFiles(m))
                targets.push_back(kept);
            const std::string &held = targets[step.at % targets.size()];
            static const DWORD shares[] = {0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_DELETE};
            static const char *const shareNames[] = {"sharing nothing", "sharing reading",
                                                     "sharing reading and deletion"};
            uint32_t share = step.undoAt % 3;
            bool moment = (step.undoAt / 3) % 2 == 0;
            m.heldByOthers.push_back(HeldByAnother{held, GENERIC_READ, shares[share], moment ? m.clock + AMomentsHold : 0});
            line += ", another program holding " + held.substr(Lower(BackgroundsFolder).size() + 1) + ", " +
                    shareNames[share] + (moment ? ", for " + AMoment() : std::string(", for the whole run"));
            return;
        }
        case Trouble::RecordHeldAndInstalledForAMoment: {
            const std::string record = Lower(Kept(RECORD_FILE_NAME));
            bool recordThere = m.files.count(record) != 0;
            if (recordThere)
                m.heldByOthers.push_back(HeldByAnother{record, GENERIC_READ, 0, 0});
            // From the start for as long as the record's hold may cost and a moment more.
            if (m.HasFile(Installed))
                m.heldByOthers.push_back(HeldByAnother{Lower(Installed), GENERIC_READ, FILE_SHARE_READ,
                                                       m.clock + (recordThere ? HolderPatience : 0) + AMomentsHold});
            line += ", a backup agent holding the record, sharing nothing, for the whole run, and a viewer the "
                    "installed picture for the patience and " + AMoment();
            return;
        }
        case Trouble::RecordHeldAndEveryNewFileForAMoment: {
            const std::string record = Lower(Kept(RECORD_FILE_NAME));
            if (m.files.count(record))
                m.heldByOthers.push_back(HeldByAnother{record, GENERIC_READ, 0, 0});
            m.scannerRuns = true;
            m.scannerShare = FILE_SHARE_READ;
            m.scannerHoldsFor = AMomentsHold;
            line += ", a backup agent holding the record, sharing nothing, for the whole run, and a virus scanner "
                    "each new file for " + AMoment();
            return;
        }
        case Trouble::RecordHeldForGood:
        case Trouble::RecordHeldSharingReading: {
            const std::string record = Lower(Kept(RECORD_FILE_NAME));
            if (!m.files.count(record))
                return;
            bool reading = step.trouble == Trouble::RecordHeldSharingReading;
            m.heldByOthers.push_back(HeldByAnother{record, GENERIC_READ, reading ? DWORD(FILE_SHARE_READ) : 0u, 0});
            line += reading ? ", an indexer holding the record open, sharing reading, for the whole run"
                            : ", a backup agent holding the record, sharing nothing, for the whole run";
            return;
        }
        }
    }

    void Replaced(const std::string &bytes)
    {
        lastReplaced.push_front(bytes);
        if (lastReplaced.size() > size_t(KeptEarlierPictures))
            lastReplaced.pop_back();
    }

    void CheckWhatMustStay()
    {
        Machine &m = TheMachine();
        std::multiset<std::string> now = BytesUnderOobe(m);
        for (const std::string &bytes : owed)
            if (!now.count(bytes))
                Broke("R1 (nothing lost) broke: " + Shown(bytes) +
                      ", a picture no install of Quarvent's put there, lies nowhere under oobe now");
        for (size_t i = 0; i < lastReplaced.size(); ++i)
            if (!lastReplaced[i].empty() && !now.count(lastReplaced[i]))
                Broke("R1 (nothing lost) broke: " + Shown(lastReplaced[i]) + ", the picture install " +
                      std::to_string(i + 1) + " before the next replaced, lies nowhere under oobe now");
        int kept = int(KeptFiles(m).size());
        if (kept > budget + untilAWholeInstall + KeptEarlierPictures)
            Broke("R6 (the kept folder stays small) broke: it holds " + std::to_string(kept) +
                  " pictures, where others' and those it could not tell for its own come to " +
                  std::to_string(budget) + ", and it keeps " + std::to_string(KeptEarlierPictures) +
                  " of its own" +
                  (untilAWholeInstall ? " and " + std::to_string(untilAWholeInstall) +
                                            " that a run ended part way was retiring"
                                      : std::string()));
    }
};

Outcome Run(const History &history)
{
    Runner runner(history);
    Outcome outcome = runner.Run();
    return outcome;
}

std::string Describe(const History &history)
{
    Runner runner(history);
    Outcome outcome = runner.Run();
    std::string text;
    for (const std::string &line : runner.narrative)
        text += "  " + line + "\n";
    if (!outcome.passed)
        text += "  then: " + outcome.problem + "\n";
    return text;
}

History Draw(uint64_t seed, int mostSteps)
{
    std::mt19937_64 random(seed);
    auto below = [&](uint64_t n) { return uint32_t(random() % n); };
    History history;
    history.start = Start(below(4));
    // How often each act comes, and each trouble of a run.
    static const std::pair<Act, int> acts[] = {
        {Act::Install, 30},         {Act::ChooseInstalled, 6},    {Act::ChooseKept, 8},
        {Act::CopyKeptBackByHand, 6}, {Act::Cancel, 6},           {Act::EmptyKeptFolder, 2},
        {Act::DeleteKeptFolder, 2}, {Act::RemoveRecord, 2},       {Act::CutRecordShort, 2},
        {Act::EditRecord, 3},       {Act::EditRecordLine, 3},     {Act::MakeRecordReadOnly, 3},
        {Act::PutMakersPicturesBack, 3},
        {Act::CopyInstalledUnderOobe, 3}, {Act::ChooseCopyUnderOobe, 3}, {Act::TidyCopiesAway, 2},
        {Act::BackUpKeptFolder, 2}, {Act::RestoreKeptFolder, 2}, {Act::RenameAFileOfTheStore, 2},
        {Act::WriteOverInPlace, 2}, {Act::DeleteAFileOfTheStore, 2},
        {Act::WriteOverKeepingSizeAndOpening, 3}, {Act::InstallACopyOfAPictureUnderOobe, 4},
        {Act::MakeAFolderUnderAKeptName, 2},
    };
    int total = 0;
    for (const auto &act : acts)
        total += act.second;
    int steps = 1 + int(below(uint64_t(mostSteps)));
    for (int i = 0; i < steps; ++i) {
        Step step = {};
        int pick = int(below(uint64_t(total)));
        for (const auto &act : acts) {
            if (pick < act.second) {
                step.act = act.first;
                break;
            }
            pick -= act.second;
        }
        step.which = int(below(1000));
        step.trouble = below(2) ? Trouble::None : Trouble(1 + below(uint64_t(Troubles)));
        if (!RunsTheStore(step.act))
            step.trouble = Trouble::None;
        step.at = uint32_t(random());
        step.undoAt = uint32_t(random());
        step.renamesReachedTheDisk = below(2);
        history.steps.push_back(step);
        // A third of the installs start a row of as many more, each a later picture the
        // row has not had, as it takes to retire the picture that install put there;
        // the last of a row finds that picture held for the whole run a third of the
        // time, and then half the time the user goes back to it, while the viewer
        // still shows it, and on to another.
        // A third of the copies of a picture under oobe installed start a row: its kept
        // copies deleted by hand, then as many installs as it takes to retire the
        // picture that install put there, were it Quarvent's own.
        if (step.act == Act::InstallACopyOfAPictureUnderOobe && !below(3)) {
            Step deleted = {};
            deleted.act = Act::DeleteKeptCopiesOfTheInstalled;
            history.steps.push_back(deleted);
            int first = int(below(uint64_t(LaterPictures)));
            for (int n = 0; n <= KeptEarlierPictures; ++n) {
                Step next = {};
                next.act = Act::Install;
                next.which = UserPictureCount() - LaterPictures + (first + n) % LaterPictures;
                next.trouble = below(2) ? Trouble::None : Trouble(1 + below(uint64_t(Troubles)));
                next.at = uint32_t(random());
                next.undoAt = uint32_t(random());
                history.steps.push_back(next);
            }
            continue;
        }
        if (step.act != Act::Install || below(3))
            continue;
        int first = int(below(uint64_t(LaterPictures)));
        auto later = [&](int n) { return UserPictureCount() - LaterPictures + (first + n) % LaterPictures; };
        auto install = [&](int which) {
            Step next = step;
            next.which = which;
            next.trouble = below(2) ? Trouble::None : Trouble(1 + below(uint64_t(Troubles)));
            next.at = uint32_t(random());
            next.undoAt = uint32_t(random());
            history.steps.push_back(next);
            return &history.steps.back();
        };
        Step *last = nullptr;
        for (int n = 0; n <= KeptEarlierPictures; ++n)
            last = install(later(n));
        if (below(3))
            continue;
        last->trouble = Trouble::KeptFileHeldForGood;
        last->holding = step.which;
        if (below(2))
            continue;
        Step *back = install(step.which);  // while the viewer still shows it
        back->trouble = Trouble::KeptFileHeldForGood;
        back->holding = step.which;
        install(later(KeptEarlierPictures + 1));
    }
    return history;
}

History Shrink(const History &history)
{
    History shortest = history;
    for (bool shorter = true; shorter;) {
        shorter = false;
        for (size_t i = shortest.steps.size(); i-- > 0;) {
            History tried = shortest;
            tried.steps.erase(tried.steps.begin() + long(i));
            if (!Run(tried).passed) {
                shortest = tried;
                shorter = true;
            }
        }
        for (size_t i = 0; i < shortest.steps.size(); ++i) {
            if (shortest.steps[i].trouble == Trouble::None)
                continue;
            History tried = shortest;
            tried.steps[i].trouble = Trouble::None;
            if (!Run(tried).passed) {
                shortest = tried;
                shorter = true;
            }
        }
    }
    // Steps after the one that fails play no part.
    Outcome outcome = Run(shortest);
    if (!outcome.passed)
        shortest.steps.resize(outcome.failedStep + 1);
    return shortest;
}

}  // namespace Histories
