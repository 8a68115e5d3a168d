// The contract suite's runner: a folder for each case, its expectations, the count
// of cases held and failed, and the known differences of Wine met or gone.
#include "contract.h"

#include <cstdio>

// Removes a folder and all it holds, whatever their attributes.
static void RemoveTree(const Text &folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + TEXT("*")).c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            Text name = entry.cFileName;
            if (name == TEXT(".") || name == TEXT(".."))
                continue;
            Text path = folder + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path + TEXT("\\"));
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

void Begin(Suite &suite, const std::string &name)
{
    suite.name = name;
    suite.excuseNext = nullptr;
    suite.differencesMet.clear();
    suite.problems.clear();
    // A folder of its own for each case, so that what one leaves cannot touch the next.
    std::string number = std::to_string(suite.passed + suite.failed + 1);
    suite.folder = suite.scratch + Text(number.begin(), number.end()) + TEXT("\\");
    RemoveTree(suite.folder);
    if (!CreateDirectoryW(suite.folder.c_str(), NULL))
        suite.problems.push_back("its folder could not be made: error " + std::to_string(GetLastError()));
}

void Expect(Suite &suite, bool held, const std::string &what)
{
    const char *excuse = suite.underWine ? suite.excuseNext : nullptr;
    suite.excuseNext = nullptr;
    if (held && excuse)
        suite.wineAgrees.push_back(suite.name + ": " + excuse);
    else if (!held && excuse)
        suite.differencesMet.push_back(std::string(excuse) + "\n         seen: " + what);
    else if (!held)
        suite.problems.push_back(what);
}

void End(Suite &suite)
{
    RemoveTree(suite.folder);
    if (GetFileAttributesW(suite.folder.c_str()) != INVALID_FILE_ATTRIBUTES)
        suite.problems.push_back("its folder could not be removed: a handle was left open");
    if (suite.excuseNext)
        suite.problems.push_back(std::string("a difference of Wine's was named, and no expectation followed: ") +
                                 suite.excuseNext);
    if (suite.problems.empty()) {
        ++suite.passed;
        for (const std::string &difference : suite.differencesMet)
            suite.wineDifferences.push_back(suite.name + ": " + difference);
        return;
    }
    ++suite.failed;
    printf("FAIL %s\n", suite.name.c_str());
    for (const std::string &problem : suite.problems)
        printf("     %s\n", problem.c_str());
}

void PrintSummary(const Suite &suite)
{
    if (!suite.wineDifferences.empty()) {
        printf("%d known differences of Wine met, each checked as Windows documents it on the stand-in:\n",
               int(suite.wineDifferences.size()));
        for (const std::string &difference : suite.wineDifferences)
            printf("  WINE %s\n", difference.c_str());
    }
    for (const std::string &agrees : suite.wineAgrees)
        printf("  Wine now agrees: %s\n", agrees.c_str());
    printf("%d passed, %d failed\n", suite.passed, suite.failed);
    fflush(stdout);
}
