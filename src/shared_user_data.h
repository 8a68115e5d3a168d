/* Where Windows' kernel tells every process which Windows it is, out of reach of
   the compatibility layer: the shared user data page (KUSER_SHARED_DATA, as the
   Windows Driver Kit lays it out in ntddk.h), mapped read-only at the same address
   in every process since Windows NT 4.0. The Compatibility tab's version shims
   rewrite what GetVersionExW and RtlGetVersion return, never this page. Written for
   C as well, so that the Windows build can hold it against the kit's header. */
#pragma once

#define SHARED_USER_DATA_ADDRESS 0x7FFE0000
#define SHARED_NT_MAJOR_VERSION_OFFSET 0x26C /* ULONG NtMajorVersion */
#define SHARED_NT_MINOR_VERSION_OFFSET 0x270 /* ULONG NtMinorVersion */
