/*
 * Prints single records through the record printer and checks the text, one field type, list
 * length or difference between extensions at a time. Line() zeroes a record, lets a small lambda
 * set the few fields of interest and returns the printed text. The tests put such texts into a
 * table of Case entries, and Check() looks for the pieces each text must hold or must not. A piece
 * that spans several fields also fixes their order and that nothing prints between them. Where the
 * whole text, its end or a number of repeats matters, a test compares directly with EXPECT_EQ.
 */
#include "Printout/RecordPrinter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// The printout of `record`.
template <typename R> std::string PrintedRecord(const R& record)
{
    memutil::PrintoutStream stream;
    stream << record;
    return std::string(stream.text());
}

template <typename R> void LeaveCleared(R&) {}

// The fields of a record cleared to zero and then set by `setup`. The setup is taken as it is (no
// std::function around each of the many lambdas), so that each costs the compiler one small function.
template <typename R, typename Setup = void (*)(R&)> std::string Line(Setup setup = &LeaveCleared<R>)
{
    R record;
    // Clearing the bytes also sets the list counts to zero, so a list prints empty unless the
    // setup gives it a count.
    std::memset(&record, 0, sizeof record);
    setup(record);
    return PrintedRecord(record);
}

// Fills a character field and keeps its last byte zero, so longer text is cut to N - 1 characters:
// 15 characters put into an 11-byte field leave 10.
template <size_t N> void Set(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t Occurrences(const std::string& line, const std::string& piece)
{
    size_t count = 0;
    for (auto at = line.find(piece); at != std::string::npos; at = line.find(piece, at + 1))
        ++count;
    return count;
}

struct Case
{
    const char* what;
    std::string line;
    std::vector<std::string> shown;  // pieces the line holds
    std::vector<std::string> absent; // pieces it must not hold
};

// EXPECT lets the remaining pieces and cases run after a failure. Pieces are searched
// independently, so their order in the table says nothing about their order in the line.
void Check(const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        for (const auto& piece : c.shown)
            EXPECT_NE(c.line.find(piece), std::string::npos) << c.what << ": no " << piece << " in\n"
                                                             << c.line;
        for (const auto& piece : c.absent)
            EXPECT_EQ(c.line.find(piece), std::string::npos) << c.what << ": " << piece << " in\n" << c.line;
    }
}

constexpr const char* ZERO_TIME = "dwLowDateTime=<0>dwHighDateTime=<0>";

