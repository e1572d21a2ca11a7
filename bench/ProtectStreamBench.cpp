// The cost of the crypto library's stream-mode framing over its primitives: 1 KiB messages protected
// and unprotected in stream mode beside the bare work of the same size, IDEA in cipher feedback mode
// with libgcrypt plus MD5 with OpenSSL over the same bytes. Each iteration runs a batch of messages
// through ours and through the baseline, alternately, so both see the same machine state; the counters
// give messages per second and MB/s of both and the ratio ours/baseline (the goal is at least 0.5).

#include "mordal32/Mordal32.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/evp.h>

#include "BenchBytes.h"
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using bench::Seconds;

constexpr std::size_t MESSAGE_SIZE = 1024;
constexpr std::size_t BATCH = 256;

std::vector<unsigned char> Messages()
{
    return bench::PseudoRandomBytes(MESSAGE_SIZE * BATCH, 0x2468ACE0);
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

// Our side: a sending pair and a receiving pair of channels without users whose senders share a
// channel key and an IDEA cipher stream, as after a handshake; the messages of a batch are protected in
// stream mode, then unprotected in the same order, since each continues the stream of the one before.
class Ours
{
public:
    explicit Ours(int flags) : m_flags(flags)
    {
        m_ok = Login(&m_from, nullptr) == V_OK && Login(&m_to, nullptr) == V_OK &&
               Login(&m_sender, nullptr) == V_OK && Login(&m_recipient, nullptr) == V_OK &&
               ChanPassword(m_from, "bench", 1) == V_OK && ChanPassword(m_sender, "bench", 1) == V_OK;
        m_out = vTempMemStream();
        m_protected.resize(BATCH);
    }
    ~Ours()
    {
        for (vChannel* channel : {m_from, m_to, m_sender, m_recipient})
            LogOut(channel);
        if (m_out != nullptr)
            m_out->close(m_out);
    }
    Ours(const Ours&) = delete;
    Ours& operator=(const Ours&) = delete;

    // False when the channels or the output stream cannot be made.
    bool Ok() const { return m_ok && m_out != nullptr; }
    // The first failure's text, empty while every call succeeded.
    const std::string& Error() const { return m_error; }

    void Protect(const std::vector<unsigned char>& plain)
    {
        for (std::size_t i = 0; i < BATCH && m_error.empty(); ++i)
        {
            vStream* in = vMemStream(const_cast<unsigned char*>(plain.data() + i * MESSAGE_SIZE),
                                     MESSAGE_SIZE, MESSAGE_SIZE, vDummyRealloc);
            m_out->rewind_write(m_out);
            uint32_t written = 0;
            const vResult result = ProtectStream(&m_from, &m_to, m_flags, in, m_out, &written, nullptr);
            in->close(in);
            if (result >= 16)
                m_error = "ProtectStream: " + std::to_string(result);
            unsigned char* bytes = nullptr;
            uint32_t length = 0;
            vLookMemStream(m_out, &bytes, nullptr, &length, nullptr);
            m_protected[i].assign(bytes, bytes + length);
        }
    }

    void Unprotect(std::vector<unsigned char>& plain)
    {
        for (std::size_t i = 0; i < BATCH && m_error.empty(); ++i)
        {
            std::vector<unsigned char>& message = m_protected[i];
            vStream* in = vMemStream(message.data(), static_cast<uint32_t>(message.size()),
                                     static_cast<uint32_t>(message.size()), vDummyRealloc);
            vStream* out = vMemStream(plain.data() + i * MESSAGE_SIZE, MESSAGE_SIZE, 0, vDummyRealloc);
            int flags = m_flags;
            uint32_t written = 0;
            const vResult result =
                UnprotectStream(&m_sender, &m_recipient, &flags, in, out, &written, nullptr, nullptr);
            in->close(in);
            out->close(out);
            if (result >= 16 || written != MESSAGE_SIZE)
                m_error =
                    "UnprotectStream: " + std::to_string(result) + ", " + std::to_string(written) + " bytes";
        }
    }

private:
    int m_flags;
    bool m_ok = false;
    vChannel* m_from = nullptr;
    vChannel* m_to = nullptr;
    vChannel* m_sender = nullptr;
    vChannel* m_recipient = nullptr;
    vStream* m_out = nullptr;
    std::vector<std::vector<unsigned char>> m_protected;
    std::string m_error;
};

// Times ours and the baseline alternately, protecting and then unprotecting each batch; the
// benchmark's own time is ours.
void StreamMode(benchmark::State& state, int flags)
{
    const std::vector<unsigned char> plain = Messages();
    std::vector<unsigned char> ourPlain(plain.size());
    std::vector<unsigned char> cipher(plain.size());
    std::vector<unsigned char> theirPlain(plain.size());
    Ours ours(flags);
    Baseline encrypt(true);
    Baseline decrypt(false);
    if (!encrypt.Ok() || !decrypt.Ok())
    {
        state.SkipWithError("libgcrypt has no IDEA");
        return;
    }
    if (!ours.Ok())
    {
        state.SkipWithError("the channels cannot be made");
        return;
    }
    double times[4] = {}; // ours protect, ours unprotect, baseline protect, baseline unprotect
    for (auto _ : state)
    {
        const auto a = Clock::now();
        ours.Protect(plain);
        const auto b = Clock::now();
        ours.Unprotect(ourPlain);
        const auto c = Clock::now();
        encrypt.Run(plain, cipher);
        const auto d = Clock::now();
        decrypt.Run(cipher, theirPlain);
        const auto e = Clock::now();
        times[0] += Seconds(b - a);
        times[1] += Seconds(c - b);
        times[2] += Seconds(d - c);
        times[3] += Seconds(e - d);
        state.SetIterationTime(Seconds(c - a));
        if (!ours.Error().empty())
            break;
    }
    if (!ours.Error().empty())
    {
        state.SkipWithError(ours.Error().c_str());
        return;
    }
    if (ourPlain != plain || theirPlain != plain)
    {
        state.SkipWithError("the messages do not come back");
        return;
    }
    Counters(state, "protect", times[0]);
    Counters(state, "unprotect", times[1]);
    Counters(state, "baseline_protect", times[2]);
    Counters(state, "baseline_unprotect", times[3]);
    state.counters["protect_ratio"] = times[2] / times[0];
    state.counters["unprotect_ratio"] = times[3] / times[1];
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BATCH * MESSAGE_SIZE));
}

// Encrypted with the channel key, with an inline digest packet per message.
void StreamModeDigestEncrypt(benchmark::State& state)
{
    StreamMode(state, V_STREAM | V_ENCRYPT | V_DIGEST);
}
BENCHMARK(StreamModeDigestEncrypt)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Encrypted only.
void StreamModeEncrypt(benchmark::State& state)
{
    StreamMode(state, V_STREAM | V_ENCRYPT);
}
BENCHMARK(StreamModeEncrypt)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
