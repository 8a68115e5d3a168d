// What Windows 7's logon screen shows on the machine, read as LogonUI reads it
// (logon_screen_reads.h).
#include "stand_in_internal.h"
#include "../logon_places.h"
#include "logon_screen_reads.h"

#include <cstdio>
#include <cstdlib>

namespace StandIn {

static bool DwordOn(const RegistryValue *value)
{
    return value && value->type == REG_DWORD && value->data.size() == 4 && value->data != std::string(4, '\0');
}

struct ShapePicture {
    const char *name;
    long ratio;  // thousandths
};
#define SHAPE_ROW(name, ratio) {name, ratio},
static const ShapePicture ShapePictures[] = {LOGON_SCREEN_SHAPE_PICTURES(SHAPE_ROW)};
#undef SHAPE_ROW

static unsigned NameWidth(const char *name)
{
    unsigned width = 0, height = 0;
    sscanf(name, "background%ux%u", &width, &height);
    return width;
}

std::string LogonScreenShapeFile(int screenWidth, int screenHeight, const std::set<std::string> &present)
{
    if (screenWidth <= 0 || screenHeight <= 0)
        return "";
    // The table's ratio nearest the screen's; exactly between two, the smaller
    // (the descriptions say nothing of it).
    long screen = long(int64_t(screenWidth) * 1000 / screenHeight);
    long nearest = ShapePictures[0].ratio;
    for (const auto &row : ShapePictures)
        if (labs(row.ratio - screen) < labs(nearest - screen))
            nearest = row.ratio;
    // Of that ratio's names present, the largest no wider than the screen ("same
    // ratio, smaller image", zoomed to fit); when all are wider, the smallest.
    std::string fits, smallest;
    for (const auto &row : ShapePictures) {
        if (row.ratio != nearest || !present.count(Lower(row.name)))
            continue;
        if (NameWidth(row.name) <= unsigned(screenWidth) && (fits.empty() || NameWidth(row.name) > NameWidth(fits.c_str())))
            fits = row.name;
        if (smallest.empty() || NameWidth(row.name) < NameWidth(smallest.c_str()))
            smallest = row.name;
    }
    return fits.empty() ? smallest : fits;
}

// With the switch on, or the policy "Always use custom logon background" on, the
// table's picture for the screen's shape when one is there, else
// backgroundDefault.jpg; when the picture read is missing or too large, as with the
// switch off, Windows' own screen.
std::string LogonScreenShows(const Machine &m)
{
    const std::string own = "Windows' own";
    if (!DwordOn(m.Value(Key, "OEMBackground")) && !DwordOn(m.Value(PolicyKey, "UseOEMBackground")))
        return own;
    const std::string folder = Lower(BackgroundsFolder) + "\\";
    std::set<std::string> present;
    for (const auto &file : m.files)
        if (file.first.rfind(folder, 0) == 0 && file.first.find('\\', folder.size()) == std::string::npos)
            present.insert(file.first.substr(folder.size()));
    std::string name = LogonScreenShapeFile(m.screenWidth, m.screenHeight, present);
    auto shown = m.files.find(name.empty() ? Lower(Installed) : folder + Lower(name));
    if (shown == m.files.end() || shown->second.size > LogonScreenLargestPicture)
        return own;
    return shown->second.bytes;
}

}  // namespace StandIn
