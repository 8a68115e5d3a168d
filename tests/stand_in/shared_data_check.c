/* Holds the program's offsets into the shared user data page against the layout
   of KUSER_SHARED_DATA in the mingw-w64 driver kit headers: the build stops when
   one differs. Built in C, which the kit's headers are written for. */
#include <ntddk.h>
#include <stddef.h>

#include "shared_user_data.h"

_Static_assert(offsetof(KUSER_SHARED_DATA, NtMajorVersion) == SHARED_NT_MAJOR_VERSION_OFFSET,
               "NtMajorVersion is not where the program reads it");
_Static_assert(offsetof(KUSER_SHARED_DATA, NtMinorVersion) == SHARED_NT_MINOR_VERSION_OFFSET,
               "NtMinorVersion is not where the program reads it");
_Static_assert(sizeof(((KUSER_SHARED_DATA *)0)->NtMajorVersion) == 4 &&
                   sizeof(((KUSER_SHARED_DATA *)0)->NtMinorVersion) == 4,
               "the version fields are not ULONGs");
