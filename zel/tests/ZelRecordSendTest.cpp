// The record senders over the scripted network: each plain record's message and log line, the results
// of a closed slot, a refused send and a lost transport, the record dumps, the pieces of order books
// and quote books with their part flags, and the older derivatives senders.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ZelConnectionFixture.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

namespace
{
using zel_test::ConnectionTest;
using zel_test::Recorder;

// One plain record: a cleared record with a first-field mark, sent by its sender.
struct RecordSender
{
    std::string name;
    uint16_t message;
    std::string logName;
    size_t size;
    std::function<uint32_t(uint32_t handle, std::vector<uint8_t>& image)>
        send; // the record's bytes into image
};

// Hides the record type behind a std::function, so that records of different types fit one vector.
// The lambda captures the four function pointers by value, and each call makes, clears, sends and
// destroys a record of its own.
template <typename R>
RecordSender MakeSender(const char* name, uint16_t message, const char* logName, R* (*make)(),
                        void (*zero)(R*), void (*destroy)(R*),
                        uint32_t (*sender)(uint32_t, zel::SenderArg<R>))
{
    return RecordSender{name, message, logName, sizeof(R),
                        [=](uint32_t handle, std::vector<uint8_t>& image)
                        {
                            R* r = make();
                            zero(r);
                            // Without the mark, a sender that passed on a merely cleared record
                            // could not be told from a right one.
                            reinterpret_cast<uint8_t*>(r)[0] = 0x31; // a mark in the first field
                            // The copy is taken before the send, as destroy ends the record's life
                            // before the caller can compare.
                            image.assign(reinterpret_cast<uint8_t*>(r),
                                         reinterpret_cast<uint8_t*>(r) + sizeof(R));
                            const uint32_t result = sender(handle, r);
                            destroy(r);
                            return result;
                        }};
}

// Built on first use by including the record list with ZEL_PLAIN_RECORD defined to yield one
// MakeSender call per entry. The pasted names require new_, zero_ and delete_ functions for each
// record R. An entry added to the list is covered by the tests below without a change here.
const std::vector<RecordSender>& Senders()
{
    static const std::vector<RecordSender> senders = {
#define ZEL_PLAIN_RECORD(R, ALLOC, message, sender, logName, LOG)                                            \
    MakeSender<R>(#R, message, logName, new_##R, zero_##R, delete_##R, sender),
#include "zel/PlainRecords.def"
    };
    return senders;
}

TEST_F(ConnectionTest, EveryRecordSenderSendsItsMessageFlushedAndLogsItsName)
{
    OpenConnected();
    for (const RecordSender& s : Senders())
    {
        SCOPED_TRACE(s.name);
        std::vector<uint8_t> image;
        ASSERT_EQ(s.send(handle, image), 0u);
        // SentOn gives what the connection has sent so far, so the newest message is at the back.
        // After the loop the total must equal the number of senders: one message per record.
        const auto sent = net.SentOn(Net(handle));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().id, s.message);
        EXPECT_TRUE(sent.back().flush);
        EXPECT_EQ(sent.back().record, image);
        EXPECT_NE(Log().find(s.logName), std::string::npos);
    }
    EXPECT_EQ(net.SentOn(Net(handle)).size(), Senders().size());
    EXPECT_TRUE(Recorder::Get().Errors().empty());
}

TEST_F(ConnectionTest, SendersOnAClosedOrUnknownSlotAnswerTwo)
{
    OpenConnected();
    // The slot after the open one has not been opened here. With ZEL_CONNECTION_COUNT and the
    // largest uint32_t beside it, the handles cover a free slot and values that name no slot.
    const uint32_t closed = handle + 1;
    for (const RecordSender& s : Senders())
        for (const uint32_t h : {closed, uint32_t{ZEL_CONNECTION_COUNT}, 0xFFFFFFFFu})
        {
            std::vector<uint8_t> image;
            EXPECT_EQ(s.send(h, image), 2u) << s.name << " on " << h;
        }
    sOrderBookEx4* book = new_sOrderBookEx4();
    zero_sOrderBookEx4(book);
    sQuoteBookEx3* quotes = new_sQuoteBookEx3();
    const sFClientLimitDelBlock del{"F", "A", 1};
    const sFClientKgoBlock kgo{"F", "A", 1, 2.0};
    const sFClientValueBlock value{"F", "A", "S", 3.0};
    for (const uint32_t h : {closed, uint32_t{ZEL_CONNECTION_COUNT}})
    {
        EXPECT_EQ(send_sOrderBookEx4(h, book), 2u);
        EXPECT_EQ(send_sQuoteBookEx3(h, quotes), 2u);
        EXPECT_EQ(send_fclient_limit_del(h, &del), 2u);
        EXPECT_EQ(send_fclient_kgo(h, &kgo), 2u);
        EXPECT_EQ(send_fclient_varmargin(h, &value), 2u);
        EXPECT_EQ(send_clearing_margin_value(h, &value), 2u);
    }
    delete_sOrderBookEx4(book);
    delete_sQuoteBookEx3(quotes);
    EXPECT_TRUE(net.SentOn(Net(handle)).empty());
}

TEST_F(ConnectionTest, RecordSendReportsARefusedSendAndALostTransport)
{
    OpenConnected();
    sOrderEx14* order = new_sOrderEx14();
    zero_sOrderEx14(order);
    set_sOrderEx14_ordernum(order, 77);
    // While this text is not empty the network refuses sends and gives it as the reason.
    net.refuseSends = "link refused";
    EXPECT_EQ(send_sOrderEx14(handle, order), 3u);
    ASSERT_EQ(Recorder::Get().Errors().size(), 1u);
    EXPECT_EQ(Recorder::Get().Errors()[0].text, "link refused");
    EXPECT_EQ(Recorder::Get().Errors()[0].connection, handle);
    // The dump is written before the send, so the failed send leaves it in the log.
    EXPECT_NE(Log().find("order_ex14: ordernum<77>"), std::string::npos);

    // The refusal is lifted before the drop, so the 8 below comes from the lost transport; a
    // refusal answers 3.
    net.refuseSends.clear();
    net.Drop(Net(handle), "peer went away");
    net.Drain();
    EXPECT_EQ(send_sOrderEx14(handle, order), 8u);
    delete_sOrderEx14(order);
}

// The record senders send through the end point's inlined send under their own holds; over a table of
// network answers and flush holds they answer, report and flush exactly as sendmsg does.
TEST_F(ConnectionTest, RecordSenderSendsAsSendmsgDoes)
{
    struct Case
    {
        const char* name;
        std::string refusal; // the network's text for a refused send; empty: accepted
        bool holdFlush;
        bool lostTransport;
    };
    const Case cases[] = {
        {"accepted", "", false, false},
        {"accepted, flush held", "", true, false},
        {"refused", "link refused", false, false},
        {"refused, text past the error record", std::string(1500, 'r'), false, false},
        {"refused, flush held", "link refused", true, false},
        {"lost transport", "", false, true},
    };
    // What a caller and the wire can see of one send. The two runs of a case must agree in all of
    // it; no fixed values are expected.
    struct Outcome
    {
        uint32_t result = 0;
        std::vector<std::string> errors;
        std::vector<bool> flushes;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Outcome outcomes[2];
        // Run 0 goes through send_sOrderEx14, run 1 through sendmsg. Each opens its own
        // connection, so a dropped transport or a held flush does not carry over into the next
        // run.
        for (int viaSendmsg = 0; viaSendmsg < 2; ++viaSendmsg)
        {
            OpenConnected();
            if (c.lostTransport)
            {
                net.Drop(Net(handle), "peer went away");
                net.Drain();
            }
            net.refuseSends = c.refusal;
            // The drop may have reported an error of its own; clearing the recorder here leaves
            // only what the send adds.
            Recorder::Get().Reset();
            if (c.holdFlush)
            {
                ASSERT_EQ(zel_hold_flush(handle), 0u);
            }
            sOrderEx14* order = new_sOrderEx14();
            zero_sOrderEx14(order);
            set_sOrderEx14_ordernum(order, 77);
            Outcome& o = outcomes[viaSendmsg];
            // Both ways send the same record under the same id and ask for a flush, so any
            // difference comes from the path.
            o.result = viaSendmsg != 0
                           ? Entry(handle)->sendmsg(N_ZELF_ORDER_EX12, order, true) // 204, as send_sOrderEx14
                           : send_sOrderEx14(handle, order);
            delete_sOrderEx14(order);
            for (const auto& e : Recorder::Get().Errors())
                o.errors.push_back(std::to_string(e.connection) + ":" + std::to_string(e.code) + ":" +
                                   e.text);
            // Read before the hold is released, so the flags show what the send itself did. After
            // a lost transport nothing is read and the list stays empty in both runs.
            if (!c.lostTransport)
                for (const auto& f : net.SentOn(Net(handle)))
                    o.flushes.push_back(f.flush);
            if (c.holdFlush)
            {
                ASSERT_EQ(zel_release_flush(handle), 0u);
            }
            zel_disconnect(handle);
        }
        EXPECT_EQ(outcomes[0].result, outcomes[1].result);
        EXPECT_EQ(outcomes[0].errors, outcomes[1].errors);
        EXPECT_EQ(outcomes[0].flushes, outcomes[1].flushes);
    }
}

TEST_F(ConnectionTest, DumpsRenderEachFieldBetweenAngleBrackets)
{
    OpenConnected();
    sOrderEx14* order = new_sOrderEx14();
    zero_sOrderEx14(order);
    set_sOrderEx14_ordernum(order, 57);
    // exec_type is signed and status is not: the same sixteen bits appear as -1 in one and 65535
    // in the other.
    set_sOrderEx14_exec_type(order, static_cast<int16_t>(0xFFFF));
    set_sOrderEx14_status(order, 0xFFFF);
    // The dump shows six significant digits, so 1234567 is rounded to 1.23457e+06.
    set_sOrderEx14_value(order, 1234567);
    set_sOrderEx14_awgprice(order, 0.5);
    // Text goes into the dump as it is. The brackets inside the value are not escaped, so the
    // result is settlecode<S<1>>.
    set_sOrderEx14_settle_code(order, "S<1>");
    set_sOrderEx14_push_reject_reason(order, 9, "late");
    ASSERT_EQ(send_sOrderEx14(handle, order), 0u);
    delete_sOrderEx14(order);
    const std::string log = Log();
    EXPECT_NE(log.find("order_ex14: ordernum<57>exchange_order_number<>date_time.dwLowDateTime<0>"
                       "date_time.dwHighDateTime<0>status<65535>mktlimit<0>"),
              std::string::npos)
        << log;
    // Nothing here sets expiry_time, yet it shows 4294967295: zero_sOrderEx14 leaves that field
    // with all bits set, not 0.
    for (const char* part : {"expiry_date<0>expiry_time<4294967295>", "price<0>awgprice<0.5>qty<0>",
                             "value<1.23457e+06>", "settlecode<S<1>>", "exec_type<-1>",
                             "reject_reason<1|9 late>", "trading_session_date<0>z_spread<0>"})
        EXPECT_NE(log.find(part), std::string::npos) << part;

    sTrdAccEx4* account = new_sTrdAccEx4();
    zero_sTrdAccEx4(account);
    set_sTrdAccEx4_firmid(account, "MC01");
    set_sTrdAccEx4_firmuse(account, 3);
    set_sTrdAccEx4_fullcoveredsell(account, 1);
    set_sTrdAccEx4_flags(account, 0x7F);
    ASSERT_EQ(send_sTrdAccEx4(handle, account), 0u);
    delete_sTrdAccEx4(account);
    sPositionEx5* position = new_sPositionEx5();
    zero_sPositionEx5(position);
    set_sPositionEx5_openbal(position, 100);
    // With 9 as the last argument the text lands in description_en; description_ru stays empty in
    // the dump.
    set_sPositionEx5_push_description(position, "cash", 9);
    ASSERT_EQ(send_sPositionEx5(handle, position), 0u);
    delete_sPositionEx5(position);
    const std::string later = Log();
    EXPECT_NE(later.find("trdacc_ex4: firmid<MC01>classes<>trdaccid<>type<0>"), std::string::npos) << later;
    EXPECT_NE(later.find("firmuse<3>bankidt0<>bankidtplus<>depunitid<>fullcoveredsell<1>"),
              std::string::npos);
    // flags was set to 0x7F above but is not part of the dump. The search is cut to the account's
    // own line, from its prefix up to the newline, as other lines in the log may show such a
    // field.
    const size_t line = later.find("trdacc_ex4: ");
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(later.substr(line, later.find('\n', line) - line).find("flags<"), std::string::npos);
    EXPECT_NE(
        later.find("position_ex5: firmid<>currcode<>tag<>description_ru<>description_en<cash>openbal<100>"),
        std::string::npos);
}

// The pieces a book send put on the wire after its header: lines and part flags of each.
struct Piece
{
    int16_t count;
    // A sum of bits. In the tables below a full first piece has 1, a first piece that is not full
    // has 5 (1 and 4), and a full second piece has 2.
    uint16_t flags;
    bool operator==(const Piece&) const = default;
};

struct BookCase
{
    // The quote book test uses bids as its number of quotes and leaves offers at 0.
    uint16_t bids;
    uint16_t offers;
    std::vector<Piece> pieces;
};

TEST_F(ConnectionTest, OrderBookGoesOutAsItsHeaderAndPiecesOf48Lines)
{
    OpenConnected();
    // Bids and offers share the 48 lines of a piece. 50 bids and 46 offers make 96: the first
    // piece takes 48 bids, the second the last 2 bids and all offers. 60 and 40 make 100, so a
    // third piece holds 4. An empty book is its header alone.
    const std::vector<BookCase> cases = {
        {0, 0, {}},
        {3, 2, {{5, 5}}},
        {47, 0, {{47, 5}}},
        {48, 0, {{48, 1}}},
        {50, 46, {{48, 1}, {48, 2}}},
        {60, 40, {{48, 1}, {48, 2}, {4, 0}}},
    };
    sOrderBookEx4* book = new_sOrderBookEx4();
    for (const BookCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.bids) + " bids, " + std::to_string(c.offers) + " offers");
        // One book serves all cases; clearing it drops the lines and counts of the case before.
        zero_sOrderBookEx4(book);
        set_sOrderBookEx4_sec_code(book, "SBER");
        // The count comes first: this call returns the lines that the price setter below writes
        // to.
        ZELF_BOOK_LINE_EX3* bids = set_sOrderBookEx4_numbids(book, c.bids);
        for (uint16_t i = 0; i < c.bids; ++i)
            set_sOrderBookEx4_Line_price(bids, i, i);
        ZELF_BOOK_LINE_EX3* offers = set_sOrderBookEx4_numoffers(book, c.offers);
        // Bids are priced from 0 and offers from 1000. With at most 60 bids the ranges do not
        // meet, so the collected prices show which side a line came from and its place.
        for (uint16_t i = 0; i < c.offers; ++i)
            set_sOrderBookEx4_Line_price(offers, i, 1000 + i);
        // The sent list keeps growing over the cases, so this case's header is at this index and
        // its pieces follow it.
        const size_t before = net.SentOn(Net(handle)).size();
        ASSERT_EQ(send_sOrderBookEx4(handle, book), 0u);
        const auto sent = net.SentOn(Net(handle));
        ASSERT_EQ(sent.size() - before, 1 + c.pieces.size());
        ZELF_ORDER_BOOK_HEADER_EX header;
        EXPECT_EQ(sent[before].id, 167);
        std::memcpy(&header, sent[before].record.data(), sizeof header);
        EXPECT_STREQ(header.sec_code, "SBER");
        EXPECT_EQ(header.numbids, c.bids);
        EXPECT_EQ(header.numoffers, c.offers);
        // Bids first, then offers, sharing pieces.
        std::vector<int64_t> prices;
        for (size_t p = 0; p < c.pieces.size(); ++p)
        {
            const auto& m = sent[before + 1 + p];
            EXPECT_EQ(m.id, 218);
            ZELF_ORDER_BOOK_EX3 piece;
            std::memcpy(&piece, m.record.data(), sizeof piece);
            EXPECT_EQ((Piece{piece.book_lines_count, piece.book_flags}), c.pieces[p]) << "piece " << p;
            for (int16_t l = 0; l < piece.book_lines_count; ++l)
                prices.push_back(piece.book_lines[l].price);
        }
        std::vector<int64_t> expected;
        for (uint16_t i = 0; i < c.bids; ++i)
            expected.push_back(i);
        for (uint16_t i = 0; i < c.offers; ++i)
            expected.push_back(1000 + i);
        EXPECT_EQ(prices, expected);
    }
    EXPECT_NE(Log().find("order_book_ex4"), std::string::npos);

    // A refused header ends the send with 3; so does a lost transport.
    net.refuseSends = "refused";
    EXPECT_EQ(send_sOrderBookEx4(handle, book), 3u);
    // One report: with the header refused, none of the three pieces of the last case was tried.
    EXPECT_EQ(Recorder::Get().Errors().size(), 1u);
    net.refuseSends.clear();
    net.Drop(Net(handle), "gone");
    net.Drain();
    EXPECT_EQ(send_sOrderBookEx4(handle, book), 3u);
    delete_sOrderBookEx4(book);
}

