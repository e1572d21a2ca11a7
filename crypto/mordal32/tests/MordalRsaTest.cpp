#include "Certificate.h"
#include "MordalTesting.h"
#include "Mpi.h"
#include "Rsa.h"
#include "testsupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if MORDAL_TEST_OPENSSL
#include <openssl/bn.h>
#endif

using mordal::Mpi;
using mordal::MpiScratch;

namespace
{
Mpi FromHex(const std::string& hex)
{
    Mpi a{};
    const auto bytes = mordal_testing::Bytes(hex.size() % 2 ? "0" + hex : hex);
    EXPECT_TRUE(mordal::MpiFromBytes(a, bytes.data(), bytes.size(), mordal::MPI_WORK_LIMBS));
    return a;
}

std::string ToHex(const Mpi& a)
{
    unsigned char bytes[4 * mordal::MPI_WORK_LIMBS];
    std::size_t n = 0;
    EXPECT_TRUE(mordal::MpiToBytes(a, bytes, sizeof bytes, n));
    return mordal_testing::Hex(bytes, n);
}

Mpi Word(uint32_t w)
{
    Mpi a{};
    mordal::MpiSetWord(a, w);
    return a;
}

// A user holding a key built from two primes and e by the library's own derivation.
struct KeyFixture
{
    vUser user;
    KeyFixture() { vIniUser(&user); }
    ~KeyFixture() { vBurnUser(&user); }
    KeyFixture(const KeyFixture&) = delete;
    KeyFixture& operator=(const KeyFixture&) = delete;
};

std::vector<unsigned char> RandomBytes(std::mt19937& random, std::size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    if (n > 0 && bytes[0] == 0)
        bytes[0] = 1;
    return bytes;
}
} // namespace

#if MORDAL_TEST_OPENSSL
namespace
{
BIGNUM* ToBn(const Mpi& a)
{
    unsigned char bytes[4 * mordal::MPI_WORK_LIMBS];
    std::size_t n = 0;
    mordal::MpiToBytes(a, bytes, sizeof bytes, n);
    return BN_bin2bn(bytes, static_cast<int>(n), nullptr);
}

std::string BnHex(const BIGNUM* a)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(BN_num_bytes(a)));
    BN_bn2bin(a, bytes.data());
    return mordal_testing::Hex(bytes.data(), bytes.size());
}
} // namespace

// Products, quotients, remainders, powers and inverses agree with OpenSSL's numbers over random operands
// of the sizes the key code uses, including divisors whose top limb is small or all ones.
TEST(MordalMpiArithmetic, AgreesWithOpenSsl)
{
    std::mt19937 random(1234);
    BN_CTX* context = BN_CTX_new();
    const std::size_t sizes[][2] = {{1, 1},    {8, 4},   {20, 9},  {80, 40},
                                    {160, 80}, {160, 3}, {77, 76}, {160, 160}};
    for (const auto& size : sizes)
        for (int round = 0; round < 20; ++round)
        {
            auto aBytes = RandomBytes(random, size[0]);
            auto mBytes = RandomBytes(random, size[1]);
            if (round % 4 == 1)
                mBytes[0] = 1;
            if (round % 4 == 2)
                std::memset(mBytes.data(), 0xFF, mBytes.size() / 2 + 1);
            MpiScratch a, m, q, r, product, power, inverse;
            ASSERT_TRUE(mordal::MpiFromBytes(a, aBytes.data(), aBytes.size()));
            ASSERT_TRUE(mordal::MpiFromBytes(m, mBytes.data(), mBytes.size()));
            BIGNUM* A = ToBn(a);
            BIGNUM* M = ToBn(m);
            BIGNUM* out = BN_new();
            BIGNUM* rest = BN_new();
            SCOPED_TRACE(ToHex(a) + " / " + ToHex(m));

            ASSERT_TRUE(mordal::MpiMul(product, a, m));
            BN_mul(out, A, M, context);
            EXPECT_EQ(ToHex(product), BnHex(out));

            ASSERT_TRUE(mordal::MpiDivMod(&q, &r, a, m));
            BN_div(out, rest, A, M, context);
            EXPECT_EQ(ToHex(q), BnHex(out));
            EXPECT_EQ(ToHex(r), BnHex(rest));

            ASSERT_TRUE(mordal::MpiModExp(power, a, m, m));
            BN_mod_exp(out, A, M, M, context);
            EXPECT_EQ(ToHex(power), BnHex(out));

            // Modulo 1 every number is 0, which OpenSSL calls no inverse; that case is left out.
            const bool has = mordal::MpiModInverse(inverse, a, m);
            BIGNUM* expected = BN_mod_inverse(nullptr, A, M, context);
            if (!BN_is_one(M))
            {
                EXPECT_EQ(has, expected != nullptr);
            }
            if (has && expected != nullptr)
            {
                EXPECT_EQ(ToHex(inverse), BnHex(expected));
            }
            BN_free(expected);
            BN_free(A);
            BN_free(M);
            BN_free(out);
            BN_free(rest);
        }
    BN_CTX_free(context);
}
#endif