TEST(PrintoutEdgeCases, Orders)
{
    // A list with count zero prints as empty brackets, reject_reason=<>, without a 0. Three
    // cleared reasons still print as three elements, because the count decides and not the
    // content. Of the forty characters given to brokerref 34 come out, since Set() cuts the text
    // to the field.
    Check({
        {"cleared order with expiry_time all ones",
         Line<ZELF_ORDER_EX12>([](auto& r) { r.expiry_time = 4294967295u; }),
         {"expiry_time=<4294967295>", "valueentrytype=<0>reject_reason=<>ext_order_flags=<0>awgprice=<0.00>",
          std::string("date_time=<") + ZERO_TIME + ">", "brokerref=<>"},
         {"min_qty=", "order_currency=", "exec_type="}},
        {"reject reasons in stored order",
         Line<ZELF_ORDER_EX12>(
             [](auto& r)
             {
                 // A filled list prints its count and then each element in brackets of its own.
                 // The third element is filled as well, but it lies beyond the count of 2 and must
                 // stay out.
                 r.reject_reason_count = 2;
                 r.reject_reason[0].lang_id = 25;
                 Set(r.reject_reason[0].reject_reason, "first");
                 r.reject_reason[1].lang_id = 9;
                 Set(r.reject_reason[1].reject_reason, "second");
                 Set(r.reject_reason[2].reject_reason, "unused");
             }),
         {"reject_reason=<2<lang_id=<25>reject_reason=<first>><lang_id=<9>reject_reason=<second>>>"},
         {"unused"}},
        {"three reasons fill the room",
         Line<ZELF_ORDER_EX12>([](auto& r) { r.reject_reason_count = 3; }),
         {"reject_reason=<3<lang_id=<0>reject_reason=<>><lang_id=<0>reject_reason=<>><lang_id=<0>reject_"
          "reason=<>>>"},
         {}},
        {"qualifiers signed, other 16-bit fields unsigned",
         Line<ZELF_ORDER_EX12>(
             [](auto& r)
             {
                 // Setting every bit reveals the signedness: a signed 16-bit field prints -1, an
                 // unsigned one 65535.
                 r.client_qualifier = -1;
                 r.investment_decision_maker_qualifier = -1;
                 r.executing_trader_qualifier = -1;
                 r.status = 0xFFFF;
                 r.buysell = 0xFFFF;
             }),
         {"client_qualifier=<-1>", "investment_decision_maker_qualifier=<-1>",
          "executing_trader_qualifier=<-1>", "status=<65535>", "buysell=<65535>"},
         {}},
        {"a text filled to its width prints N-1 characters",
         Line<ZELF_ORDER_EX12>([](auto& r) { Set(r.brokerref, std::string(40, 'b')); }),
         {"brokerref=<" + std::string(34, 'b') + ">"},
         {}},
        {"the fourth extension prints the order attributes",
         Line<ZELF_ORDER_EX4>(
             [](auto& r)
             {
                 // In this extension ordernum prints with two decimals, 7.00, while the next one
                 // prints a plain 7.
                 r.min_qty = 5;
                 r.ordernum = 7;
             }),
         {"ext_order_flags=<0>min_qty=<5>exec_type=<0>side_qualifier=<0>account_type=<0>capacity=<0>"
          "passive_only_order=<0>",
          "ordernum=<7.00>", "linkedorder=<0.00>"},
         {}},
        {"the fifth extension stores them and prints none, ext_order_flags included",
         Line<ZELF_ORDER_EX5>(
             [](auto& r)
             {
                 // A cleared field that prints would still show, as min_qty=<0>, so a missing name
                 // means that the printer leaves the field out. Assigning the 5 proves that the
                 // record does have the member.
                 r.min_qty = 5;
                 r.ordernum = 7;
             }),
         {"reject_reason=<>awgprice=<0.00>", "ordernum=<7>", "linkedorder=<0>"},
         {"min_qty=", "ext_order_flags=", "passive_only_order="}},
        {"the sixth extension prints ext_order_flags again",
         Line<ZELF_ORDER_EX6>([](auto& r) { r.min_qty = 5; }),
         {"reject_reason=<>ext_order_flags=<0>awgprice=<0.00>", "revision_number=<0>"},
         {"min_qty="}},
        {"the seventh extension prints the reason list after valueentrytype",
         Line<ZELF_ORDER_EX7>(),
         {"valueentrytype=<0>reject_reason=<>ext_order_flags=<0>"},
         {}},
    });
}

TEST(PrintoutEdgeCases, NegotiatedDeals)
{
    // The deal number 3 prints as 3.00 in the sixth extension and as 3 in the seventh, so the type
    // of the member decides the text. matchref is given 15 characters and shows the 10 that fit
    // before its terminator.
    Check({
        {"the eleventh extension prints open_repo2date",
         Line<ZELF_NEG_DEAL_EX11>([](auto& r) { r.open_repo2date = 5; }),
         {"open_repo2date=<5>"},
         {}},
        {"the twelfth extension stores it and percent_period unprinted",
         Line<ZELF_NEG_DEAL_EX12>(
             [](auto& r)
             {
                 // Both members are set, yet neither prints. The piece in which
                 // trading_session_date directly follows open_repo2value would break if a field
                 // were printed between them.
                 r.open_repo2date = 5;
                 r.percent_period = 6;
             }),
         {"open_repo2value=<0.00>trading_session_date=<0>", "z_spread=<0>",
          std::string("activation_time=<") + ZERO_TIME + ">",
          std::string("kill_date_time=<") + ZERO_TIME + ">", std::string("neg_date_time=<") + ZERO_TIME + ">",
          "reject_reason=<>"},
         {"open_repo2date=", "percent_period="}},
        {"period signed, repoentry unsigned",
         Line<ZELF_NEG_DEAL_EX8>(
             [](auto& r)
             {
                 r.period = -1;
                 r.repoentry = 0xFFFF;
             }),
         {"period=<-1>", "repoentry=<65535>"},
         {}},
        {"deal numbers are doubles up to the sixth extension",
         Line<ZELF_NEG_DEAL_EX6>([](auto& r) { r.neg_deal_num = 3; }),
         {"neg_deal_num=<3.00>"},
         {}},
        {"and integers from the seventh",
         Line<ZELF_NEG_DEAL_EX7>([](auto& r) { r.neg_deal_num = 3; }),
         {"neg_deal_num=<3>"},
         {}},
        {"matchref holds 10 characters",
         Line<ZELF_NEG_DEAL_EX12>([](auto& r) { Set(r.matchref, "012345678901234"); }),
         {"matchref=<0123456789>"},
         {}},
    });
}

