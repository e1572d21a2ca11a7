// The simulator's data level with the real client library: streams sent through libzel.so arrive in
// the session's data ledger, which checks their order, counts them, keeps the last record per key and
// drops the connection where it is told to.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testsupport/ZelRecordLoopback.h"
#include "tsim/DataLedger.h"
#include "tsim/DataSummary.h"
#include "zel/RecordApi.h"

namespace
{
using namespace std::chrono_literals;
using zel_loopback::TIMEOUT;

// One step of a stream as the gateway's records send it, and the records it puts on the wire.
struct Step
{
    const char* name;
    // Play adds this to the total it waits for, so a wrong number shows up as a timeout or as a
    // count that differs.
    size_t records;
    std::function<uint32_t(uint32_t handle)> send;
};

// Sends one class with two parameters, of which only the first has texts.
uint32_t SendClass(uint32_t handle, const char* code)
{
    sClassParUnitedDescEx* cls = new_sClassParUnitedDescEx();
    zero_sClassParUnitedDescEx(cls);
    set_sClassParUnitedDescEx_class_code(cls, code);
    set_sClassParUnitedDescEx_market_id(cls, 6);
    sParDescEx* last = push_sClassParUnitedDescEx_par_desc(cls, 1, 1, "LAST", 2, 0, 0);
    // One language with three texts makes three 144 records, the empty text included; their keys
    // end in 9|1, 9|2 and 9|3.
    push_sClassParUnitedDescEx_par_desc_names(last, 9, "Last", "Last price", "");
    push_sClassParUnitedDescEx_par_desc(cls, 2, 0, "STATUS", 0, 0, 0);
    const uint32_t result = send_sClassParUnitedDescEx(handle, cls); // 198, 133, 144 x 3, 133, 9
    delete_sClassParUnitedDescEx(cls);
    return result;
}

// The caller owns the result and has to delete it. The one name, in language 9, adds a 145 record
// behind the share's 201.
sSecDescEx7* Share(const char* sec)
{
    sSecDescEx7* share = new_sSecDescEx7();
    zero_sSecDescEx7(share);
    set_sSecDescEx7_class_code(share, "TQBR");
    set_sSecDescEx7_sec_code(share, sec);
    push_sSecDescEx7_name(share, 9, sec, sec);
    return share;
}

// A pack of one share (1, 201, 145, 2) or, with `spread`, of a share and a spread with two legs.
uint32_t SendDescriptions(uint32_t handle, bool spread)
{
    // The pack is tied to the connection here, which is why the send below takes no handle.
    sSecDescPack* pack = new_sSecDescPack(handle);
    sSecDescEx7* share = Share("SBER");
    push_back_sSecDescEx7(pack, share);
    sMultilegSecDescEx3* legs = new_sMultilegSecDescEx3();
    zero_sMultilegSecDescEx3(legs);
    set_sMultilegSecDescEx3_class_code(legs, "SPBFUT");
    set_sMultilegSecDescEx3_sec_code(legs, "SiZ6SiH7");
    // With the spread the pack puts 7 records on the wire: list start, share, its name, spread,
    // two legs, list end.
    push_back_sMultilegSecDescEx3_leg(legs, "SPBFUT", "SiZ6", "FFXXXX", 1, 1, 20261218);
    push_back_sMultilegSecDescEx3_leg(legs, "SPBFUT", "SiH7", "FFXXXX", -1, 2, 20270318);
    // The spread is built and deleted in either case; only this push decides whether it is sent.
    if (spread)
        push_back_sMultilegSecDescEx3(pack, legs);
    const uint32_t result = send_sSecDescPack(pack);
    delete_sSecDescPack(pack);
    // Deleted only after the send and after the pack, so nothing the pack may still refer to goes
    // away early.
    delete_sSecDescEx7(share);
    delete_sMultilegSecDescEx3(legs);
    return result;
}

// Current parameters of TQBR SBER alone (212, no list brackets).
uint32_t SendParams(uint32_t handle, uint32_t serverTime)
{
    sSecDescPack* pack = new_sSecDescPack(handle);
    sCurrentParams params{};
    std::snprintf(params.class_code, sizeof params.class_code, "TQBR");
    std::snprintf(params.sec_code, sizeof params.sec_code, "SBER");
    // The class and security codes are fixed, so two calls produce the same key; the server time
    // is what tells their records apart.
    params.server_time = serverTime;
    push_back_sCurrentParams(pack, &params);
    const uint32_t result = send_sSecDescPack(pack);
    delete_sSecDescPack(pack);
    return result;
}

// The id doubles as the firm's name; the ledger keeps firms by the id.
uint32_t SendFirm(uint32_t handle, const char* id)
{
    sFirmDescEx2* firm = new_sFirmDescEx2();
    zero_sFirmDescEx2(firm);
    set_sFirmDescEx2_firmid(firm, id);
    set_sFirmDescEx2_firm_name(firm, id);
    const uint32_t result = send_firm_desc_ex2(handle, firm);
    delete_sFirmDescEx2(firm);
    return result;
}

// Market 6 and session date 20261217 are the values the main stream test expects back from the
// ledger and in the summary.
uint32_t SendMarket(uint32_t handle)
{
    sMarketEx* market = new_sMarketEx();
    zero_sMarketEx(market);
    set_sMarketEx_id(market, 6);
    set_sMarketEx_trade_session_date(market, 20261217);
    const uint32_t result = send_marketEx(handle, market);
    delete_sMarketEx(market);
    return result;
}

const Step NP{"NP", 1, send_NP_PROTOCOL};
const Step AP{"AP", 1, send_AP_PROTOCOL};
const Step MARKET{"MARKET", 1, SendMarket};
// One class description counts as seven records, which shifts the record numbers in the fault
// texts below: after NP and MARKET it takes 3 to 9.
const Step CLASS{"CLASS", 7, [](uint32_t h) { return SendClass(h, "TQBR"); }};
const Step CLASS_CODE{"CLASS_CODE", 1, [](uint32_t h) { return send_trans_class(h, "TQBR"); }};
// Four records, because the pack puts list brackets around the share and its name.
const Step SHARE{"SHARE", 4, [](uint32_t h) { return SendDescriptions(h, false); }};
// The same kind of share without the brackets: two records, the description and its name. The
// order cases use it to place a description outside a list, or inside one that BEGIN opened.
const Step SHARE_NO_LIST{"SHARE_NO_LIST", 2,
                         [](uint32_t h)
                         {
                             sSecDescEx7* share = Share("GAZP");
                             const uint32_t r = send_sSecDescEx7_no_list(h, share);
                             delete_sSecDescEx7(share);
                             return r;
                         }};
const Step BEGIN{"BEGIN", 1, send_BEGIN_LIST_MAGIC};
const Step END{"END", 1, send_END_LIST_MAGIC};
const Step EALL{"EALL", 1, send_EALL_MAGIC};
// Carries the same id each time, so repeating the step raises the count but adds no new key.
const Step FIRM{"FIRM", 1, [](uint32_t h) { return SendFirm(h, "MC0001"); }};
const Step PARAMS{"PARAMS", 1, [](uint32_t h) { return SendParams(h, 1); }};

// Runs the real client against a simulator whose sessions keep a ledger. Tests use either the
// fixture's own connection, through `handle` and Ledger(), or further ones from Connect().
class DataLedgerLoopback : public zel_loopback::RecordApiLoopback
{
protected:
    tsim::Options SimulatorOptions() const override
    {
        tsim::Options options;
        // Default ledger options set no drop point, so these sessions stay open however many
        // records arrive.
        options.protocol.ledger = tsim::DataLedger::Options{};
        return options;
    }

