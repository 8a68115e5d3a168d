// The store's tests' common ground: the store run as the run uses it, the machines
// it meets, and the checks of its promises (R1 to R8 in background_store.h), each of
// which says in its failure which promise broke and what it saw.
#pragma once
#include "background_store.h"
#include "picture_places.h"
#include "machine.h"
#include "machine_reading.h"
#include "expected_texts.h"
#include "logon_places.h"
#include "named_cases.h"
#include "own_pictures.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern const char Picture[];  // the picture the tests install: "new picture"
extern const char Next[];     // the one installed after it: "next picture"

bool SwitchedOn(const char *key = Key);

// In a new process: the DLL search restricted, the functions loaded, the key
// opened, then one install or restore, as the run does them.
StoreResult ApplyOnce(const std::string &path);
StoreResult RestoreOnce();
// A picture installed as a run before this one did, and the machine then made to
// forget the calls (ForgetCalls), so that a test counts only its own.
void InstallEarlier(StandIn::Machine &m, const std::string &path, const std::string &bytes);
// As many pictures of ours kept as the store keeps, and one more installed: the next
// install retires one of ours.
void OursToRetire(StandIn::Machine &m);
// The installed picture of ours, "our earlier picture", and the kept previous picture
// "previous picture.jpg" with its bytes, both named by the record as they are; with
// namedAsRetiringToo, the record names that previous picture as retiring too, as a
// record edited by hand may.
void LatestPreviousHoldsTheInstalledOnesBytes(StandIn::Machine &m, bool namedAsRetiringToo = false);

class StoreTest : public testing::Test {
protected:
    StandIn::Machine &machine = StandIn::NewWindows7();
    StoreResult result = {};

    // The install's error; the whole result is kept in result.
    DWORD Apply(const std::string &path = Picture)
    {
        result = ApplyOnce(path);
        return result.error;
    }
};

// What R1 lets installs remove: nothing; after a whole install, the previous
// picture of Quarvent's own that it retires (a file named "previous picture*.jpg");
// after two, any picture of Quarvent's own, the installed one too.
enum class Lost { Nothing, OnlyOurPrevious, OnlyOurs };

// R1: every picture that was there stays, byte for byte, in the backgrounds folder or
// the kept folder.
void ExpectNothingLost(const Found &before, const StandIn::Machine &m, Lost lost = Lost::Nothing);
// R2: the logon screen shows what it showed before, or the new picture.
void ExpectNoThirdPicture(const Found &before, const StandIn::Machine &m, const std::string &newPicture);
// R3 for a whole install: the new picture is what shows, switched on, on the disk.
void ExpectInstalledOnTheDisk(const StandIn::Machine &m, const std::string &picture);
// R3 for an undo that succeeded: the switch and every picture, at its place with its
// bytes, as found (machine_reading.h says what is not looked at).
void ExpectPicturesAsFound(const Found &before, const StandIn::Machine &m);
// Exactly as found, nothing left over.
void ExpectExactlyAsFound(const Found &before, const StandIn::Machine &m);
// R4: nothing of a run that ended part way is left: no temporary file.
void ExpectNothingLeftBehind(const StandIn::Machine &m);
// R6: the kept folder holds the others' pictures named, at most KeptEarlierPictures
// previous pictures of Quarvent's own, and the record; nothing else.
void ExpectKeptFolderSmall(const StandIn::Machine &m, const std::set<std::string> &others);

// The bytes of each file of the kept folder named as one of Quarvent's previous
// pictures; R1 keeps the last one an install replaced among them.
std::multiset<std::string> PreviousPictures(const StandIn::Machine &m);

// The machines an install meets. Each is arranged on a fresh Windows 7 that holds
// the pictures to install (Picture, Next).
struct MachineCase {
    const char *name;
    void (*arrange)(StandIn::Machine &);
    // A sweep over every call of an install on this machine runs in this many parts,
    // each its own test, so that no test runs long.
    int parts = 1;
};
PRINTS_AS_ITS_NAME(MachineCase)
extern const std::vector<MachineCase> Machines;
void ArrangeMachine(const MachineCase &machineCase);

extern const StandIn::RegistryValue SwitchOn;
