// libFuzzer target: the names of the kept folder and the backgrounds folder as the
// store reads them. A name is a previous picture's exactly when it is
// "previous picture.jpg" or "previous picture (<digits>).jpg", and a picture for one
// screen size's exactly when it is "background<digits>x<digits>.jpg", in any case
// (told here by a pattern of our own, not by the store's reader); a previous
// picture's name the record can hold reads back from the record as it was.
#include "own_pictures.h"
#include "picture_places.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

static bool Matches(const std::u16string &name, const char *pattern)
{
    std::string ascii;
    for (char16_t c : name) {
        if (c == 0 || c > 0x7f)
            return false;
        ascii += char(c);
    }
    return std::regex_match(ascii, std::regex(pattern, std::regex::icase));
}

static void Fail(const char *what, const std::u16string &name)
{
    fprintf(stderr, "%s:", what);
    for (char16_t c : name)
        fprintf(stderr, " %04x", unsigned(c));
    fprintf(stderr, "\n");
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::u16string name;
    for (size_t i = 0; i + 1 < size && name.size() < 300; i += 2) {
        char16_t c = char16_t(data[i] | data[i + 1] << 8);
        if (c == 0)
            break;
        name += c;
    }
    const WCHAR *wide = (const WCHAR *)name.c_str();
    bool previous = IsPreviousPictureName(wide);
    if (previous != Matches(name, "previous picture( \\([0-9]+\\))?\\.jpg"))
        Fail(previous ? "taken for a previous picture's name" : "a previous picture's name not taken for one", name);
    bool shape = IsPictureForOneScreenSize(wide);
    if (shape != Matches(name, "background[0-9]+x[0-9]+\\.jpg"))
        Fail(shape ? "taken for a picture for one screen size" : "a picture for one screen size not taken for one",
             name);
    if (!previous || name.size() >= size_t(OwnNameCapacity))
        return 0;
    OwnPictures own = {};
    own.previous[0].known = true;
    name.copy((char16_t *)own.previous[0].name, name.size());
    own.previousCount = 1;
    static char text[16384];
    DWORD written = 0;
    if (FormatOwnPictures(own, text, sizeof text, &written) != ERROR_SUCCESS)
        Fail("a record naming it could not be written", name);
    OwnPictures read;
    ParseOwnPictures(text, written, &read);
    if (read.previousCount != 1 || !read.previous[0].known || !SameName(read.previous[0].name, wide) ||
        std::u16string((const char16_t *)read.previous[0].name) != name)
        Fail("a previous picture's name did not read back from the record as it was written", name);
    return 0;
}
