#pragma once
// A summary of the data sessions for a person to read: per session its stream kind, market, the time
// from connect to the end of the initial data, the records per message name and the faults found.

#include <cstddef>
#include <string>
#include <vector>

#include "tsim/DataLedger.h"
#include "tsim/Tsim.h"

namespace tsim
{
struct SessionData
{
    size_t number = 0; // 1 for the first connection
    DataLedger::State state;
};

// The summary text, one line per fact, ending with a line of totals.
std::string DataSummary(const std::vector<SessionData>& sessions);
// The summary of every session of the server that keeps a data ledger, numbered in connection order.
std::string DataSummary(const Server& server);
} // namespace tsim
