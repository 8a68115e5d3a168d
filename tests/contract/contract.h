// The rules of Win32 that the program counts on, as one suite written against the
// Win32 API: built for the host it runs on the stand-in, built for Windows it runs
// under Wine, so that the stand-in is held to a real Win32. Where Wine is known to
// differ from what Windows documents, the case names the difference; under Wine a
// case that fails that way is recorded as Wine's, never skipped, and everywhere
// else it must hold.
#pragma once
#include "platform.h"

#include <string>
#include <vector>

typedef std::basic_string<WCHAR> Text;

struct Suite {
    bool underWine = false;
    bool underWow64 = false;
    Text scratch;  // the suite's own folder under %TEMP%, with a trailing backslash
    int passed = 0, failed = 0;
    std::vector<std::string> wineDifferences;  // those met, by case

    // The case under way.
    std::string name;
    const char *wineDifference = nullptr;
    std::vector<std::string> problems;
    Text folder;  // the case's own folder, empty at its start, with a trailing backslash
};

// A case begins with a folder of its own and ends with it removed.
void Begin(Suite &suite, const std::string &name, const char *wineDifference = nullptr);
void Expect(Suite &suite, bool held, const std::string &what);
void End(Suite &suite);

// Makes the scratch folder, runs every case, removes what they made, and returns
// the number of cases that failed.
int RunWin32Rules(Suite &suite);

// The closing lines: the known differences of Wine met, then "N passed, M failed".
void PrintSummary(const Suite &suite);

#define EXPECT(suite, condition) Expect(suite, (condition), #condition)