TEST(PrintoutEdgeCases, TradesAndSettlementTrades)
{
    // The text is kept for two uses: Occurrences() counts the repeated field, and the table below
    // pins the place of each copy by its neighbours.
    const std::string ex10 = Line<ZELF_TRADE_EX10>([](auto& r) { r.ext_trade_flags = 9; });
    EXPECT_EQ(Occurrences(ex10, "ext_trade_flags=<9>"), 2u);
    const std::string ex11 = Line<ZELF_TRADE_EX11>(
        [](auto& r)
        {
            // percent_period and capacity are given values as well, but z_spread must still be the
            // last thing printed.
            r.z_spread = -5;
            r.percent_period = 3;
            r.capacity = 77;
        });
    EXPECT_EQ(ex11.substr(ex11.size() - 13), "z_spread=<-5>");
    // Field names are compared letter by letter: the ninth extension prints comission and the
    // tenth commission. Neither spelling contains the other, so an absent piece cannot hit the
    // expected name by accident. reporate turns from unsigned 32-bit into signed 64-bit between
    // the seventh and the eighth extension, hence 4294967295 in one and -1 in the other.
    Check({
        {"printed twice: after extref and after deposit_intent",
         ex10,
         {"extref=<>ext_trade_flags=<9>client_qualifier=<",
          "deposit_intent=<0>ext_trade_flags=<9>open_repo2value=<"},
         {}},
        {"capacity never prints",
         Line<ZELF_TRADE_EX7>([](auto& r) { r.capacity = 77; }),
         {"base_trade_security_code=<>otc_post_trade_indicator=<"},
         {"capacity="}},
        {"nor in the eleventh extension", ex11, {}, {"capacity=", "percent_period="}},
        {"reporate unsigned 32-bit up to the seventh extension",
         Line<ZELF_TRADE_EX7>([](auto& r) { r.reporate = 0xFFFFFFFFu; }),
         {"reporate=<4294967295>"},
         {}},
        {"signed 64-bit from the eighth",
         Line<ZELF_TRADE_EX8>([](auto& r) { r.reporate = -1; }),
         {"reporate=<-1>"},
         {}},
        {"commission names of the ninth extension",
         Line<ZELF_TRADE_EX9>(),
         {"ts_comission=<", "clearing_comission=<", "exchange_comission=<", "tech_center_comission=<"},
         {"ts_commission=<", "clearing_commission=<"}},
        {"and of the tenth",
         ex10,
         {"ts_commission=<", "clearing_commission=<", "exchange_commission=<", "tech_center_commission=<"},
         {"comission=<"}},
        {"int16 all ones prints -1, uint16 65535",
         Line<ZELF_TRADE_EX11>(
             [](auto& r)
             {
                 r.waiver_flag = -1;
                 r.deposit_intent = -1;
                 r.liquidity_indicator = 0xFFFF;
                 r.trading_session = 0xFFFF;
             }),
         {"waiver_flag=<-1>", "deposit_intent=<-1>", "liquidity_indicator=<65535>",
          "trading_session=<65535>"},
         {}},
        {"no cancel reason", Line<ZELF_US_TRADE_EX8>(), {"cancel_reason=<>"}, {}},
        {"three cancel reasons",
         Line<ZELF_US_TRADE_EX9>(
             [](auto& r)
             {
                 r.cancel_reason_count = 3;
                 for (int i = 0; i < 3; ++i)
                 {
                     // Each element gets its own language and letter, so a swapped or repeated
                     // element would show: i = 1 must give language 2 and the text b.
                     r.cancel_reason[i].lang_id = static_cast<int16_t>(i + 1);
                     Set(r.cancel_reason[i].cancel_reason, std::string(1, static_cast<char>('a' + i)));
                 }
             }),
         {"cancel_reason=<3<lang_id=<1>cancel_reason=<a>><lang_id=<2>cancel_reason=<b>><lang_id=<3>cancel_"
          "reason=<c>>>"},
         {}},
        {"the ninth settlement trade ends with early_settle_cpreport_num",
         Line<ZELF_US_TRADE_EX9>(
             [](auto& r)
             {
                 r.percent_period = 4;
                 r.planned_interest = 2.5;
             }),
         {"early_settle_cpreport_num=<0>"},
         {"percent_period=", "planned_interest="}},
        {"reporate unsigned in the fifth settlement trade",
         Line<ZELF_US_TRADE_EX5>([](auto& r) { r.reporate = 0xFFFFFFFFu; }),
         {"reporate=<4294967295>"},
         {}},
        {"signed in the sixth",
         Line<ZELF_US_TRADE_EX6>([](auto& r) { r.reporate = -1; }),
         {"reporate=<-1>"},
         {}},
        {"the scaled benchmark value",
         Line<ZELF_US_TRADE_EX7>(
             [](auto& r)
             {
                 // The two parts print as stored: 12345 with scale 2 is not turned into 123.45.
                 r.benchmark_value.scaled_value = 12345;
                 r.benchmark_value.scale = 2;
             }),
         {"benchmark_value=<scaled_value=<12345>scale=<2>>"},
         {}},
    });
    // Check() finds a piece anywhere in the line, so the end is compared here: the last 29
    // characters are exactly the length of this field.
    EXPECT_EQ(Line<ZELF_US_TRADE_EX9>().substr(Line<ZELF_US_TRADE_EX9>().size() - 29),
              "early_settle_cpreport_num=<0>");
}

