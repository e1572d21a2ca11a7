// The transport's frames encrypted beside plain, in one run: two connections of xw_link, each to a
// simulator of its own on loopback, one through the pass-through provider and one through the
// crypto-library provider, whose simulator plays the trading server's side of the channel (the three
// handshake frames, then every frame in the stream mode, decrypted as it is read). Each iteration sends
// one batch of about 1 MiB through each connection in turn and waits until its simulator has read all
// of it; the counters are the frames per second of each connection over its own sending time and their
// ratio (plain over encrypted). Both ends' keys are in one pair of key bases: the server's user
// "server" and the client's user "gate". The connections are set as the client library sets its own:
// the provider named in a settings file, a context for sending and receiving (usage 4), no Nagle delay.

#include "tessan/CryptoProviderApi.h"
#include "testsupport/IniText.h"
#include "testsupport/Simulator.h"
#include "tsim/MordalServerCrypto.h"
#include "tsim/Tsim.h"
#include "xw_link/XwLink.h"

#include "ArrivalCounter.h"
#include "BenchBytes.h"
#include "MordalKeys.h"
#include "XwLinkConnection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr size_t BATCH_BYTES = 1 << 20;
constexpr const char* SERVER_USER = "server";
constexpr const char* CLIENT_USER = "gate";

// The keys, then the library started with both providers registered (the pass-through one the
// dispatcher's default), and a settings file choosing the crypto-library provider for a connection.
struct Library
{
    bench::MordalKeyBases keys{SERVER_USER, CLIENT_USER};
    testsupport::StartedLibrary started{"xwlink-mordal-bench",
                                        {testsupport::PassThrough(XWLINK_INERTO_MODULE),
                                         testsupport::Provider{"Mordal32", XWLINK_MORDAL_MODULE}},
                                        testsupport::StartTransport()};
    std::string choice = testsupport::IniText()
                             .Section("CryptoProvidersSettings")
                             .Key("CipherCryptoProvider", "Mordal32")
                             .WriteTo(started.Folder(), "mordal-choice.ini");

    // Empty when the keys were made and the library started.
    std::string Error() const
    {
        if (!keys.Error().empty())
            return keys.Error();
        return started.Started() ? std::string() : started.Error();
    }
};

const Library& TheLibrary()
{
    static const Library library;
    return library;
}

// A crypto record naming the provider in the settings file, the credentials taken from the record.
xw_crypto_params CryptoRecord(const std::string& settingsFile, const CryptoCredentials* credentials)
{
    xw_crypto_params crypto = testsupport::DefaultProviderCrypto();
    crypto.context_usage = 4;
    if (credentials != nullptr)
    {
        crypto.provider_choice = 2;
        std::snprintf(crypto.provider_settings_file, sizeof crypto.provider_settings_file, "%s",
                      settingsFile.c_str());
        crypto.credential_source = CRYPTO_CREDENTIALS_FROM_RECORD;
        crypto.credentials = credentials;
    }
    return crypto;
}

CryptoCredentials ClientCredentials()
{
    CryptoCredentials credentials{};
    credentials.Version = 1;
    std::snprintf(credentials.UserName, sizeof credentials.UserName, "%s", CLIENT_USER);
    std::snprintf(credentials.Password, sizeof credentials.Password, "%s", bench::MORDAL_PASSWORD);
    std::snprintf(credentials.ServerName, sizeof credentials.ServerName, "%s", SERVER_USER);
    return credentials;
}

// One side of the comparison: a simulator (encrypted or not) counting the frames it reads and a
// connection to it, and the time spent sending batches through it until the simulator had them.
class Path
{
public:
    Path(const Library& library, bool encrypted)
    {
        tsim::Options options;
        options.onFrame = [received = m_received](tsim::Session&, const tsim::Bytes&) { received->Add(1); };
        if (encrypted)
            options.crypto = tsim::MordalCrypto(SERVER_USER, bench::MORDAL_PASSWORD);
        m_server = std::make_unique<tsim::Server>(std::move(options));
        m_connection = std::make_unique<bench::XwLinkConnection>(
            m_server->Port(), CryptoRecord(library.choice, encrypted ? &m_credentials : nullptr));
        if (m_connection->Ready())
            Open();
    }

