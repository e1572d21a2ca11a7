// The transaction portal's reply without a connection: its text form for the transaction log, the
// failure reply made from a transaction error, and the copy into the client library's reply record.

#include "Vesk/TransactionPortal.h"

#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using Library::Lang;
using TS::Kernel::CTransReply;
using TS::Vesk::CTransactionPortal;

// Each test fills a CTransReply by hand, passes it to a static function of CTransactionPortal and
// compares the result, so no portal object is built. The cases here run MakeReplyText over replies
// that differ in language, error source and orders.
TEST(TransactionReply, TextFormForTheLog)
{
    struct Case
    {
        const char* what;
        Lang lang;
        // Sets up the case's reply; the loop hands it a fresh CTransReply, so nothing carries over
        // between cases.
        std::function<void(CTransReply&)> fill;
        std::string text;
    };
    const Case cases[] = {
        {"language 0 takes the largest language id", Lang::None,
         [](CTransReply& r)
         {
             r.status = 'u';
             r.SetText(Lang::English, "en");
             // With both texts set, Lang::None picks Russian, whose id is above English's 9. The
             // expected "ru." also shows the full stop that the text gains.
             r.SetText(Lang::Russian, "ru");
             r.errorSource = 4;
         },
         "u\nru.\nReply Gateway Time: \nError Code: (Gate:0)\n"},
        {"a language asked for", Lang::English,
         [](CTransReply& r)
         {
             r.status = 'o';
             r.SetText(Lang::English, "en");
             r.SetText(Lang::Russian, "ru");
             r.errorCode = -5;
             // Source 9 has no name in the text form and prints as "?", where 4 gives "Gate" and 0
             // gives "No"; the code keeps its sign.
             r.errorSource = 9;
         },
         "o\nen.\nReply Gateway Time: \nError Code: (?:-5)\n"},
        {"no status, no text", Lang::English, [](CTransReply& r) { r.status = 0; },
         "\n\nReply Gateway Time: \nError Code: (No:0)\n"},
        {"orders, one without an exchange number", Lang::None,
         [](CTransReply& r)
         {
             r.status = 'o';
             r.orders.push_back({"E1", 7, Library::Utils::CDecimal64(15, 1)});
             // An empty exchange number drops the whole [ExchNum=] field instead of printing it
             // empty.
             r.orders.push_back({"", 8, Library::Utils::CDecimal64(0, 0)});
         },
         "o\n\nReply Gateway Time: \nError Code: (No:0)\n[OrderNum=7][Balance=" +
             Library::Utils::CDecimal64(15, 1).ToString() +
             "][ExchNum=E1]\n[OrderNum=8][Balance=" + Library::Utils::CDecimal64(0, 0).ToString() + "]\n"},
    };
    for (const Case& c : cases)
    {
        CTransReply r;
        c.fill(r);
        std::string text;
        CTransactionPortal::MakeReplyText(r, c.lang, text);
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST(TransactionReply, FailureReplyTakesTheErrorsStatusTextsTimeSourceAndCode)
{
    // The watch has to exist before the call whose log line is counted below.
    const testsupport::LogWatch log;
    auto e = TS::Exception::CExTransact::OrderNotActive();
    e.detailInReply = true;
    e.detail = "filled";
    e.code = 12;
    CTransReply r;
    // Set beforehand to show that the failure reply adds its English text without clearing those
    // already there.
    r.SetText(Lang::None, "kept");
    CTransactionPortal::MakeFailureReply(r, e, 7);
    EXPECT_EQ(r.status, 'f');
    EXPECT_EQ(r.GetText(Lang::English), "Order is not active. [GW] \"filled\".");
    EXPECT_EQ(r.GetText(Lang::None), "kept.");
    EXPECT_EQ(r.time, e.time);
    EXPECT_EQ(r.errorSource, 4);
    EXPECT_EQ(r.errorCode, 12);
    EXPECT_EQ(
        testsupport::CountOf(log.Text(), "Transaction failed. Order is not active. [GW] \"filled\".[tsn=7]"),
        1);
}

TEST(TransactionReply, LibraryRecordTakesTwoTextsCutAndTheOrders)
{
    CTransReply r;
    r.status = 'o';
    r.time = Library::Utils::CDateTime(1741338303, 500);
    r.errorCode = -1;
    r.errorSource = 2;
    r.SetText(Lang::Russian, "ru");
    r.SetText(Lang::English, std::string(2000, 'e'));
    // The explicit length 5 keeps the NUL and "ro" in the string; built from the literal alone it
    // would end at "ze", and the cut would go untested.
    r.SetText(Lang::None, std::string("ze\0ro", 5));
    // 80 characters exceed the record's 64 for an exchange code, and the balance is expected as
    // the bare -250, without the 2 applied.
    r.orders.push_back({std::string(80, 'x'), 9, Library::Utils::CDecimal64(-250, 2)});
    sUnifiedTransReply out{};
    CTransactionPortal::FillLibraryReply(r, out);
    EXPECT_EQ(out.status, 'o');
    // The record's code is unsigned, so -1 arrives as 0xFFFFFFFF.
    EXPECT_EQ(out.error_code, 0xFFFFFFFFu);
    EXPECT_EQ(out.error_source, 2);
    const auto [low, high] = r.time.ToFileTimeWords();
    EXPECT_EQ(out.gate_reply_time_low, low);
    EXPECT_EQ(out.gate_reply_time_high, high);
    // The two smallest language ids; a text cut at its NUL and to 1024 characters.
    ASSERT_EQ(out.reply_count, 2);
    EXPECT_EQ(out.replies[0].lang_id, 0);
    EXPECT_STREQ(out.replies[0].text, "ze");
    EXPECT_EQ(out.replies[1].lang_id, 9);
    EXPECT_EQ(std::strlen(out.replies[1].text), 1024u);
    ASSERT_EQ(out.order_count, 1);
    ASSERT_NE(out.orders, nullptr);
    EXPECT_EQ(out.orders[0].id, 9u);
    EXPECT_EQ(out.orders[0].balance, -250);
    EXPECT_EQ(std::strlen(out.orders[0].exchange_code), 64u);
    // The filled record leaves its order array to the caller, who releases it with the library's
    // own function.
    delete_unified_transaction_order(out.orders);

    // A reply without orders gives a null array, so there is nothing to release, and an unset time
    // gives two zero words.
    CTransReply empty;
    sUnifiedTransReply none{};
    CTransactionPortal::FillLibraryReply(empty, none);
    EXPECT_EQ(none.order_count, 0);
    EXPECT_EQ(none.orders, nullptr);
    EXPECT_EQ(none.gate_reply_time_low, 0u);
    EXPECT_EQ(none.gate_reply_time_high, 0u);
}
} // namespace
