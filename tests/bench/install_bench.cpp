// One install of a large picture, timed: by the store as the program makes it, or by
// the least any program must do for the same files (the picture copied beside the
// installed one and flushed, the installed one copied into the kept folder, flushed
// and named, the copy renamed over it, a note of a few lines written beside them,
// flushed and named, as the store's record is), so that the store's own reading and
// hashing show as the difference. Run once a process, under Wine, by
// tools/install-bench.py.
//   install_bench store PICTURE       prints "store_ms=T error=E"
//   install_bench reference PICTURE   prints "reference_ms=T error=E"
#include "background_store.h"
#include "file_calls.h"
#include "picture_places.h"
#include "system_dlls.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

static double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

static DWORD Store(const wchar_t *picture)
{
    DWORD error = OpenBackgroundKey();
    HANDLE file;
    if (error == ERROR_SUCCESS)
        error = OpenPicture(picture, &file);
    if (error != ERROR_SUCCESS)
        return error;
    StoreResult result = ApplyPicture(file);
    return result.error;
}

// A plain copy: read, written and flushed, as CopyFileW and FlushFileBuffers would.
static DWORD Copy(const wchar_t *from, const wchar_t *to)
{
    static BYTE buffer[1 << 16];
    HANDLE source = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (source == INVALID_HANDLE_VALUE)
        return GetLastError();
    HANDLE target = CreateFileW(to, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD error = target == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS);
    for (DWORD read = 1; error == ERROR_SUCCESS && read > 0;) {
        DWORD written = 0;
        if (!ReadFile(source, buffer, sizeof buffer, &read, NULL) ||
            (read > 0 && !WriteFile(target, buffer, read, &written, NULL)))
            error = GetLastError();
    }
    if (error == ERROR_SUCCESS && !FlushFileBuffers(target))
        error = GetLastError();
    if (target != INVALID_HANDLE_VALUE)
        CloseHandle(target);
    CloseHandle(source);
    return error;
}

// A note the size of the store's record, written whole, flushed and renamed into place.
static DWORD WriteNote(const wchar_t *temporary, const wchar_t *to)
{
    static char note[400];
    memset(note, 'n', sizeof note);
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD written = 0;
    DWORD error = WriteFile(file, note, sizeof note, &written, NULL) && FlushFileBuffers(file) ? DWORD(ERROR_SUCCESS)
                                                                                              : GetLastError();
    CloseHandle(file);
    if (error == ERROR_SUCCESS && !MoveFileExW(temporary, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    return error;
}

static DWORD Reference(const wchar_t *picture)
{
    DWORD error = BuildPicturePlaces();
    wchar_t kept[MAX_PATH];
    swprintf(kept, MAX_PATH, L"%lsreference copy.jpg", Places.keptFolder);
    if (error == ERROR_SUCCESS)
        error = Copy(picture, Places.temporary);
    if (error == ERROR_SUCCESS)
        error = Copy(Places.installed, Places.keptTemporary);
    if (error == ERROR_SUCCESS && !MoveFileExW(Places.keptTemporary, kept, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(Places.temporary, Places.installed, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error == ERROR_SUCCESS)
        error = WriteNote(Places.keptTemporary, Places.record);
    return error;
}

int wmain(int count, wchar_t **arguments)
{
    if (count != 3)
        return 2;
    RestrictDllSearch();
    if (LoadSystemFunctions() != ERROR_SUCCESS)
        return 3;
    bool store = wcscmp(arguments[1], L"store") == 0;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    DWORD error = store ? Store(arguments[2]) : Reference(arguments[2]);
    QueryPerformanceCounter(&end);
    printf("%s_ms=%.1f error=%lu\n", store ? "store" : "reference", Milliseconds(start, end), (unsigned long)error);
    return error == ERROR_SUCCESS ? 0 : 1;
}
