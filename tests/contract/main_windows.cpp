// The contract suite as a Windows program, run under Wine by make test in a 32-bit
// and a 64-bit prefix. It works in a scratch folder under %TEMP% and scratch keys
// under HKEY_CURRENT_USER and HKLM\Software, removes them at the end, and exits 0
// only when every case held.
#include "contract.h"

int wmain()
{
    Suite suite;
    suite.underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != NULL;
    RunWin32Rules(suite);
    PrintSummary(suite);
    return suite.failed ? 1 : 0;
}
