// Message boxes, the open dialog and the shell, answered as the test scripts them.
#include "stand_in_internal.h"

#include <cstring>

using namespace StandIn;

static std::optional<std::string> Text(const char *text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

int MessageBoxA(HWND owner, const char *text, const char *caption, UINT style)
{
    Record("MessageBoxA");
    current->boxes.push_back(MessageBoxShown{text, caption, style, owner != nullptr});
    if (!current->answers.empty()) {
        int answer = current->answers.front();
        current->answers.pop_front();
        return answer;
    }
    return (style & 0x0F) == MB_YESNO ? IDNO : IDOK;
}

BOOL StandIn::Comdlg32GetOpenFileNameA(LPOPENFILENAMEA record)
{
    Record("GetOpenFileNameA");
    DialogShown shown{*record, "", record->lpstrFile ? record->lpstrFile : ""};
    if (const char *filter = record->lpstrFilter) {
        size_t length = 0;
        while (filter[length] || filter[length + 1])
            ++length;
        shown.filter.assign(filter, length + 2);
    }
    current->dialogs.push_back(shown);
    if (!current->chosenFile || current->chosenFile->size() + 1 > record->nMaxFile)
        return FALSE;
    strcpy(record->lpstrFile, current->chosenFile->c_str());
    return TRUE;
}

HINSTANCE StandIn::Shell32ShellExecuteA(HWND, const char *verb, const char *file, const char *parameters,
                               const char *directory, INT show)
{
    Record("ShellExecuteA");
    current->started.push_back(
        ProgramStarted{false, Text(verb), Text(file), Text(parameters), Text(directory), show});
    return (HINSTANCE)(uintptr_t)42;
}

bool ShellExecuteAsDesktopUser(const char *file, int show)
{
    Record("ShellExecuteAsDesktopUser");
    if (!current->desktopShellReachable)
        return false;
    current->started.push_back(
        ProgramStarted{true, std::nullopt, Text(file), std::nullopt, std::nullopt, show});
    return true;
}

