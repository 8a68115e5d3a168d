#include "setup_run.h"
#include "background_store.h"
#include "system_dlls.h"
#include "texts_and_settings.h"

static char MessageBuffer[PathCapacity] PROCESS_STATE;
// The chosen file's full path; empty at start, so the dialog opens with no name.
static char PicturePath[PathCapacity] PROCESS_STATE;
static OPENFILENAMEA PictureDialog PROCESS_STATE;
static char PreviewProgramPath[PathCapacity] PROCESS_STATE;

// Only Windows 7 and Windows Server 2008 R2 (6.1) show an OEM logon background.
// Later versions report 6.2 to this program, whose manifest names Windows 7 as the
// newest it supports.
static bool IsWindows7()
{
    OSVERSIONINFOA version;
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwMajorVersion == 6 && version.dwMinorVersion == 1;
}

static void RefuseOtherWindows()
{
    MessageBoxA(NULL, UnsupportedSystemText, CaptionText, MB_OK | MB_ICONERROR);
    ExitProcess(1);
}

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

// Installs the chosen picture, or restores the default screen when none was chosen.
static DWORD InstallChoice()
{
    bool chosen = ChoosePicture();
    // Whatever the rest of the run calls is loaded before anything changes.
    DWORD error = LoadRemainingSystemFunctions();
    if (error != ERROR_SUCCESS)
        return error;
    return chosen ? ApplyPicture(PicturePath) : RestoreDefault();
}

// No preview is offered of a change that did not happen.
void ReportFailure(DWORD error)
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
    if (SystemDirectoryFile(PreviewProgramPath, PreviewProgram) != ERROR_SUCCESS)
        return;
    ShellExecuteA(NULL, NULL, PreviewProgramPath, PreviewParameters, NULL, SW_SHOWNORMAL);
}

extern "C" void WINAPI SetupRun()
{
    RestrictDllSearch();
    if (!IsWindows7())
        RefuseOtherWindows();
    AnnounceScreenSize();

    DWORD error = OpenBackgroundKey();
    if (error == ERROR_SUCCESS)
        error = InstallChoice();
    if (error != ERROR_SUCCESS)
        ReportFailure(error);

    OfferSiteOrPreview();
    ExitProcess(0);
}
