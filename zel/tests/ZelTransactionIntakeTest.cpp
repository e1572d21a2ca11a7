// Transactions collected from header, tag lists and data pieces, handed to the caller's callbacks, and
// their replies as the network receives them.

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "ZelConnectionFixture.h"
#include "ZelTransactionProbe.h"

namespace
{
using zel_test::ConnectionTest;
using zel_test::Header;
using zel_test::Piece;
using zel_test::Recorder;
using zel_test::Tags;
using zel_test::TransactionProbe;

// Tests open the connection first, because that sets both the handle and c; then they feed
// messages with net.Receive and read the replies through Sent. What the callback saw is read from
// the probe, which is registered by address as the connection's tag.
class TransactionTest : public ConnectionTest
{
protected:
    // An established transaction connection with the probe as tag and the callback of the kind.
    void OpenWith(bool ex, const std::string& settings = "port=7000")
    {
        OpenConnected(settings, ZEL_CONNECTION_TRANSACTIONS);
        ASSERT_EQ(set_transaction_tag(handle, &probe), 0u);
        // One of the two callback kinds is installed, never both, so a delivery can be tied to the
        // kind under test.
        if (ex)
            ASSERT_EQ(set_unified_transaction_ex_callback(handle, TransactionProbe::OnTransactionEx), 0u);
        else
            ASSERT_EQ(set_unified_transaction_callback(handle, TransactionProbe::OnTransaction), 0u);
        c = Net(handle);
    }
    std::vector<fake::Sent> Sent()
    {
        // Draining first lets the received messages be processed before the sends are read. Tests
        // therefore call this before they look at the probe or the logs. The list is cumulative:
        // after a second transaction it holds both replies, not just the new one.
        net.Drain();
        return net.SentOn(c);
    }
    // The reply header sent as message 161.
    static ZELF_TRANS_REPLY_HEADER_EX2 ReplyHeader(const fake::Sent& s)
    {
        // EXPECT rather than ASSERT, since a function that returns a value cannot use the fatal
        // form.
        EXPECT_EQ(s.id, N_ZELF_TRANS_REPLY_HEADER_EX2);
        ZELF_TRANS_REPLY_HEADER_EX2 h{};
        EXPECT_EQ(s.record.size(), sizeof h);
        // The copy is bounded by the shorter of the two sizes, so a record of the wrong length
        // fails the check above without being read past its end. Fields it does not reach stay
        // zero.
        std::memcpy(&h, s.record.data(), std::min(sizeof h, s.record.size()));
        return h;
    }
    // The reply the library sends itself for a transaction nobody answered: the status, the English
    // text and a Russian one, the time now, source 4 (the gateway), no orders, flushed.
    static void ExpectOwnReply(const fake::Sent& s, char status, const std::string& english)
    {
        const ZELF_TRANS_REPLY_HEADER_EX2 h = ReplyHeader(s);
        EXPECT_TRUE(s.flush);
        EXPECT_EQ(h.trans_status, status);
        // Fatal, because the checks below index both replies.
        ASSERT_EQ(h.replies_count, 2);
        EXPECT_EQ(h.replies[0].lang_id, 9);
        // The text is taken by its count instead of up to a NUL, so a wrong reply_count shows as a
        // wrong string.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.replies[0].reply), h.replies[0].reply_count),
                  english);
        EXPECT_EQ(h.replies[1].lang_id, 25);
        EXPECT_GT(h.replies[1].reply_count, 0);
        EXPECT_EQ(h.error_source, 4);
        EXPECT_EQ(h.error_code, 0);
        EXPECT_EQ(h.orders_count, 0);
        // The halves are signed 32-bit values and must become unsigned before they are widened. A
        // low half of 0x89ABCDEF would otherwise extend to 0xFFFFFFFF89ABCDEF and overwrite the
        // high half in the OR.
        const uint64_t ticks = static_cast<uint64_t>(static_cast<uint32_t>(h.gate_reply_time.dwHighDateTime))
                                   << 32 |
                               static_cast<uint32_t>(h.gate_reply_time.dwLowDateTime);
        // The time counts 100-nanosecond ticks from 1601. Dividing by 10000000 gives seconds, and
        // subtracting 11644473600 moves the origin to 1970, so 116444736000000000 ticks become 0.
        const auto seconds = static_cast<int64_t>(ticks / 10000000u) - 11644473600;
        // A minute either way is allowed, as the reply was stamped earlier than this clock is
        // read.
        EXPECT_LE(std::llabs(seconds - static_cast<int64_t>(std::time(nullptr))), 60) << ticks;
    }

