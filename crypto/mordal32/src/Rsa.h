#pragma once
// The RSA key inside the library: loading a user's key numbers into working numbers, storing them back,
// the key id of a modulus, the two RSA operations on working numbers and the key's derivation from its
// primes.

#include "Mpi.h"
#include "mordal32/Mordal32.h"

namespace mordal
{
// The limbs each key number of the user holds: (bits + 31) / 32, 0 when bits is outside 1 to 1280.
int UserLimbs(const vUser& user) noexcept;
// a = the key number (false for a null field or a bad size).
bool LoadNumber(const vUser& user, const uint32_t* field, Mpi& a) noexcept;
// Replaces the field by an owned copy of a in the user's limb count; 257 or 272 (does not fit).
vResult StoreNumber(const vUser& user, uint32_t** field, const Mpi& a);
// Wipes and frees one key number of the user.
void BurnNumber(const vUser& user, uint32_t** field) noexcept;
// The key id: the last 8 bytes of n's big-endian magnitude.
void KeyIdOf(const Mpi& n, unsigned char keyId[8]) noexcept;
// The key id as 16 upper-case hexadecimal digits, most significant byte first (no terminating zero).
void KeyIdText(const unsigned char keyId[8], char text[16]) noexcept;
// m = c^e mod n, and the secret operation by the Chinese remainder theorem (262 without the numbers).
vResult PublicOperation(const vUser& key, const Mpi& c, Mpi& m) noexcept;
vResult SecretOperation(const vUser& key, const Mpi& c, Mpi& m) noexcept;

// The numbers of a key as working numbers.
struct RsaNumbers
{
    Mpi n, e, d, p1, p2, u, dp1, dp2;
};
// Wipes all numbers.
void WipeNumbers(RsaNumbers& key) noexcept;
// Fills a user's key fields (bits, n ... dp2 and the key id) from the numbers; the user's old key numbers
// are burnt. 257 or 272; on failure the user's key numbers are burnt.
vResult StoreKey(vUser& user, const RsaNumbers& key, bool secret);
// From p1 < p2 and e as the start exponent: d, n, u, dp1 and dp2 (e grows until it has an inverse); 278
// when the derivation fails.
vResult DeriveKey(RsaNumbers& key) noexcept;
// The first prime of `bits` bits (a multiple of 8) from random bytes of the attempt's entropy class
// (class 2 for attempt 1, class 0 later), ticking the activity window; 274 stopped, 278 past the size.
vResult FindPrime(Mpi& prime, int bits, int attempt, void* activity);
// A new secret key of keyBits bits (p1 < p2 at least 2^(keyBits / 2 - 7) apart, self-tested) into user,
// with the current time.
vResult GenerateKey(vUser& user, int keyBits, void* activity);
} // namespace mordal
