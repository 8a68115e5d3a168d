// The smallest program of this kind, to measure Quarvent against: it shows
// Quarvent's own announcement, formatted and shown the same way, then exits.
#include "texts_and_settings.h"

extern "C" void WINAPI MinimalRun()
{
    static WCHAR message[MessageCapacity];
    wsprintfW(message, AnnouncementFormat, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    MessageBoxW(NULL, message, CaptionText, MB_OK | MB_ICONINFORMATION);
    ExitProcess(0);
}