TEST(PrintoutEdgeCases, LimitsPositionsAndAccounts)
{
    EXPECT_EQ(Line<ZELF_FUT_LIMIT_SESSION_STATUS>(), "firmid=<>trdacc=<>limit_type=<0>sessionperiod=<>");
    // 89 is the character code of Y, so the same value prints as Y from a character field and as
    // 89 from a numeric one. openbal follows its member type in the same way: unsigned 32-bit in
    // the base record, two decimals in the first extension, a whole number in the fourth. The case
    // on field spellings joins two printouts with a bar, and its piece across the bar ties the end
    // of the first to the start of the second. Of 20 characters currency keeps 12.
    Check({
        {"firmuse of a balance is a character",
         Line<ZELF_ACCOUNT_BALANCE_EX3>([](auto& r) { r.firmuse = 'Y'; }),
         {"firmuse=<Y>"},
         {}},
        {"firmuse of a trade account is a number",
         Line<ZELF_TRD_ACC_EX3>([](auto& r) { r.firmuse = 89; }),
         {"firmuse=<89>"},
         {}},
        {"sessionperiod is a character",
         Line<ZELF_FCLIENT_KGO_EX2>([](auto& r) { r.sessionperiod = 'M'; }),
         {"sessionperiod=<M>"},
         {}},
        {"fourth-extension amounts are whole numbers",
         Line<ZELF_ACCOUNT_BALANCE_EX4>([](auto& r) { r.openbal = 1500; }),
         {"openbal=<1500>"},
         {}},
        {"earlier extensions print two decimals",
         Line<ZELF_ACCOUNT_BALANCE_EX>([](auto& r) { r.openbal = 1500; }),
         {"openbal=<1500.00>"},
         {}},
        {"the base record unsigned 32-bit",
         Line<ZELF_ACCOUNT_BALANCE>([](auto& r) { r.openbal = 4294967295u; }),
         {"openbal=<4294967295>"},
         {}},
        {"kgo of a limit is int32", Line<ZELF_FCLIENT_LIMIT_EX>([](auto& r) { r.kgo = 3; }), {"kgo=<3>"}, {}},
        {"kgo of a KGO record is double",
         Line<ZELF_FCLIENT_KGO>([](auto& r) { r.kgo = 3; }),
         {"kgo=<3.00>"},
         {}},
        {"field spellings",
         Line<ZELF_FCLIENT_LIMIT_DEL>() + "|" + Line<ZELF_FCLIENT_POS>(),
         {"firm_id=<>trdaccid=<>limit_type=<0>|firmid=<>trdaccid=<>seccode=<>"},
         {}},
        {"both descriptions always print",
         Line<ZELF_POSITION_EX4>(),
         {"tag=<>description_ru=<>description_en=<>"},
         {}},
        {"currency of the fifth limit holds 12 characters",
         Line<ZELF_FCLIENT_LIMIT_EX5>([](auto& r) { Set(r.currency, std::string(20, 'c')); }),
         {"currency=<" + std::string(12, 'c') + ">"},
         {}},
    });
}

