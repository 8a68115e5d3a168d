// Answers the program's dialogs under Wine as a user would, and reports what they
// show. Runs in the same Wine prefix as the program; one command a call:
//   driver wait MS              waits for a dialog, prints what it shows
//   driver press ID [MS]        presses button ID of that dialog, waits for it to go
//   driver choose PATH [MS]     types PATH into the open dialog's name box, presses Open
//   driver error CODE           prints the system's description of a Win32 error code
// Text comes out twice, as hex: of the bytes the window holds in the ANSI code page
// (NAME=), and of its UTF-16 (NAME_w=), which shows the same on every locale.
// Exit code 0 on success, 2 when the dialog did not come or go in time.
#include <windows.h>
#include <dlgs.h>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

// The open dialog's file-type and file-name combo boxes (<dlgs.h>), and the message
// box's icon and text as Wine numbers them.
static const int FilterCombo = cmb1, NameCombo = cmb13, IconControl = 1088, TextControl = 0xFFFF;

struct Search {
    HWND found;
};

static BOOL CALLBACK FindDialog(HWND window, LPARAM data)
{
    char className[64];
    if (IsWindowVisible(window) && GetClassNameA(window, className, sizeof className) &&
        lstrcmpA(className, "#32770") == 0) {
        ((Search *)data)->found = window;
        return FALSE;
    }
    return TRUE;
}

static HWND CurrentDialog()
{
    Search search = {NULL};
    EnumWindows(FindDialog, (LPARAM)&search);
    return search.found;
}

static HWND WaitForDialog(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND dialog = CurrentDialog())
            return dialog;
        if (GetTickCount() - start > milliseconds)
            return NULL;
        Sleep(50);
    }
}

static void PrintHex(const char *name, const char *bytes, int length)
{
    printf("%s=", name);
    for (int i = 0; i < length; ++i)
        printf("%02x", (unsigned char)bytes[i]);
    printf("\n");
}

static void PrintWide(const char *name, const wchar_t *text, int length)
{
    printf("%s_w=", name);
    for (int i = 0; i < length; ++i)
        printf("%02x%02x", text[i] & 0xFF, (text[i] >> 8) & 0xFF);
    printf("\n");
}

static void PrintText(const char *name, HWND window)
{
    char text[2048];
    int length = window ? GetWindowTextA(window, text, sizeof text) : 0;
    PrintHex(name, text, length);
    wchar_t wide[2048];
    length = window ? GetWindowTextW(window, wide, 2048) : 0;
    PrintWide(name, wide, length);
}

// Which of the system's message box icons the icon control shows, by drawing each
// on the control's own background and comparing with what the screen holds.
static const char *IconShown(HWND control)
{
    if (!control || !IsWindowVisible(control))
        return "none";
    RECT box;
    GetWindowRect(control, &box);
    int width = box.right - box.left, height = box.bottom - box.top;
    if (width <= 0 || height <= 0)
        return "none";
    HDC screen = GetDC(NULL);
    HDC shown = CreateCompatibleDC(screen), drawn = CreateCompatibleDC(screen);
    HBITMAP shownBits = CreateCompatibleBitmap(screen, width, height);
    HBITMAP drawnBits = CreateCompatibleBitmap(screen, width, height);
    SelectObject(shown, shownBits);
    SelectObject(drawn, drawnBits);
    BitBlt(shown, 0, 0, width, height, screen, box.left, box.top, SRCCOPY);
    COLORREF background = GetPixel(shown, 0, 0);

    struct Candidate {
        const char *name;
        LPCSTR icon;
    } candidates[] = {{"error", MAKEINTRESOURCEA(32513)}, {"question", MAKEINTRESOURCEA(32514)},
                      {"warning", MAKEINTRESOURCEA(32515)},
                      {"information", MAKEINTRESOURCEA(32516)}, {"none", NULL}};
    const char *best = "none";
    long bestDistance = -1;
    for (const Candidate &candidate : candidates) {
        HBRUSH brush = CreateSolidBrush(background);
        RECT all = {0, 0, width, height};
        FillRect(drawn, &all, brush);
        DeleteObject(brush);
        if (candidate.icon)
            DrawIconEx(drawn, 0, 0, LoadIconA(NULL, candidate.icon), 0, 0, 0, NULL, DI_NORMAL);
        long distance = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                COLORREF a = GetPixel(shown, x, y), b = GetPixel(drawn, x, y);
                distance += labs(GetRValue(a) - GetRValue(b)) + labs(GetGValue(a) - GetGValue(b)) +
                            labs(GetBValue(a) - GetBValue(b));
            }
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = candidate.name;
        }
    }
    printf("icon_distance=%ld\n", bestDistance);
    DeleteDC(shown);
    DeleteDC(drawn);
    DeleteObject(shownBits);
    DeleteObject(drawnBits);
    ReleaseDC(NULL, screen);
    return best;
}

