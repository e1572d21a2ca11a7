// tsim: the trading-server simulator as a program. It listens on 127.0.0.1 with an ephemeral port,
// prints "tsim listening on <host>:<port>" and serves every client at transport level with the
// pass-through provider, echoing each frame back, until SIGINT or SIGTERM. With --protocol it plays the
// server's half of the gateway protocol over the client library's table instead (NET_NEGOT checked,
// permissions sent, heartbeats answered, every record decoded). With --summary it also keeps a data
// ledger per connection (order check, counts per message) and prints their summary when it stops;
// --drop-after-records N and --drop-after-id ID drop the first connection that reaches that point, so
// that the gateway reconnects. With --mordal NAME it plays the trading server's side of the crypto-library
// channel as the user NAME of the crypto library's key bases (its settings: SECRING and PUBRING), the
// password of NAME's secret key taken from the environment variable TSIM_MORDAL_PASSWORD.
// --make-mordal-keys FOLDER writes key bases for a server "server" and a gateway user "gate" into FOLDER
// (server-sec.txk, server-pub.txk with the gateway's public key, gate-sec.txk, gate-pub.txk with the
// server's), their secret keys under the password of TSIM_MORDAL_PASSWORD, and ends.
//
//   tsim [--protocol [--summary] [--drop-after-records N] [--drop-after-id ID]] [--prefix 2|4]
//   [--block-size N] [--refuse-block] [--compression] [--keepalive MS] [--ipv6] [--mordal NAME]
//   tsim --make-mordal-keys FOLDER

#include "mordal32/Mordal32.h"
#include "tsim/DataSummary.h"
#include "tsim/MordalServerCrypto.h"
#include "tsim/Tsim.h"
#include "zel/Catalog.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

namespace
{
void Usage()
{
    std::fprintf(stderr, "usage: tsim [--protocol [--summary] [--drop-after-records N] [--drop-after-id ID]] "
                         "[--prefix 2|4] [--block-size N] [--refuse-block] [--compression] [--keepalive MS] "
                         "[--ipv6] [--mordal NAME]\n       tsim --make-mordal-keys FOLDER\n");
}

bool Number(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

// The password of the crypto library's secret keys, from the environment; empty when it is not set.
std::string MordalPassword()
{
    const char* password = std::getenv("TSIM_MORDAL_PASSWORD");
    return password != nullptr ? password : "";
}

// Generates a key and writes its secret certificate into one base and its public one into another.
bool AddUser(const std::string& name, const std::string& secring, const std::string& pubring,
             const std::string& password)
{
    vStream* secret = vTempMemStream();
    vStream* pub = vTempMemStream();
    unsigned char id[8] = {};
    int64_t time = 0;
    int bits = 0;
    bool written = vGenKey(id, &time, &bits, secret, pub, password.c_str(), nullptr) == V_OK;
    for (auto [stream, base, isSecret] : {std::tuple{secret, secring, 1}, std::tuple{pub, pubring, 0}})
    {
        const int length = stream->length(stream);
        stream->rewind_read(stream);
        written = written &&
                  vPutUser(base.c_str(), name.c_str(), id, -1, time, isSecret, bits, stream, length) == V_OK;
        stream->close(stream);
    }
    if (!written)
        std::fprintf(stderr, "tsim: cannot write the key of %s into %s and %s\n", name.c_str(),
                     secring.c_str(), pubring.c_str());
    return written;
}

int MakeMordalKeys(const std::string& folder)
{
    const std::string password = MordalPassword();
    if (password.empty())
    {
        std::fprintf(stderr, "tsim: TSIM_MORDAL_PASSWORD is not set\n");
        return 2;
    }
    const bool made = AddUser("server", folder + "/server-sec.txk", folder + "/gate-pub.txk", password) &&
                      AddUser("gate", folder + "/gate-sec.txk", folder + "/server-pub.txk", password);
    return made ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    tsim::Options options;
    tsim::DataLedger::Options ledger;
    bool summary = false;
    bool dropping = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        long value = 0;
        const bool hasValue = i + 1 < argc;
        if (argument == "--prefix" && hasValue && Number(argv[i + 1], value) && (value == 2 || value == 4))
            options.prefixWidth = static_cast<int>(value), ++i;
        else if (argument == "--block-size" && hasValue && Number(argv[i + 1], value) && value > 0)
            options.script.blockSize = static_cast<uint32_t>(value), ++i;
        else if (argument == "--keepalive" && hasValue && Number(argv[i + 1], value) && value >= 0)
            options.keepAliveInterval = tsim::Milliseconds(value), ++i;
        else if (argument == "--refuse-block")
            options.script.blockMode = tsim::Reply::Refuse;
        else if (argument == "--compression")
            options.script.compression = tsim::Reply::Accept;
        else if (argument == "--summary")
            summary = true;
        else if (argument == "--drop-after-records" && hasValue && Number(argv[i + 1], value) && value > 0)
            ledger.drop.afterRecords = static_cast<size_t>(value), dropping = true, ++i;
        else if (argument == "--drop-after-id" && hasValue && Number(argv[i + 1], value) && value > 0 &&
                 value <= 0xFFFF)
            ledger.drop.afterId = static_cast<uint16_t>(value), dropping = true, ++i;
        else if (argument == "--ipv6")
            options.ipv6 = true;
        else if (argument == "--make-mordal-keys" && hasValue && argc == 3)
            return MakeMordalKeys(argv[i + 1]);
        else if (argument == "--mordal" && hasValue)
        {
            const std::string password = MordalPassword();
            if (password.empty())
            {
                std::fprintf(stderr, "tsim: --mordal needs the key's password in TSIM_MORDAL_PASSWORD\n");
                return 2;
            }
            options.crypto = tsim::MordalCrypto(argv[i + 1], password);
            ++i;
        }
        else if (argument == "--protocol")
        {
            options.protocolTable = _x_mtable;
            options.protocol.keepRecords = false; // a long run only counts what it decodes
        }
        else
        {
            Usage();
            return 2;
        }
    }
    if ((summary || dropping) && options.protocolTable == nullptr)
    {
        Usage();
        return 2;
    }
    if (dropping)
        ledger.drop.budget = std::make_shared<std::atomic<int>>(1);
    if (summary || dropping)
        options.protocol.ledger = ledger;
    options.onFrame = [](tsim::Session& session, const tsim::Bytes& frame)
    {
        if (!session.BlockMode())
        {
            session.SendFrame(frame);
            return;
        }
        for (const tsim::Bytes& inner : tsim::Session::SplitBlock(frame, session.PrefixWidth()))
            session.SendFrame(inner);
    };

    // The signals are taken by this thread alone; every other thread starts with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    tsim::Server server(options);
    if (!server.Listening())
    {
        std::fprintf(stderr, "tsim: cannot listen on %s\n", options.ipv6 ? "[::1]" : "127.0.0.1");
        return 1;
    }
    std::printf("tsim listening on %s:%u\n", server.Host().c_str(), static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
    server.Stop();
    if (summary)
    {
        const std::string text = tsim::DataSummary(server);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}