TEST(PrintoutEdgeCases, MarketData)
{
    EXPECT_EQ(Line<ZELF_ORDER_BOOK>(
                  [](auto& r)
                  {
                      r.book_flags = 1;
                      // The third book line is filled but lies beyond this count, so its price of
                      // 98 must not appear; the comparison covers the whole text.
                      r.book_lines_count = 2;
                      r.book_lines[0] = {100, 5, 0};
                      r.book_lines[1] = {99, 3, 0};
                      r.book_lines[2] = {98, 1, 1};
                  }),
              "book_flags=<1>book_lines=<2<price=<100>depth=<5>yield=<0>><price=<99>depth=<3>yield=<0>>>");
    // A negative count prints as the bare number and no elements follow; a count of zero, as in
    // the next check, prints empty brackets.
    EXPECT_EQ(Line<ZELF_ORDER_BOOK_EX2>([](auto& r) { r.book_lines_count = -1; }),
              "book_flags=<0>book_lines=<-1>");
    EXPECT_EQ(Line<ZELF_QUOTE_BOOK_EX3>(), "book_flags=<0>book_lines=<>");
    // The bracket before buysell is the one that opens an element, so the hits equal the number of
    // printed book lines.
    EXPECT_EQ(Occurrences(Line<ZELF_QUOTE_BOOK_EX3>([](auto& r) { r.book_lines_count = 10; }), "<buysell=<"),
              10u);
    EXPECT_EQ(Occurrences(Line<ZELF_ORDER_BOOK_EX3>([](auto& r) { r.book_lines_count = 48; }), "<price=<"),
              48u);
    // The format follows the member type of each record and not the extension number: quotenum
    // prints with decimals in the fourth extension but as a whole number in the third. repo_term
    // with all 16 bits set prints 65535 first and -1 once the member is signed.
    Check({
        {"repo_term unsigned in the first repo rates",
         Line<ZELF_REPO_RATE_EX>([](auto& r) { r.repo_term = 0xFFFF; }),
         {"repo_term=<65535>"},
         {}},
        {"and signed in the second extension",
         Line<ZELF_REPO_RATE_EX2>([](auto& r) { r.repo_term = -1; }),
         {"repo_term=<-1>is_open_repo=<0>"},
         {}},
        {"quote numbers: doubles",
         Line<ZELF_QUOTE_EX4>([](auto& r) { r.quotenum = 12345; }),
         {"quotenum=<12345.00>"},
         {}},
        {"and whole numbers",
         Line<ZELF_QUOTE_EX3>([](auto& r) { r.quotenum = 12345; }),
         {"quotenum=<12345>"},
         {}},
        {"the first all-trades record prints plain times",
         Line<ZELF_ALL_TRADE>(
             [](auto& r)
             {
                 // Date and time are two plain numbers in this record, and the absent piece
                 // date_time makes sure that no time record prints besides them.
                 r.tradetime = 101010;
                 r.tradedate = 20260101;
             }),
         {"tradetime=<101010>", "tradedate=<20260101>flags=<0>"},
         {"date_time"}},
        {"later ones the time record",
         Line<ZELF_ALL_TRADE_EX6>(),
         {std::string("date_time=<") + ZERO_TIME + ">", "z_spread=<0>"},
         {}},
    });
}

