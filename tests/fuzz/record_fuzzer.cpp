// libFuzzer target: the record of Quarvent's own pictures, the one file it parses.
// Whatever the reader makes of any bytes, writing that back and reading it again
// gives the same; and every picture it takes for Quarvent's own is named, line for
// line, in the bytes it read, so that no input makes another picture Quarvent's.
#include "own_pictures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string Formatted(const OwnPictures &own)
{
    static char text[16384];
    DWORD size = 0;
    if (FormatOwnPictures(own, text, sizeof text, &size) != ERROR_SUCCESS) {
        fprintf(stderr, "the record read could not be written back\n");
        abort();
    }
    return std::string(text, size);
}

// The entry's line as the record writes it, from the picture's opening on: what
// follows the word that says what kind it is.
static std::string Described(const OwnPicture &entry, bool installed)
{
    OwnPictures one = {};
    if (installed) {
        one.installed = entry;
    } else {
        one.retiring[0] = entry;
        one.retiringCount = 1;
    }
    std::string text = Formatted(one);
    size_t line = text.find(installed ? "\r\ninstalled " : "\r\nretiring ");
    size_t from = text.find(' ', line + 2) + 1;
    return text.substr(from, text.size() - 2 - from);
}

static void MustBeNamed(const std::string &input, const OwnPicture &entry, bool installed, const char *what)
{
    if (!entry.known)
        return;
    std::string described = Described(entry, installed);
    for (size_t at = input.find(described); at != std::string::npos; at = input.find(described, at + 1)) {
        size_t end = at + described.size();
        bool lineEnds = end < input.size() && (input[end] == '\r' || input[end] == '\n');
        if (at > 0 && input[at - 1] == ' ' && lineEnds)
            return;
    }
    fprintf(stderr, "the record read took for Quarvent's own a %s picture that no line of it names: %s\n", what,
            described.c_str());
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OwnPictures first;
    ParseOwnPictures((const char *)data, DWORD(size), &first);
    std::string input((const char *)data, size);
    MustBeNamed(input, first.installed, true, "installed");
    for (int i = 0; i < first.previousCount; ++i)
        MustBeNamed(input, first.previous[i], false, "previous");
    for (int i = 0; i < first.retiringCount; ++i)
        MustBeNamed(input, first.retiring[i], false, "retiring");

    std::string written = Formatted(first);
    OwnPictures second;
    ParseOwnPictures(written.data(), DWORD(written.size()), &second);
    if (Formatted(second) != written || second.generation != first.generation) {
        fprintf(stderr, "the record written back reads otherwise:\n%s\nthen\n%s\n", written.c_str(),
                Formatted(second).c_str());
        abort();
    }
    return 0;
}
