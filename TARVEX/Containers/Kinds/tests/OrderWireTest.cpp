// What the order record sends to the trading server: every field of sOrderEx14 (message 204) and of
// sNegDealEx13 (message 211) as the simulator decodes them from the real client library, the time-in-
// force conversion, the reject reasons, and the pack types and reader slots that fill and send nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Containers/Order.h"
#include "Containers/ReaderSlot.h"
#include "testsupport/ZelRecordLoopback.h"

namespace
{
using Library::Lang;
using Library::Utils::CDateTime;
using Library::Utils::CDecimal32;
using Library::Utils::CDecimal64;
using Record = tsim::ProtocolPeer::Record;
using TS::COrder;

constexpr uint16_t ORDER_MESSAGE = 204;
constexpr uint16_t NEG_DEAL_MESSAGE = 211;

using zel_loopback::As;

// Parses a literal such as "20240305-10:11:12.345". The check is non-fatal: a literal that does
// not parse is reported with its text, and the test goes on with an unset time.
CDateTime Time(const char* text)
{
    const CDateTime t = CDateTime::FromString(text, CDateTime::CompactMs);
    EXPECT_TRUE(t.IsSet()) << text;
    return t;
}

// The two words of a time's FILETIME as the wire carries them.
void ExpectFileTime(const ZELF_FILETIME& wire, const CDateTime& time, const char* field)
{
    const auto [low, high] = time.ToFileTimeWords();
    EXPECT_EQ(static_cast<uint32_t>(wire.dwLowDateTime), low) << field;
    EXPECT_EQ(static_cast<uint32_t>(wire.dwHighDateTime), high) << field;
}

// Fixture for a round trip: a test fills a COrder, Publish sends it through the loopback's handle,
// and NextAs takes the record that arrived. Every Publish in these tests is followed by one
// NextAs, so that a record left unread is not taken for the answer to a later send.
class OrderWire : public zel_loopback::RecordApiLoopback
{
protected:
    // Fills and sends the record for `reader` with pack type 2.
    void Publish(COrder& o, uint32_t reader = 0)
    {
        // A fatal assertion leaves Publish but not the test that called it. After a failed fill
        // the test still reaches NextAs, which therefore has to cope with there being no record.
        ASSERT_TRUE(o.FillRecord(reader, TS::PackType::ChangeKind1));
        ASSERT_TRUE(o.SendRecord(reader, handle, TS::PackType::ChangeKind1));
    }
    // Takes one arrived record and reads it as T. T must be the struct that belongs to `message`:
    // the id check is non-fatal, so the bytes are read as T even when the id differs.
    template <typename T> T NextAs(uint16_t message)
    {
        const auto records = Next(1);
        // Indexing an empty vector would be undefined, so the caller gets a value-initialised
        // struct and its own field checks report the difference.
        if (records.empty())
            return T{};
        EXPECT_EQ(records[0].id, message);
        return As<T>(records[0]);
    }
};

// A record with a distinct value in every field the wire records carry.
COrder RichOrder()
{
    COrder o;
    // Past 32 bits on purpose: a number cut to 32 bits on the way would arrive as 410065409.
    o.ordernum = 9000000001ull;
    o.date_time = Time("20240305-10:11:12.345");
    o.kill_date_time = Time("20240305-16:00:01.500");
    o.trading_session_date = Time("20240306-01:00:00.000");
    o.status = 0x10002; // low 16 bits: 2
    o.SetHidden();
    o.SetSell();
    o.SetSplit();
    o.period = 3;
    o.SetNamed();
    o.SetCod();
    o.SetClassCode("TQBR");
    o.SetSecCode("SBER");
    o.SetFirmId("MC0001");
    o.SetAccount("L01-00000F00");
    o.SetBrokerRef("CLIENT/comment");
    o.SetSettleCode("Y2");
    o.SetUserId("user1");
    o.SetUpdUserId("user2");
    o.SetBankAccId("BANK1");
    o.SetExchangeOrderNumber("EX-77");
    o.SetRejectReason("bad price");
    // Decimals are given as mantissa and scale, so this is 123.45. The two numbers matter
    // separately, because most wire fields take the mantissa alone.
    o.price = CDecimal64(12345, 2);
    o.price2 = CDecimal64(-7, 3);
    o.qty = {1500, 1, 10};
    o.qty2 = {16, 0, 1};
    o.balance = {400, 1, 10};
    o.value = CDecimal64(1851750, 2);
    o.value2 = CDecimal64(-25, 1);
    o.valueentrytype = 2;
    o.visible = {33, 0, 1};
    o.min_qty = {5, 0, 1};
    o.accruedint = CDecimal64(4567, 3);
    o.yield = CDecimal32(725, 2);
    o.repoterm = 70000;
    o.repovalue = CDecimal64(111, 1);
    o.repo2value = CDecimal64(222, 1);
    o.linked_order = 77;
    o.revision_number = 4;
    o.AddFill(10.5, 2, CDecimal64(2100, 2));
    o.SetTimeInForce(3);
    o.passive_only_order = 4;
    o.side_qualifier = 9;
    o.SetPriceCurrency("SUR");
    o.SetSettleCurrency("RUB");
    o.client_qualifier = {2, 0};
    o.client_short_code = {1001, 0};
    o.investment_decision_maker_qualifier = {3, 1};
    o.investment_decision_maker_short_code = {1002, 1};
    o.executing_trader_qualifier = {7, 0};
    o.executing_trader_short_code = {-5, 0};
    o.ext_order_status = 12;
    o.filled_value = CDecimal64(2100, 2);
    o.SetExtRef("ext-ref");
    o.capacity = 11;
    // Bit 16 is set here and in is_mkt_maker below, as in status above. The wire is expected to
    // hold 5 and 1, which shows that the low 16 bits alone travel.
    o.entrytype = 0x10005;
    o.is_mkt_maker = 0x10001;
    o.activation_time = 101500;
    o.repovaluebalance = CDecimal64(333, 1);
    o.startdiscount = CDecimal32(1250, 4);
    o.settle_date = 20240307;
    o.settle_date2 = 20240314;
    o.sec_operation_type = -2;
    o.start_date = 20240301;
    o.trading_session = 3;
    o.visibility_factor = CDecimal32(15, 1);
    o.SetLSecCode("LSEC");
    o.visible_repo_value = CDecimal64(12345, 3);
    o.SetBenchmark("BENCH");
    o.external_qty = {88, 0, 1};
    o.z_spread = CDecimal32(12345, 3);
    return o;
}

// The fields of RichOrder that both wire records carry under the same names.
template <typename Wire> void ExpectRichOrderFields(const Wire& w, const COrder& o)
{
    ExpectFileTime(w.kill_date_time, o.kill_date_time, "kill_date_time");
    // The wire date is a number built as year * 10000 + month * 100 + day; the 01:00 time of day
    // of the session date is not carried.
    EXPECT_EQ(w.trading_session_date, 20240306);
    EXPECT_EQ(w.status, 2);
    EXPECT_EQ(w.buysell, 1);
    EXPECT_STREQ(w.class_code, "TQBR");
    EXPECT_STREQ(w.sec_code, "SBER");
    EXPECT_STREQ(w.firmid, "MC0001");
    EXPECT_STREQ(w.account, "L01-00000F00");
    EXPECT_STREQ(w.brokerref, "CLIENT/comment");
    EXPECT_STREQ(w.settlecode, "Y2");
    EXPECT_STREQ(w.userid, "user1");
    EXPECT_STREQ(w.bankaccid, "BANK1");
    EXPECT_STREQ(w.extref, "ext-ref");
    EXPECT_STREQ(w.settle_currency, "RUB");
    EXPECT_STREQ(w.price_currency, "SUR"); // the override is for orders only
    // Mantissas arrive as stored, with no scale applied: 123.45 is 12345. The same holds for the
    // money fields that are doubles on the wire, so value, 18517.50 in the record, is 1851750.0.
    EXPECT_EQ(w.price, 12345);
    EXPECT_EQ(w.price2, -7);
    EXPECT_EQ(w.qty, 1500);
    EXPECT_EQ(w.balance, 400);
    EXPECT_EQ(w.value, 1851750.0);
    EXPECT_EQ(w.valueentrytype, 2);
    EXPECT_EQ(w.accruedint, 4567.0);
    EXPECT_EQ(w.yield, 725u);
    EXPECT_EQ(w.repovalue, 111.0);
    EXPECT_EQ(w.repo2value, 222.0);
    EXPECT_EQ(w.repovaluebalance, 333.0);
    EXPECT_EQ(w.filled_value, 2100.0);
    EXPECT_EQ(w.client_qualifier, 2);
    EXPECT_EQ(w.client_short_code, 1001u);
    // The qualifier's empty flag does not matter on the wire; only its code does.
    EXPECT_EQ(w.investment_decision_maker_qualifier, 3);
    EXPECT_EQ(w.investment_decision_maker_short_code, 1002u);
    // The record holds 7 and the wire gets 0, while the 2 and the 3 of the other two qualifiers
    // pass unchanged.
    EXPECT_EQ(w.executing_trader_qualifier, 0);
    // The wire code is an unsigned 64-bit number, so the stored -5 arrives as its two's
    // complement, 18446744073709551611.
    EXPECT_EQ(w.executing_trader_short_code, static_cast<uint64_t>(-5));
    EXPECT_EQ(w.startdiscount, 1250u);
    EXPECT_EQ(w.settle_date, 20240307);
    EXPECT_STREQ(w.lseccode, "LSEC");
    EXPECT_STREQ(w.benchmark, "BENCH");
    // This decimal is brought to two places and rounded: 12345 at scale 3 is 12.345, or 1234.5
    // hundredths, which goes out as 1235. The open repo value, tested further down, is cut instead
    // of rounded.
    EXPECT_EQ(w.z_spread, 1235);
}

// RichOrder does not mark the record as a negotiated deal, so it leaves as message 204. The shared
// helper checks what both messages carry alike; the checks below cover fields that the negotiated
// deal lacks, names differently or converts by another rule, such as period and repoterm.
TEST_F(OrderWire, EveryOrderFieldReachesTheServer)
{
    COrder o = RichOrder();
    Publish(o);
    const auto w = NextAs<sOrderEx14>(ORDER_MESSAGE);

    EXPECT_EQ(w.ordernum, 9000000001ull);
    ExpectRichOrderFields(w, o);
    ExpectFileTime(w.date_time, o.date_time, "date_time");
    EXPECT_EQ(w.mktlimit, 3);
    EXPECT_EQ(w.splitflag, 1);
    EXPECT_EQ(w.period, 3);
    EXPECT_EQ(w.ext_order_flags, 0x6);
    EXPECT_STREQ(w.upd_userid, "user2");
    EXPECT_STREQ(w.exchange_order_number, "EX-77");
    ASSERT_EQ(w.reject_reason_count, 1);
    // SetRejectReason was called without a language, and the text arrives under id 9, the same id
    // that Lang::English gets in the reject reason test.
    EXPECT_EQ(w.reject_reason[0].lang_id, 9);
    EXPECT_STREQ(w.reject_reason[0].reject_reason, "bad price");
    EXPECT_EQ(w.qty2, 16);
    EXPECT_EQ(w.value2, -25.0);
    EXPECT_EQ(w.visible, 33);
    EXPECT_EQ(w.min_qty, 5);
    EXPECT_EQ(w.repoterm, 70000u);
    EXPECT_EQ(w.linkedorder, 77u);
    EXPECT_EQ(w.revision_number, 4u);
    // The average over RichOrder's single fill is that fill's own price.
    EXPECT_EQ(w.awgprice, 10.5);
    // Both values come from SetTimeInForce(3): the condition is converted to 2, and the execution
    // type repeats the 3 because RichOrder sets no explicit exec_type.
    EXPECT_EQ(w.immcancel, 2);
    EXPECT_EQ(w.exec_type, 3);
    // Two more fields that do not arrive as stored: passive_only_order goes from 4 to 5, and
    // side_qualifier from 9 to 0.
    EXPECT_EQ(w.passive_only_order, 5);
    EXPECT_EQ(w.side_qualifier, 0);
    EXPECT_EQ(w.ext_order_status, 12u);
    EXPECT_EQ(w.capacity, 11);
    EXPECT_EQ(w.entrytype, 5);
    EXPECT_EQ(w.is_mkt_maker, 1);
    EXPECT_EQ(w.activation_time, 101500);
    // RichOrder has no expiry, which the wire shows as all bits set in both fields rather than as
    // zero.
    EXPECT_EQ(w.expiry_date, 0xFFFFFFFFu);
    EXPECT_EQ(w.expiry_time, 0xFFFFFFFFu);
    EXPECT_EQ(w.settle_date2, 20240314);
    EXPECT_EQ(w.sec_operation_type, -2);
    EXPECT_EQ(w.start_date, 20240301);
    EXPECT_EQ(w.trading_session, 3);
    // Mantissa and scale travel in separate fields here, so the receiver can rebuild 1.5 from 15
    // and 1.
    EXPECT_EQ(w.visibility_factor, 15u);
    EXPECT_EQ(w.visibility_factor_scale, 1);
    // Unlike the other money fields this one carries the real value, 12345 at scale 3 being
    // 12.345. That has no exact binary form, hence the comparison with a tolerance.
    EXPECT_DOUBLE_EQ(w.visible_repo_value, 12.345);
    EXPECT_EQ(w.external_qty, 88);
}

// One row of the time-in-force table: what is set on the order, then the four wire fields expected
// from it.
struct TifCase
{
    const char* name;
    int32_t tif;       // -1: none
    int32_t immcancel; // the record's own, when no time in force is set
    int32_t execType;  // the record's explicit execution type
    // Null leaves the order's expiry_date_time unset; otherwise the text goes through Time.
    const char* expiry;
    uint16_t wireImmcancel;
    int16_t wireExecType;
    uint32_t expiryDate;
    uint32_t expiryTime;
};

TEST_F(OrderWire, TimeInForceBecomesExecutionConditionTypeAndExpiry)
{
    constexpr uint32_t NONE = 0xFFFFFFFFu;
    // The expiry splits by time in force. GTD sends both parts, 14:07:09.250 becoming 140709 with
    // the milliseconds dropped; GTT sends the time and no date; GTC sends date 0 and no time, even
    // with an expiry set. With no time in force the expiry is ignored, as the row with 18:45:00
    // shows.
    const std::vector<TifCase> cases = {
        {"GTD without expiry", 5, 0, -1, nullptr, 1, 5, NONE, NONE},
        {"GTD with expiry", 5, 0, -1, "20240305-14:07:09.250", 1, 5, 20240305, 140709},
        {"GTC", 4, 0, -1, "20240305-14:07:09.250", 1, 4, 0, NONE},
        {"GTT", 15, 0, -1, "20240305-18:45:00.000", 1, 15, NONE, 184500},
        {"GTT without expiry", 15, 0, -1, nullptr, 1, 15, NONE, NONE},
        {"FOK", 1, 0, -1, nullptr, 0, 1, NONE, NONE},
        {"IOC with explicit type", 3, 0, 7, nullptr, 2, 7, NONE, NONE},
        {"none: the record's immcancel", -1, 2, -1, "20240305-18:45:00.000", 2, 0, NONE, NONE},
        {"none with explicit type", -1, 1, 0x10006, nullptr, 1, 6, NONE, NONE},
    };
    for (const TifCase& c : cases)
    {
        COrder o;
        // The condition has one source per row: derived from the time in force (4, 5 and 15 give
        // 1, 1 gives 0, 3 gives 2), or the record's own immcancel when there is none.
        if (c.tif != -1)
            o.SetTimeInForce(c.tif);
        else
            o.immcancel = c.immcancel;
        // An explicit type wins over the time in force: 7 is sent although the order is IOC. With
        // -1 the time in force itself is sent, or 0 if there is none. 0x10006 arrives as 6, its
        // low 16 bits.
        o.exec_type = c.execType;
        if (c.expiry)
            o.expiry_date_time = Time(c.expiry);
        Publish(o);
        const auto w = NextAs<sOrderEx14>(ORDER_MESSAGE);
        EXPECT_EQ(w.immcancel, c.wireImmcancel) << c.name;
        EXPECT_EQ(w.exec_type, c.wireExecType) << c.name;
        EXPECT_EQ(w.expiry_date, c.expiryDate) << c.name;
        EXPECT_EQ(w.expiry_time, c.expiryTime) << c.name;
    }
}

TEST_F(OrderWire, EveryNegotiatedDealFieldReachesTheServer)
{
    COrder o = RichOrder();
    // This switch alone turns the same record into message 211 instead of 204; the setters after
    // it fill what RichOrder leaves out.
    o.SetNegDeal(true);
    o.SetCpFirmId("CPFIRM");
    o.SetCpUserId("cpuser");
    o.SetSystemRef("SYSREF");
    o.SetMatchRef("MATCH");
    o.SetPriceCurrencyOverride("USD");
    o.reporate = CDecimal64(875, 2);
    o.quoteno = 555;
    o.refundrate = CDecimal32(3, 2);
    o.repoentry = 6;
    o.lowerdiscount = CDecimal32(10, 2);
    o.upperdiscount = CDecimal32(30, 2);
    o.origin_discount = CDecimal32(20, 2);
    o.blocksecurities = 0x10001;
    o.origin_repovalue = CDecimal64(999, 1);
    // Differs from RichOrder's qty of 1500, so that a mix-up of the two quantities would show.
    o.origin_qty = {1234, 0, 1};
    o.activation_date_time = Time("20240305-09:00:00.001");
    o.repo2valuebalance = CDecimal64(444, 1);
    o.SetOpenDateRepo();
    o.open_repo2value = CDecimal64(125, 1);
    o.open_repo2date = 20240401;
    o.open_repo_evergreen_term = -3;
    o.percent_period = 360;
    Publish(o, 1);
    const auto w = NextAs<sNegDealEx13>(NEG_DEAL_MESSAGE);

    EXPECT_EQ(w.neg_deal_num, 9000000001ull);
    ExpectRichOrderFields(w, o);
    ExpectFileTime(w.neg_date_time, o.date_time, "neg_date_time");
    EXPECT_EQ(w.repo2valuebalance, 444.0);
    // The term is 16 bits wide in this message, so 70000 arrives as 70000 - 65536 = 4464. The
    // order message carries it whole.
    EXPECT_EQ(w.repoterm, static_cast<uint16_t>(70000));
    EXPECT_EQ(w.linked_order, 77u);
    EXPECT_EQ(w.period, 1); // whatever the record's period
    EXPECT_STREQ(w.cpfirmid, "CPFIRM");
    EXPECT_STREQ(w.cpuserid, "cpuser");
    EXPECT_STREQ(w.system_ref, "SYSREF");
    EXPECT_STREQ(w.order_exchange_code, "EX-77");
    EXPECT_STREQ(w.matchref, "MATCH");
    EXPECT_EQ(w.reporate, 875);
    EXPECT_EQ(w.quoteno, 555u);
    EXPECT_EQ(w.refundrate, 3u);
    EXPECT_EQ(w.repoentry, 6);
    EXPECT_EQ(w.lowerdiscount, 10u);
    EXPECT_EQ(w.upperdiscount, 30u);
    EXPECT_EQ(w.origin_discount, 20);
    EXPECT_EQ(w.blocksecurities, 1);
    EXPECT_EQ(w.origin_repovalue, 999.0);
    EXPECT_EQ(w.origin_qty, 1234); // from origin_qty, not from qty
    ExpectFileTime(w.activation_time, o.activation_date_time, "activation_time");
    ASSERT_EQ(w.reject_reason_count, 1);
    EXPECT_STREQ(w.reject_reason[0].reject_reason, "bad price");
    EXPECT_EQ(w.ext_negdeal_flags, 0x2);
    // Set as 125 at scale 1, which is 12.5; sent in hundredths, that is 1250.
    EXPECT_EQ(w.open_repo2value, 1250.0);
    EXPECT_EQ(w.open_repo2date, 20240401);
    EXPECT_EQ(w.open_repo_evergreen_term, -3);
    EXPECT_EQ(w.percent_period, 360);
}

// A stored decimal and the double expected on the wire, which counts hundredths whatever the
// stored scale.
struct OpenRepoCase
{
    int64_t mantissa;
    uint16_t scale;
    double wire;
};

TEST_F(OrderWire, OpenRepoValueTravelsAtScaleTwoAndTheRecordKeepsItsOwn)
{
    // Extra places are cut towards zero: -1239 at scale 3 is -123.9 hundredths and goes out as
    // -123, and 9 at scale 4 vanishes to 0. Smaller scales are widened, so 5 at scale 0 becomes
    // 500.
    const std::vector<OpenRepoCase> cases = {
        {125, 1, 1250.0}, {-1239, 3, -123.0}, {1239, 3, 123.0}, {5, 0, 500.0}, {77, 2, 77.0}, {9, 4, 0.0},
    };
    for (const OpenRepoCase& c : cases)
    {
        COrder o;
        o.SetNegDeal(true);
        o.open_repo2value = CDecimal64(c.mantissa, c.scale);
        Publish(o, 2);
        const auto w = NextAs<sNegDealEx13>(NEG_DEAL_MESSAGE);
        EXPECT_EQ(w.open_repo2value, c.wire) << c.mantissa << " at scale " << c.scale;
        // The fill has to convert a copy. Rescaling the record itself would lose digits for good,
        // 1.239 turning into 1.23.
        EXPECT_EQ(o.open_repo2value.Mantissa(), c.mantissa);
        EXPECT_EQ(o.open_repo2value.Scale(), c.scale);
    }
}

// The texts in the order they are set, and the language id and text pairs in the order they must
// arrive.
struct ReasonCase
{
    std::vector<std::pair<Lang, const char*>> texts;
    std::vector<std::pair<int16_t, std::string>> sent;
};

TEST_F(OrderWire, RejectReasonsGoLanguageZeroAloneOrRussianFirst)
{
    // Must live as long as the table below, which keeps a bare pointer into it.
    const std::string long130(130, 'x');
    // A text under Lang::None displaces the others, even when set last. Otherwise Russian (25)
    // goes before English (9) whatever the setting order, and a text in another language, here 7,
    // is not sent. 130 characters are cut to 128.
    const std::vector<ReasonCase> cases = {
        {{{Lang::English, "en"}, {Lang::Russian, "ru"}, {Lang::None, "plain"}}, {{0, "plain"}}},
        {{{Lang::English, "en"}, {Lang::Russian, "ru"}}, {{25, "ru"}, {9, "en"}}},
        {{{Lang::English, "en"}}, {{9, "en"}}},
        {{{Lang::Russian, "ru"}}, {{25, "ru"}}},
        {{{static_cast<Lang>(7), "other"}}, {}},
        {{}, {}},
        {{{Lang::English, long130.c_str()}}, {{9, long130.substr(0, 128)}}},
    };
    for (const bool negDeal : {false, true})
        for (const ReasonCase& c : cases)
        {
            COrder o;
            o.SetNegDeal(negDeal);
            for (const auto& [lang, text] : c.texts)
                o.SetRejectReason(lang, text);
            Publish(o, 4);
            std::vector<std::pair<int16_t, std::string>> sent;
            if (negDeal)
            {
                const auto w = NextAs<sNegDealEx13>(NEG_DEAL_MESSAGE);
                // The bound of three stops a wrong count from driving the index on. No row expects
                // more than two pairs, so a third one already fails the comparison.
                for (int i = 0; i < w.reject_reason_count && i < 3; ++i)
                    sent.emplace_back(w.reject_reason[i].lang_id, w.reject_reason[i].reject_reason);
            }
            else
            {
                const auto w = NextAs<sOrderEx14>(ORDER_MESSAGE);
                for (int i = 0; i < w.reject_reason_count && i < 3; ++i)
                    sent.emplace_back(w.reject_reason[i].lang_id, w.reject_reason[i].reject_reason);
            }
            EXPECT_EQ(sent, c.sent) << (negDeal ? "negotiated deal" : "order") << " with " << c.texts.size()
                                    << " texts";
        }
}

TEST_F(OrderWire, LongExchangeOrderNumberIsCutToTheWireField)
{
    COrder o;
    // One setter feeds both messages, under exchange_order_number in the order and
    // order_exchange_code in the negotiated deal. Reading the field as a C string also shows that
    // the 64 characters are followed by a terminator.
    o.SetExchangeOrderNumber(std::string(70, '7'));
    Publish(o);
    EXPECT_EQ(std::string(NextAs<sOrderEx14>(ORDER_MESSAGE).exchange_order_number), std::string(64, '7'));
    o.SetNegDeal(true);
    Publish(o);
    EXPECT_EQ(std::string(NextAs<sNegDealEx13>(NEG_DEAL_MESSAGE).order_exchange_code), std::string(64, '7'));
}

// An order whose wire records live in slots of its own, which no other test has filled.
class COwnSlotsOrder : public COrder
{
public:
    COwnSlotsOrder() = default;
    // The object owns its two wire records, and a copy would delete them a second time.
    COwnSlotsOrder(const COwnSlotsOrder&) = delete;
    COwnSlotsOrder& operator=(const COwnSlotsOrder&) = delete;
    ~COwnSlotsOrder() override
    {
        if (m_order != nullptr)
            delete_sOrderEx14(m_order);
        if (m_negDeal != nullptr)
            delete_sNegDealEx13(m_negDeal);
    }
    // Every valid reader shares the one slot of its message, and a reader out of range gets null.
    // The slot is mutable because this method is const yet hands out a pointer through which the
    // fill stores the record it creates.
    sOrderEx14** OrderWireSlot(uint32_t reader) const override
    {
        return reader < TS::ReaderSlotCount ? &m_order : nullptr;
    }
    sNegDealEx13** NegDealWireSlot(uint32_t reader) const override
    {
        return reader < TS::ReaderSlotCount ? &m_negDeal : nullptr;
    }

private:
    mutable sOrderEx14* m_order = nullptr;
    mutable sNegDealEx13* m_negDeal = nullptr;
};

TEST_F(OrderWire, OtherPackTypesAndReadersFillAndSendNothing)
{
    // Fresh slots make the sends before any fill below independent of the order in which tests
    // run.
    COwnSlotsOrder o;
    o.ordernum = 1;
    for (const uint16_t packType :
         {TS::PackType::FullKind1, TS::PackType::FullKind2, TS::PackType::Custom, uint16_t{0}, uint16_t{3}})
    {
        // A pack type the order does not serve fills nothing, yet its send answers true: having
        // nothing to send is no failure. A bad reader, in the next loop, fails both calls.
        EXPECT_FALSE(o.FillRecord(0, packType)) << packType;
        EXPECT_TRUE(o.SendRecord(0, handle, packType)) << packType;
    }
    // The largest value would be -1 in a signed range check and slip through as a small number.
    for (const uint32_t reader : {20u, 21u, 0xFFFFFFFFu})
    {
        EXPECT_FALSE(o.FillRecord(reader, TS::PackType::ChangeKind2)) << reader;
        EXPECT_FALSE(o.SendRecord(reader, handle, TS::PackType::ChangeKind2)) << reader;
    }
    // No fill has made the slots' records yet: nothing to send.
    EXPECT_FALSE(o.SendRecord(3, handle, TS::PackType::ChangeKind2));
    // The negotiated deal has its own slot, so its empty state is checked separately; the flag is
    // then put back so that the fill below makes an order record.
    o.SetNegDeal(true);
    EXPECT_FALSE(o.SendRecord(3, handle, TS::PackType::ChangeKind2));
    o.SetNegDeal(false);

    // Pack type 8 fills and sends; what arrives first is that record, nothing of the calls above.
    o.ordernum = 2;
    ASSERT_TRUE(o.FillRecord(3, TS::PackType::ChangeKind2));
    ASSERT_TRUE(o.SendRecord(3, handle, TS::PackType::ChangeKind2));
    // The calls above ran with ordernum 1, so a record that one of them had let out would arrive
    // first and show 1 here.
    EXPECT_EQ(NextAs<sOrderEx14>(ORDER_MESSAGE).ordernum, 2u);
    // A send repeats what the last fill left.
    o.ordernum = 3;
    ASSERT_TRUE(o.SendRecord(3, handle, TS::PackType::ChangeKind2));
    EXPECT_EQ(NextAs<sOrderEx14>(ORDER_MESSAGE).ordernum, 2u);
}

TEST_F(OrderWire, FailedSendOfTheClientLibraryAnswersFalse)
{
    COrder o;
    // Filled once for the three sends below: two fail on handles without a connection, and the
    // third delivers this same fill.
    ASSERT_TRUE(o.FillRecord(5, TS::PackType::ChangeKind1));
    EXPECT_FALSE(o.SendRecord(5, 1023, TS::PackType::ChangeKind1)); // no open connection there
    EXPECT_FALSE(o.SendRecord(5, 5000, TS::PackType::ChangeKind1));
    // The record stays in its slot for the next send.
    EXPECT_TRUE(o.SendRecord(5, handle, TS::PackType::ChangeKind1));
    EXPECT_EQ(NextAs<sOrderEx14>(ORDER_MESSAGE).ordernum, 0u);
}
} // namespace
