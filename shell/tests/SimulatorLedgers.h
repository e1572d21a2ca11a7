#pragma once
// The simulator's side of a program run: its options with a data ledger (one that drops its connection
// once, or one that only records), and the ledgers of the data connections the program opens, waited
// for by events.

#include "testsupport/Bounds.h"
#include "tsim/DataLedger.h"
#include "tsim/Tsim.h"
#include "zel/Catalog.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace shell_test
{
// A ledger that drops the first data connection after the given number of records and no later one.
inline tsim::DataLedger::Options DroppingOnceAfter(std::size_t records)
{
    tsim::DataLedger::Options ledger;
    ledger.drop.afterRecords = records;
    ledger.drop.budget = std::make_shared<std::atomic<int>>(1);
    return ledger;
}

// Options of a simulator on the program's message table that keeps `ledger` on every data connection.
inline tsim::Options LedgerOptions(tsim::DataLedger::Options ledger = {})
{
    tsim::Options options;
    options.protocolTable = _x_mtable;
    options.protocol.ledger = std::move(ledger);
    return options;
}

// The ledger of a session's data connection; null where it keeps none.
inline tsim::DataLedger* LedgerOf(const tsim::Session& session)
{
    return session.Protocol() != nullptr ? session.Protocol()->Ledger() : nullptr;
}

// The main-stream ledgers of the first `count` data connections; fewer when no session comes in time.
inline std::vector<tsim::DataLedger*> MainLedgers(tsim::Server& server, std::size_t count)
{
    std::vector<tsim::DataLedger*> ledgers;
    while (ledgers.size() < count)
    {
        const std::shared_ptr<tsim::Session> session = server.WaitSession(testsupport::EventBound);
        if (!session)
            break;
        tsim::DataLedger* ledger = LedgerOf(*session);
        if (ledger != nullptr &&
            ledger->WaitUntil([](const tsim::DataLedger::State& s)
                              { return s.stream != tsim::StreamKind::UNKNOWN; },
                              testsupport::EventBound) &&
            ledger->Snapshot().stream == tsim::StreamKind::MAIN)
            ledgers.push_back(ledger);
    }
    return ledgers;
}
} // namespace shell_test
