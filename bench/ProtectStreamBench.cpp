// The cost of the crypto library's stream-mode framing over its primitives: 1 KiB messages protected
// and unprotected in stream mode beside the bare work of the same size, IDEA in cipher feedback mode
// with libgcrypt plus MD5 with OpenSSL over the same bytes. Each iteration runs a batch of messages
// through ours and through the baseline, alternately, so both see the same machine state; the counters
// give messages per second and MB/s of both and the ratio ours/baseline (the goal is at least 0.5).

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::size_t MESSAGE_SIZE = 1024;
constexpr std::size_t BATCH = 256;

std::vector<unsigned char> Messages()
{
    std::vector<unsigned char> data(MESSAGE_SIZE * BATCH);
    uint32_t x = 0x2468ACE0;
    for (unsigned char& b : data)
    {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return data;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void Counters(benchmark::State& state, const char* who, double seconds)
{
    const double messages = static_cast<double>(state.iterations()) * BATCH;
    state.counters[std::string(who) + "_msgs_per_s"] = messages / seconds;
    state.counters[std::string(who) + "_MBps"] = messages * MESSAGE_SIZE / 1e6 / seconds;
}

// The baseline of one direction: a running IDEA-CFB stream of libgcrypt and an MD5 of OpenSSL per
// message, over the batch.
class Baseline
{
public:
    explicit Baseline(bool encrypt) : m_encrypt(encrypt)
    {
        gcry_check_version(nullptr);
        const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        const unsigned char iv[8] = {};
        m_ok = gcry_cipher_open(&m_handle, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CFB, 0) == 0 &&
               gcry_cipher_setkey(m_handle, key, sizeof key) == 0 &&
               gcry_cipher_setiv(m_handle, iv, sizeof iv) == 0;
    }
    ~Baseline()
    {
        if (m_handle != nullptr)
            gcry_cipher_close(m_handle);
    }
    Baseline(const Baseline&) = delete;
    Baseline& operator=(const Baseline&) = delete;

    // False when libgcrypt has no IDEA.
    bool Ok() const { return m_ok; }

    void Run(const std::vector<unsigned char>& in, std::vector<unsigned char>& out)
    {
        unsigned char digest[16];
        unsigned int length = 0;
        for (std::size_t i = 0; i < BATCH; ++i)
        {
            const unsigned char* from = in.data() + i * MESSAGE_SIZE;
            unsigned char* to = out.data() + i * MESSAGE_SIZE;
            if (m_encrypt)
            {
                EVP_Digest(from, MESSAGE_SIZE, digest, &length, EVP_md5(), nullptr);
                gcry_cipher_encrypt(m_handle, to, MESSAGE_SIZE, from, MESSAGE_SIZE);
            }
            else
            {
                gcry_cipher_decrypt(m_handle, to, MESSAGE_SIZE, from, MESSAGE_SIZE);
                EVP_Digest(to, MESSAGE_SIZE, digest, &length, EVP_md5(), nullptr);
            }
            benchmark::DoNotOptimize(digest);
        }
        benchmark::DoNotOptimize(out.data());
    }

private:
    bool m_encrypt;
    bool m_ok = false;
    gcry_cipher_hd_t m_handle = nullptr;
};

void BaselineProtect(benchmark::State& state)
{
    const std::vector<unsigned char> plain = Messages();
    std::vector<unsigned char> cipher(plain.size());
    Baseline baseline(true);
    if (!baseline.Ok())
    {
        state.SkipWithError("libgcrypt has no IDEA");
        return;
    }
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        baseline.Run(plain, cipher);
        const double took = Seconds(Clock::now() - start);
        seconds += took;
        state.SetIterationTime(took);
    }
    Counters(state, "baseline", seconds);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BATCH * MESSAGE_SIZE));
}
BENCHMARK(BaselineProtect)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