TEST(PrintoutEdgeCases, SecurityDescriptions)
{
    // couponperiod widens from 16 to 32 bits, so all ones print as 65535 in the first bond record
    // and as 4294967295 in the next. tick_size_table_id is given 80 characters and shows 64.
    Check({
        {"scaled accrued interest after settle_date",
         Line<ZELF_BOND_SEC_DESC_EX3>(
             [](auto& r)
             {
                 // accruedint is a record of two parts here and a double in the second extension.
                 // Its place differs too: after settle_date here, before specific_flags there.
                 r.accruedint.scaled_value = 5;
                 r.accruedint.scale = 2;
             }),
         {"settle_date=<0>accruedint=<scaled_value=<5>scale=<2>>"},
         {}},
        {"a double before specific_flags in the older bonds",
         Line<ZELF_BOND_SEC_DESC_EX2>([](auto& r) { r.accruedint = 1.5; }),
         {"accruedint=<1.50>specific_flags=<0>"},
         {}},
        {"coupon period 16-bit in the first bond",
         Line<ZELF_BOND_SEC_DESC>([](auto& r) { r.couponperiod = 0xFFFF; }),
         {"couponperiod=<65535>"},
         {}},
        {"and 32-bit later",
         Line<ZELF_BOND_SEC_DESC_EX>([](auto& r) { r.couponperiod = 0xFFFFFFFFu; }),
         {"couponperiod=<4294967295>"},
         {}},
        {"security code before class code of the underlying",
         Line<ZELF_FUT_OPT_SEC_DESC_EX>(
             [](auto& r)
             {
                 // This record and the next get the same two values and differ only in the order
                 // of printing, so each piece has to span both fields.
                 Set(r.base_active_sec_code, "SI");
                 Set(r.base_active_class_code, "SPBFUT");
             }),
         {"base_active_sec_code=<SI>base_active_class_code=<SPBFUT>"},
         {}},
        {"the reverse from the second extension",
         Line<ZELF_FUT_OPT_SEC_DESC_EX2>(
             [](auto& r)
             {
                 Set(r.base_active_sec_code, "SI");
                 Set(r.base_active_class_code, "SPBFUT");
             }),
         {"base_active_class_code=<SPBFUT>base_active_sec_code=<SI>"},
         {}},
        {"signed quantity scales",
         Line<ZELF_FX_SEC_DESC_EX3>([](auto& r) { r.qty_scale_CCY1 = -2; }),
         {"qty_scale_CCY1=<-2>"},
         {}},
        {"a full tick-size table id",
         Line<ZELF_SEC_DESC_EX7>([](auto& r) { Set(r.tick_size_table_id, std::string(80, 't')); }),
         {"tick_size_table_id=<" + std::string(64, 't') + ">"},
         {}},
    });
}

TEST(PrintoutEdgeCases, TransactionRecords)
{
    // Some cases differ only in field order, such as user_type and firm_id, which change places
    // between the first and the second header extension; a piece with a single field would not
    // notice. The order id 5 prints as 5.00 from a double and as 5 from an integer.
    Check({
        {"no reply text", Line<ZELF_TRANS_REPLY_HEADER_EX2>(), {"replies=<>gate_reply_time=<"}, {}},
        {"two reply texts",
         Line<ZELF_TRANS_REPLY_HEADER_EX>(
             [](auto& r)
             {
                 r.replies_count = 2;
                 r.replies[0].lang_id = 25;
                 r.replies[0].reply_count = 2;
                 // A reply is a run of bytes with its length in reply_count, so it is copied
                 // without a terminator and prints as length, blank and bytes: 2 ok. The second
                 // reply keeps length zero and prints empty brackets.
                 std::memcpy(r.replies[0].reply, "ok", 2);
                 r.replies[1].lang_id = 9;
             }),
         {"replies=<2<lang_id=<25>reply=<2 ok>><lang_id=<9>reply=<>>>"},
         {}},
        {"two-language groups of the second field extension",
         Line<ZELF_TRANS_FIELD_EX2>(
             [](auto& r)
             {
                 // The member is called enum_value but prints under the name enum_values; the
                 // absent piece guards that difference.
                 Set(r.desc.description_ru, "r");
                 Set(r.desc.description_en, "e");
                 Set(r.enum_value.enum_value_ru, "a");
                 Set(r.enum_value.enum_value_en, "b");
             }),
         {"desc=<description_ru=<r>description_en=<e>>", "enum_values=<enum_value_ru=<a>enum_value_en=<b>>"},
         {"enum_value=<"}},
        {"plain enumeration texts of the third",
         Line<ZELF_TRANS_FIELD_EX3>(
             [](auto& r)
             {
                 Set(r.enum_value_ru, "a");
                 Set(r.enum_value_en, "b");
             }),
         {"desc=<description_ru=<>description_en=<>>",
          "flags_ex=<0>enum_value_ru=<a>enum_value_en=<b>field_info"},
         {}},
        {"user_type before firm_id", Line<ZELF_TRANS_HEADER_EX>(), {"user_type=<0>firm_id=<>"}, {}},
        {"firm_id first",
         Line<ZELF_TRANS_HEADER_EX2>(),
         {"firm_id=<>user_type=<0>", "perms_array=<>user_name=<>"},
         {}},
        {"order id as a double",
         Line<ZELF_TRANS_REPLY_ORDER_EX>([](auto& r) { r.id = 5; }),
         {"id=<5.00>"},
         {}},
        {"and as an integer", Line<ZELF_TRANS_REPLY_ORDER_EX2>([](auto& r) { r.id = 5; }), {"id=<5>"}, {}},
        {"signed and unsigned info words",
         Line<ZELF_TRANS_DESC_HEADER_EX4>(
             [](auto& r)
             {
                 r.trans_info = 0xFFFFFFFFu;
                 r.trans_info_ex = -1;
             }),
         {"trans_info=<4294967295>trans_info_ex=<-1>", "trans_desc=<text_ru=<>text_en=<>>"},
         {}},
    });
}

