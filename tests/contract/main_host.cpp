// The contract suite on the stand-in, on a 32-bit and on a 64-bit Windows 7: every
// case must hold as Windows documents it, the known differences of Wine included.
#include "contract.h"
#include "machine.h"
#include "system_dlls.h"

#include <cstdio>

int main()
{
    int failed = 0;
    for (bool is64Bit : {false, true}) {
        printf("On the stand-in's %s-bit Windows 7:\n", is64Bit ? "64" : "32");
        StandIn::NewWindows7(is64Bit);
        RestrictDllSearch();
        if (LoadSystemFunctions() != ERROR_SUCCESS) {
            printf("the registry's functions could not be loaded\n");
            return 1;
        }
        Suite suite;
        failed += RunWin32Rules(suite);
        PrintSummary(suite);
    }
    return failed ? 1 : 0;
}
