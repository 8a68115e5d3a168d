// The run from the entry point to the end of the process: the announcement, the
// picture dialog, the store's install or restore, the closing question and what it
// starts, and what the user is told when the logon screen could not be changed.
#include "setup_run.h"
#include "background_store.h"
#include "desktop_shell.h"
#include "file_calls.h"
#include "picture_places.h"
#include "run_hold.h"
#include "system_dlls.h"
#include "system_folders.h"
#include "texts_and_settings.h"

static WCHAR MessageBuffer[MessageCapacity] PROCESS_STATE;
// The chosen file's full path; empty at start, so the dialog opens with no name.
static WCHAR PicturePath[PathCapacity] PROCESS_STATE;
static OPENFILENAMEW PictureDialog PROCESS_STATE;
static WCHAR PreviewProgramPath[PathCapacity] PROCESS_STATE;

// Only Windows 7 and Windows Server 2008 R2 (6.1) show an OEM logon background.
// The version is read where the kernel writes it, in the shared user data page
// (shared_user_data.h), and not from GetVersionExW: the Compatibility tab's version
// shims (and a parent that passes __COMPAT_LAYER on) rewrite what GetVersionExW and
// RtlGetVersion return, so a Windows 10 set to "Windows 7" mode would pass and a
// Windows 7 set to Vista mode would be refused. The page is the same in a 32-bit
// process on 64-bit Windows.
static bool IsWindows7()
{
    DWORD major = *(const volatile DWORD *)(SHARED_USER_DATA + SHARED_NT_MAJOR_VERSION_OFFSET);
    DWORD minor = *(const volatile DWORD *)(SHARED_USER_DATA + SHARED_NT_MINOR_VERSION_OFFSET);
    return major == 6 && minor == 1;
}

[[noreturn]] static void RefuseOtherWindows()
{
    MessageBoxW(NULL, UnsupportedSystemText, CaptionText, MB_OK | MB_ICONERROR);
    ExitProcess(1);
}

static void AnnounceScreenSize()
{
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    wsprintfW(MessageBuffer, AnnouncementFormat, width, height);
    MessageBoxW(NULL, MessageBuffer, CaptionText, MB_OK | MB_ICONINFORMATION);
}

// Appends to MessageBuffer the words for an error: the program's own for a code of
// its own, the system's where it has them (for a system error), otherwise its code.
static void AppendErrorWords(DWORD error, bool systemError)
{
    const int LongestOwnWords = 64;  // the code, or the words for a code of the program's
    int used = lstrlenW(MessageBuffer);
    if (MessageCapacity - used < LongestOwnWords)
        return;
    WCHAR *words = MessageBuffer + used;
    DWORD length = 0;
    if (error == TooManyPicturesError)
        length = wsprintfW(words, TooManyPicturesFormat, MaxMakersPictures);
    else if (systemError)
        length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, words,
                                MessageCapacity - used, NULL);
    if (length == 0)
        length = wsprintfW(words, ErrorCodeFormat, (unsigned long)error);
    while (length > 0 && (words[length - 1] == '\r' || words[length - 1] == '\n' || words[length - 1] == ' '))
        words[--length] = '\0';
}

// The logon screen could not be changed: says so, with the words for the error and,
// when the undo could not put everything back either, for the undo's error; then
// ends the process with exit code 1, offering no preview.
[[noreturn]] static void ReportFailure(const WCHAR *text, DWORD error, DWORD undoError = ERROR_SUCCESS,
                                       bool systemError = true)
{
    lstrcpyW(MessageBuffer, text);
    lstrcatW(MessageBuffer, TEXT("\r\n\r\n"));
    AppendErrorWords(error, systemError);
    if (undoError != ERROR_SUCCESS && undoError != error) {
        lstrcatW(MessageBuffer, TEXT("\r\n"));
        AppendErrorWords(undoError, true);
    }
    MessageBoxW(NULL, MessageBuffer, CaptionText, MB_OK | MB_ICONERROR);
    ExitProcess(1);
}

// One Quarvent at a time, for every user logged on: a second one would change the
// same files. A hold that cannot be made at all changes nothing either.
static void WaitForNoOtherRun()
{
    bool heldElsewhere = false;
    DWORD error = TakeRunHold(&heldElsewhere);
    if (error != ERROR_SUCCESS)
        ReportFailure(HoldFailedText, error);
    if (!heldElsewhere)
        return;
    MessageBoxW(NULL, AlreadyRunningText, CaptionText, MB_OK | MB_ICONERROR);
    ExitProcess(1);
}

enum Choice { PictureChosen, NothingChosen };

