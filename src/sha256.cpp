// SHA-256 as FIPS 180-4 gives it, one 64-byte block at a time.
#include "sha256.h"

static const DWORD RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

static DWORD Rotated(DWORD x, int n) { return (x >> n) | (x << (32 - n)); }

// One 64-byte block into the state. The eight working variables stay in local
// variables, turned round by the round's renaming rather than moved.
static void HashBlock(DWORD state[8], const BYTE *block)
{
    DWORD w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = DWORD(block[4 * i]) << 24 | DWORD(block[4 * i + 1]) << 16 | DWORD(block[4 * i + 2]) << 8 |
               block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        DWORD s0 = Rotated(w[i - 15], 7) ^ Rotated(w[i - 15], 18) ^ (w[i - 15] >> 3);
        DWORD s1 = Rotated(w[i - 2], 17) ^ Rotated(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    DWORD a = state[0], b = state[1], c = state[2], d = state[3];
    DWORD e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        DWORD t1 = h + (Rotated(e, 6) ^ Rotated(e, 11) ^ Rotated(e, 25)) + ((e & f) ^ (~e & g)) + RoundConstants[i] +
                   w[i];
        DWORD t2 = (Rotated(a, 2) ^ Rotated(a, 13) ^ Rotated(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void Sha256Start(Sha256 *hash)
{
    static const DWORD Initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    for (int i = 0; i < 8; ++i)
        hash->state[i] = Initial[i];
    hash->blockUsed = 0;
    hash->lengthHigh = hash->lengthLow = 0;
}

void Sha256Add(Sha256 *hash, const BYTE *bytes, DWORD count)
{
    DWORD low = hash->lengthLow + count;
    if (low < hash->lengthLow)
        ++hash->lengthHigh;
    hash->lengthLow = low;
    DWORD i = 0;
    while (i < count) {
        if (hash->blockUsed == 0 && count - i >= 64) {  // whole blocks straight from the bytes
            HashBlock(hash->state, bytes + i);
            i += 64;
            continue;
        }
        hash->block[hash->blockUsed++] = bytes[i++];
        if (hash->blockUsed == 64) {
            HashBlock(hash->state, hash->block);
            hash->blockUsed = 0;
        }
    }
}

void Sha256Finish(Sha256 *hash, BYTE digest[Sha256Bytes])
{
    // The length in bits, big-endian, after a 1 bit and the zeros that fill the block.
    DWORD bitsHigh = hash->lengthHigh << 3 | hash->lengthLow >> 29;
    DWORD bitsLow = hash->lengthLow << 3;
    BYTE padding = 0x80;
    Sha256Add(hash, &padding, 1);
    padding = 0;
    while (hash->blockUsed != 56)
        Sha256Add(hash, &padding, 1);
    BYTE length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = BYTE(bitsHigh >> (24 - 8 * i));
        length[4 + i] = BYTE(bitsLow >> (24 - 8 * i));
    }
    Sha256Add(hash, length, 8);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = BYTE(hash->state[i] >> (24 - 8 * j));
}
