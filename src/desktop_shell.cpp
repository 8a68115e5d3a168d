// Opening a file through the desktop shell. The desktop's Explorer runs with the
// user's ordinary rights, so what it starts does not inherit this elevated
// program's administrator rights. The way there: the shell windows list finds the
// desktop, whose browser has a view, whose background object belongs to the
// Shell.Application object, whose ShellExecute runs inside Explorer.
#include "platform.h"
#include "texts_and_settings.h"
#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

static IDispatch *DesktopWindow()
{
    IShellWindows *windows = NULL;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, NULL, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                (void **)&windows)))
        return NULL;
    VARIANT desktop, none;
    VariantInit(&desktop);
    VariantInit(&none);
    V_VT(&desktop) = VT_I4;
    V_I4(&desktop) = CSIDL_DESKTOP;
    long window = 0;
    IDispatch *found = NULL;
    if (windows->FindWindowSW(&desktop, &none, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, &found) != S_OK)
        found = NULL;
    windows->Release();
    return found;
}

static IShellDispatch2 *DesktopShell()
{
    IDispatch *desktop = DesktopWindow();
    IServiceProvider *provider = NULL;
    IShellBrowser *browser = NULL;
    IShellView *view = NULL;
    IDispatch *background = NULL;
    IShellFolderViewDual *folderView = NULL;
    IDispatch *application = NULL;
    IShellDispatch2 *shell = NULL;
    if (desktop) {
        desktop->QueryInterface(IID_IServiceProvider, (void **)&provider);
        desktop->Release();
    }
    if (provider) {
        provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, (void **)&browser);
        provider->Release();
    }
    if (browser) {
        browser->QueryActiveShellView(&view);
        browser->Release();
    }
    if (view) {
        view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, (void **)&background);
        view->Release();
    }
    if (background) {
        background->QueryInterface(IID_IShellFolderViewDual, (void **)&folderView);
        background->Release();
    }
    if (folderView) {
        folderView->get_Application(&application);
        folderView->Release();
    }
    if (application) {
        application->QueryInterface(IID_IShellDispatch2, (void **)&shell);
        application->Release();
    }
    return shell;
}

bool ShellExecuteAsDesktopUser(const char *file, int show)
{
    if (FAILED(CoInitialize(NULL)))
        return false;
    IShellDispatch2 *shell = DesktopShell();
    if (!shell)
        return false;
    WCHAR name[PathCapacity];
    if (!MultiByteToWideChar(CP_ACP, 0, file, -1, name, PathCapacity)) {
        shell->Release();
        return false;
    }
    BSTR nameString = SysAllocString(name);
    VARIANT none, mode;
    VariantInit(&none);
    VariantInit(&mode);
    V_VT(&mode) = VT_I4;
    V_I4(&mode) = show;
    HRESULT result = shell->ShellExecute(nameString, none, none, none, mode);
    SysFreeString(nameString);
    shell->Release();
    return SUCCEEDED(result);
}
