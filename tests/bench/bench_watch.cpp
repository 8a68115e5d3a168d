// Starts programs under Wine (or Windows) and measures, for each run, the time from
// process start to its first visible window and the peak working set while that
// window shows. Runs the programs in turn, so that both meet the same conditions.
//   bench_watch RUNS PROGRAM...
// Prints one line a run: "program=N run=I startup_ms=T peak_kib=K", or "timeout".
#include <windows.h>
#include <psapi.h>
#include <cstdio>
#include <cwchar>

struct Search {
    DWORD process;
    HWND found;
};

static BOOL CALLBACK FindWindowOf(HWND window, LPARAM data)
{
    Search *search = (Search *)data;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->process && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

static bool Measure(const wchar_t *program, double *startupMs, SIZE_T *peakBytes)
{
    wchar_t commandLine[MAX_PATH + 2];
    swprintf(commandLine, MAX_PATH + 2, L"\"%ls\"", program);
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process;
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(program, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return false;
    Search search = {process.dwProcessId, NULL};
    bool shown = false;
    for (;;) {
        EnumWindows(FindWindowOf, (LPARAM)&search);
        QueryPerformanceCounter(&now);
        if (search.found) {
            shown = true;
            break;
        }
        if (now.QuadPart - start.QuadPart > frequency.QuadPart * 20)  // 20 s at most
            break;
        Sleep(1);
    }
    *startupMs = (now.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
    Sleep(500);  // the dialog settles; its memory is what a user waiting on it costs
    PROCESS_MEMORY_COUNTERS counters = {sizeof counters};
    GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters);
    *peakBytes = counters.PeakWorkingSetSize;
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return shown;
}

int wmain(int count, wchar_t **arguments)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    if (count < 3) {
        fprintf(stderr, "usage: bench_watch RUNS PROGRAM...\n");
        return 1;
    }
    int runs = _wtoi(arguments[1]);
    for (int run = 0; run < runs; ++run)
        for (int program = 2; program < count; ++program) {
            double startupMs = 0;
            SIZE_T peak = 0;
            if (!Measure(arguments[program], &startupMs, &peak)) {
                printf("program=%d run=%d timeout\n", program - 2, run);
                return 2;
            }
            printf("program=%d run=%d startup_ms=%.2f peak_kib=%lu\n", program - 2, run, startupMs,
                   (unsigned long)(peak / 1024));
        }
    return 0;
}
