// The one-at-a-time hold: the private namespace bounded by the Administrators group,
// which the run that holds the store has made and keeps until its process ends.
//
// Windows makes one namespace of a name and boundary at a time, and only for a
// process whose token has every SID of the boundary enabled: an elevated
// administrator's, or the system's; a standard user can neither make it first nor
// make Quarvent say that another one runs. Making it is the test and the taking in
// one step: ERROR_ALREADY_EXISTS says that another Quarvent made it and runs, for
// whatever user, the system's too, whoever its security lets in. The namespace
// closes with its maker's process, however that ends, and then it cannot be opened
// again, though what is in it lives on; so no run here opens it or holds anything in
// another's, and a run that ends never leaves one behind that a later run could meet.
//
// The mutex in it keeps out a Quarvent from before, which opened the namespace where
// it found one and took that mutex: this run takes it first, and if an older one got
// there between the making and the taking, it is that one that runs.
//
// Where kernel32 lacks the namespace functions (Wine has no private namespaces) the
// hold is the global mutex of that name, as every session sees it, taken even when a
// run that ended part way left it abandoned. Any other failure is no reason to fall
// back to it: it fails the run.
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

// The mutex of that name, which another Quarvent may hold.
static DWORD TakeMutex(const WCHAR *name, bool *heldElsewhere)
{
    HANDLE hold = CreateMutexW(NULL, FALSE, name);
    if (!hold)
        return GetLastError();
    DWORD waited = WaitForSingleObject(hold, 0);
    if (waited == WAIT_TIMEOUT)
        *heldElsewhere = true;
    else if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        return GetLastError();
    return ERROR_SUCCESS;
}

// A failure that set no error of its own is still one.
static DWORD ErrorOrFailure()
{
    DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_INVALID_FUNCTION;
}

DWORD TakeRunHold(bool *heldElsewhere)
{
    *heldElsewhere = false;
    HMODULE kernel32 = GetModuleHandleW(TEXT("kernel32.dll"));
    CreateBoundaryDescriptorFunction createBoundary =
        (CreateBoundaryDescriptorFunction)(void *)GetProcAddress(kernel32, "CreateBoundaryDescriptorW");
    AddSidToBoundaryFunction addSid = (AddSidToBoundaryFunction)(void *)GetProcAddress(kernel32, "AddSIDToBoundaryDescriptor");
    CreatePrivateNamespaceFunction createNamespace =
        (CreatePrivateNamespaceFunction)(void *)GetProcAddress(kernel32, "CreatePrivateNamespaceW");
    if (!createBoundary || !addSid || !createNamespace)
        return TakeMutex(RunMutexName, heldElsewhere);

    HANDLE boundary = createBoundary(RunHoldBoundaryName, 0);
    if (!boundary || !addSid(&boundary, (void *)AdministratorsSid))
        return ErrorOrFailure();
    // Never closed: the namespace is this process's until it ends.
    HANDLE space = createNamespace(NULL, boundary, RunHoldNamespace);
    if (!space) {
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return ErrorOrFailure();
        *heldElsewhere = true;
        return ERROR_SUCCESS;
    }
    return TakeMutex(RunHoldName, heldElsewhere);
}