    // Its fill function, when set, writes the reply inside the callback; without one the reply
    // stays cleared.
    TransactionProbe probe;
    xw_connection* c = nullptr;
};

// A transaction may arrive in many messages but is delivered once, when the piece with bit 4
// arrives. Bit 1 is used here on the first piece and bit 2 on the ones that follow.
TEST_F(TransactionTest, PiecesAndTagListsReachTheExCallbackOnce)
{
    OpenWith(true);
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(17));
    net.Receive(c, N_ZELF_TRANS_PERMS_TAG_LIST, Tags({{1, 11}, {2, 22}, {3, 33}}));
    // A second list adds to the first instead of replacing it: 3 + 2 tags give 5, so index 3 holds
    // id 4 and index 4 holds value 55.
    net.Receive(c, N_ZELF_TRANS_PERMS_TAG_LIST, Tags({{4, 44}, {5, 55}}));
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1, std::string(900, 'a')));
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(2, "bcd"));
    // This piece ends the transaction. The data is joined in order of arrival: 900 + 3 + 2 = 905
    // bytes.
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(2 | 4, "ef"));
    const auto sent = Sent();
    const auto delivered = probe.Delivered_();
    ASSERT_EQ(delivered.size(), 1u);
    const zel_test::Delivered& d = delivered[0];
    EXPECT_TRUE(d.ex);
    EXPECT_EQ(d.data, std::string(900, 'a') + "bcdef");
    EXPECT_EQ(d.record.trans_size, 905u);
    EXPECT_EQ(d.record.trans_id, 17u);
    EXPECT_EQ(d.record.mid, 44);
    EXPECT_STREQ(d.record.firm_id, "MC0139600000");
    EXPECT_EQ(d.record.user, 77001u);
    EXPECT_EQ(d.record.kill_before, 12);
    ASSERT_EQ(d.record.perms_array_size, 3);
    EXPECT_EQ(d.record.perms_array[2], 30u);
    // One place past the count of 3, where the array must still read as zero.
    EXPECT_EQ(d.record.perms_array[3], 0u);
    EXPECT_EQ(d.userName, "trader");
    EXPECT_EQ(d.record.user_name_len, 6);
    EXPECT_EQ(d.userPhone, "+7 495 000");
    EXPECT_EQ(d.record.on_behalf_of_uid, 4242u);
    ASSERT_EQ(d.tags.size(), 5u);
    EXPECT_EQ(d.tags[3].tag_id, 4u);
    EXPECT_EQ(d.tags[4].tag_value, 55u);
    EXPECT_EQ(d.beyondLastTag, nullptr);
    // The callback left the reply cleared: it goes back at once as a failure, never without a status.
    ASSERT_EQ(sent.size(), 1u);
    ExpectOwnReply(sent[0], 'f', "Error when sending transactions to the trading system.");
    const std::string log = Log("trans.log");
    EXPECT_NE(log.find("enter TRANS EX"), std::string::npos);
    EXPECT_NE(log.find("exit TRANS EX"), std::string::npos);
}

// The ex flag tells which callback ran. The log text looked for below cannot, as "enter TRANS" is
// also the start of "enter TRANS EX".
TEST_F(TransactionTest, PlainCallbackGetsTheSameRecord)
{
    OpenWith(false);
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(3, ""));
    // With bits 1 and 4 together a single piece is both the first and the last.
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "xyz"));
    const auto sent = Sent();
    const auto delivered = probe.Delivered_();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(delivered[0].ex);
    EXPECT_EQ(delivered[0].data, "xyz");
    // An empty name: length 0 and a pointer to an empty text.
    EXPECT_EQ(delivered[0].record.user_name_len, 0);
    EXPECT_NE(delivered[0].record.user_name, nullptr);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(Log("trans.log").find("enter TRANS"), std::string::npos);
}

// The end mark alone completes a transaction, even with no bytes. The callback then gets size 0
// and a null data pointer, so it must go by the size before it reads.
TEST_F(TransactionTest, OnePieceWithoutBytesGivesNoData)
{
    OpenWith(true);
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(3));
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, ""));
    Sent();
    const auto delivered = probe.Delivered_();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].record.trans_size, 0u);
    EXPECT_TRUE(delivered[0].dataNull);
    EXPECT_TRUE(delivered[0].tags.empty());
}

