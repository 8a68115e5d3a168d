// The one-at-a-time hold: a mutex in a private namespace bounded by the
// Administrators group. Only a process whose token holds that group enabled (an
// elevated administrator's) can make or open the namespace, so a standard user
// can neither take the hold first nor make Quarvent say that another one runs. On a
// system with no private namespaces (Wine's CreateBoundaryDescriptorW gives none),
// the hold is the global mutex of that name, as every session sees it.
#include "run_hold.h"
#include "texts_and_settings.h"

// S-1-5-32-544, the Administrators group, laid out as a SID is: revision 1, two
// sub-authorities, the NT authority (5), the built-in domain (32) and its
// administrators (544, little-endian).
static const BYTE AdministratorsSid[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};

// kernel32's, from Windows Vista on; looked up, so that the program still starts
// where they are missing and says which Windows it is for.
// (The flags are a ULONG, a DWORD by another name.)
typedef HANDLE(WINAPI *CreateBoundaryDescriptorFunction)(LPCWSTR name, DWORD flags);
typedef BOOL(WINAPI *AddSidToBoundaryFunction)(HANDLE *boundary, void *sid);
typedef HANDLE(WINAPI *CreatePrivateNamespaceFunction)(void *attributes, void *boundary, LPCWSTR alias);
typedef HANDLE(WINAPI *OpenPrivateNamespaceFunction)(void *boundary, LPCWSTR alias);

// The namespace, made by this process or by the other Quarvent that runs; with the
// default security of an elevated administrator's token, which only administrators
// and the system may use.
static DWORD EnterTheNamespace(bool *entered)
{
    HMODULE kernel32 = GetModuleHandleW(TEXT("kernel32.dll"));
    CreateBoundaryDescriptorFunction createBoundary =
        (CreateBoundaryDescriptorFunction)(void *)GetProcAddress(kernel32, "CreateBoundaryDescriptorW");
    AddSidToBoundaryFunction addSid = (AddSidToBoundaryFunction)(void *)GetProcAddress(kernel32, "AddSIDToBoundaryDescriptor");
    CreatePrivateNamespaceFunction createNamespace =
        (CreatePrivateNamespaceFunction)(void *)GetProcAddress(kernel32, "CreatePrivateNamespaceW");
    OpenPrivateNamespaceFunction openNamespace =
        (OpenPrivateNamespaceFunction)(void *)GetProcAddress(kernel32, "OpenPrivateNamespaceW");
    HANDLE boundary = createBoundary && addSid && createNamespace && openNamespace
                          ? createBoundary(RunHoldBoundaryName, 0)
                          : NULL;
    if (!boundary)
        return ERROR_SUCCESS;  // no private namespaces here
    if (!addSid(&boundary, (void *)AdministratorsSid))
        return GetLastError();
    HANDLE space = createNamespace(NULL, boundary, RunHoldNamespace);
    if (!space && GetLastError() == ERROR_ALREADY_EXISTS)
        space = openNamespace(boundary, RunHoldNamespace);
    if (!space)
        return GetLastError();
    *entered = true;
    return ERROR_SUCCESS;
}

DWORD TakeRunHold(bool *heldElsewhere)
{
    *heldElsewhere = false;
    bool entered = false;
    DWORD error = EnterTheNamespace(&entered);
    if (error != ERROR_SUCCESS)
        return error;
    HANDLE hold = CreateMutexW(NULL, FALSE, entered ? RunHoldName : RunMutexName);
    if (!hold)
        return GetLastError();
    // A run that ended part way leaves the hold abandoned, which this run takes.
    DWORD waited = WaitForSingleObject(hold, 0);
    if (waited == WAIT_TIMEOUT)
        *heldElsewhere = true;
    else if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        return GetLastError();
    return ERROR_SUCCESS;
}