TEST_F(ConnectionTest, QuoteBookGoesOutAsItsHeaderAndPiecesOf10Lines)
{
    OpenConnected();
    // A piece holds 10 quotes, so 25 go out as 10, 10 and 5. The short last piece expects 6, that
    // is 2 and 4, where the order book's short third piece expects 0.
    const std::vector<BookCase> cases = {
        {0, 0, {}},
        {7, 0, {{7, 5}}},
        {20, 0, {{10, 1}, {10, 2}}},
        {25, 0, {{10, 1}, {10, 2}, {5, 6}}},
    };
    sQuoteBookEx3* book = new_sQuoteBookEx3();
    for (const BookCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.bids) + " quotes");
        zero_sQuoteBookEx3(book);
        set_sQuoteBookEx3_class_code(book, "TQBR");
        // Set before the lines, because the price setter ignores an index at or past this count.
        set_sQuoteBookEx3_book_lines_count(book, c.bids);
        for (uint16_t i = 0; i < c.bids; ++i)
        {
            set_sQuoteBookEx3_price(book, i, 500 + i);
            // The 13 characters arrive as 12, as the check on the sent piece shows.
            set_sQuoteBookEx3_firmid(book, i, "MC0139600000X");
        }
        set_sQuoteBookEx3_price(book, c.bids, 1); // beyond the lines: ignored
        const size_t before = net.SentOn(Net(handle)).size();
        ASSERT_EQ(send_sQuoteBookEx3(handle, book), 0u);
        const auto sent = net.SentOn(Net(handle));
        ASSERT_EQ(sent.size() - before, 1 + c.pieces.size());
        EXPECT_EQ(sent[before].id, 31);
        ZELF_QOUTE_BOOK_HEADER header;
        std::memcpy(&header, sent[before].record.data(), sizeof header);
        EXPECT_EQ(header.numqbooks, c.bids);
        std::vector<int64_t> prices;
        for (size_t p = 0; p < c.pieces.size(); ++p)
        {
            const auto& m = sent[before + 1 + p];
            EXPECT_EQ(m.id, 180);
            ZELF_QUOTE_BOOK_EX3 piece;
            std::memcpy(&piece, m.record.data(), sizeof piece);
            EXPECT_EQ((Piece{piece.book_lines_count, piece.book_flags}), c.pieces[p]) << "piece " << p;
            for (int16_t l = 0; l < piece.book_lines_count; ++l)
            {
                prices.push_back(piece.book_lines[l].price);
                EXPECT_STREQ(piece.book_lines[l].firmid, "MC0139600000");
            }
        }
        std::vector<int64_t> expected;
        for (uint16_t i = 0; i < c.bids; ++i)
            expected.push_back(500 + i);
        EXPECT_EQ(prices, expected);
    }
    // The log spells it qoute, and the searches rely on that spelling. The 25 after the class code
    // is the quote count of the last case.
    const std::string log = Log();
    EXPECT_NE(log.find("~~~~~~~~~~ start of qoute book ~~~~~~~~~"), std::string::npos);
    EXPECT_NE(log.find("TQBR  25"), std::string::npos);
    EXPECT_NE(log.find("~~~~~~~~~~ qoute book 5 ~~~~~~~~~"), std::string::npos);
    EXPECT_NE(log.find("~~~~~~~~~~ end of qoute book ~~~~~~~~~"), std::string::npos);

    // A refused send does not stop the later pieces, and the sender answers the failure.
    net.refuseSends = "refused";
    EXPECT_EQ(send_sQuoteBookEx3(handle, book), 3u);
    EXPECT_EQ(Recorder::Get().Errors().size(), 4u); // the header and three pieces
    net.refuseSends.clear();
    net.Drop(Net(handle), "gone");
    net.Drain();
    // A lost transport answers 8 here, whereas the order book sender answers 3 for it, so callers
    // cannot read the two results alike.
    EXPECT_EQ(send_sQuoteBookEx3(handle, book), 8u);
    delete_sQuoteBookEx3(book);
}