static void Describe(HWND dialog)
{
    printf("window=%lu\n", (unsigned long)(UINT_PTR)dialog);
    // Which process shows the dialog, and which runs the desktop (Explorer).
    DWORD process = 0, desktop = 0;
    GetWindowThreadProcessId(dialog, &process);
    HWND shell = GetShellWindow();
    GetWindowThreadProcessId(shell ? shell : GetDesktopWindow(), &desktop);
    printf("process=%lu\ndesktop_process=%lu\n", (unsigned long)process, (unsigned long)desktop);
    PrintText("title", dialog);
    HWND filter = GetDlgItem(dialog, FilterCombo);
    if (filter) {
        printf("kind=open\n");
        int count = (int)SendMessageA(filter, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < count; ++i) {
            // Read as Unicode and converted here: Wine hands CB_GETLBTEXT to another
            // process's ANSI call without converting it.
            wchar_t wide[512] = L"";
            SendMessageW(filter, CB_GETLBTEXT, i, (LPARAM)wide);
            char item[1024];
            int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, item, sizeof item, NULL, NULL);
            char name[32];
            snprintf(name, sizeof name, "filter%d", i);
            PrintHex(name, item, length > 0 ? length - 1 : 0);
            PrintWide(name, wide, (int)wcslen(wide));
        }
        printf("filter_selected=%d\n", (int)SendMessageA(filter, CB_GETCURSEL, 0, 0));
        PrintText("name", GetDlgItem(dialog, NameCombo));
        return;
    }
    printf("kind=message\n");
    PrintText("text", GetDlgItem(dialog, TextControl));
    printf("buttons=");
    const char *separator = "";
    for (int id = IDOK; id <= IDCONTINUE; ++id) {
        HWND button = GetDlgItem(dialog, id);
        if (button && IsWindowVisible(button)) {
            printf("%s%d", separator, id);
            separator = ",";
        }
    }
    printf("\n");
    Sleep(300);  // let it paint before its icon is read off the screen
    printf("icon=%s\n", IconShown(GetDlgItem(dialog, IconControl)));
}

static bool WaitUntilGone(HWND dialog, DWORD milliseconds)
{
    DWORD start = GetTickCount();
    while (IsWindow(dialog)) {
        if (GetTickCount() - start > milliseconds)
            return false;
        Sleep(50);
    }
    return true;
}

int wmain(int count, wchar_t **arguments)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    if (count < 3) {
        fprintf(stderr, "usage: driver wait MS | press ID [MS] | choose PATH [MS]\n");
        return 1;
    }
    const wchar_t *command = arguments[1];
    if (wcscmp(command, L"error") == 0) {
        char text[1024];
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                      (DWORD)_wtoi(arguments[2]), 0, text, sizeof text, NULL);
        PrintHex("description", text, (int)length);
        wchar_t wide[1024];
        length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                (DWORD)_wtoi(arguments[2]), 0, wide, 1024, NULL);
        PrintWide("description", wide, (int)length);
        return 0;
    }
    DWORD milliseconds = count > 3 ? (DWORD)_wtoi(arguments[3]) : 10000;
    if (wcscmp(command, L"wait") == 0) {
        HWND dialog = WaitForDialog((DWORD)_wtoi(arguments[2]));
        if (!dialog) {
            printf("timeout\n");
            return 2;
        }
        Describe(dialog);
        return 0;
    }
    HWND dialog = WaitForDialog(milliseconds);
    if (!dialog) {
        printf("timeout\n");
        return 2;
    }
    if (wcscmp(command, L"press") == 0) {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(_wtoi(arguments[2]), BN_CLICKED), 0);
    } else if (wcscmp(command, L"choose") == 0) {
        SendMessageW(GetDlgItem(dialog, NameCombo), WM_SETTEXT, 0, (LPARAM)arguments[2]);
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    } else {
        fprintf(stderr, "driver: unknown command\n");
        return 1;
    }
    if (!WaitUntilGone(dialog, milliseconds)) {
        printf("still there\n");
        return 2;
    }
    return 0;
}
