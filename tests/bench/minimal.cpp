// The smallest program of this kind, to measure Quarvent against: one message box, then exit.
#include <windows.h>

extern "C" void WINAPI MinimalRun()
{
    MessageBoxA(NULL, "Quarvent v1.2", "Quarvent v1.2", MB_OK | MB_ICONINFORMATION);
    ExitProcess(0);
}