    // A further connection of the client to the fixture's server, with its session.
    struct Link
    {
        uint32_t handle = 0;
        std::shared_ptr<tsim::Session> session;
    };

    // An ASSERT needs a function returning void, so a failed connect is only recorded here;
    // callers check the session for null before they use it.
    Link Connect()
    {
        Link link;
        const std::string path = zel_loopback::WriteSettings("records.ini", server->Port(), INERTO_MODULE);
        char text[ZEL_ERROR_BUFFER_SIZE] = {};
        EXPECT_EQ(zel_connect("conn", path.c_str(), &link.handle, ZEL_CONNECTION_DATA, text), 0u) << text;
        link.session = server->WaitSession(TIMEOUT);
        return link;
    }

    // Sends the steps and answers the ledger's state once all their records arrived (after those before).
    static tsim::DataLedger::State Play(uint32_t h, const tsim::DataLedger& ledger,
                                        const std::vector<Step>& steps)
    {
        // Starting from what the ledger already holds allows several calls on one connection. Any
        // record still on its way at this moment would be missing from the expected total.
        size_t records = ledger.Snapshot().records;
        for (const Step& step : steps)
        {
            EXPECT_EQ(step.send(h), 0u) << step.name;
            records += step.records;
        }
        // Sending returns before the simulator has read everything, hence the wait. It accepts a
        // surplus, which the equality check below then reports.
        EXPECT_TRUE(ledger.WaitUntil([&](const tsim::DataLedger::State& s) { return s.records >= records; },
                                     TIMEOUT));
        tsim::DataLedger::State state = ledger.Snapshot();
        EXPECT_EQ(state.records, records);
        return state;
    }