// The user's choice; the full path of a chosen file is then in PicturePath. A
// dialog that fails is not a choice: it ends the run with its error's code.
static Choice ChoosePicture()
{
    PictureDialog.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    PictureDialog.hwndOwner = NULL;
    PictureDialog.lpstrFilter = PictureFilter;
    PictureDialog.nFilterIndex = 1;
    PictureDialog.lpstrFile = PicturePath;
    PictureDialog.nMaxFile = PathCapacity;
    PictureDialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (GetOpenFileNameW(&PictureDialog))
        return PictureChosen;
    DWORD dialogError = CommDlgExtendedError();
    // comdlg32's own codes, which the system has no words for.
    if (dialogError != 0)
        ReportFailure(FailureText, dialogError, ERROR_SUCCESS, false);
    return NothingChosen;
}

// The chosen file, opened once as soon as the dialog returns: the size it gives for
// the warning is the size of the bytes the store copies through the same handle, and
// no one can write the file or put another in its place meanwhile. The warning shows
// when the picture is larger than the logon screen shows; it is installed all the
// same. A file whose size cannot be read is not installed.
static StoreResult ApplyChosenPicture()
{
    HANDLE picture;
    DWORD high = 0, low = 0;
    DWORD error = OpenPicture(PicturePath, &picture);
    if (error != ERROR_SUCCESS)
        return StoreResult{error, ERROR_SUCCESS};
    error = SizeOfOpenFile(picture, &high, &low);
    if (error != ERROR_SUCCESS) {
        CloseHandle(picture);
        return StoreResult{error, ERROR_SUCCESS};
    }
    if (high != 0 || low > MaxPictureBytes)
        MessageBoxW(NULL, SizeWarningText, CaptionText, MB_OK | MB_ICONWARNING);
    return ApplyPicture(picture);
}

// With nothing chosen the switch is deleted; a group policy that forces the custom
// background keeps the picture showing all the same, which the user is told.
static StoreResult RestoreDefaultScreen()
{
    StoreResult result = RestoreDefault();
    if (result.error == ERROR_SUCCESS && PolicyForcesBackground())
        MessageBoxW(NULL, PolicyKeepsPictureText, CaptionText, MB_OK | MB_ICONWARNING);
    return result;
}

// The author's page, opened by the desktop shell with the user's own rights, never
// with this program's administrator rights. When the desktop shell cannot open it
// (no Explorer, or the desktop belongs to another account), the address is shown
// for the user to open.
static void OpenSite()
{
    if (ShellExecuteAsDesktopUser(SiteAddress, SW_SHOWMAXIMIZED))
        return;
    lstrcpyW(MessageBuffer, SiteNotOpenedText);
    lstrcatW(MessageBuffer, TEXT("\r\n\r\n"));
    lstrcatW(MessageBuffer, SiteAddress);
    MessageBoxW(NULL, MessageBuffer, CaptionText, MB_OK | MB_ICONINFORMATION);
}

// Yes opens the author's page; any other answer locks the workstation, so that
// the logon screen shows at once with its new background. COM is initialised for
// both, as the shell asks of a thread that calls ShellExecute.
static void OfferSiteOrPreview()
{
    bool yes = MessageBoxW(NULL, ClosingQuestionText, CaptionText, MB_YESNO | MB_ICONQUESTION) == IDYES;
    HRESULT com = CoInitialize(NULL);
    if (yes)
        OpenSite();
    // By its full path: a rundll32.exe planted in the search path never runs.
    else if (FileInThisProcessSystemDirectory(PreviewProgramPath, PreviewProgram) == ERROR_SUCCESS)
        ShellExecuteW(NULL, NULL, PreviewProgramPath, PreviewParameters, NULL, SW_SHOWNORMAL);
    if (SUCCEEDED(com))
        CoUninitialize();
}

extern "C" void WINAPI SetupRun()
{
    RestrictDllSearch();
    if (!IsWindows7())
        RefuseOtherWindows();
    WaitForNoOtherRun();
    AnnounceScreenSize();

    // Whatever the rest of the run calls is loaded before anything changes.
    DWORD error = LoadSystemFunctions();
    if (error == ERROR_SUCCESS)
        error = OpenBackgroundKey();
    if (error != ERROR_SUCCESS)
        ReportFailure(FailureText, error);

    StoreResult result = ChoosePicture() == PictureChosen ? ApplyChosenPicture() : RestoreDefaultScreen();
    if (result.error != ERROR_SUCCESS)
        ReportFailure(result.undoError == ERROR_SUCCESS ? FailureText : UndoFailedText, result.error,
                      result.undoError);

    OfferSiteOrPreview();
    ExitProcess(0);
}
