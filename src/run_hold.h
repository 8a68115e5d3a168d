// One Quarvent at a time, for every user logged on: the hold a run takes before it
// shows anything, which no process without administrator rights can take first.
#pragma once
#include "platform.h"

// Takes the hold, which stays the process's until it ends. ERROR_SUCCESS with
// *heldElsewhere set: another Quarvent holds it; any other error: the hold could not
// be made at all.
DWORD TakeRunHold(bool *heldElsewhere);
