// The crypto library's symmetric primitives beside well-known implementations on the same buffers: MD5
// beside OpenSSL's MD5, and IDEA in 64-bit cipher feedback mode beside libgcrypt's IDEA in CFB mode.
// Each iteration runs one round of ours and one of theirs over a 1 MiB buffer, alternately, so both see
// the same machine state; the counters give both throughputs in MB/s and the ratio ours/theirs (the
// goal is at least 0.8). The keystream cipher's throughput stands alone: nothing else implements it.

#include "Idea.h"
#include "Keystream.h"
#include "Md5.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/evp.h>

#include "SideBySide.h"
#include <cstdint>
#include <vector>

namespace
{
constexpr std::size_t BUFFER_SIZE = 1 << 20;

std::vector<unsigned char> Buffer()
{
    return bench::PseudoRandomBytes(BUFFER_SIZE, 0x12345678);
}

// Times `ours` and `theirs` alternately over the buffer; the counters give both throughputs.
template <typename Ours, typename Theirs> void Compare(benchmark::State& state, Ours ours, Theirs theirs)
{
    const bench::SideBySideSeconds seconds = bench::SideBySide(state, ours, theirs);
    const double megabytes = static_cast<double>(state.iterations()) * BUFFER_SIZE / 1e6;
    state.counters["ours_MBps"] = megabytes / seconds.ours;
    state.counters["theirs_MBps"] = megabytes / seconds.theirs;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BUFFER_SIZE));
}

void Md5BesideOpenSsl(benchmark::State& state)
{
    const std::vector<unsigned char> data = Buffer();
    unsigned char ours[16];
    unsigned char theirs[16];
    Compare(
        state,
        [&]
        {
            mordal::Md5(data.data(), data.size(), ours);
            benchmark::DoNotOptimize(ours);
        },
        [&]
        {
            unsigned int length = 0;
            EVP_Digest(data.data(), data.size(), theirs, &length, EVP_md5(), nullptr);
            benchmark::DoNotOptimize(theirs);
        });
    if (std::vector<unsigned char>(ours, ours + 16) != std::vector<unsigned char>(theirs, theirs + 16))
        state.SkipWithError("the digests differ");
}
BENCHMARK(Md5BesideOpenSsl)->UseManualTime()->Unit(benchmark::kMillisecond);

void IdeaCfbBesideLibgcrypt(benchmark::State& state)
{
    const std::vector<unsigned char> plain = Buffer();
    std::vector<unsigned char> ours(plain.size());
    std::vector<unsigned char> theirs(plain.size());
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char iv[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    gcry_check_version(nullptr);
    gcry_cipher_hd_t handle = nullptr;
    if (gcry_cipher_open(&handle, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CFB, 0) != 0)
    {
        state.SkipWithError("libgcrypt has no IDEA");
        return;
    }
    gcry_cipher_setkey(handle, key, sizeof key);
    Compare(
        state,
        [&]
        {
            vIdeaCfb context;
            mordal::IdeaInit(context, key, iv);
            mordal::IdeaEncrypt(context, plain.data(), ours.data(), plain.size());
            mordal::IdeaWipe(context);
            benchmark::DoNotOptimize(ours.data());
        },
        [&]
        {
            gcry_cipher_setiv(handle, iv, sizeof iv);
            gcry_cipher_encrypt(handle, theirs.data(), theirs.size(), plain.data(), plain.size());
            benchmark::DoNotOptimize(theirs.data());
        });
    gcry_cipher_close(handle);
    if (ours != theirs)
        state.SkipWithError("the ciphertexts differ");
}
BENCHMARK(IdeaCfbBesideLibgcrypt)->UseManualTime()->Unit(benchmark::kMillisecond);

void KeystreamCipher(benchmark::State& state)
{
    std::vector<unsigned char> data = Buffer();
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state)
    {
        mordal::KeystreamContext context;
        mordal::KeystreamFromMessageKey(context, key);
        mordal::KeystreamCrypt(context, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BUFFER_SIZE));
}
BENCHMARK(KeystreamCipher)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
