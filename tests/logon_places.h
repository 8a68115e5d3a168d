// Where the logon screen's picture and switch live on the test machine, named once
// for every host test.
#pragma once
#include "picture_places.h"

#define LOGON_BACKGROUNDS "C:\\Windows\\system32\\oobe\\info\\backgrounds"
#define LOGON_KEY_BELOW_SOFTWARE "Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI\\Background"

static const char Oobe[] = "C:\\Windows\\system32\\oobe";
static const char BackgroundsFolder[] = LOGON_BACKGROUNDS;
static const char Installed[] = LOGON_BACKGROUNDS "\\backgroundDefault.jpg";
static const char Temporary[] = LOGON_BACKGROUNDS "\\backgroundDefault.jpg.new";
static const char KeptFolderName[] = KEPT_FOLDER_NAME;
static const char KeptFolder[] = LOGON_BACKGROUNDS "\\" KEPT_FOLDER_NAME;
static const char Key[] = "HKLM\\Software\\" LOGON_KEY_BELOW_SOFTWARE;
static const char PolicyKey[] = "HKLM\\Software\\Policies\\Microsoft\\Windows\\System";
static const char Key32[] = "HKLM\\Software\\Wow6432Node\\" LOGON_KEY_BELOW_SOFTWARE;