TEST(MordalMpiArithmetic, ConversionsRefuseWhatDoesNotFit)
{
    MpiScratch a;
    std::vector<unsigned char> wide(161, 0x01);
    EXPECT_FALSE(mordal::MpiFromBytes(a, wide.data(), wide.size()));
    wide[0] = 0; // leading zero bytes are not significant
    EXPECT_TRUE(mordal::MpiFromBytes(a, wide.data(), wide.size()));
    EXPECT_EQ(mordal::MpiBits(a), 160 * 8 - 7);
    uint32_t limbs[2];
    EXPECT_FALSE(mordal::MpiToLimbs(a, limbs, 2));
    unsigned char out[159];
    std::size_t n = 0;
    EXPECT_FALSE(mordal::MpiToBytes(a, out, sizeof out, n));

    const Mpi small = FromHex("1000000000");
    EXPECT_EQ(mordal::MpiBits(small), 37);
    EXPECT_EQ(mordal::MpiTrailingZeros(small), 36);
    EXPECT_FALSE(mordal::MpiDivMod(nullptr, &a, small, Word(0)));
    EXPECT_FALSE(mordal::MpiModInverse(a, Word(6), Word(9)));
    MpiScratch g;
    mordal::MpiGcd(g, Word(84), Word(36));
    EXPECT_EQ(ToHex(g), "0c");
}

// The textbook key p = 61, q = 53, e = 17, d = 2753: 65 encrypts to 2790 and the secret operation by the
// Chinese remainder theorem brings it back.
TEST(MordalRsaOperations, TextbookKey)
{
    mordal::RsaNumbers key{};
    key.p1 = Word(53);
    key.p2 = Word(61);
    key.n = Word(3233);
    key.e = Word(17);
    key.d = Word(2753);
    key.dp1 = Word(2753 % 52);
    key.dp2 = Word(2753 % 60);
    ASSERT_TRUE(mordal::MpiModInverse(key.u, key.p1, key.p2));
    KeyFixture fixture;
    ASSERT_EQ(mordal::StoreKey(fixture.user, key, true), V_OK);
    EXPECT_EQ(fixture.user.bits, 12);

    unsigned char data[4] = {65};
    int length = 1, bits = 0;
    ASSERT_EQ(vPublicRSA(data, sizeof data, &length, &bits, &fixture.user), V_OK);
    ASSERT_EQ(length, 2);
    EXPECT_EQ(data[0] * 256 + data[1], 2790);
    EXPECT_EQ(bits, 12);
    ASSERT_EQ(vSecretRSA(data, sizeof data, &length, &bits, &fixture.user), V_OK);
    ASSERT_EQ(length, 1);
    EXPECT_EQ(data[0], 65);
    EXPECT_EQ(bits, 7);
}

