// The user record's key numbers, the RSA public and secret operations and their exported forms, and the
// derivation of a key from its two primes.

#include "Rsa.h"

#include "Internal.h"

#include <cstring>

namespace mordal
{
namespace
{
// The exported operations' frame: bytes in, the operation, bytes out.
vResult RunOnBytes(unsigned char* data, int capacity, int* length, int* bits, const vUser* key, bool secret)
{
    // The input length and the output limit are separate: *length says how many bytes of data are
    // input, while capacity bounds only the result written back into the same buffer.
    if (data == nullptr || length == nullptr || key == nullptr || *length < 0 || capacity < 0)
        return V_BAD_ARGUMENT;
    MpiScratch c, m;
    if (!MpiFromBytes(c, data, static_cast<std::size_t>(*length)))
        return V_INTERNAL;
    const vResult result = secret ? SecretOperation(*key, c, m) : PublicOperation(*key, c, m);
    if (result != V_OK)
        return result;
    // *length and *bits change only once the result has been written to data, so after a failure
    // both still hold the caller's values.
    std::size_t written = 0;
    if (!MpiToBytes(m, data, static_cast<std::size_t>(capacity), written))
        return V_INTERNAL;
    *length = static_cast<int>(written);
    if (bits != nullptr)
        *bits = MpiBits(m);
    return V_OK;
}
} // namespace

int UserLimbs(const vUser& user) noexcept
{
    if (user.bits < 1 || user.bits > MPI_MAX_LIMBS * 32)
        return 0;
    return (user.bits + 31) / 32;
}

bool LoadNumber(const vUser& user, const uint32_t* field, Mpi& a) noexcept
{
    const int limbs = UserLimbs(user);
    return field != nullptr && limbs > 0 && MpiFromLimbs(a, field, limbs);
}

vResult StoreNumber(const vUser& user, uint32_t** field, const Mpi& a)
{
    const int limbs = UserLimbs(user);
    if (limbs == 0)
        return V_INTERNAL;
    // The replacement is completely built before the old array is burnt, so a failure leaves the
    // field as it was.
    auto* fresh = static_cast<uint32_t*>(vCalloc(static_cast<std::size_t>(limbs), sizeof(uint32_t)));
    if (fresh == nullptr)
        return V_NO_MEMORY;
    if (!MpiToLimbs(a, fresh, limbs))
    {
        vFree(fresh);
        return V_INTERNAL;
    }
    BurnNumber(user, field);
    *field = fresh;
    return V_OK;
}

void BurnNumber(const vUser& user, uint32_t** field) noexcept
{
    if (*field == nullptr)
        return;
    // The array's size is worked out again from user.bits, which must therefore still be the value
    // it was allocated under; change bits only after burning.
    Wipe(*field, static_cast<std::size_t>(UserLimbs(user)) * sizeof(uint32_t));
    vFree(*field);
    *field = nullptr;
}

void KeyIdOf(const Mpi& n, unsigned char keyId[8]) noexcept
{
    // Limbs run from the least significant up, so the bytes are placed from the end: limb[0] =
    // 0x12345678 and limb[1] = 0x9ABCDEF0 give 9A BC DE F0 12 34 56 78.
    for (int i = 0; i < 8; ++i)
        keyId[7 - i] = static_cast<unsigned char>(n.limb[i / 4] >> (8 * (i % 4)));
}

void KeyIdText(const unsigned char keyId[8], char text[16]) noexcept
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i)
    {
        text[2 * i] = digits[keyId[i] >> 4];
        text[2 * i + 1] = digits[keyId[i] & 15];
    }
}

vResult PublicOperation(const vUser& key, const Mpi& c, Mpi& m) noexcept
{
    MpiScratch n, e;
    if (!LoadNumber(key, key.n, n) || !LoadNumber(key, key.e, e))
        return V_BAD_CHANNEL;
    return MpiModExp(m, c, e, n) ? V_OK : V_INTERNAL;
}

vResult SecretOperation(const vUser& key, const Mpi& c, Mpi& m) noexcept
{
    MpiScratch p1, p2, u, dp1, dp2;
    // d only marks the key as secret here; the computation itself uses the primes, u and the two
    // reduced exponents.
    if (key.d == nullptr || !LoadNumber(key, key.p1, p1) || !LoadNumber(key, key.p2, p2) ||
        !LoadNumber(key, key.u, u) || !LoadNumber(key, key.dp1, dp1) || !LoadNumber(key, key.dp2, dp2))
        return V_BAD_CHANNEL;
    MpiScratch m1, m2, h;
    if (!MpiModExp(m1, c, dp1, p1) || !MpiModExp(m2, c, dp2, p2))
        return V_INTERNAL;
    // With p1 = 3, p2 = 11, u = 4, m1 = 2 and m2 = 1, m2 becomes 12, h = (12 - 2) * 4 mod 11 = 7
    // and m = 2 + 7 * 3 = 23, which is 2 mod 3 and 1 mod 11.
    if (MpiCompare(m2, m1) < 0 && !MpiAdd(m2, m2, p2))
        return V_INTERNAL;
    // m1 < p1 < p2 <= m2 after the addition, so the difference is never negative.
    if (!MpiSub(h, m2, m1) || !MpiMul(h, h, u) || !MpiDivMod(nullptr, &h, h, p2) || !MpiMul(h, h, p1) ||
        !MpiAdd(m, m1, h))
        return V_INTERNAL;
    return V_OK;
}

