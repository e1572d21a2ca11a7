// tsim: the trading-server simulator as a program. It listens on 127.0.0.1 with an ephemeral port,
// prints "tsim listening on <host>:<port>" and serves every client at transport level with the
// pass-through provider, echoing each frame back, until SIGINT or SIGTERM. With --protocol it plays the
// server's half of the gateway protocol over the client library's table instead (NET_NEGOT checked,
// permissions sent, heartbeats answered, every record decoded). With --summary it also keeps a data
// ledger per connection (order check, counts per message) and prints their summary when it stops;
// --drop-after-records N and --drop-after-id ID drop the first connection that reaches that point, so
// that the gateway reconnects.
//
//   tsim [--protocol [--summary] [--drop-after-records N] [--drop-after-id ID]] [--prefix 2|4]
//   [--block-size N] [--refuse-block] [--compression] [--keepalive MS] [--ipv6]

#include "tsim/DataSummary.h"
#include "tsim/Tsim.h"
#include "zel/Catalog.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void Usage()
{
    std::fprintf(stderr, "usage: tsim [--protocol [--summary] [--drop-after-records N] [--drop-after-id ID]] "
                         "[--prefix 2|4] [--block-size N] [--refuse-block] [--compression] [--keepalive MS] "
                         "[--ipv6]\n");
}

bool Number(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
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
