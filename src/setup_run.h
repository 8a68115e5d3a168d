// The whole life of the process: announce, choose, install or restore, offer the
// web page or the preview, end.
#pragma once
#include "platform.h"

// The program's entry point. Never returns: it ends the process.
extern "C" void WINAPI SetupRun();
