// Message boxes, the open dialog and the shell, answered as the test scripts them.
#include "stand_in_internal.h"
#include "desktop_shell.h"

using namespace StandIn;

static std::optional<std::string> Text(const WCHAR *text)
{
    return text ? std::optional<std::string>(Narrow(text)) : std::nullopt;
}

int MessageBoxW(HWND owner, const WCHAR *text, const WCHAR *caption, UINT style)
{
    Record("MessageBoxW");
    WindowsLoadsByName("MessageBoxW");
    current->boxes.push_back(MessageBoxShown{text, caption, style, owner != nullptr});
    if (!current->answers.empty()) {
        int answer = current->answers.front();
        current->answers.pop_front();
        return answer;
    }
    return (style & 0x0F) == MB_YESNO ? IDNO : IDOK;
}

// The user's choice, or a cancel; a path longer than the buffer, or a dialog that
// cannot be shown, is a failure that CommDlgExtendedError then names.
BOOL StandIn::Comdlg32GetOpenFileNameW(LPOPENFILENAMEW record)
{
    Record("GetOpenFileNameW");
    WindowsLoadsByName("GetOpenFileNameW");
    process.dialogError = 0;
    DialogShown shown{*record, u"", record->lpstrFile ? record->lpstrFile : u""};
    if (const WCHAR *filter = record->lpstrFilter) {
        size_t length = 0;
        while (filter[length] || filter[length + 1])
            ++length;
        shown.filter.assign(filter, length + 2);
    }
    current->dialogs.push_back(shown);
    if (current->dialogError) {
        process.dialogError = current->dialogError;
        return FALSE;
    }
    if (!current->chosenFile)
        return FALSE;
    std::u16string chosen = Utf16(*current->chosenFile);
    if (chosen.size() + 1 > record->nMaxFile) {
        process.dialogError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    Widen(*current->chosenFile, record->lpstrFile);
    return TRUE;
}

DWORD StandIn::Comdlg32CommDlgExtendedError()
{
    Record("CommDlgExtendedError");
    return process.dialogError;
}

HINSTANCE StandIn::Shell32ShellExecuteW(HWND, const WCHAR *verb, const WCHAR *file, const WCHAR *parameters,
                                        const WCHAR *directory, INT show)
{
    Record("ShellExecuteW");
    WindowsLoadsByName("ShellExecuteW");
    current->started.push_back(
        ProgramStarted{false, Text(verb), Text(file), Text(parameters), Text(directory), show,
                       process.comInitialized > 0});
    return (HINSTANCE)(uintptr_t)42;
}

// The way through COM to the desktop's Explorer fails on a thread without COM.
bool ShellExecuteAsDesktopUser(const WCHAR *file, int show)
{
    Record("ShellExecuteAsDesktopUser");
    if (!current->desktopShellReachable || process.comInitialized == 0)
        return false;
    current->started.push_back(
        ProgramStarted{true, std::nullopt, Text(file), std::nullopt, std::nullopt, show, true});
    return true;
}