// One row per way a transaction can fail to be delivered: stage feeds the messages, logged is a
// text that trans.log must contain, and status and english describe the expected reply. The rows
// use 'u' where the last header is of an unsupported kind and 'f' where no header came at all.
struct UndeliverableCase
{
    const char* name;
    std::function<void(fake::Network&, xw_connection*)> stage;
    const char* logged;
    char status;
    const char* english;
};

class Undeliverable : public TransactionTest, public ::testing::WithParamInterface<UndeliverableCase>
{
};

// Transactions that cannot be delivered get no callback and the library's own reply.
TEST_P(Undeliverable, AnswerTheLibrarysOwnReply)
{
    // A callback is installed on purpose: the empty delivery list then shows that the transaction
    // was held back, not that nobody was there to take it.
    OpenWith(true);
    GetParam().stage(net, c);
    const auto sent = Sent();
    EXPECT_TRUE(probe.Delivered_().empty());
    ASSERT_EQ(sent.size(), 1u);
    ExpectOwnReply(sent[0], GetParam().status, GetParam().english);
    EXPECT_NE(Log("trans.log").find(GetParam().logged), std::string::npos);
}

// The last argument turns the row's name into the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Undeliverable,
    ::testing::Values(UndeliverableCase{"HeaderKind0",
                                        [](fake::Network& n, xw_connection* c)
                                        {
                                            n.Receive(c, N_ZELF_TRANS_HEADER_EX, ZELF_TRANS_HEADER_EX{});
                                            // The header and the piece together must bring a
                                            // single reply, so the unsupported header is not
                                            // answered separately.
                                            n.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "abc"));
                                        },
                                        "received ZELF_TRANS_HEADER_EX", 'u', "Transaction isn't supported."},
                      UndeliverableCase{
                          "HeaderKind1",
                          [](fake::Network& n, xw_connection* c)
                          {
                              n.Receive(c, N_ZELF_GPB_TRANS_HEADER_EX, ZELF_GPB_TRANS_HEADER_EX{});
                              n.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "abc"));
                          },
                          "received ZELF_GPB_TRANS_HEADER_EX", 'u', "Transaction isn't supported."},
                      UndeliverableCase{"PiecesWithoutHeader",
                                        [](fake::Network& n, xw_connection* c)
                                        {
                                            // The first piece already lacks a header, yet the two
                                            // pieces share one reply.
                                            n.Receive(c, N_ZELF_TRANS_BODY, Piece(1, "abc"));
                                            n.Receive(c, N_ZELF_TRANS_BODY, Piece(2 | 4, "def"));
                                        },
                                        "unknown transaction type", 'f', "Transaction format is invalid."},
                      // A kind-2 header kept from before does not make the later kind 0 deliverable.
                      UndeliverableCase{"HeaderKind0AfterKind2",
                                        [](fake::Network& n, xw_connection* c)
                                        {
                                            n.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(1));
                                            n.Receive(c, N_ZELF_TRANS_HEADER_EX, ZELF_TRANS_HEADER_EX{});
                                            n.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "abc"));
                                        },
                                        "unknown transaction type", 'u', "Transaction isn't supported."}),
    [](const ::testing::TestParamInfo<UndeliverableCase>& info) { return std::string(info.param.name); });

// The header is kept across transactions; tags and data belong to the one transaction they complete.
TEST_F(TransactionTest, HeaderIsKeptForTheNextTransaction)
{
    OpenWith(true);
    // A status of 'o' sets the callback's own answer apart from the library's 'f' reply.
    probe.fill = [](sUnifiedTransReply& r) { r.status = 'o'; };
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(1));
    net.Receive(c, N_ZELF_TRANS_PERMS_TAG_LIST, Tags({{9, 9}}));
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "first"));
    // No header precedes this piece, so the id 1, the user name and the permissions seen in the
    // second delivery can only come from the header kept.
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "second"));
    const auto sent = Sent();
    const auto delivered = probe.Delivered_();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].data, "first");
    EXPECT_EQ(delivered[0].tags.size(), 1u);
    EXPECT_EQ(delivered[1].data, "second");
    EXPECT_EQ(delivered[1].record.trans_id, 1u);
    EXPECT_EQ(delivered[1].userName, "trader");
    EXPECT_EQ(delivered[1].record.perms_array_size, 3);
    // The tag sent for the first transaction must not grant anything to the second.
    EXPECT_TRUE(delivered[1].tags.empty());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ReplyHeader(sent[1]).trans_status, 'o');
}

