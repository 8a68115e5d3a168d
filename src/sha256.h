// SHA-256 (FIPS 180-4), by which the store knows a picture it installed from one
// it did not.
#pragma once
#include "platform.h"

struct Sha256 {
    DWORD state[8];
    BYTE block[64];
    DWORD blockUsed;
    DWORD lengthHigh, lengthLow;  // bytes hashed so far
};

const int Sha256Bytes = 32;

void Sha256Start(Sha256 *hash);
void Sha256Add(Sha256 *hash, const BYTE *bytes, DWORD count);
void Sha256Finish(Sha256 *hash, BYTE digest[Sha256Bytes]);
