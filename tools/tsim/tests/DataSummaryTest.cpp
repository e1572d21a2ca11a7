// The summary of the data sessions, line by line, for a small main session and a slave session that
// broke the order.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tsim/DataSummary.h"
#include "zel/Catalog.h"

namespace
{
// A line break at the very end adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether `line` is `form` with its one "<n>" standing for a run of digits. (Hand-written: std::regex
// alone costs this file's translation unit most of its compile time.)
bool FitsWithNumber(const std::string& line, const std::string& form)
{
    // For "  end of the initial data <n> ms after connect" this is 26, and the tail is 46 - 26 - 3
    // = 17 characters.
    const size_t at = form.find("<n>");
    // Wraps around if the form has no "<n>", but the condition below stops at npos before it uses
    // the value.
    const size_t tail = form.size() - at - 3;
    // Demands at least one character for the number: with 26 and 17 from above, a line of 43
    // characters fails and one of 44 can fit.
    if (at == std::string::npos || line.size() <= at + tail || line.compare(0, at, form, 0, at) != 0 ||
        line.compare(line.size() - tail, tail, form, at + 3, tail) != 0)
        return false;
    // Covers just the part between the two fixed texts, so a minus sign or a space there is
    // refused.
    for (size_t i = at; i < line.size() - tail; ++i)
        if (line[i] < '0' || line[i] > '9')
            return false;
    return true;
}

// For messages whose content plays no part here: the ledger gets the id and an empty image.
void Feed(tsim::DataLedger& ledger, uint16_t id)
{
    ledger.OnRecord(id, nullptr, 0);
}

// Passes the whole struct as the record's image, so the ledger can read its fields and form its
// key.
template <typename T> void Feed(tsim::DataLedger& ledger, uint16_t id, const T& image)
{
    ledger.OnRecord(id, &image, sizeof image);
}

// Feeds the ledgers directly, without client or connection, so they hold exactly these records;
// only the times depend on the run.
TEST(DataSummary, ASessionShowsItsStreamTimingCountsPerMessageAndFaults)
{
    tsim::DataLedger main(tsim::DataLedger::Options{});
    Feed(main, N_ZELF_NP_PROTOCOL);
    Feed(main, N_ZELF_MARKET_EX, ZELF_MARKET_EX{6, 20261217});
    ZELF_FIRM_DESC_EX firm{};
    // No end mark is fed to this ledger, so both firms come too early: each is a fault of its own,
    // at records 3 and 4.
    for (const char* id : {"MC0001", "MC0002"})
    {
        std::snprintf(firm.firmid, sizeof firm.firmid, "%s", id);
        Feed(main, N_ZELF_FIRM_MAGIC_EX, firm);
    }
    tsim::DataLedger slave(tsim::DataLedger::Options{});
    Feed(slave, N_ZELF_AP_PROTOCOL);
    Feed(slave, N_ZELF_MARKET_EX, ZELF_MARKET_EX{6, 20261217});
    ZELF_CLASS_CODE code{};
    std::snprintf(code.class_code, sizeof code.class_code, "TQBR");
    Feed(slave, N_ZELF_TRANS_CLASS_CODE, code);
    Feed(slave, N_ZELF_EALL_MAGIC);

    // The session numbers are given here by the caller; the summary prints them as they are.
    const std::string text = tsim::DataSummary({{1, main.Snapshot()}, {2, slave.Snapshot()}});
    // A line each: exact, or (for the times) with "<n>" for a number.
    struct Expected
    {
        std::string line;
        bool pattern;
    };
    // The counts line up two spaces behind the longest name of their own session: 20 characters in
    // the first, 23 in the second. The total adds 4 + 4 records and the first session's 2 faults.
    const std::vector<Expected> expected = {
        {"session 1: main stream, market 6, trade session 20261217, 4 records", false},
        {"  no end of the initial data (last record <n> ms after connect)", true},
        {"    N_ZELF_NP_PROTOCOL    1", false},
        {"    N_ZELF_MARKET_EX      1", false},
        {"    N_ZELF_FIRM_MAGIC_EX  2", false},
        {"  fault: record 3 of the main stream: N_ZELF_FIRM_MAGIC_EX (87) before the end of the initial "
         "data, "
         "N_ZELF_EALL_MAGIC (10)",
         false},
        {"  fault: record 4 of the main stream: N_ZELF_FIRM_MAGIC_EX (87) before the end of the initial "
         "data, "
         "N_ZELF_EALL_MAGIC (10)",
         false},
        {"session 2: slave stream, market 6, trade session 20261217, 4 records", false},
        {"  end of the initial data <n> ms after connect", true},
        {"    N_ZELF_AP_PROTOCOL       1", false},
        {"    N_ZELF_MARKET_EX         1", false},
        {"    N_ZELF_TRANS_CLASS_CODE  1", false},
        {"    N_ZELF_EALL_MAGIC        1", false},
        {"  faults: none", false},
        {"total: 2 sessions, 8 records, 2 faults", false},
    };
    const std::vector<std::string> lines = Lines(text);
    // Has to end the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(lines.size(), expected.size()) << text;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (expected[i].pattern)
            EXPECT_TRUE(FitsWithNumber(lines[i], expected[i].line)) << lines[i];
        else
            EXPECT_EQ(lines[i], expected[i].line);
    }
}

TEST(DataSummary, ADroppedSessionSaysSoAndNoSessionsGiveTheTotalAlone)
{
    // Drops after one record. The null budget does not hold the drop back.
    tsim::DataLedger ledger(tsim::DataLedger::Options{{1, 0, 1, nullptr}});
    bool dropped = false;
    // Set before the first record, since that one already triggers the drop. The flag stands in
    // for closing a connection.
    ledger.SetDropAction([&] { dropped = true; });
    Feed(ledger, N_ZELF_NP_PROTOCOL);
    Feed(ledger, N_ZELF_EALL_MAGIC); // after the drop: not the client's stream any more
    EXPECT_TRUE(dropped);
    const std::vector<std::string> lines = Lines(tsim::DataSummary({{1, ledger.Snapshot()}}));
    // The second line has a time in it and is not compared.
    ASSERT_EQ(lines.size(), 6u);
    // No market descriptor arrived, so the market and the trade session are left out, and a single
    // record is written in the singular.
    EXPECT_EQ(lines[0], "session 1: main stream, 1 record");
    EXPECT_EQ(lines[2], "  dropped by the simulator");
    EXPECT_EQ(lines[3], "    N_ZELF_NP_PROTOCOL  1");
    EXPECT_EQ(lines[5], "total: 1 session, 1 record, 0 faults");
    // Compared as raw text, because splitting into lines would hide a missing line break at the
    // end.
    EXPECT_EQ(tsim::DataSummary({}), "total: 0 sessions, 0 records, 0 faults\n");
}
} // namespace