void WipeNumbers(RsaNumbers& key) noexcept
{
    Wipe(&key, sizeof key);
}

vResult StoreKey(vUser& user, const RsaNumbers& key, bool secret)
{
    uint32_t** fields[] = {&user.n, &user.e, &user.d, &user.p1, &user.p2, &user.u, &user.dp1, &user.dp2};
    // The old arrays must go before bits is replaced, since BurnNumber sizes its wipe by it;
    // StoreNumber then allocates by the new size.
    for (uint32_t** field : fields)
        BurnNumber(user, field);
    user.bits = MpiBits(key.n);
    const Mpi* numbers[] = {&key.n, &key.e, &key.d, &key.p1, &key.p2, &key.u, &key.dp1, &key.dp2};
    // n and e stand first in both lists, so a public key stores just those two and leaves the
    // secret fields null.
    const int count = secret ? 8 : 2;
    for (int i = 0; i < count; ++i)
        if (const vResult result = StoreNumber(user, fields[i], *numbers[i]); result != V_OK)
        {
            for (uint32_t** field : fields)
                BurnNumber(user, field);
            return result;
        }
    KeyIdOf(key.n, user.key_id);
    return V_OK;
}

vResult DeriveKey(RsaNumbers& key) noexcept
{
    MpiScratch one, p1m, p2m, phi, g, lambda, rest;
    MpiSetWord(one, 1);
    if (!MpiSub(p1m, key.p1, one) || !MpiSub(p2m, key.p2, one) || !MpiMul(phi, p1m, p2m))
        return V_KEYGEN_FAILED;
    // Dividing by the common factor gives the least common multiple of p1 - 1 and p2 - 1: for the
    // primes 7 and 103, 6 * 102 / 6 = 102.
    MpiGcd(g, p1m, p2m);
    if (!MpiDivMod(&lambda, &rest, phi, g) || !MpiIsZero(rest))
        return V_KEYGEN_FAILED;
    if (MpiIsZero(key.e))
        MpiSetWord(key.e, 17);
    key.e.limb[0] |= 1;
    key.e.length = key.e.length == 0 ? 1 : key.e.length;
    // With lambda = 102 and e = 17, 17 divides lambda and 18 is even, so e ends at 19. Only an
    // exponent of one limb is stepped, and the limit keeps it from wrapping to 0.
    while (!MpiModInverse(key.d, key.e, lambda))
    {
        if (key.e.length != 1 || key.e.limb[0] == 0xFFFFFFFFu)
            return V_KEYGEN_FAILED;
        ++key.e.limb[0];
    }
    // u exists only when the two primes differ, so equal primes end in failure here.
    if (!MpiMul(key.n, key.p1, key.p2) || !MpiModInverse(key.u, key.p1, key.p2) ||
        !MpiDivMod(nullptr, &key.dp1, key.d, p1m) || !MpiDivMod(nullptr, &key.dp2, key.d, p2m))
        return V_KEYGEN_FAILED;
    return V_OK;
}
} // namespace mordal

extern "C" vResult vIniUser(vUser* user)
{
    if (user == nullptr)
        return V_BAD_ARGUMENT;
    // Whatever the record held is overwritten, not freed, so a user already filled has to go
    // through vBurnUser first.
    std::memset(user, 0, sizeof *user);
    user->numeric_id = -1;
    return V_OK;
}

extern "C" void vBurnUser(vUser* user)
{
    if (user == nullptr)
        return;
    for (char** text : {&user->name, &user->base_name})
        if (*text != nullptr)
        {
            mordal::Wipe(*text, std::strlen(*text));
            vFree(*text);
            *text = nullptr;
        }
    // The numbers go before the record is wiped, because their pointers and bits are read from it.
    // The record's own memory is not freed.
    for (uint32_t** field :
         {&user->n, &user->e, &user->d, &user->p1, &user->p2, &user->u, &user->dp1, &user->dp2})
        mordal::BurnNumber(*user, field);
    mordal::Wipe(user, sizeof *user);
}

extern "C" vResult vPublicRSA(unsigned char* data, int capacity, int* length, int* bits, const vUser* key)
{
    return mordal::RunOnBytes(data, capacity, length, bits, key, false);
}

extern "C" vResult vSecretRSA(unsigned char* data, int capacity, int* length, int* bits, const vUser* key)
{
    return mordal::RunOnBytes(data, capacity, length, bits, key, true);
}