TEST(MordalRsaOperations, EdgesAndRefusals)
{
    mordal::RsaNumbers key{};
    key.p1 = Word(53);
    key.p2 = Word(61);
    key.n = Word(3233);
    key.e = Word(17);
    KeyFixture fixture;
    ASSERT_EQ(mordal::StoreKey(fixture.user, key, false), V_OK);

    unsigned char data[200] = {};
    int length = 3, bits = 99;
    EXPECT_EQ(vPublicRSA(data, sizeof data, &length, &bits, &fixture.user), V_OK);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(bits, 0);

    length = 161;
    data[0] = 1;
    EXPECT_EQ(vPublicRSA(data, sizeof data, &length, &bits, &fixture.user), V_INTERNAL);
    data[0] = 65;
    length = 1;
    EXPECT_EQ(vPublicRSA(data, 1, &length, &bits, &fixture.user), V_INTERNAL); // 2790 needs two bytes
    length = 1;
    EXPECT_EQ(vSecretRSA(data, sizeof data, &length, &bits, &fixture.user), V_BAD_CHANNEL);
}

TEST(MordalRsaOperations, KeyIdIsTheLowSixtyFourBitsOfTheModulus)
{
    const Mpi n = FromHex("ffee0123456789abcdef");
    unsigned char id[8];
    mordal::KeyIdOf(n, id);
    char text[17] = {};
    mordal::KeyIdText(id, text);
    EXPECT_STREQ(text, "0123456789ABCDEF");
}

// Generated keys at the default 1280 bits and the smallest size: the modulus has exactly that size,
// e = 17, p1 < p2 at least 2^(bits/2 - 7) apart, d * e = 1 mod lambda, the primes pass OpenSSL's test,
// and secret then public gives random messages back.
TEST(MordalKeyGeneration, GeneratedKeysHaveTheirProperties)
{
    for (const int keyBits : {1280, 128})
    {
        SCOPED_TRACE(keyBits);
        KeyFixture fixture;
        vUser& user = fixture.user;
        ASSERT_EQ(mordal::GenerateKey(user, keyBits, nullptr), V_OK);
        EXPECT_EQ(user.bits, keyBits);
        EXPECT_GT(user.time, 0);
        MpiScratch n, e, d, p1, p2, product, one, a, b, g, lambda, de, rest, distance;
        ASSERT_TRUE(mordal::LoadNumber(user, user.n, n) && mordal::LoadNumber(user, user.e, e) &&
                    mordal::LoadNumber(user, user.d, d) && mordal::LoadNumber(user, user.p1, p1) &&
                    mordal::LoadNumber(user, user.p2, p2));
        EXPECT_EQ(mordal::MpiBits(n), keyBits);
        ASSERT_LT(mordal::MpiCompare(p1, p2), 0);
        mordal::MpiSub(distance, p2, p1);
        EXPECT_GE(mordal::MpiBits(distance), keyBits / 2 - 6);
        mordal::MpiMul(product, p1, p2);
        EXPECT_EQ(mordal::MpiCompare(product, n), 0);
        mordal::MpiSetWord(one, 1);
        mordal::MpiSub(a, p1, one);
        mordal::MpiSub(b, p2, one);
        mordal::MpiGcd(g, a, b);
        mordal::MpiMul(product, a, b);
        mordal::MpiDivMod(&lambda, nullptr, product, g);
        mordal::MpiMul(de, d, e);
        mordal::MpiDivMod(nullptr, &rest, de, lambda);
        EXPECT_EQ(ToHex(rest), "01");
        // e is 17 unless 17 divides lambda; then the next exponent that has an inverse.
        MpiScratch common;
        mordal::MpiGcd(common, Word(17), lambda);
        if (ToHex(common) == "01")
        {
            EXPECT_EQ(ToHex(e), "11");
        }
        else
        {
            EXPECT_GT(mordal::MpiCompare(e, Word(17)), 0);
        }
#if MORDAL_TEST_OPENSSL
        BN_CTX* context = BN_CTX_new();
        for (const Mpi* prime : {static_cast<const Mpi*>(&p1), static_cast<const Mpi*>(&p2)})
        {
            BIGNUM* bn = ToBn(*prime);
            EXPECT_EQ(BN_check_prime(bn, context, nullptr), 1);
            BN_free(bn);
        }
        BN_CTX_free(context);
#endif
        std::mt19937 random(static_cast<unsigned>(keyBits));
        for (int round = 0; round < 5; ++round)
        {
            const auto message = RandomBytes(random, 15);
            unsigned char data[mordal::MPI_MAX_BYTES];
            std::memcpy(data, message.data(), message.size());
            int length = 15;
            ASSERT_EQ(vSecretRSA(data, sizeof data, &length, nullptr, &user), V_OK);
#if MORDAL_TEST_OPENSSL
            BN_CTX* check = BN_CTX_new();
            BIGNUM *M = BN_bin2bn(message.data(), 15, nullptr), *D = ToBn(d), *N = ToBn(n), *S = BN_new();
            BN_mod_exp(S, M, D, N, check);
            EXPECT_EQ(mordal_testing::Hex(data, static_cast<std::size_t>(length)), BnHex(S));
            BN_free(M), BN_free(D), BN_free(N), BN_free(S);
            BN_CTX_free(check);
#endif
            ASSERT_EQ(vPublicRSA(data, sizeof data, &length, nullptr, &user), V_OK);
            EXPECT_EQ(mordal_testing::Hex(data, static_cast<std::size_t>(length)),
                      mordal_testing::Hex(message.data(), message.size()));
        }
    }
}