// A header only replaces the header: the tags and data collected before it stay with the transaction.
TEST_F(TransactionTest, AHeaderKeepsWhatWasCollectedBeforeIt)
{
    OpenWith(true);
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(1, "first"));
    net.Receive(c, N_ZELF_TRANS_PERMS_TAG_LIST, Tags({{9, 9}}));
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1, "abc"));
    // Arrives in the middle of a transaction. If it cleared the collected state, the delivery
    // would hold just "def" and no tag.
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(2, "second"));
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(2 | 4, "def"));
    Sent();
    const auto delivered = probe.Delivered_();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].record.trans_id, 2u);
    EXPECT_EQ(delivered[0].userName, "second");
    EXPECT_EQ(delivered[0].data, "abcdef");
    ASSERT_EQ(delivered[0].tags.size(), 1u);
    EXPECT_EQ(delivered[0].tags[0].tag_value, 9u);
}

// A callback that throws: the server still gets a failure (the orders the callback made are freed, not
// sent), the fault reaches the error handler, and nothing of the transaction reaches the next one.
TEST_F(TransactionTest, ACallbackThatThrowsGetsAFailureReply)
{
    OpenWith(true);
    probe.fill = [](sUnifiedTransReply& r)
    {
        // A success status and two orders are in place before the throw, so the test shows that a
        // half-filled reply is thrown away whole: 'f' goes out, with no orders.
        r.status = 'o';
        r.order_count = 2;
        // Allocated with the library's own function, because the library takes over the array and
        // frees it.
        r.orders = new_unified_transaction_order(2);
        throw std::runtime_error("boom");
    };
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(1));
    net.Receive(c, N_ZELF_TRANS_PERMS_TAG_LIST, Tags({{9, 9}}));
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "abc"));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ExpectOwnReply(sent[0], 'f', "Error when sending transactions to the trading system.");
    const auto errors = zel_test::Recorder::Get().Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "Transaction callback failed: boom");
    // The last piece still counts as consumed by the network, although its callback threw.
    EXPECT_EQ(net.ResultCodes().back(), XW_CODE_CONSUMED);

    probe.fill = [](sUnifiedTransReply& r) { r.status = 'o'; };
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "next"));
    sent = Sent();
    const auto delivered = probe.Delivered_();
    // One delivery for two callback runs: the probe has no record of the run that threw.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].data, "next");
    EXPECT_TRUE(delivered[0].tags.empty());
    // The earlier failure reply is still in the list, so the new one is at index 1.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ReplyHeader(sent[1]).trans_status, 'o');
}

// With no callback installed the transaction is discarded without any answer, unlike an
// undeliverable one on a connection that has a callback.
TEST_F(TransactionTest, LastPieceWithoutCallbackSendsNoReply)
{
    // Opened without OpenWith, which would install a callback; c must therefore be set by hand.
    OpenConnected("port=7000", ZEL_CONNECTION_TRANSACTIONS);
    c = Net(handle);
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(1));
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "abc"));
    EXPECT_TRUE(Sent().empty());
    // Nothing of it is left for a callback installed afterwards.
    ASSERT_EQ(set_transaction_tag(handle, &probe), 0u);
    ASSERT_EQ(set_unified_transaction_ex_callback(handle, TransactionProbe::OnTransactionEx), 0u);
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(2));
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "def"));
    Sent();
    ASSERT_EQ(probe.Delivered_().size(), 1u);
    // Leftover data would show here as "abcdef".
    EXPECT_EQ(probe.Delivered_()[0].data, "def");
}