TEST(PrintoutEdgeCases, ClassParameterAndMarketRecords)
{
    // Byte arrays print their length and then escaped bytes, so one zero byte gives 1 \00. A
    // single character field is not escaped: type 1 comes out as the raw byte 0x01. par_id is a
    // signed byte, so 200 is held as 200 - 256 = -56 and prints as that number.
    Check({
        {"no users", Line<ZELF_CLASS_RESTRICTION_USERS>(), {"part_flags=<0>users_list=<>"}, {}},
        {"200 users",
         Line<ZELF_CLASS_RESTRICTION_USERS>(
             [](auto& r)
             {
                 // Elements hold their own index, so the two pieces show the first three and the
                 // last two in place; the middle is not compared.
                 r.users_list_count = 200;
                 for (int i = 0; i < 200; ++i)
                     r.users_list[i] = i;
             }),
         {"users_list=<200<0><1><2>", "<198><199>>"},
         {}},
        {"user permissions",
         Line<ZELF_CLASS_RESTRICTION_USERS_EX>(
             [](auto& r)
             {
                 r.user_class_perms_count = 1;
                 r.user_class_perms[0] = {-7, 1, 0xFFFFFFFFu};
             }),
         {"user_class_perms=<1<uid=<-7>uperms=<1>uperms_ex=<4294967295>>>"},
         {}},
        {"one zero mask byte and no values",
         Line<ZELF_CURRENT_PARAMS_EX>([](auto& r) { r.mask_count = 1; }),
         {"server_time=<0>mask=<1 \\00>ldata=<>ddata=<>"},
         {}},
        {"parameter values",
         Line<ZELF_CURRENT_PARAMS_EX>(
             [](auto& r)
             {
                 r.ldata_count = 1;
                 r.ldata[0] = 42;
                 r.ddata_count = 1;
                 r.ddata[0] = 0.5;
             }),
         {"ldata=<1<42>>ddata=<1<0.50>>"},
         {}},
        {"a signed byte printed as int32",
         Line<ZELF_PAR_DESC_EX>([](auto& r) { r.par_id = 200; }),
         {"par_id=<-56>"},
         {}},
        {"the text type as a raw byte",
         Line<ZELF_PAR_DESC_EX_LANG_FIELD>([](auto& r) { r.type = 1; }),
         {"type=<\x01>lang_id=<0>"},
         {}},
        {"a signed market id",
         Line<ZELF_CLASS_DESC_EX>([](auto& r) { r.market_id = -1; }),
         {"market_id=<-1>"},
         {}},
    });
}

