// Stands in for a DLL that someone left beside the program. When anything loads
// it, it leaves a mark beside itself: its own file name with ".loaded" added.
// It exports nothing, so a program that loads it in place of the real DLL fails
// at its first call into it.
#include <windows.h>

extern "C" BOOL WINAPI PlantedMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        WCHAR path[MAX_PATH + 8];
        DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            lstrcatW(path, L".loaded");
            HANDLE mark = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
            if (mark != INVALID_HANDLE_VALUE)
                CloseHandle(mark);
        }
    }
    return TRUE;
}
