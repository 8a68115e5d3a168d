// What Windows 7's logon screen shows on the machine, read as LogonUI reads it.
#include "stand_in_internal.h"
#include "../logon_places.h"

#include <cstdio>

namespace StandIn {

static bool DwordOn(const RegistryValue *value)
{
    return value && value->type == REG_DWORD && value->data.size() == 4 && value->data != std::string(4, '\0');
}

// With the switch on, or the policy "Always use custom logon background" on, the
// picture for the screen's proportions when there is one, else
// backgroundDefault.jpg; a picture larger than 256250 bytes is not shown, and then,
// as with the switch off or no picture there, Windows' own screen shows.
std::string LogonScreenShows(const Machine &m)
{
    const std::string own = "Windows' own";
    if (!DwordOn(m.Value(Key, "OEMBackground")) && !DwordOn(m.Value(PolicyKey, "UseOEMBackground")))
        return own;
    const std::string folder = Lower(BackgroundsFolder) + "\\";
    const StoredFile *shown = nullptr;
    for (const auto &file : m.files) {
        unsigned width = 0, height = 0;
        char end = 0;
        if (file.first.rfind(folder, 0) == 0 && file.first.find('\\', folder.size()) == std::string::npos &&
            sscanf(file.first.c_str() + folder.size(), "background%ux%u.jp%c", &width, &height, &end) == 3 &&
            end == 'g' && file.first.compare(file.first.size() - 4, 4, ".jpg") == 0 &&
            uint64_t(width) * m.screenHeight == uint64_t(height) * m.screenWidth)
            shown = &file.second;
    }
    auto installed = m.files.find(Lower(Installed));
    if (!shown && installed != m.files.end())
        shown = &installed->second;
    if (!shown || shown->size > 256250)
        return own;
    return shown->bytes;
}

}  // namespace StandIn
