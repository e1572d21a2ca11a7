// The record API of libzel.so end to end at the simulator: every control-code function puts its
// message on the wire or only logs its code, records arrive byte for byte as the caller filled them,
// and an order book arrives as its header and pieces.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testsupport/ZelRecordLoopback.h"
#include "zel/RecordApi.h"

namespace
{
// One row of the table of control functions: the name is used both in failure messages and as the
// key into MESSAGES.
struct ControlFunction
{
    const char* name;
    uint16_t code;
    uint32_t (*send)(uint32_t handle);
};

// The table is built by including the list of codes with ZEL_CONTROL defined as a row: an entry
// for EALL_MAGIC becomes the string "send_EALL_MAGIC", its code and the address of
// send_EALL_MAGIC. A code added to that list is thus tested without a change here, apart from the
// expected count of 65.
const std::vector<ControlFunction>& ControlFunctions()
{
    static const std::vector<ControlFunction> functions = {
#define ZEL_CONTROL(function, code) {"send_" #function, code, send_##function},
#include "zel/ControlCodes.def"
    };
    return functions;
}

// The messages the control codes that have one are sent as.
const std::map<std::string, uint16_t> MESSAGES = {
    {"send_AP_PROTOCOL", 3},      {"send_NP_PROTOCOL", 4},        {"send_TP_PROTOCOL", 36},
    {"send_BEGIN_LIST_MAGIC", 1}, {"send_END_LIST_MAGIC", 2},     {"send_ECLASS_MAGIC", 9},
    {"send_EALL_MAGIC", 10},      {"send_TRANSECLASS_MAGIC", 48},
};

using ZelRecordApiLoopback = zel_loopback::RecordApiLoopback;

// Each function must return 0, whether or not its code has a message. The expected ids are
// gathered in the order of the calls, since the messages must arrive in that order.
TEST_F(ZelRecordApiLoopback, ControlCodesPutTheirMessagesOnTheWireOrOnlyLog)
{
    ASSERT_EQ(ControlFunctions().size(), 65u);
    std::vector<uint16_t> expected;
    for (const ControlFunction& f : ControlFunctions())
    {
        EXPECT_EQ(f.send(handle), 0u) << f.name;
        const auto m = MESSAGES.find(f.name);
        if (m != MESSAGES.end())
            expected.push_back(m->second);
    }
    // A name in MESSAGES that matches no function would simply be skipped in the loop, and this
    // comparison catches it.
    EXPECT_EQ(expected.size(), MESSAGES.size());
    // Code 1 has no function of its own; it goes out as the transaction protocol too.
    EXPECT_EQ(vsend_magic(1, handle), 0u);
    expected.push_back(36);
    // A record behind them shows that nothing else arrived in between.
    sMarketEx* market = new_sMarketEx();
    zero_sMarketEx(market);
    set_sMarketEx_id(market, 5);
    ASSERT_EQ(send_marketEx(handle, market), 0u);
    delete_sMarketEx(market);
    expected.push_back(176);

    // Ten records are awaited: eight from MESSAGES, one from vsend_magic and the market record.
    const auto records = Arrived(expected.size());
    ASSERT_EQ(records.size(), expected.size());
    // The bound leaves out the last record, which is the only one with content; control messages
    // must arrive with an empty record.
    for (size_t i = 0; i + 1 < records.size(); ++i)
    {
        EXPECT_EQ(records[i].id, expected[i]) << i;
        EXPECT_TRUE(records[i].record.empty()) << i;
    }
    EXPECT_EQ(records.back().id, 176);
    EXPECT_TRUE(peer->Snapshot().faults.empty());

    const std::string log = zel_loopback::Folder().Read("data.log");
    // Logging is required of each function, also of those whose message was found on the wire
    // above.
    for (const ControlFunction& f : ControlFunctions())
        EXPECT_NE(log.find("magic = " + std::to_string(f.code)), std::string::npos) << f.name;
}

// The handles tried are a slot next to the open one, the slot count itself and the largest 32-bit
// value. Each must give 2 and send nothing.
TEST_F(ZelRecordApiLoopback, ControlCodesOnAClosedSlotAnswerTwo)
{
    const uint32_t closed = handle + 1;
    for (const ControlFunction& f : ControlFunctions())
        for (const uint32_t h : {closed, uint32_t{ZEL_CONNECTION_COUNT}, 0xFFFFFFFFu})
            EXPECT_EQ(f.send(h), 2u) << f.name << " on " << h;
    EXPECT_EQ(vsend_magic(1, closed), 2u);
    // The open connection saw nothing.
    ASSERT_EQ(send_EALL_MAGIC(handle), 0u);
    const auto records = Arrived(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, 10);
}

// A plain record filled through the API and the bytes it must arrive as.
template <typename R>
void ExpectArrives(std::vector<tsim::ProtocolPeer::Record>& seen, uint16_t id, const R& record, uint32_t sent)
{
    // The send is an argument of this call, so it has already run when the body starts. The bytes
    // are copied here because the caller deletes the record straight afterwards, while the
    // comparison comes only at the end of the test.
    ASSERT_EQ(sent, 0u);
    seen.push_back({id, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&record),
                                             reinterpret_cast<const uint8_t*>(&record) + sizeof record)});
}

