/*
 * Turns ledger snapshots into the text printed at the end of a run: a block for each session, then
 * a line of totals. The overload for a server collects the snapshots and hands them to the one
 * that formats, which needs no live session.
 */
#include "tsim/DataSummary.h"

#include <algorithm>
#include <chrono>

namespace tsim
{
namespace
{
// Part milliseconds are cut off, not rounded: 1.9 ms prints as "1 ms".
std::string Milliseconds(DataLedger::Clock::duration d)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

std::string Heading(const SessionData& s)
{
    const DataLedger::State& st = s.state;
    std::string line = "session " + std::to_string(s.number) + ": " + StreamKindName(st.stream) + " stream";
    if (st.market)
        line += ", market " + std::to_string(st.marketId) + ", trade session " +
                std::to_string(st.tradeSessionDate);
    line += ", " + std::to_string(st.records) + (st.records == 1 ? " record" : " records");
    return line;
}

void AppendSession(std::string& out, const SessionData& s)
{
    const DataLedger::State& st = s.state;
    out += Heading(s) + "\n";
    if (st.toEndOfInitial)
        out += "  end of the initial data " + Milliseconds(*st.toEndOfInitial) + " after connect\n";
    else
        out += "  no end of the initial data (last record " + Milliseconds(st.toLastRecord) +
               " after connect)\n";
    if (st.dropped)
        out += "  dropped by the simulator\n";
    // A first pass finds the longest name so that the counts line up. With a width of 12, a name
    // of 5 characters gets 9 spaces; the width is never below a name's size, so the subtraction
    // cannot wrap.
    size_t width = 0;
    for (const auto& [id, n] : st.counts)
        width = std::max(width, data::MessageName(id).size());
    for (const auto& [id, n] : st.counts)
    {
        const std::string name = data::MessageName(id);
        out += "    " + name + std::string(width - name.size() + 2, ' ') + std::to_string(n) + "\n";
    }
    if (st.faults.empty())
        out += "  faults: none\n";
    for (const std::string& fault : st.faults)
        out += "  fault: " + fault + "\n";
}
} // namespace

std::string DataSummary(const std::vector<SessionData>& sessions)
{
    std::string out;
    size_t records = 0;
    size_t faults = 0;
    for (const SessionData& s : sessions)
    {
        AppendSession(out, s);
        records += s.state.records;
        faults += s.state.faults.size();
    }
    out += "total: " + std::to_string(sessions.size()) +
           (sessions.size() == 1 ? " session, " : " sessions, ") + std::to_string(records) +
           (records == 1 ? " record, " : " records, ") + std::to_string(faults) +
           (faults == 1 ? " fault\n" : " faults\n");
    return out;
}

std::string DataSummary(const Server& server)
{
    std::vector<SessionData> sessions;
    const std::vector<std::shared_ptr<Session>> all = server.Sessions();
    // The number is the place among all connections, including those skipped for having no ledger:
    // if only the first and third have one, they print as 1 and 3 and the total says 2 sessions.
    for (size_t i = 0; i < all.size(); ++i)
        if (const ProtocolPeer* peer = all[i]->Protocol(); peer != nullptr && peer->Ledger() != nullptr)
            sessions.push_back({i + 1, peer->Ledger()->Snapshot()});
    return DataSummary(sessions);
}
} // namespace tsim