    tsim::DataLedger& Ledger() const { return *peer->Ledger(); }
};

TEST_F(DataLedgerLoopback, AMainStreamInItsOrderIsCountedAndKeptPerKey)
{
    // The steps add up to 1 + 1 + 7 + 7 + 1 + 1 + 1 + 1 + 1 = 21 records, the total the summary
    // has to show at the end.
    const std::vector<Step> steps = {NP,
                                     MARKET,
                                     CLASS,
                                     {"SPREAD", 7, [](uint32_t h) { return SendDescriptions(h, true); }},
                                     EALL,
                                     FIRM,
                                     {"FIRM2", 1, [](uint32_t h) { return SendFirm(h, "MC0002"); }},
                                     PARAMS,
                                     {"PARAMS2", 1, [](uint32_t h) { return SendParams(h, 2); }}};
    const tsim::DataLedger::State state = Play(handle, Ledger(), steps);
    EXPECT_EQ(state.stream, tsim::StreamKind::MAIN);
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(state.faults.empty()) << state.faults.front();
    EXPECT_TRUE(state.market);
    EXPECT_EQ(state.marketId, 6);
    EXPECT_EQ(state.tradeSessionDate, 20261217);
    // Has to stop the test if empty, since the next line dereferences it. The end mark is record
    // 17 of 21, so its time cannot be later than that of the last record.
    ASSERT_TRUE(state.toEndOfInitial.has_value());
    EXPECT_LE(*state.toEndOfInitial, state.toLastRecord);
    EXPECT_FALSE(state.dropped);

    // These counts also sum to 21. Messages are looked up by their catalogue name.
    const std::map<std::string, size_t> counts = {{"N_ZELF_NP_PROTOCOL", 1},
                                                  {"N_ZELF_MARKET_EX", 1},
                                                  {"N_ZELF_CLASS_MAGIC_EX", 1},
                                                  {"N_ZELF_WPAR_MAGIC_EX", 2},
                                                  {"N_ZELF_PAR_DESC_EX_LANG_FIELD", 3},
                                                  {"N_ZELF_ECLASS_MAGIC", 1},
                                                  {"N_ZELF_BEGIN_LIST", 1},
                                                  {"N_ZELF_SEC_DESC_EX7", 1},
                                                  {"N_ZELF_SECURITY_I18N_NAME", 1},
                                                  {"N_ZELF_MULTILEG_SEC_DESC_EX3", 1},
                                                  {"N_ZELF_MULTILEG_SEC_DESC_LEG_DESC", 2},
                                                  {"N_ZELF_END_LIST", 1},
                                                  {"N_ZELF_EALL_MAGIC", 1},
                                                  {"N_ZELF_FIRM_MAGIC_EX", 2},
                                                  {"N_ZELF_DATA_MAGIC_EX", 2}};
    for (const auto& [name, n] : counts)
        EXPECT_EQ(Ledger().Count(name), n) << name;
    // Catches a message that arrived but is not in the table above, which the loop alone would not
    // notice.
    EXPECT_EQ(state.counts.size(), counts.size());
    // A repeated message raises its existing entry instead of adding one: the parameters came
    // twice and are still the single last entry.
    EXPECT_EQ(state.counts.front().first, N_ZELF_NP_PROTOCOL); // in the order of first arrival
    EXPECT_EQ(state.counts.back().first, N_ZELF_DATA_MAGIC_EX);

    // Keys: own fields, prefixed by the record each belongs to.
    const std::vector<std::pair<uint16_t, std::vector<std::string>>> keys = {
        {N_ZELF_CLASS_MAGIC_EX, {"TQBR"}},
        {N_ZELF_WPAR_MAGIC_EX, {"TQBR|1", "TQBR|2"}},
        {N_ZELF_PAR_DESC_EX_LANG_FIELD, {"TQBR|1|9|1", "TQBR|1|9|2", "TQBR|1|9|3"}},
        {N_ZELF_SEC_DESC_EX7, {"TQBR|SBER"}},
        {N_ZELF_SECURITY_I18N_NAME, {"TQBR|SBER|9"}},
        {N_ZELF_MULTILEG_SEC_DESC_LEG_DESC, {"SPBFUT|SiZ6SiH7|SPBFUT|SiH7", "SPBFUT|SiZ6SiH7|SPBFUT|SiZ6"}},
        {N_ZELF_FIRM_MAGIC_EX, {"MC0001", "MC0002"}},
        {N_ZELF_DATA_MAGIC_EX, {"TQBR|SBER"}},
        {N_ZELF_MARKET_EX, {"6"}},
        {N_ZELF_EALL_MAGIC, {""}}};
    // Keys come back sorted, not in order of arrival: the SiZ6 leg was sent first but is listed
    // after SiH7. The end mark has no key fields and is kept under the empty key.
    for (const auto& [id, expected] : keys)
        EXPECT_EQ(Ledger().Keys(id), expected) << id;

    // The last record of a key is the one sent last.
    const auto params = Ledger().Last(N_ZELF_DATA_MAGIC_EX, "TQBR|SBER");
    ASSERT_TRUE(params.has_value());
    ZELF_CURRENT_PARAMS_EX last;
    // The image may be shorter than the struct, so only the part before mask_count is required and
    // copied. The rest of `last` stays uninitialised and must not be read.
    ASSERT_GE(params->size(), offsetof(ZELF_CURRENT_PARAMS_EX, mask_count));
    std::memcpy(&last, params->data(), offsetof(ZELF_CURRENT_PARAMS_EX, mask_count));
    // Both parameter records have the key TQBR|SBER, with server times 1 and 2; the second has
    // replaced the first.
    EXPECT_EQ(last.server_time, 2u);
    EXPECT_FALSE(Ledger().Last(N_ZELF_DATA_MAGIC_EX, "TQBR|GAZP").has_value());

    // The server's summary names the session and ends with the totals.
    const std::string summary = tsim::DataSummary(*server);
    // rfind with position 0 can only match at the very start, so this tests a prefix.
    EXPECT_EQ(summary.rfind("session 1: main stream, market 6, trade session 20261217, 21 records\n", 0), 0u)
        << summary;
    // The leading line break makes sure the total starts a line of its own.
    EXPECT_NE(summary.find("\ntotal: 1 session, 21 records, 0 faults\n"), std::string::npos) << summary;
}

TEST_F(DataLedgerLoopback, KeepAliveAnswersInsideTheInitialDataAreCountedNotFaults)
{
    // BEGIN is left without its END, so the list is open when the question goes out.
    Play(handle, Ledger(), {NP, MARKET, BEGIN});
    // The simulator asks; the client answers inside the open list.
    ASSERT_TRUE(tsim::TransactionDesk(*peer).SendKeepAlive());
    // The answer is record 4, after the three played above. Without this wait the next Play could
    // start from 3 and expect 5 records where 6 arrive.
    ASSERT_TRUE(Ledger().WaitUntil([](const tsim::DataLedger::State& s) { return s.records >= 4; }, TIMEOUT));
    const tsim::DataLedger::State state = Play(handle, Ledger(), {END, EALL});
    EXPECT_EQ(Ledger().Count(N_ZELF_NOP_ACK), 1u);
    EXPECT_TRUE(state.faults.empty()) << state.faults.front();
}

// One stream and what the ledger should make of it. The number of faults must match exactly, but
// only the first one's text is compared.
struct OrderCase
{
    const char* what;
    std::vector<Step> steps;
    tsim::StreamKind stream;
    size_t faults;
    std::string first; // the first fault's text
};

TEST_F(DataLedgerLoopback, DeviationsFromTheInitialOrderAreFaultsThatSayWhichMessageWhere)
{
    const std::string eall = "N_ZELF_EALL_MAGIC (10)";
    // Record numbers follow from the steps' sizes. With NP 1, MARKET 2 and CLASS 3 to 9, an early
    // firm is record 10; with SHARE at 10 to 13, early parameters are record 14. A class or a
    // bracketed share in the wrong place counts as one fault, not one for each of its records.
    const std::vector<OrderCase> cases = {
        {"a slave stream in order",
         {AP, MARKET, CLASS_CODE, CLASS_CODE, EALL, FIRM},
         tsim::StreamKind::SLAVE,
         0,
         ""},
        {"change cycles repeat firms and parameters",
         {NP, MARKET, CLASS, SHARE, EALL, FIRM, PARAMS, FIRM, PARAMS, SHARE},
         tsim::StreamKind::MAIN,
         0,
         ""},
        {"a firm before the end mark",
         {NP, MARKET, CLASS, FIRM, EALL},
         tsim::StreamKind::MAIN,
         1,
         "record 10 of the main stream: N_ZELF_FIRM_MAGIC_EX (87) before the end of the initial data, " +
             eall},
        {"current parameters before the end mark",
         {NP, MARKET, CLASS, SHARE, PARAMS, EALL}, // the client packs parameters by their class
         tsim::StreamKind::MAIN,
         1,
         "record 14 of the main stream: N_ZELF_DATA_MAGIC_EX (212) before the end of the initial data, " +
             eall},
        {"no market descriptor",
         {NP, CLASS, EALL},
         tsim::StreamKind::MAIN,
         1,
         "record 2 of the main stream: N_ZELF_CLASS_MAGIC_EX (198) where the market descriptor belongs, "
         "N_ZELF_MARKET_EX (176)"},
        {"no protocol code",
         {MARKET, EALL},
         tsim::StreamKind::UNKNOWN,
         1,
         "record 1 of the unknown stream: N_ZELF_MARKET_EX (176) opens the stream; expected "
         "N_ZELF_NP_PROTOCOL "
         "(4) or N_ZELF_AP_PROTOCOL (3)"},
        {"a class after the securities",
         {NP, MARKET, SHARE, CLASS, EALL},
         tsim::StreamKind::MAIN,
         1,
         "record 7 of the main stream: N_ZELF_CLASS_MAGIC_EX (198) after the security descriptions; the "
         "classes "
         "come first"},
        {"a description outside its list",
         {NP, MARKET, SHARE_NO_LIST, EALL},
         tsim::StreamKind::MAIN,
         1,
         "record 3 of the main stream: N_ZELF_SEC_DESC_EX7 (201) outside a list, N_ZELF_BEGIN_LIST (1)"},
        {"the end mark inside a list",
         {NP, MARKET, BEGIN, SHARE_NO_LIST, EALL, END},
         tsim::StreamKind::MAIN,
         2,
         "record 6 of the main stream: N_ZELF_EALL_MAGIC (10) inside a list of security descriptions (no "
         "N_ZELF_END_LIST (2) yet)"},
        {"a second end mark",
         {NP, MARKET, EALL, FIRM, EALL},
         tsim::StreamKind::MAIN,
         1,
         "record 5 of the main stream: a second end of the initial data, " + eall},
        {"a second protocol code",
         {NP, MARKET, NP, EALL},
         tsim::StreamKind::MAIN,
         1,
         "record 3 of the main stream: a second protocol code, N_ZELF_NP_PROTOCOL (4)"},
        {"a class code on a main stream",
         {NP, MARKET, CLASS_CODE, EALL},
         tsim::StreamKind::MAIN,
         1,
         "record 3 of the main stream: N_ZELF_TRANS_CLASS_CODE (38) on a main stream; its classes go as "
         "N_ZELF_CLASS_MAGIC_EX (198)"},
        {"class descriptions on a slave stream",
         {AP, MARKET, CLASS, EALL},
         tsim::StreamKind::SLAVE,
         1,
         "record 3 of the slave stream: N_ZELF_CLASS_MAGIC_EX (198) on a slave stream; its classes go as "
         "N_ZELF_TRANS_CLASS_CODE (38)"},
        {"securities on a slave stream",
         {AP, MARKET, SHARE, EALL},
         tsim::StreamKind::SLAVE,
         1,
         "record 3 of the slave stream: N_ZELF_BEGIN_LIST (1) before the end of the initial data, " + eall},
        {"an end of list without its start",
         {NP, MARKET, EALL, END},
         tsim::StreamKind::MAIN,
         1,
         "record 4 of the main stream: N_ZELF_END_LIST (2) without N_ZELF_BEGIN_LIST (1)"},
    };
    for (const OrderCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a connection of its own, so its ledger starts empty and its records are
        // numbered from 1.
        const Link link = Connect();
        ASSERT_NE(link.session, nullptr);
        const tsim::DataLedger::State state = Play(link.handle, *link.session->Protocol()->Ledger(), c.steps);
        EXPECT_EQ(state.stream, c.stream);
        EXPECT_EQ(state.faults.size(), c.faults);
        // A wrong number of faults does not end the test, so front() needs the check for an empty
        // list.
        if (c.faults > 0 && !state.faults.empty())
        {
            EXPECT_EQ(state.faults.front(), c.first);
        }
        zel_disconnect(link.handle);
    }
}

struct DropCase
{
    const char* what;
    // The initialisers below give a record count, a message id, which occurrence of that message,
    // and a budget; a 0 in one of the first two leaves that condition out.
    tsim::DropPoint drop;
    size_t kept; // records of the first connection the ledger took before it dropped it
};

// Uses no fixture, because each case needs a simulator with its own drop point.
TEST(DataLedgerDrop, TheFirstConnectionIsDroppedAtItsPointAndTheNextOneRunsThrough)
{
    // The kept counts follow from the steps below: the end mark is record 1 + 1 + 7 + 1 = 10, and
    // the two firms are 11 and 12.
    const std::vector<DropCase> cases = {
        {"after three records", {3, 0, 1, nullptr}, 3},
        {"after the end mark", {0, N_ZELF_EALL_MAGIC, 1, nullptr}, 10},
        {"after the second firm", {0, N_ZELF_FIRM_MAGIC_EX, 2, nullptr}, 12},
    };
    // PARAMS comes last so that even the latest drop point, at record 12, has a record behind it
    // that must not be counted.
    const std::vector<Step> steps = {NP, MARKET, CLASS, EALL, FIRM, FIRM, PARAMS};
    // Taken by value, since the budget is filled in per case while the table is const.
    for (DropCase c : cases)
    {
        SCOPED_TRACE(c.what);
        // One drop for the whole server: the counter is shared through the pointer, so the first
        // connection uses it up and the second, with the same drop point, runs through. A new
        // counter per case keeps one case from spending another's.
        c.drop.budget = std::make_shared<std::atomic<int>>(1);
        tsim::Options options;
        options.protocol.ledger = tsim::DataLedger::Options{c.drop};
        auto server = zel_loopback::StartSimulator(options);
        ASSERT_TRUE(server->Listening());
        const std::string path = zel_loopback::WriteSettings("drop.ini", server->Port(), INERTO_MODULE);
        for (int connection = 0; connection < 2; ++connection)
        {
            char text[ZEL_ERROR_BUFFER_SIZE] = {};
            uint32_t handle = 0;
            ASSERT_EQ(zel_connect("conn", path.c_str(), &handle, ZEL_CONNECTION_DATA, text), 0u) << text;
            const auto session = server->WaitSession(TIMEOUT);
            ASSERT_NE(session, nullptr);
            const tsim::DataLedger& ledger = *session->Protocol()->Ledger();
            // Reaches 13 after the loop, the number of records a complete run has to deliver.
            size_t all = 0;
            for (const Step& step : steps)
            {
                step.send(handle); // fails once the connection is gone
                all += step.records;
            }
            if (connection == 0)
            {
                // Waits for the close before taking the snapshot, so that the drop has happened by
                // the time the state is read.
                EXPECT_TRUE(session->WaitClosed(TIMEOUT));
                const tsim::DataLedger::State state = ledger.Snapshot();
                EXPECT_TRUE(state.dropped);
                // Records sent beyond the drop point may still have reached the simulator, but
                // they must not raise this number.
                EXPECT_EQ(state.records, c.kept);
            }
            else
            {
                EXPECT_TRUE(ledger.WaitUntil(
                    [&](const tsim::DataLedger::State& s) { return s.records >= all; }, TIMEOUT));
                const tsim::DataLedger::State state = ledger.Snapshot();
                EXPECT_FALSE(state.dropped);
                EXPECT_EQ(state.records, all);
                // All 13 records could arrive and the session still be closed at the end, so this
                // is checked separately.
                EXPECT_FALSE(session->Closed());
            }
            zel_disconnect(handle);
        }
    }
}
} // namespace