    // Empty when the connection is ready and its opening frame arrived.
    std::string Error()
    {
        if (!m_connection->Ready())
            return std::string("no connection to the simulator: ") + m_connection->Error();
        if (!m_opened.empty())
            return m_opened;
        return {};
    }

    // Sends the batch, flushing after the last frame, and waits until the simulator read it all; false
    // when it did not arrive.
    bool Send(const std::vector<unsigned char>& frame, size_t batch)
    {
        const auto start = Clock::now();
        for (size_t i = 0; i < batch; ++i)
            xw_do_tcp_send(m_connection->Handle(), frame.data(), static_cast<uint32_t>(frame.size()),
                           i + 1 == batch, 0, nullptr, 0);
        m_sent += batch;
        const bool arrived = m_received->WaitFor(m_sent);
        m_seconds += bench::Seconds(Clock::now() - start);
        return arrived;
    }

    // What the simulator's sessions say of their end, and how many frames arrived of those sent.
    std::string Why() const
    {
        std::string why = std::to_string(m_received->Count()) + " of " + std::to_string(m_sent) + " frames";
        for (const std::shared_ptr<tsim::Session>& session : m_server->Sessions())
            if (!session->Failure().empty())
                why += "; " + session->Failure();
        return why;
    }

    double FramesPerSecond() const { return m_seconds > 0 ? static_cast<double>(m_sent) / m_seconds : 0; }

private:
    // As the protocol layer opens a connection: its first frame sent by itself and flushed, then the
    // provider told that the protocol is agreed (the crypto-library provider protects every later frame
    // in its stream mode; the pass-through provider has nothing to change).
    void Open()
    {
        const std::vector<unsigned char> opening(16, 'n');
        char error[512] = {};
        if (xw_do_tcp_send(m_connection->Handle(), opening.data(), static_cast<uint32_t>(opening.size()), 1,
                           1, error, sizeof error) != 1 ||
            xw_tcp_set_crypto_provider_context_params(m_connection->Handle(), nullptr, 0, nullptr, nullptr,
                                                      error, sizeof error) != 1)
        {
            m_opened = std::string("the opening frame was not sent: ") + error;
            return;
        }
        m_sent = 1;
        if (!m_received->WaitFor(m_sent))
            m_opened = "the opening frame did not arrive: " + Why();
    }

    std::string m_opened;
    std::shared_ptr<bench::ArrivalCounter> m_received = std::make_shared<bench::ArrivalCounter>();
    const CryptoCredentials m_credentials = ClientCredentials();
    std::unique_ptr<tsim::Server> m_server;
    std::unique_ptr<bench::XwLinkConnection> m_connection;
    uint64_t m_sent = 0;
    double m_seconds = 0;
};

void BM_XwLinkFramesEncryptedBesidePlain(benchmark::State& state)
{
    const Library& library = TheLibrary();
    if (const std::string error = library.Error(); !error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    Path plain(library, false);
    Path encrypted(library, true);
    for (Path* path : {&plain, &encrypted})
    {
        if (const std::string error = path->Error(); !error.empty())
        {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const size_t frameSize = static_cast<size_t>(state.range(0));
    const std::vector<unsigned char> frame = bench::PseudoRandomBytes(frameSize, 58);
    const size_t batch = std::max<size_t>(64, BATCH_BYTES / frameSize);
    for (auto _ : state)
    {
        for (Path* path : {&plain, &encrypted})
        {
            if (!path->Send(frame, batch))
            {
                const std::string error = (path == &plain ? "plain: " : "encrypted: ") + path->Why();
                state.SkipWithError(error.c_str());
                return;
            }
        }
    }
    const double plainRate = plain.FramesPerSecond();
    const double encryptedRate = encrypted.FramesPerSecond();
    state.counters["plain_frames_per_s"] = plainRate;
    state.counters["encrypted_frames_per_s"] = encryptedRate;
    state.counters["plain_over_encrypted"] = encryptedRate > 0 ? plainRate / encryptedRate : 0;
}
BENCHMARK(BM_XwLinkFramesEncryptedBesidePlain)
    ->Arg(64)
    ->Arg(8192)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
