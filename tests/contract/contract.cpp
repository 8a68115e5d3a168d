// The contract suite's runner: a folder for each case, its expectations, and the
// count of cases held, failed and met as known differences of Wine.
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

void Begin(Suite &suite, const std::string &name, const char *wineDifference)
{
    suite.name = name;
    suite.wineDifference = wineDifference;
    suite.problems.clear();
    // A folder of its own for each case, so that what one leaves cannot touch the next.
    std::string number = std::to_string(suite.passed + suite.failed + suite.wineDifferences.size() + 1);
    suite.folder = suite.scratch + Text(number.begin(), number.end()) + TEXT("\\");
    RemoveTree(suite.folder);
    if (!CreateDirectoryW(suite.folder.c_str(), NULL))
        suite.problems.push_back("its folder could not be made: error " + std::to_string(GetLastError()));
}

void Expect(Suite &suite, bool held, const std::string &what)
{
    if (!held)
        suite.problems.push_back(what);
}

void End(Suite &suite)
{
    RemoveTree(suite.folder);
    if (GetFileAttributesW(suite.folder.c_str()) != INVALID_FILE_ATTRIBUTES)
        suite.problems.push_back("its folder could not be removed: a handle was left open");
    if (suite.problems.empty()) {
        ++suite.passed;
        return;
    }
    if (suite.underWine && suite.wineDifference) {
        std::string seen;
        for (const std::string &problem : suite.problems)
            seen += "\n         seen: " + problem;
        suite.wineDifferences.push_back(suite.name + ": " + suite.wineDifference + seen);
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
    printf("%d passed, %d failed\n", suite.passed, suite.failed);
    fflush(stdout);
}
