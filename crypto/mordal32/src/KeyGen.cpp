// Key generation: the prime search (trial division by the primes below 8192, then Miller-Rabin with the
// bases 2, 3, 7 and 13) and vGenKey, which derives, self-tests and writes the key's two certificates.

#include "Certificate.h"
#include "Internal.h"
#include "MessagePackets.h"
#include "Rsa.h"

#include "platform/Environment.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace mordal
{
namespace
{
constexpr int DEFAULT_KEY_BITS = MPI_MAX_LIMBS * 32;

// The 1028 primes below 8192.
const std::array<uint16_t, 1028>& SmallPrimes()
{
    static const std::array<uint16_t, 1028> primes = []
    {
        std::array<uint16_t, 1028> table{};
        std::array<bool, 8192> composite{};
        std::size_t count = 0;
        for (int i = 2; i < 8192; ++i)
        {
            if (composite[static_cast<std::size_t>(i)])
                continue;
            table[count++] = static_cast<uint16_t>(i);
            for (int j = i * i; j < 8192; j += i)
                composite[static_cast<std::size_t>(j)] = true;
        }
        return table;
    }();
    return primes;
}

// 0 go on, 274 when the activity window asks to stop.
vResult Tick(void* activity, const char* text)
{
    if (activity == nullptr || vTickActivity == nullptr)
        return V_OK;
    return vTickActivity(activity, text) != 0 ? V_ABORTED : V_OK;
}

bool HasSmallFactor(const Mpi& candidate)
{
    for (const uint16_t prime : SmallPrimes())
        if (MpiModWord(candidate, prime) == 0)
            return true;
    return false;
}

// One Miller-Rabin round.
bool PassesBase(const Mpi& candidate, const Mpi& minusOne, const Mpi& odd, int s, uint32_t base)
{
    MpiScratch b, x, square;
    MpiSetWord(b, base);
    if (!MpiModExp(x, b, odd, candidate))
        return false;
    if (x.length == 1 && x.limb[0] == 1)
        return true;
    for (int i = 0; i < s; ++i)
    {
        if (MpiCompare(x, minusOne) == 0)
            return true;
        MpiMul(square, x, x);
        MpiDivMod(nullptr, &x, square, candidate);
        if (x.length == 1 && x.limb[0] == 1)
            return false;
    }
    return false;
}

// Adds 2 to the candidate; 278 when it carries beyond the prime's size.
vResult Step(Mpi& candidate, int bits)
{
    MpiScratch two;
    MpiSetWord(two, 2);
    MpiAdd(candidate, candidate, two);
    return MpiBits(candidate) > bits ? V_KEYGEN_FAILED : V_OK;
}

// Miller-Rabin over the four bases; 0 prime, 1 composite, 274 stopped.
vResult MillerRabin(const Mpi& candidate, void* activity)
{
    static const uint32_t bases[] = {2, 3, 7, 13};
    MpiScratch one, minusOne, odd;
    MpiSetWord(one, 1);
    MpiSub(minusOne, candidate, one);
    odd = minusOne;
    const int s = MpiTrailingZeros(minusOne);
    MpiShiftRight(odd, s);
    for (const uint32_t base : bases)
    {
        const bool passed = PassesBase(candidate, minusOne, odd, s, base);
        if (const vResult stop = Tick(activity, passed ? "+" : "-"); stop != V_OK)
            return stop;
        if (!passed)
            return 1;
    }
    return V_OK;
}

// The setting MORDAL_KEY_BITS, 1280 when it is not set; 0 for a value that is not a multiple of 16
// between 128 and 1280, or whose keys could not agree a channel key (a message key block needs a modulus
// of 16 bytes or of more than 23: 144, 160 and 176 bits are refused). A refused value is named in a
// message with the sizes that work.
int KeyBits()
{
    const auto value = Platform::EnvironmentValue("MORDAL_KEY_BITS");
    if (!value || value->empty())
        return DEFAULT_KEY_BITS;
    char* end = nullptr;
    const long bits = std::strtol(value->c_str(), &end, 10);
    if (*end != '\0' || bits < 128 || bits > DEFAULT_KEY_BITS || bits % 16 != 0 ||
        !MessageKeyFits(static_cast<std::size_t>(bits / 8)))
    {
        ShowMessage(
            1, "Error",
            "MORDAL_KEY_BITS=%s is not a key size that works: 128, or a multiple of 16 from 192 to %d",
            value->c_str(), DEFAULT_KEY_BITS);
        return 0;
    }
    return static_cast<int>(bits);
}

// The primes are at least 2^(bits - 7) apart (2^57 for 64-bit primes).
bool FarApart(const Mpi& p1, const Mpi& p2, int primeBits)
{
    MpiScratch distance;
    MpiSub(distance, p2, p1);
    return MpiBits(distance) > primeBits - 7;
}

// Secret then public operation on random bytes with a non-zero first byte give them back.
vResult SelfTest(const vUser& user)
{
    unsigned char message[16];
    unsigned char data[MPI_MAX_BYTES];
    const int n = (user.bits + 7) / 8 - 1 < 16 ? (user.bits + 7) / 8 - 1 : 16;
    // The prime search has used up the pool's credit: it is filled from the kernel before it is drawn on.
    if (const vResult filled = vCheckRandomBytes(n, 0); filled != V_OK)
        return filled;
    vGetRandomBytes(message, n, -1, 0);
    message[0] |= message[0] == 0 ? 1 : 0;
    std::memcpy(data, message, static_cast<std::size_t>(n));
    int length = n;
    vResult result = vSecretRSA(data, sizeof data, &length, nullptr, &user);
    if (result == V_OK)
        result = vPublicRSA(data, sizeof data, &length, nullptr, &user);
    if (result == V_OK && (length != n || std::memcmp(data, message, static_cast<std::size_t>(n)) != 0))
        result = V_KEYGEN_FAILED;
    Wipe(message, sizeof message);
    Wipe(data, sizeof data);
    return result == V_OK ? V_OK : V_KEYGEN_FAILED;
}

// Finds the key's two primes and derives the key into user; the attempts go on until the primes are far
// enough apart.
vResult MakeKey(vUser& user, int keyBits, void* activity)
{
    const int primeBits = keyBits / 2;
    RsaNumbers key{};
    vResult result = V_OK;
    for (int attempt = 1; result == V_OK; ++attempt)
    {
        if ((result = Tick(activity, ":")) != V_OK)
            break;
        MpiScratch a, b;
        if ((result = FindPrime(a, primeBits, attempt, activity)) != V_OK ||
            (result = FindPrime(b, primeBits, attempt, activity)) != V_OK)
            break;
        const bool aFirst = MpiCompare(a, b) < 0;
        key.p1 = aFirst ? a : b;
        key.p2 = aFirst ? b : a;
        if (!FarApart(key.p1, key.p2, primeBits))
            continue;
        MpiSetWord(key.e, 17);
        if ((result = DeriveKey(key)) == V_OK && (result = StoreKey(user, key, true)) == V_OK)
            result = SelfTest(user);
        break;
    }
    WipeNumbers(key);
    return result;
}

// Both certificates of the user's key; 272 when their key ids differ.
vResult WriteCertificates(const vUser& user, vStream* secretOut, vStream* publicOut, const char* password)
{
    unsigned char secretId[8] = {};
    unsigned char publicId[8] = {};
    long length = 0;
    vResult result = vPackUser(&user, password != nullptr ? password : "", secretOut, &length, secretId);
    if (result == V_OK)
        result = vPackUser(&user, nullptr, publicOut, &length, publicId);
    if (result == V_OK && std::memcmp(secretId, publicId, 8) != 0)
        result = V_INTERNAL;
    return result;
}
} // namespace

vResult FindPrime(Mpi& prime, int bits, int attempt, void* activity)
{
    const int bytes = bits / 8;
    const int entropyClass = attempt == 1 ? 2 : 0;
    // A later attempt draws again: the pool is filled from the kernel before each draw, so that a warning
    // of too few random bytes means that the kernel gave none.
    if (const vResult filled = vCheckRandomBytes(bytes, entropyClass); filled != V_OK)
        return filled;
    unsigned char raw[MPI_MAX_BYTES / 2] = {};
    vGetRandomBytes(raw, bytes, -1, entropyClass);
    raw[0] |= 0xC0;
    raw[bytes - 1] |= 1;
    MpiFromBytes(prime, raw, static_cast<std::size_t>(bytes));
    Wipe(raw, sizeof raw);
    for (;;)
    {
        while (HasSmallFactor(prime))
        {
            if (const vResult result = Tick(activity, "."); result != V_OK)
                return result;
            if (const vResult result = Step(prime, bits); result != V_OK)
                return result;
        }
        const vResult verdict = MillerRabin(prime, activity);
        if (verdict != 1)
            return verdict;
        if (const vResult result = Step(prime, bits); result != V_OK)
            return result;
    }
}

vResult GenerateKey(vUser& user, int keyBits, void* activity)
{
    if (const vResult result = vCheckRandomBytes(keyBits / 8, 2); result != V_OK)
        return result;
    const vResult result = MakeKey(user, keyBits, activity);
    if (result == V_OK)
        user.time = vTimeNow(nullptr);
    return result;
}
} // namespace mordal

extern "C" vResult vGenKey(unsigned char* key_id, int64_t* time, int* bits, vStream* secret_out,
                           vStream* public_out, const char* password, void* activity)
{
    if (secret_out == nullptr || public_out == nullptr)
        return V_BAD_ARGUMENT;
    const int keyBits = mordal::KeyBits();
    if (keyBits == 0)
        return V_BAD_ARGUMENT;
    vUser user;
    vIniUser(&user);
    vResult result = mordal::GenerateKey(user, keyBits, activity);
    if (result == V_OK)
        result = mordal::WriteCertificates(user, secret_out, public_out, password);
    if (result == V_OK)
    {
        if (key_id != nullptr)
            std::memcpy(key_id, user.key_id, 8);
        if (time != nullptr)
            *time = user.time;
        if (bits != nullptr)
            *bits = user.bits;
    }
    vBurnUser(&user);
    return result;
}
