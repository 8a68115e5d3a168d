// The whole life of the process: announce, choose, install or restore, offer the
// web page or the preview, end.
#pragma once
#include "platform.h"

// The program's entry point. Never returns: it ends the process.
extern "C" void WINAPI SetupRun();

// The logon screen could not be changed: says so with the system's own words for
// the error and ends the process with exit code 1, offering no preview.
[[noreturn]] void ReportFailure(DWORD error);
