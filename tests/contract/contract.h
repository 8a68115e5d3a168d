// The rules of Win32 that the program counts on, as one suite written against the
// Win32 API: built for the host it runs on the stand-in, built for Windows it runs
// under Wine, so that the stand-in is held to a real Win32. Where Wine is known to
// differ from what Windows documents, WINE_DIFFERS names the difference before the
// one expectation it breaks: under Wine that expectation failing is recorded as
// Wine's, never skipped, and it holding is reported ("Wine now agrees"); every other
// expectation of the case, and everything on the stand-in, must hold.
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
    std::vector<std::string> wineAgrees;       // those named that no longer show

    // The case under way.
    std::string name;
    const char *excuseNext = nullptr;          // the difference of Wine's the next expectation meets
    std::vector<std::string> differencesMet;
    std::vector<std::string> problems;
    Text folder;  // the case's own folder, empty at its start, with a trailing backslash
};

// A case begins with a folder of its own and ends with it removed.
void Begin(Suite &suite, const std::string &name);
void Expect(Suite &suite, bool held, const std::string &what);
void End(Suite &suite);

// Makes the scratch folder, runs every case, removes what they made, and returns
// the number of cases that failed.
int RunWin32Rules(Suite &suite);

// The closing lines: the known differences of Wine met, then "N passed, M failed".
void PrintSummary(const Suite &suite);

#define EXPECT(suite, condition) Expect(suite, (condition), #condition)
// The next expectation, and only it, meets a known difference of Wine's.
#define WINE_DIFFERS(suite, words) ((suite).excuseNext = (words))