namespace
{
int StopAtOnce(void*, const char*)
{
    return V_ABORTED;
}
} // namespace

// A prime search after the first attempt draws on the pool again: with its credit used up, the pool is
// filled from the kernel first, so no warning of too few random bytes is shown.
TEST(MordalKeyGeneration, ALaterPrimeAttemptFillsThePoolBeforeItDraws)
{
    {
        const mordal_testing::MessageRecorder drained;
        std::vector<unsigned char> bytes(4096);
        ASSERT_EQ(vGetRandomBytes(bytes.data(), static_cast<int>(bytes.size()), -1, 2), V_OK);
    }
    const mordal_testing::MessageRecorder recorder;
    for (const int attempt : {1, 2})
    {
        MpiScratch prime;
        EXPECT_EQ(mordal::FindPrime(prime, 256, attempt, nullptr), V_OK) << attempt;
    }
    for (const mordal_testing::ShownMessage& shown : recorder.Messages())
        EXPECT_EQ(shown.text.find("random bytes"), std::string::npos) << shown.title << ' ' << shown.text;
}

TEST(MordalKeyGeneration, TheActivityWindowStopsTheSearch)
{
    const vTickActivityHook previous = vSetTickActivity(StopAtOnce);
    KeyFixture fixture;
    int activity = 0;
    EXPECT_EQ(mordal::GenerateKey(fixture.user, 128, &activity), V_ABORTED);
    EXPECT_EQ(fixture.user.n, nullptr);
    vSetTickActivity(previous);
}