TEST_F(TransactionTest, ReplyHeaderThenOneMessagePerOrder)
{
    OpenWith(true);
    probe.fill = [](sUnifiedTransReply& r)
    {
        // A negative status checks that the sign survives the way to the wire.
        r.status = -5;
        r.reply_count = 3; // taken as 2
        r.replies[0].lang_id = 9;
        std::snprintf(r.replies[0].text, sizeof r.replies[0].text, "%s", "Transaction isn't supported.");
        r.replies[1].lang_id = 25;
        std::memset(r.replies[1].text, 'R', 1000); // cut to 900 on the wire
        r.replies[1].text[1000] = '\0';
        r.order_count = 3;
        r.orders = new_unified_transaction_order(3);
        for (int i = 0; i < 3; ++i)
        {
            // Above 4294967295, so an id cut to 32 bits would be noticed.
            r.orders[i].id = 1000000000001ull + i;
            r.orders[i].balance = -7 - i;
        }
        std::memset(r.orders[2].exchange_code, 'X', sizeof r.orders[2].exchange_code); // no NUL: 64 kept
        // The top bit is set, so this half is negative in the signed wire field; the bits must
        // arrive unchanged.
        r.gate_reply_time_low = 0x89ABCDEF;
        r.gate_reply_time_high = 0x01D9F000;
        r.error_code = 567;
        r.error_source = 4;
    };
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(1));
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "abc"));
    const auto sent = Sent();
    // One header and three orders.
    ASSERT_EQ(sent.size(), 4u);
    const ZELF_TRANS_REPLY_HEADER_EX2 h = ReplyHeader(sent[0]);
    // Just the final message of a reply is flushed. Here three orders follow, so the header and
    // the first two orders go unflushed and the third pushes out the whole reply.
    EXPECT_FALSE(sent[0].flush);
    EXPECT_EQ(h.trans_status, -5);
    EXPECT_EQ(h.orders_count, 3);
    ASSERT_EQ(h.replies_count, 2);
    EXPECT_EQ(h.replies[0].lang_id, 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.replies[0].reply), h.replies[0].reply_count),
              "Transaction isn't supported.");
    EXPECT_EQ(h.replies[1].lang_id, 25);
    EXPECT_EQ(h.replies[1].reply_count, 900);
    EXPECT_EQ(h.gate_reply_time.dwLowDateTime, static_cast<int32_t>(0x89ABCDEF));
    EXPECT_EQ(h.gate_reply_time.dwHighDateTime, 0x01D9F000);
    EXPECT_EQ(h.error_code, 567);
    EXPECT_EQ(h.error_source, 4);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const fake::Sent& s = sent[1 + i];
        EXPECT_EQ(s.id, N_ZELF_TRANS_REPLY_ORDER_EX2);
        EXPECT_EQ(s.flush, i == 2);
        ZELF_TRANS_REPLY_ORDER_EX2 o{};
        std::memcpy(&o, s.record.data(), sizeof o);
        EXPECT_EQ(o.id, 1000000000001ull + i);
        EXPECT_EQ(o.balance, -7 - i);
        // The filled code must arrive as exactly 64 characters with an end after them, while the
        // untouched codes arrive empty.
        EXPECT_EQ(std::string(o.exchange_code), i == 2 ? std::string(64, 'X') : "");
    }
    const std::string log = Log("trans.log");
    EXPECT_NE(log.find("sent N_ZELF_TRANS_REPLY_HEADER_EX2"), std::string::npos);
    EXPECT_NE(log.find("sent N_ZELF_TRANS_REPLY_ORDER_EX2"), std::string::npos);
    // The orders array was freed by the library (a leak would fail the run under the leak checker).
}

// A count of 4 with a null array is sent as 0, so the header does not promise messages that never
// follow. Being the last message of the reply, the header itself carries the flush.
TEST_F(TransactionTest, OrderCountWithoutItsArrayAnnouncesNoOrders)
{
    OpenWith(true);
    probe.fill = [](sUnifiedTransReply& r) { r.order_count = 4; };
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(1));
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "abc"));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ReplyHeader(sent[0]).orders_count, 0);
    EXPECT_TRUE(sent[0].flush);
}

