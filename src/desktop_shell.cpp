// Opening a file through the desktop shell. The desktop's Explorer runs with the
// user's ordinary rights, so what it starts does not inherit this elevated
// program's administrator rights. The way there: the shell windows list finds the
// desktop, whose browser has a view, whose background object belongs to the
// Shell.Application object, whose ShellExecute runs inside Explorer. Each step
// passes on its HRESULT; the first that fails ends the way.
#include "desktop_shell.h"
#include "texts_and_settings.h"
#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

static HRESULT FindDesktop(IDispatch **desktop)
{
    *desktop = NULL;
    IShellWindows *windows = NULL;
    HRESULT result = CoCreateInstance(CLSID_ShellWindows, NULL, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                      (void **)&windows);
    if (FAILED(result))
        return result;
    VARIANT where, none;
    VariantInit(&where);
    VariantInit(&none);
    V_VT(&where) = VT_I4;
    V_I4(&where) = CSIDL_DESKTOP;
    long window = 0;
    result = windows->FindWindowSW(&where, &none, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop);
    windows->Release();
    if (result == S_FALSE)  // no desktop window
        result = E_FAIL;
    return result;
}

static HRESULT DesktopShell(IShellDispatch2 **shell)
{
    *shell = NULL;
    IDispatch *desktop = NULL;
    HRESULT result = FindDesktop(&desktop);

    IServiceProvider *provider = NULL;
    if (SUCCEEDED(result)) {
        result = desktop->QueryInterface(IID_IServiceProvider, (void **)&provider);
        desktop->Release();
    }
    IShellBrowser *browser = NULL;
    if (SUCCEEDED(result)) {
        result = provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, (void **)&browser);
        provider->Release();
    }
    IShellView *view = NULL;
    if (SUCCEEDED(result)) {
        result = browser->QueryActiveShellView(&view);
        browser->Release();
    }
    IDispatch *background = NULL;
    if (SUCCEEDED(result)) {
        result = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, (void **)&background);
        view->Release();
    }
    IShellFolderViewDual *folderView = NULL;
    if (SUCCEEDED(result)) {
        result = background->QueryInterface(IID_IShellFolderViewDual, (void **)&folderView);
        background->Release();
    }
    IDispatch *application = NULL;
    if (SUCCEEDED(result)) {
        result = folderView->get_Application(&application);
        folderView->Release();
    }
    if (SUCCEEDED(result)) {
        result = application->QueryInterface(IID_IShellDispatch2, (void **)shell);
        application->Release();
    }
    return result;
}

static HRESULT OpenThroughDesktop(const WCHAR *file, int show)
{
    IShellDispatch2 *shell = NULL;
    HRESULT result = DesktopShell(&shell);

    BSTR nameString = NULL;
    if (SUCCEEDED(result)) {
        nameString = SysAllocString(file);
        if (!nameString)
            result = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(result)) {
        VARIANT none, mode;
        VariantInit(&none);
        VariantInit(&mode);
        V_VT(&mode) = VT_I4;
        V_I4(&mode) = show;
        result = shell->ShellExecute(nameString, none, none, none, mode);
    }
    SysFreeString(nameString);
    if (shell)
        shell->Release();
    return result;
}

bool ShellExecuteAsDesktopUser(const WCHAR *file, int show) { return SUCCEEDED(OpenThroughDesktop(file, show)); }
