// The machine read back as the store's tests and the random histories read it, with
// no test framework: where its pictures are, and what an install found.
#include "machine_reading.h"
#include "file_calls.h"
#include "sha256.h"

#include <algorithm>
#include <cstdio>

using namespace StandIn;

StoreResult ApplyPictureAt(const std::string &path)
{
    HANDLE picture;
    DWORD error = OpenPicture(Utf16(path).c_str(), &picture);
    return error == ERROR_SUCCESS ? ApplyPicture(picture) : StoreResult{error, ERROR_SUCCESS};
}

void ForgetCalls(Machine &m)
{
    m.calls.clear();
    m.faultPoints.clear();
    m.callCounts.clear();
    m.moveFlags.clear();
    m.diskChanges = 0;
    m.boxes.clear();
    m.bytesRead.clear();
}

std::string Kept(const std::string &name) { return std::string(KeptFolder) + "\\" + name; }
std::string InBackgrounds(const std::string &name) { return std::string(BackgroundsFolder) + "\\" + name; }

bool Under(const std::string &path, const std::string &folder)
{
    return path.compare(0, folder.size() + 1, folder + "\\") == 0;
}

std::string NameOf(const std::string &path) { return path.substr(path.rfind('\\') + 1); }

bool IsTemporary(const std::string &path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".new") == 0; }
bool IsRecord(const std::string &path)
{
    return path == Lower(Kept(RECORD_FILE_NAME)) || path == Lower(Kept(SPARE_RECORD_FILE_NAME));
}
bool IsOurPrevious(const std::string &path)
{
    return Under(path, Lower(KeptFolder)) && NameOf(path).rfind("previous picture", 0) == 0;
}

// The SHA-256 of the bytes' opening, as the record names a picture by.
static std::string OpeningHex(const std::string &bytes)
{
    Sha256 hash;
    Sha256Start(&hash);
    Sha256Add(&hash, (const BYTE *)bytes.data(), DWORD(std::min<size_t>(bytes.size(), OpeningBytes)));
    BYTE digest[Sha256Bytes];
    Sha256Finish(&hash, digest);
    std::string hex;
    for (BYTE b : digest) {
        char two[3];
        snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

Found Find(const Machine &m)
{
    Found found{m.Tree(Oobe), std::nullopt, LogonScreenShows(m), {}, false};
    found.installedIsOurs = m.HasFile(Installed) &&
                            m.FileBytes(Kept(RECORD_FILE_NAME)).find("installed " + OpeningHex(m.FileBytes(Installed))) !=
                                std::string::npos;
    if (const RegistryValue *value = m.Value(Key, "OEMBackground"))
        found.value = *value;
    for (const auto &file : m.files)
        if (Under(file.first, Lower(Oobe)) && !IsTemporary(file.first) && !IsRecord(file.first))
            found.pictures[file.first] = file.second.bytes;
    return found;
}

std::string WhatDiffersFromWhatWasFound(const Found &before, const Machine &m)
{
    const RegistryValue *value = m.Value(Key, "OEMBackground");
    if ((value != nullptr) != before.value.has_value() || (value && value->data != before.value->data))
        return "the switch differs";
    for (const auto &picture : before.pictures) {
        auto now = m.files.find(picture.first);
        if (now == m.files.end())
            return picture.first + " is gone from where it was";
        if (now->second.bytes != picture.second)
            return picture.first + " holds other bytes";
    }
    // A folder the install found stays; only one it made may go, or stay behind empty.
    for (const auto &entry : before.tree)
        if (!entry.first.empty() && entry.first.back() == '\\' && !m.HasFolder(entry.first))
            return "the folder " + entry.first + " is gone";
    // A new file in the kept folder the logon screen never reads; in backgrounds, it may.
    for (const auto &file : m.files)
        if (Under(file.first, Lower(Oobe)) && !Under(file.first, Lower(KeptFolder)) && !IsTemporary(file.first) &&
            !before.pictures.count(file.first))
            return file.first + " is new";
    return "";
}

bool LooksAsFound(const Found &before, const Machine &m) { return WhatDiffersFromWhatWasFound(before, m).empty(); }