// vGenKey writes a secret and a public certificate of the same key; their fingerprints agree, and a
// fingerprint buffer of 15 bytes is refused untouched. The pool is filled before each draw on it, so
// no warning of too few random bytes is shown.
TEST(MordalKeyGeneration, GenKeyWritesBothCertificates)
{
    vStream* secret = vTempMemStream();
    vStream* pub = vTempMemStream();
    unsigned char id[8] = {};
    int64_t time = 0;
    int bits = 0;
    {
        // A second key, as a server and its gateway user are made one after the other, finds the pool's
        // credit used up by the first.
        const mordal_testing::MessageRecorder recorder;
        vStream* firstSecret = vTempMemStream();
        vStream* firstPublic = vTempMemStream();
        ASSERT_EQ(vGenKey(id, &time, &bits, firstSecret, firstPublic, "pass", nullptr), V_OK);
        firstSecret->close(firstSecret);
        firstPublic->close(firstPublic);
        ASSERT_EQ(vGenKey(id, &time, &bits, secret, pub, "pass", nullptr), V_OK);
        for (const mordal_testing::ShownMessage& shown : recorder.Messages())
            EXPECT_EQ(shown.text.find("random bytes"), std::string::npos) << shown.title << ' ' << shown.text;
    }
    EXPECT_EQ(bits, 1280);
    secret->rewind_read(secret);
    pub->rewind_read(pub);
    const std::string secretPacket = mordal_testing::ReadAll(secret);
    const std::string publicPacket = mordal_testing::ReadAll(pub);
    EXPECT_EQ(static_cast<unsigned char>(secretPacket[0]), 0x95);
    EXPECT_EQ(static_cast<unsigned char>(publicPacket[0]), 0x99);

    mordal::Certificate certificate;
    ASSERT_EQ(mordal::ParseCertificate(reinterpret_cast<const unsigned char*>(publicPacket.data()),
                                       publicPacket.size(), certificate),
              V_OK);
    EXPECT_EQ(certificate.version, 4);
    EXPECT_EQ(certificate.time, time);
    unsigned char parsedId[8];
    mordal::KeyIdOf(certificate.key.n, parsedId);
    EXPECT_EQ(mordal_testing::Hex(parsedId, 8), mordal_testing::Hex(id, 8));
    mordal::WipeCertificate(certificate);

    unsigned char fromSecret[16], fromPublic[16];
    ASSERT_EQ(vFngPrint(fromSecret, 16, secretPacket.data(), static_cast<long>(secretPacket.size())), V_OK);
    pub->rewind_read(pub);
    ASSERT_EQ(vFingerPrint(fromPublic, pub, static_cast<long>(publicPacket.size())), V_OK);
    EXPECT_EQ(mordal_testing::Hex(fromSecret, 16), mordal_testing::Hex(fromPublic, 16));

    unsigned char small[16];
    std::memset(small, 0xAA, sizeof small);
    EXPECT_EQ(vFngPrint(small, 15, publicPacket.data(), static_cast<long>(publicPacket.size())),
              V_BAD_ARGUMENT);
    EXPECT_EQ(mordal_testing::Hex(small, 16), std::string(32, 'a'));
    secret->close(secret);
    pub->close(pub);
}

// The key size is set by MORDAL_KEY_BITS. Sizes whose keys could sign but never carry a message key
// (144, 160 and 176 bits: a modulus of 18 to 22 bytes), and sizes out of range, are refused where the
// size is set, with a message that names the value and the sizes that work; 128 and 192 bits are made.
TEST(MordalKeyGeneration, KeySizesThatCannotAgreeAChannelKeyAreRefused)
{
    const struct
    {
        const char* value;
        vResult result;
    } cases[] = {{"144", V_BAD_ARGUMENT}, {"160", V_BAD_ARGUMENT}, {"176", V_BAD_ARGUMENT},
                 {"112", V_BAD_ARGUMENT}, {"200", V_BAD_ARGUMENT}, {"1296", V_BAD_ARGUMENT},
                 {"12x", V_BAD_ARGUMENT}, {"128", V_OK},           {"192", V_OK}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        const testsupport::ScopedEnvironment size("MORDAL_KEY_BITS", c.value);
        const mordal_testing::MessageRecorder recorder;
        vStream* secret = vTempMemStream();
        vStream* pub = vTempMemStream();
        unsigned char id[8] = {};
        int64_t time = 0;
        int bits = 0;
        EXPECT_EQ(vGenKey(id, &time, &bits, secret, pub, "pass", nullptr), c.result);
        secret->close(secret);
        pub->close(pub);
        if (c.result == V_OK)
        {
            EXPECT_EQ(bits, std::atoi(c.value));
            continue;
        }
        ASSERT_EQ(recorder.Messages().size(), 1u);
        EXPECT_EQ(recorder.Messages()[0].kind, 1);
        EXPECT_EQ(recorder.Messages()[0].title, "Error");
        EXPECT_EQ(recorder.Messages()[0].text, std::string("MORDAL_KEY_BITS=") + c.value +
                                                   " is not a key size that works: 128, or a multiple of 16 "
                                                   "from 192 to 1280");
    }
}
