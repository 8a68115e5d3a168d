// Windows 7's certutil -hashfile, as far as the README's blocks use it, for the
// scenarios under Wine, which has no certutil: the hash of a file printed as Windows
// 7 prints it, its bytes as lower-case hex pairs separated by spaces, between a line
// naming the file and a closing line.
#include <windows.h>
#include <cstdio>
#include <cwchar>

#include "sha256.h"

int wmain(int count, wchar_t **arguments)
{
    if (count != 4 || _wcsicmp(arguments[1], L"-hashfile") != 0 || wcscmp(arguments[3], L"SHA256") != 0) {
        fprintf(stderr, "CertUtil: this stand-in knows -hashfile FILE SHA256 only\n");
        return 1;
    }
    HANDLE file = CreateFileW(arguments[2], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        printf("CertUtil: -hashfile command FAILED: 0x80070002 (WIN32: 2)\n");
        return 2;
    }
    Sha256 hash;
    Sha256Start(&hash);
    static BYTE buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, NULL) && read > 0)
        Sha256Add(&hash, buffer, read);
    CloseHandle(file);
    BYTE digest[Sha256Bytes];
    Sha256Finish(&hash, digest);
    printf("SHA256 hash of file %ls:\n", arguments[2]);
    for (int i = 0; i < Sha256Bytes; ++i)
        printf(i ? " %02x" : "%02x", digest[i]);
    printf("\nCertUtil: -hashfile command completed successfully.\n");
    return 0;
}
