#include "setup_run.h"
#include "background_store.h"
#include "texts_and_settings.h"

static OPENFILENAMEA PictureDialog;

static void AnnounceScreenSize()
{
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    wsprintfA(MessageBuffer, AnnouncementFormat, width, height);
    MessageBoxA(NULL, MessageBuffer, CaptionText, MB_OK | MB_ICONINFORMATION);
}

// True when the user chose an existing file; its full path is then in PicturePath.
static bool ChoosePicture()
{
    PictureDialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    PictureDialog.hwndOwner = NULL;
    PictureDialog.lpstrFilter = PictureFilter;
    PictureDialog.nFilterIndex = 1;
    PictureDialog.lpstrFile = PicturePath;
    PictureDialog.nMaxFile = PathCapacity;
    PictureDialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    return GetOpenFileNameA(&PictureDialog) != 0;
}

// The logon screen did not change: say so with the system's own words for the
// error, and end without offering a preview of a change that did not happen.
static void ReportFailure(DWORD error)
{
    lstrcpyA(MessageBuffer, FailureText);
    lstrcatA(MessageBuffer, "\r\n\r\n");
    int used = lstrlenA(MessageBuffer);
    char *description = MessageBuffer + used;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, error, 0, description, PathCapacity - used, NULL);
    if (length == 0)
        wsprintfA(description, ErrorCodeFormat, (unsigned long)error);
    while (length > 0 && (description[length - 1] == '\r' || description[length - 1] == '\n' ||
                          description[length - 1] == ' '))
        description[--length] = '\0';
    MessageBoxA(NULL, MessageBuffer, CaptionText, MB_OK | MB_ICONERROR);
    ExitProcess(1);
}

// Yes opens the author's page; any other answer locks the workstation, so that
// the logon screen shows at once with its new background.
static void OfferSiteOrPreview()
{
    if (MessageBoxA(NULL, ClosingQuestionText, CaptionText, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        if (!ShellExecuteAsDesktopUser(SiteAddress, SW_SHOWMAXIMIZED))
            ShellExecuteA(NULL, NULL, SiteAddress, NULL, NULL, SW_SHOWMAXIMIZED);
        return;
    }
    // By its full path: a rundll32.exe planted in the search path never runs.
    UINT length = GetSystemDirectoryA(PreviewProgramPath, SystemDirectoryCapacity);
    if (length == 0 || length >= (UINT)SystemDirectoryCapacity)
        return;
    lstrcatA(PreviewProgramPath, PreviewProgramPiece);
    ShellExecuteA(NULL, NULL, PreviewProgramPath, PreviewParameters, NULL, SW_SHOWNORMAL);
}

extern "C" void WINAPI SetupRun()
{
    AnnounceScreenSize();

    DWORD error = OpenBackgroundKey();
    if (error == ERROR_SUCCESS)
        error = ChoosePicture() ? ApplyPicture(PicturePath) : RestoreDefault();
    if (error != ERROR_SUCCESS)
        ReportFailure(error);

    OfferSiteOrPreview();
    ExitProcess(0);
}
