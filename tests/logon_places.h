// Where the logon screen's picture and switch live on the test machine, named once
// for every host test.
#pragma once

static const char Oobe[] = "C:\\Windows\\system32\\oobe";
static const char BackgroundsFolder[] = "C:\\Windows\\system32\\oobe\\info\\backgrounds";
static const char Installed[] = "C:\\Windows\\system32\\oobe\\info\\backgrounds\\backgroundDefault.jpg";
static const char Temporary[] = "C:\\Windows\\system32\\oobe\\info\\backgrounds\\backgroundDefault.jpg.new";
static const char KeptFolder[] = "C:\\Windows\\system32\\oobe\\info\\backgrounds\\kept by Quarvent";
static const char Key[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI\\Background";
static const char Key32[] =
    "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI\\Background";
