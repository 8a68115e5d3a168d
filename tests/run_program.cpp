// Runs the program's entry point on the stand-in as a new process, and turns the
// end of that process into its exit code.
#include "run_program.h"
#include "machine.h"
#include "setup_run.h"

#include <gtest/gtest.h>

int RunProgram()
{
    StandIn::StartProcess();
    try {
        SetupRun();
    } catch (const StandIn::ProcessEnded &end) {
        return end.exitCode;
    }
    ADD_FAILURE() << "SetupRun returned without ending the process";
    return -1;
}