TEST(PrintoutEdgeCases, AlertsNewsBuffersAndTags)
{
    // 900 bytes hold each of the 256 values at least three times, since 3 * 256 = 768, so each
    // escaping rule is met.
    std::string buffer;
    for (int i = 0; i < 900; ++i)
        buffer.push_back(static_cast<char>(i % 256));
    std::string escaped;
    // The loop variable is unsigned so that bytes from 0x80 up cannot compare as negative and be
    // taken for control characters.
    for (unsigned char c : buffer)
    {
        char hex[4];
        std::snprintf(hex, sizeof hex, "\\%02X", c);
        // The expected escaping doubles a backslash, writes bytes below 0x20 and the byte 0x7F as
        // a backslash with two upper-case hex digits, \0A for 10, and leaves the others as they
        // are, those from 0x80 up included.
        escaped += c == '\\'                 ? "\\\\"
                   : (c < 0x20 || c == 0x7F) ? std::string(hex)
                                             : std::string(1, static_cast<char>(c));
    }
    // flags has 32 bits in the second extension and 64 in the fourth, so all ones print as
    // 4294967295 and as 18446744073709551615. Those two printouts are joined by a bar, and the
    // piece that starts with the bar can match only at the start of the second. The bars of the
    // class list are ordinary text and print unchanged.
    Check({
        {"no permission words",
         Line<ZELF_ALERT_HEADER_EX4>(),
         {"body_size=<0>perms_array=<>data_id=<>lang_id=<0>"},
         {}},
        {"ten permission words",
         Line<ZELF_ALERT_HEADER_EX3>(
             [](auto& r)
             {
                 // Only the tenth word is set, so the nine zeros before it show that the list
                 // prints in full and in order.
                 r.perms_array_count = 10;
                 r.perms_array[9] = 0xFFFFFFFFu;
             }),
         {"perms_array=<10<0><0><0><0><0><0><0><0><0><4294967295>>"},
         {}},
        {"a 39-byte data id",
         Line<ZELF_ALERT_HEADER_EX4>(
             [](auto& r)
             {
                 r.data_id_count = 39;
                 std::memset(r.data_id, 'd', 39);
             }),
         {"data_id=<39 " + std::string(39, 'd') + ">"},
         {}},
        {"user_id unsigned 16-bit in the first header",
         Line<ZELF_ALERT_HEADER>([](auto& r) { r.user_id = 0xFFFF; }),
         {"user_id=<65535>"},
         {}},
        {"signed 32-bit later",
         Line<ZELF_ALERT_HEADER_EX>([](auto& r) { r.user_id = -1; }),
         {"user_id=<-1>"},
         {}},
        {"flags 32-bit, then 64-bit",
         Line<ZELF_ALERT_HEADER_EX2>([](auto& r) { r.flags = 0xFFFFFFFFu; }) + "|" +
             Line<ZELF_ALERT_HEADER_EX4>([](auto& r) { r.flags = ~0ull; }),
         {"flags=<4294967295>", "|send_type=<0>flags=<18446744073709551615>"},
         {}},
        {"extended_info_size before the body",
         Line<ZELF_NEWS_HEADER_EX>([](auto& r) { r.extended_info_size = 77; }),
         {"news_body_flags=<0>extended_info_size=<77>news_body=<>"},
         {}},
        {"a full buffer chunk",
         Line<ZELF_VBUFFER>(
             [&](auto& r)
             {
                 // The lambda captures because the bytes come from a local of the test; the
                 // expected piece holds the length 900 and the whole escaped text.
                 r.part_flag = 4;
                 r.vbuffer_count = 900;
                 std::memcpy(r.vbuffer, buffer.data(), 900);
             }),
         {"part_flag=<4>vbuffer=<900 " + escaped + ">"},
         {}},
        {"nested tag arrays",
         Line<ZELF_PERMITTED_TAG_LIST>(
             [](auto& r)
             {
                 // Counts apply on both levels: the outer list prints 1 and its tag, and the tag's
                 // own list prints 3 and its values.
                 r.part_flags = 5;
                 r.permitted_tags_count = 1;
                 r.permitted_tags[0].tag_id = 7;
                 r.permitted_tags[0].tag_values_count = 3;
                 r.permitted_tags[0].tag_values[0] = 1;
                 r.permitted_tags[0].tag_values[1] = 2;
                 r.permitted_tags[0].tag_values[2] = 3;
             }),
         {"part_flags=<5>permitted_tags=<1<tag_id=<7>tag_values=<3<1><2><3>>>>"},
         {}},
        {"a class list is plain text",
         Line<ZELF_ALERT_EXTENDED_CLASS_CODE_LIST>([](auto& r) { Set(r.list, "|TQBR|SPBFUT|"); }),
         {"list=<|TQBR|SPBFUT|>"},
         {}},
    });
}

} // namespace