// Four record types are sent back to back and then compared in one pass. Each is zeroed before it
// is filled, so the fields that were not set have known bytes too.
TEST_F(ZelRecordApiLoopback, RecordsArriveAsTheCallerFilledThem)
{
    std::vector<tsim::ProtocolPeer::Record> expected;

    sOrderEx14* order = new_sOrderEx14();
    zero_sOrderEx14(order);
    set_sOrderEx14_ordernum(order, 1234567890123);
    set_sOrderEx14_sec_code(order, "SBER");
    set_sOrderEx14_firmid(order, "MC0139600000");
    set_sOrderEx14_price(order, 2715000);
    set_sOrderEx14_value(order, 27150.0);
    set_sOrderEx14_date_time_low_high(order, 0x0F0E0D0C, 0x01DA1234);
    set_sOrderEx14_push_reject_reason(order, 25, "\xCE\xF2\xEA\xE0\xE7"); // "Отказ"
    ExpectArrives(expected, 204, *order, send_sOrderEx14(handle, order));
    delete_sOrderEx14(order);

    sTrdAccEx4* account = new_sTrdAccEx4();
    zero_sTrdAccEx4(account);
    set_sTrdAccEx4_trdaccid(account, "L01-00000F00");
    // The text is long on purpose; the record as the setter left it is what has to arrive.
    set_sTrdAccEx4_classes(account, std::string(1000, 'C').c_str());
    set_sTrdAccEx4_push_description(account, "Main", 9);
    ExpectArrives(expected, 196, *account, send_sTrdAccEx4(handle, account));
    delete_sTrdAccEx4(account);

    sFClientLimitEx5* limit = new_sFClientLimitEx5();
    zero_sFClientLimitEx5(limit);
    set_sFClientLimitEx5_firmid(limit, "SPBFUT");
    set_sFClientLimitEx5_cbplimit(limit, 1e6);
    set_sFClientLimitEx5_sessionperiod(limit, 2);
    ExpectArrives(expected, 207, *limit, send_sFClientLimitEx5(handle, limit));
    delete_sFClientLimitEx5(limit);

    sQuoteEx5* quote = new_sQuoteEx5();
    zero_sQuoteEx5(quote);
    set_sQuoteEx5_quotenum(quote, UINT64_MAX);
    set_sQuoteEx5_userid(quote, "user");
    ExpectArrives(expected, 214, *quote, send_sQuoteEx5(handle, quote));
    delete_sQuoteEx5(quote);

    const auto records = Arrived(expected.size());
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ(records[i].id, expected[i].id);
        // The received record may be longer than the structure of the caller, so only the leading
        // bytes are compared, and this check keeps memcmp inside the received data.
        ASSERT_GE(records[i].record.size(), expected[i].record.size());
        EXPECT_EQ(std::memcmp(records[i].record.data(), expected[i].record.data(), expected[i].record.size()),
                  0)
            << "message " << records[i].id;
    }
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

// Bids and offers form one run of lines that is cut every 48: 60 + 40 = 100 lines give 48, 48 and
// 4. The cut ignores the border between the two sides, so the second piece holds lines of both.
TEST_F(ZelRecordApiLoopback, OrderBookArrivesAsItsHeaderAndPieces)
{
    sOrderBookEx4* book = new_sOrderBookEx4();
    zero_sOrderBookEx4(book);
    set_sOrderBookEx4_sec_code(book, "GAZP");
    // Setting the number of bids returns the array of lines to fill. The prices run from 100 to
    // 159, which marks each bid by its position.
    ZELF_BOOK_LINE_EX3* bids = set_sOrderBookEx4_numbids(book, 60);
    for (uint16_t i = 0; i < 60; ++i)
        set_sOrderBookEx4_Line_price(bids, i, 100 + i);
    ZELF_BOOK_LINE_EX3* offers = set_sOrderBookEx4_numoffers(book, 40);
    for (uint16_t i = 0; i < 40; ++i)
        set_sOrderBookEx4_Line_depth(offers, i, i + 1);
    ASSERT_EQ(send_sOrderBookEx4(handle, book), 0u);
    delete_sOrderBookEx4(book);

    const auto records = Arrived(4);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].id, 167);
    // The first piece has 1, the middle one 2 and the last 0, so here the end is marked by the
    // absence of flags.
    const uint16_t flags[] = {1, 2, 0};
    const int16_t counts[] = {48, 48, 4};
    for (int p = 0; p < 3; ++p)
    {
        EXPECT_EQ(records[1 + p].id, 218);
        ZELF_ORDER_BOOK_EX3 piece;
        ASSERT_GE(records[1 + p].record.size(), sizeof piece);
        // The bytes are copied into a structure of their own, which avoids reading it through a
        // pointer of the wrong type or alignment.
        std::memcpy(&piece, records[1 + p].record.data(), sizeof piece);
        EXPECT_EQ(piece.book_flags, flags[p]);
        EXPECT_EQ(piece.book_lines_count, counts[p]);
        if (p == 1)
        {
            EXPECT_EQ(piece.book_lines[11].price, 159); // the last bid
            EXPECT_EQ(piece.book_lines[12].depth, 1);   // the first offer follows it
        }
    }
}
} // namespace