// Beyond the limits the transaction is dropped whole, reported once and answered as undeliverable.
TEST_F(TransactionTest, DataBeyondTheLimitDropsTheTransaction)
{
    // Without logs: the limit takes many pieces.
    const std::string path = dir.Write("bare.ini", "[conn]\nport=7000\n");
    char text[ZEL_ERROR_BUFFER_SIZE];
    // Connected directly from its own settings, so the error handler, tag and callback have to be
    // installed by hand below. On failure the text buffer supplies the message for the assertion.
    ASSERT_EQ(zel_connect("conn", path.c_str(), &handle, ZEL_CONNECTION_TRANSACTIONS, text), 0u) << text;
    ASSERT_EQ(set_error_handler_callback(handle, Recorder::OnError), 0u);
    ASSERT_EQ(set_transaction_tag(handle, &probe), 0u);
    ASSERT_EQ(set_unified_transaction_ex_callback(handle, TransactionProbe::OnTransactionEx), 0u);
    c = Net(handle);

    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(1));
    const ZELF_VBUFFER full = Piece(2, std::string(900, 'd'));
    // The limit is 16777216 bytes, and 16777216 / 900 gives 18641 whole pieces, or 16776900 bytes.
    // Piece 18642 crosses the limit. The second extra piece and the end piece then arrive after
    // the drop, which shows that they neither start a new transaction nor raise a second error.
    const size_t pieces = TransactionAssembly::MAX_DATA / 900 + 2;
    for (size_t i = 0; i < pieces; ++i)
        net.Receive(c, N_ZELF_TRANS_BODY, full);
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(2 | 4, "end"));
    const auto sent = Sent();
    EXPECT_TRUE(probe.Delivered_().empty());
    ASSERT_EQ(sent.size(), 1u);
    ExpectOwnReply(sent[0], 'f', "Transaction format is invalid.");
    const auto errors = Recorder::Get().Errors();
    // One report for the whole transaction, however many pieces came after the limit was crossed.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "Transaction data beyond 16777216 bytes: transaction dropped");

    // The next transaction is whole again, under the header kept.
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "ok"));
    Sent();
    ASSERT_EQ(probe.Delivered_().size(), 1u);
    EXPECT_EQ(probe.Delivered_()[0].data, "ok");
}

TEST_F(TransactionTest, TagsBeyondTheLimitDropTheTransaction)
{
    OpenWith(true, "port=7000");
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, Header(1));
    ZELF_PERMS_TAG_LIST list{};
    list.perms_tags_count = 64;
    // 65535 / 64 is 1023, and the loop includes that index, so 1024 lists carry 65536 tags: one
    // more than permitted. With < in place of <= the total would be 65472 and nothing would be
    // dropped.
    for (size_t i = 0; i <= TransactionAssembly::MAX_TAGS / 64; ++i)
        net.Receive(c, N_ZELF_TRANS_PERMS_TAG_LIST, list);
    // The reply waits for the end of the transaction, so a last piece is needed even though the
    // tags have already spoiled it.
    net.Receive(c, N_ZELF_TRANS_BODY, Piece(1 | 4, "abc"));
    const auto sent = Sent();
    EXPECT_TRUE(probe.Delivered_().empty());
    ASSERT_EQ(sent.size(), 1u);
    ExpectOwnReply(sent[0], 'f', "Transaction format is invalid.");
    ASSERT_EQ(Recorder::Get().Errors().size(), 1u);
    EXPECT_EQ(Recorder::Get().Errors()[0].text, "Permitted tags beyond 65535: transaction dropped");
}

// Callbacks may fill just some fields of an order, so the others must start as zero.
TEST(TransactionOrders, NewOrdersAreZeroedAndAHugeCountThrows)
{
    sUnifiedTransReply::Order* orders = new_unified_transaction_order(4);
    const sUnifiedTransReply::Order zero{};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&orders[i], &zero, sizeof zero), 0);
    delete_unified_transaction_order(orders);
    // The byte size of so many orders does not fit in 64 bits; the 8 bytes of an id alone would
    // need about 2^66. The call must throw rather than let the product wrap round to a small
    // buffer.
    EXPECT_THROW(new_unified_transaction_order(UINT64_MAX / 2), std::bad_alloc);
}

// The list is built on the stack, so the readers are tested without a connection.
TEST(TransactionReaders, PermittedTagReaderChecksTheIndex)
{
    const sPermsTag tags[2] = {{1, 2}, {3, 4}};
    const sPermsTagList list{tags, 2};
    sUnifiedTransStructEx t{};
    t.permitted_tags = &list;
    EXPECT_EQ(get_sUnifiedTransStructEx_permitted_tags_count(&t), 2);
    EXPECT_EQ(get_sUnifiedTransStructEx_permitted_tag(&t, 1)->tag_value, 4u);
    // With two tags the valid indexes are 0 and 1; an index equal to the count gives null.
    EXPECT_EQ(get_sUnifiedTransStructEx_permitted_tag(&t, 2), nullptr);
    // A record without a list reads as one with no tags, so callers can ask for the count without
    // testing the pointer first.
    t.permitted_tags = nullptr;
    EXPECT_EQ(get_sUnifiedTransStructEx_permitted_tags_count(&t), 0);
    EXPECT_EQ(get_sUnifiedTransStructEx_permitted_tag(&t, 0), nullptr);
}
} // namespace
