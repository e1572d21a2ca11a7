// The crypto library's RSA operations at 1024 bits beside OpenSSL's on the same key and the same input,
// in one run: the secret operation (Chinese remainder theorem) and the public one (e = 17). Each iteration
// runs one operation of ours and one of theirs, alternately; the counters give both rates in operations
// a second and the ratio ours/theirs (the goal for the secret operation is at least 0.3). Ours is
// schoolbook multiplication and Knuth division over 32-bit limbs with a multiply at every exponent bit;
// OpenSSL uses Montgomery arithmetic with fixed windows in assembly, which bounds what the ratio can be.

#include "Mpi.h"
#include "Rsa.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "SideBySide.h"
#include <cstring>
#include <stdexcept>
#include <vector>

namespace
{
// A 1024-bit key of ours and the same key as OpenSSL's key object.
struct SharedKey
{
    vUser user;
    EVP_PKEY* theirs = nullptr;

    SharedKey()
    {
        vIniUser(&user);
        if (mordal::GenerateKey(user, 1024, nullptr) != V_OK)
            throw std::runtime_error("key generation failed");
        // OpenSSL's p is our p2 and its q our p1, so that its iqmp (q^-1 mod p) is our u.
        BIGNUM* numbers[8] = {};
        const uint32_t* fields[8] = {user.n, user.e, user.d, user.p2, user.p1, user.dp2, user.dp1, user.u};
        const char* names[8] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
        OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
        for (int i = 0; i < 8; ++i)
        {
            mordal::Mpi a{};
            mordal::LoadNumber(user, fields[i], a);
            unsigned char bytes[mordal::MPI_MAX_BYTES];
            std::size_t n = 0;
            mordal::MpiToBytes(a, bytes, sizeof bytes, n);
            numbers[i] = BN_bin2bn(bytes, static_cast<int>(n), nullptr);
            OSSL_PARAM_BLD_push_BN(build, names[i], numbers[i]);
        }
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        EVP_PKEY_fromdata_init(context);
        EVP_PKEY_fromdata(context, &theirs, EVP_PKEY_KEYPAIR, params);
        EVP_PKEY_CTX_free(context);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(build);
        for (BIGNUM* number : numbers)
            BN_clear_free(number);
        if (theirs == nullptr)
            throw std::runtime_error("OpenSSL did not take the key");
    }
    ~SharedKey()
    {
        EVP_PKEY_free(theirs);
        vBurnUser(&user);
    }
    SharedKey(const SharedKey&) = delete;
    SharedKey& operator=(const SharedKey&) = delete;
};

SharedKey& Key()
{
    static SharedKey key;
    return key;
}

// Times `ours` and `theirs` alternately; the counters give both rates.
template <typename Ours, typename Theirs> void Compare(benchmark::State& state, Ours ours, Theirs theirs)
{
    const bench::SideBySideSeconds seconds = bench::SideBySide(state, ours, theirs);
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_per_s"] = n / seconds.ours;
    state.counters["theirs_per_s"] = n / seconds.theirs;
}

// A 127-byte input below the modulus.
std::vector<unsigned char> Input()
{
    std::vector<unsigned char> data(128, 0);
    for (std::size_t i = 1; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 37 + 11);
    return data;
}

// OpenSSL's raw operation (no padding) over the 128-byte block.
void Theirs(EVP_PKEY* key, bool secret, const std::vector<unsigned char>& in, unsigned char* out)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    std::size_t length = 128;
    if (secret)
    {
        EVP_PKEY_sign_init(context);
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING);
        EVP_PKEY_sign(context, out, &length, in.data(), in.size());
    }
    else
    {
        EVP_PKEY_encrypt_init(context);
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING);
        EVP_PKEY_encrypt(context, out, &length, in.data(), in.size());
    }
    EVP_PKEY_CTX_free(context);
}

void Operation(benchmark::State& state, bool secret)
{
    SharedKey& key = Key();
    const std::vector<unsigned char> in = Input();
    unsigned char ours[mordal::MPI_MAX_BYTES];
    unsigned char theirs[128];
    Compare(
        state,
        [&]
        {
            std::memcpy(ours, in.data(), in.size());
            int length = static_cast<int>(in.size());
            (secret ? vSecretRSA : vPublicRSA)(ours, sizeof ours, &length, nullptr, &key.user);
            benchmark::DoNotOptimize(ours);
        },
        [&]
        {
            Theirs(key.theirs, secret, in, theirs);
            benchmark::DoNotOptimize(theirs);
        });
}

void SecretBesideOpenSsl(benchmark::State& state)
{
    Operation(state, true);
}

void PublicBesideOpenSsl(benchmark::State& state)
{
    Operation(state, false);
}
} // namespace

BENCHMARK(SecretBesideOpenSsl)->UseManualTime();
BENCHMARK(PublicBesideOpenSsl)->UseManualTime();
BENCHMARK_MAIN();
