// The machine read back as the store's tests and the random histories read it, with
// no test framework: where its pictures are, and what an install found; and the
// store given a picture as the run gives it one.
#pragma once
#include "background_store.h"
#include "file_calls.h"
#include "machine.h"
#include "logon_places.h"

#include <map>
#include <optional>
#include <string>

// Holds another program puts on a file, in milliseconds, from the store's patience:
// one that lets go well within it, and one that outlasts it.
const uint64_t AMomentsHold = HolderPatience * 2 / 5;
const uint64_t PastThePatience = HolderPatience + 1050;

// The picture at path opened as the run opens the chosen one, and installed: the
// open's error, or the install's result. The key must be open.
StoreResult ApplyPictureAt(const std::string &path);
// The machine made to forget the calls of the runs before, so that a test or a step
// of a history counts only its own.
void ForgetCalls(StandIn::Machine &m);

std::string Kept(const std::string &name);
std::string InBackgrounds(const std::string &name);

bool Under(const std::string &path, const std::string &folder);  // lower-case paths
std::string NameOf(const std::string &path);
bool IsTemporary(const std::string &path);  // a store's .new file
bool IsRecord(const std::string &path);     // the record in the kept folder, or its spare
bool IsOurPrevious(const std::string &path);  // "previous picture*" in the kept folder

// The machine as an install found it.
struct Found {
    std::map<std::string, std::string> tree;      // under oobe
    std::optional<StandIn::RegistryValue> value;  // the switch
    std::string shown;                            // what the logon screen showed
    std::map<std::string, std::string> pictures;  // every file under oobe but the store's own, by path
    bool installedIsOurs;                          // as the record says
};
Found Find(const StandIn::Machine &m);

// What the logon screen reads and where every picture lies, as R3 grades an undo:
// the switch, every picture found at its place with its bytes, and no new file in
// the backgrounds folder but a temporary one. Empty when all is as found, else what
// differs, and no folder found gone. Attributes, a spare file in the kept folder
// and empty folders the install made are not looked at.
std::string WhatDiffersFromWhatWasFound(const Found &before, const StandIn::Machine &m);
bool LooksAsFound(const Found &before, const StandIn::Machine &m);
