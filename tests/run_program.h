// Runs the program under the stand-in, as a new process on the test's machine.
#pragma once

// Starts the program at its entry point and returns its exit code once it ends
// the process.
int RunProgram();
