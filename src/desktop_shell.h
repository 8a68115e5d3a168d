// Opening a file or an address through the desktop shell, which runs with the
// user's ordinary rights, so that this elevated program does not hand its
// administrator rights to what it opens (the browser above all).
#pragma once
#include "platform.h"

// True when the desktop's Explorer was asked to open it; false when the desktop
// shell cannot be reached (no Explorer, or a desktop that belongs to another
// account). COM must be initialised on the calling thread. The host tests' stand-in
// has its own, which stands in for the whole way through COM.
bool ShellExecuteAsDesktopUser(const WCHAR *file, int show);