TEST_F(ConnectionTest, OlderDerivativesSendersBuildTheirRecordsAndLog)
{
    OpenConnected();
    sFClientLimitDelBlock del{"", "L01-00000F00", 3};
    std::memcpy(del.firm, "MC0139600000X", 13); // 13 characters, no room for the NUL
    const sFClientKgoBlock kgo{"MC01", "L01", 2, 1.5};
    const sFClientValueBlock margin{"MC01", "L01", "SiZ6", 2.25};
    ASSERT_EQ(send_fclient_limit_del(handle, &del), 0u);
    ASSERT_EQ(send_fclient_kgo(handle, &kgo), 0u);
    ASSERT_EQ(send_fclient_varmargin(handle, &margin), 0u);
    ASSERT_EQ(send_clearing_margin_value(handle, &margin), 0u);
    const auto sent = net.SentOn(Net(handle));
    ASSERT_EQ(sent.size(), 4u);

    EXPECT_EQ(sent[0].id, 28);
    ZELF_FCLIENT_LIMIT_DEL d;
    std::memcpy(&d, sent[0].record.data(), sizeof d);
    EXPECT_STREQ(d.firm_id, "MC0139600000"); // 13 characters are sent as 12
    EXPECT_STREQ(d.trdaccid, "L01-00000F00");
    EXPECT_EQ(d.limit_type, 3);

    EXPECT_EQ(sent[1].id, 55);
    ZELF_FCLIENT_KGO k;
    std::memcpy(&k, sent[1].record.data(), sizeof k);
    EXPECT_STREQ(k.firmid, "MC01");
    EXPECT_EQ(k.limit_type, 2);
    EXPECT_EQ(k.kgo, 1.5);

    EXPECT_EQ(sent[2].id, 27);
    ZELF_FCLIENT_VARMARGIN v;
    std::memcpy(&v, sent[2].record.data(), sizeof v);
    EXPECT_STREQ(v.seccode, "SiZ6");
    EXPECT_EQ(v.varmargin, 2.25);

    EXPECT_EQ(sent[3].id, 68);
    ZELF_FUT_CLEARING_MARGIN c;
    std::memcpy(&c, sent[3].record.data(), sizeof c);
    EXPECT_STREQ(c.sec_code, "SiZ6");
    EXPECT_EQ(c.value, 2.25);

    const std::string log = Log();
    // Amounts are logged with six decimals, so 1.5 appears as 1.500000. The line of
    // send_fclient_kgo begins with "fclient limit", which matters when searching a log for it.
    for (const char* line :
         {"fclient limit del: 3, L01-00000F00", "fclient limit: MC01, L01, 1.500000",
          "var margin: MC01, L01, SiZ6, 2.250000", "prom clearing margin: MC01 L01 SiZ6 2.250000"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}
} // namespace
