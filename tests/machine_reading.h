// The machine read back as the store's tests and the random histories read it, with
// no test framework: where its pictures are, and what an install found.
#pragma once
#include "machine.h"
#include "logon_places.h"

#include <map>
#include <optional>
#include <string>

std::string Kept(const std::string &name);
std::string InBackgrounds(const std::string &name);

bool Under(const std::string &path, const std::string &folder);  // lower-case paths
std::string NameOf(const std::string &path);
bool IsTemporary(const std::string &path);  // a store's .new file
bool IsRecord(const std::string &path);     // the record in the kept folder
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

// The tree without what R3 lets an undo leave: the store's temporary files, and
// folders it made that hold nothing.
std::map<std::string, std::string> WithoutLeftovers(const std::map<std::string, std::string> &tree,
                                                   const std::map<std::string, std::string> &before);
// The switch and every file under oobe as found, but for what R3 lets an undo leave.
bool LooksAsFound(const Found &before, const StandIn::Machine &m);
