// The transaction portal end to end through libzel.so to the simulator: the announcement of a main and
// a slave portal, a transaction (header 160, tags 217, data in pieces 44) becoming transaction data, the
// reply 161 with its orders 135, failure replies, the transaction log with masked fields, and a
// disconnect while a transaction is being handled.

#include "TransactionLoopback.h"

#include "Containers/ClientStatistic.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Utils/CodePage.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <regex>
#include <thread>

namespace
{
using namespace trans_test;
using TS::Kernel::CTransData;
using TS::Kernel::CTransReply;

// The portal's Russian texts travel and are logged in code page 1251 while the literals here are
// UTF-8, so expected texts are converted before the bytes are compared.
std::string Cp1251(const char* utf8)
{
    return Library::Utils::Utf8ToCp1251(utf8);
}

// Reads a fixed-size character field up to its first zero byte or up to its room, so a field
// filled to the last byte without a terminator is not overrun.
std::string Text(const char* field, std::size_t room)
{
    return std::string(field, strnlen(field, room));
}

// The length comes from reply_count, not from a terminator. The index must be below replies_count,
// which the tests assert first.
std::string ReplyText(const ZELF_TRANS_REPLY_HEADER_EX2& h, int i)
{
    return std::string(reinterpret_cast<const char*>(h.replies[i].reply),
                       static_cast<std::size_t>(h.replies[i].reply_count));
}

// The local time text of the log header, as a pattern.
const std::string Stamp = R"(\d{8}-\d{2}:\d{2}:\d{2}\.\d{6})";

// Escapes regex characters so that log text can stand inside a pattern. Unescaped, [TSN=1] would
// be a character class matching one character; here it becomes \[TSN=1\].
std::string Quote(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    // In the replacement $& is the matched character, and the backslash is put before it.
    return std::regex_replace(text, special, R"(\$&)");
}

// A kernel answer that holds every transaction until the test releases it.
class HeldAnswer
{
public:
    // The stored answer captures this object, so it has to stay alive as long as the kernel may
    // still run the answer.
    explicit HeldAnswer(CScriptedKernel& kernel)
    {
        kernel.SetAnswer(
            [this](CTransData&, CTransReply& r)
            {
                std::unique_lock<std::mutex> guard(m_lock);
                m_entered = true;
                m_changed.notify_all();
                // Waits on a flag that stays set: a transaction that arrives after Release passes
                // straight through, as the second one of the disconnect test may.
                m_changed.wait(guard, [this] { return m_released; });
                // Gives the reply a final status; a reply left without one is turned into a
                // failure.
                r.status = 'o';
            });
    }
    // Lets go even when a test returns early from a failed ASSERT; otherwise the callback would
    // keep waiting and closing the portal could hang.
    ~HeldAnswer() { Release(); }
    // True once a transaction is being held.
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // False after the time-out. The flag is not reset, so it tells that at least one
        // transaction has entered.
        return m_changed.wait_for(guard, Timeout, [this] { return m_entered; });
    }
    void Release()
    {
        {
            // The flag changes under the lock, so a waiter that has just checked it and is about
            // to sleep cannot miss the notification.
            const std::lock_guard<std::mutex> guard(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

// Adds to the loopback the set of classes that most tests here announce.
class TransactionPortalE2E : public TransactionLoopback
{
protected:
    // Class A with NEW_ORDER (5) of three fields, class B without descriptions, class EXCL outside the
    // portal's filter.
    void AddStandardClasses()
    {
        std::vector<std::unique_ptr<TS::CTransaction>> a;
        // On the wire an order is 6 bytes of account, 4 of qty and then the comment, whose size of
        // 0 goes with a dynamic type: its length travels in the data.
        auto order = Description(5, "NEW_ORDER",
                                 {Field("account", 6, 1), Field("qty", 4, 2),
                                  Field("comment", 0, 7, static_cast<uint16_t>(TS::FT_DYNAMIC_CHAR))});
        // Only qty has its trim cleared. The account is left as built, and its padding reaches the
        // kernel as zero bytes.
        order->GetFields()[1].ClearTrim();
        order->GetFields()[1].GetEnumValues().Add(Library::Lang::English, "B", "Buy");
        // Without a caption the value stands in for it, so the pair is announced as S=S next to
        // B=Buy.
        order->GetFields()[1].GetEnumValues().Add(Library::Lang::English, "S", "");
        order->GetDescription().Set(Library::Lang::English, "New order");
        order->GetDescription().Set(Library::Lang::None, "zero");
        // The flag, extended flag and extended info get different values (4, 8, 3), so a mix-up
        // between them in the announced header would show.
        order->SetTransFlag(4);
        order->SetTransFlagEx(8);
        order->SetTransInfoEx(3);
        order->AddPermittedTag(TS::CPermittedTag(7, {1, 2}));
        a.push_back(std::move(order));
        // One field of 8 bytes, which is why the tests send 12345678 with identifier 6.
        a.push_back(Description(6, "KILL", {Field("number", 8, 5)}));
        AddClass("A", std::move(a));
        AddClass("B", {});
        std::vector<std::unique_ptr<TS::CTransaction>> excluded;
        // Identifier 8 exists in this class alone, so HasTransaction(8) shows whether the filter
        // was applied.
        excluded.push_back(Description(8, "OTHER", {Field("x", 1, 1)}));
        AddClass("EXCL", std::move(excluded));
    }
};

// Follows one announcement from the class list to the wire: order of the records, their contents,
// the log lines and what the portal remembers.
TEST_F(TransactionPortalE2E, AMainPortalAnnouncesClassesDescriptionsFieldsAndTags)
{
    AddStandardClasses();
    // Created before Connect, since the messages checked below are written while the portal
    // connects.
    const testsupport::LogWatch log;
    ASSERT_TRUE(Connect(TS::Vesk::CPortalSettings::MainPortal, "EXCL"));
    const std::vector<Record> records = Announcement();
    // After 36, record 38 names class A. NEW_ORDER follows as header 158, tag list 216 and three
    // fields 159, then KILL as 158 and one 159; it has no tags and so no 216. 48 and 10 close the
    // announcement. Class B, which is empty, and the excluded class add no record.
    EXPECT_EQ(Ids(records), (std::vector<uint16_t>{36, 38, 158, 216, 159, 159, 159, 158, 159, 48, 10}));
    // Fatal, because the checks below index the records by position.
    ASSERT_EQ(records.size(), 11u);

    EXPECT_EQ(Text(As<ZELF_CLASS_CODE>(records[1]).class_code, 13), "A");
    const auto header = As<ZELF_TRANS_DESC_HEADER_EX4>(records[2]);
    EXPECT_EQ(header.trans_id, 5u);
    EXPECT_EQ(header.fields_count, 3);
    EXPECT_EQ(header.trans_flag, 4u);
    EXPECT_EQ(header.trans_flag_ex, 8u);
    EXPECT_EQ(header.trans_info, 1u);
    EXPECT_EQ(header.trans_info_ex, 3);
    EXPECT_EQ(Text(header.trans_desc.text_en, 129), "New order");
    EXPECT_EQ(Text(header.trans_desc.text_ru, 129), "zero"); // language 0 goes as 25

    const auto tags = As<ZELF_PERMITTED_TAG_LIST>(records[3]);
    ASSERT_EQ(tags.permitted_tags_count, 1);
    EXPECT_EQ(tags.permitted_tags[0].tag_id, 7u);
    ASSERT_EQ(tags.permitted_tags[0].tag_values_count, 2);
    EXPECT_EQ(tags.permitted_tags[0].tag_values[1], 2u);

    // Record 4 is the first field of NEW_ORDER, so 5 is qty and 6 the comment.
    const auto qty = As<ZELF_TRANS_FIELD_EX3>(records[5]);
    EXPECT_EQ(Text(qty.name, 33), "qty");
    EXPECT_EQ(qty.size, 4);
    EXPECT_EQ(qty.field_info, 2u);
    EXPECT_EQ(qty.enum_count, 2);
    EXPECT_EQ(Text(qty.enum_value_en, 769), "B=Buy|S=S");
    EXPECT_EQ(Text(qty.enum_value_ru, 769), ""); // no caption was added in Russian
    const auto comment = As<ZELF_TRANS_FIELD_EX3>(records[6]);
    EXPECT_EQ(comment.type, TS::FT_DYNAMIC_CHAR);
    EXPECT_EQ(As<ZELF_TRANS_DESC_HEADER_EX4>(records[7]).trans_id, 6u);

    const std::string written = log.Text();
    EXPECT_EQ(testsupport::CountOf(written, "Initialize of Trans Portal 'P'."), 1) << written;
    EXPECT_EQ(testsupport::CountOf(written, "Send transactions info for class 'A'."), 1);
    EXPECT_EQ(testsupport::CountOf(written, "Class 'B' has empty transactions list."), 1);
    EXPECT_EQ(testsupport::CountOf(written, "'EXCL'"), 0);
    // The portal knows the transactions of the classes that pass its filter, and 8 is not among
    // them.
    EXPECT_TRUE(portal->HasTransaction(5));
    EXPECT_TRUE(portal->HasTransaction(6));
    EXPECT_FALSE(portal->HasTransaction(8));
    EXPECT_TRUE(portal->IsConnected());
}

// Compared with a main portal the records 158, 159 and 216 are missing, yet a transaction is still
// matched to its class and name.
TEST_F(TransactionPortalE2E, ASlavePortalAnnouncesClassCodesOnlyAndStillKnowsTheTransactions)
{
    AddStandardClasses();
    ASSERT_TRUE(Connect(TS::Vesk::CPortalSettings::SlavePortal, "EXCL"));
    EXPECT_EQ(Ids(Announcement()), (std::vector<uint16_t>{36, 38, 48, 10}));
    kernel->SetAnswer([](CTransData&, CTransReply& r) { r.status = 'o'; });
    const auto reply = Transact(6, "12345678");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->header.trans_status, 'o');
    const std::vector<Seen> seen = kernel->WaitSeen(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].classCode, "A");
    EXPECT_EQ(seen[0].transName, "KILL");
    EXPECT_EQ(seen[0].portalId, 2);
}

TEST_F(TransactionPortalE2E, ATransactionBecomesTransactionDataAndItsReplyArrivesDecoded)
{
    AddStandardClasses();
    ASSERT_TRUE(Connect());
    // Called for the wait alone, so that the announcement is complete before the transaction goes
    // out.
    Announcement();
    // A fixed time, so that the reply's time words and the log line can be compared exactly.
    const Library::Utils::CDateTime replyTime(1741338303, 42000000);
    kernel->SetAnswer(
        [&](CTransData&, CTransReply& r)
        {
            r.status = 'o';
            // Given without a final full stop: the portal adds one, and Done arrives as "Done."
            r.SetText(Library::Lang::English, "Done");
            r.SetText(Library::Lang::Russian, Cp1251("Готово"));
            r.time = replyTime;
            // The two orders differ on purpose: one has an exchange code and a balance with
            // decimals, the other an empty code and a negative balance.
            r.orders.push_back({"EX1", 1001, Library::Utils::CDecimal64(250, 2)});
            r.orders.push_back({"", 1002, Library::Utils::CDecimal64(-7, 0)});
        });

    tsim::TransactionDesk::Transaction t;
    // 26 bytes: the account padded to 6, qty 0012, then the comment as a ten-digit length, the
    // five characters of HELLO and a zero byte. The zero is appended separately because a string
    // built from a literal stops at its terminator.
    const std::string data = "ACC1  0012"
                             "0000000005HELLO" +
                             std::string(1, '\0');
    t.header = Header(5, data.size());
    t.header.perms_array_count = 2;
    t.header.perms_array[0] = 1;
    t.header.perms_array[1] = 4096;
    t.header.OnBehalfOfUID = 77;
    // One tag list with two pairs, tag 7 with value 1 and tag 9 with value 2, which the kernel
    // sees as two permitted tags.
    t.tagLists = {{{7, 1}, {9, 2}}};
    t.data = data;
    // Splits the 26 bytes into pieces of 7, 7, 7 and 5. The cuts fall inside qty, inside the
    // comment's length digits and inside HELLO, so the portal must join the pieces before it can
    // read the fields.
    t.pieceSize = 7;
    ASSERT_TRUE(desk->Send(t));
    const auto reply = desk->NextReply(Timeout);
    ASSERT_TRUE(reply.has_value());

    const std::vector<Seen> seen = kernel->WaitSeen(1);
    ASSERT_EQ(seen.size(), 1u);
    const Seen& s = seen[0];
    EXPECT_TRUE(s.withPortal);
    EXPECT_EQ(s.transId, 5);
    // Sequence numbers start at 1 for the portal's first transaction.
    EXPECT_EQ(s.tsn, 1u);
    EXPECT_EQ(s.mid, 3);
    EXPECT_EQ(s.firmId, "FIRM1");
    EXPECT_EQ(s.user, 42u);
    EXPECT_EQ(s.userName, "trader");
    EXPECT_EQ(s.userPhone, "555");
    EXPECT_EQ(s.onBehalfOfUid, 77u);
    EXPECT_EQ(s.classCode, "A");
    EXPECT_EQ(s.transName, "NEW_ORDER");
    EXPECT_EQ(s.portalName, "P");
    EXPECT_EQ(s.portalId, 1);
    EXPECT_EQ(s.origin, 3u);
    EXPECT_EQ(s.perms, (std::vector<uint32_t>{1, 4096}));
    EXPECT_EQ(s.tags, (std::vector<TS::CPermsTag>{{7, 1}, {9, 2}}));
    ASSERT_EQ(s.fields.size(), 3u);
    EXPECT_EQ(s.fields[0].name, "account");
    // The two padding spaces of the account have become zero bytes, while the field keeps its full
    // size of 6.
    EXPECT_EQ(s.fields[0].bytes, std::string("ACC1\0\0", 6));
    EXPECT_EQ(s.fields[1].bytes, "0012");
    EXPECT_EQ(s.fields[1].fieldInfo, 2u);
    // The kernel gets the text alone, without the length digits and the closing zero byte.
    EXPECT_EQ(s.fields[2].bytes, "HELLO");

    const ZELF_TRANS_REPLY_HEADER_EX2& h = reply->header;
    EXPECT_EQ(h.trans_status, 'o');
    EXPECT_EQ(h.error_code, 0);
    EXPECT_EQ(h.error_source, 0);
    ASSERT_EQ(h.replies_count, 2);
    // The texts come in a fixed order, language 9 (English) before 25 (Russian).
    EXPECT_EQ(h.replies[0].lang_id, 9);
    EXPECT_EQ(ReplyText(h, 0), "Done.");
    EXPECT_EQ(h.replies[1].lang_id, 25);
    EXPECT_EQ(ReplyText(h, 1), Cp1251("Готово."));
    // The reply carries its time as the two halves of a Windows file time, so the expected time is
    // split the same way.
    uint32_t low = 0, high = 0;
    replyTime.ToFileTimeWords(low, high);
    EXPECT_EQ(static_cast<uint32_t>(h.gate_reply_time.dwLowDateTime), low);
    EXPECT_EQ(static_cast<uint32_t>(h.gate_reply_time.dwHighDateTime), high);
    ASSERT_EQ(h.orders_count, 2);
    ASSERT_EQ(reply->orders.size(), 2u);
    EXPECT_EQ(reply->orders[0].id, 1001u);
    EXPECT_EQ(reply->orders[0].balance, 250); // the mantissa as stored
    EXPECT_EQ(Text(reply->orders[0].exchange_code, 65), "EX1");
    EXPECT_EQ(reply->orders[1].id, 1002u);
    // The balance is signed, and its decimal places are not part of the number.
    EXPECT_EQ(reply->orders[1].balance, -7);

    // The next transaction gets the next sequence number.
    kernel->SetAnswer([](CTransData&, CTransReply& r) { r.status = 'o'; });
    ASSERT_TRUE(Transact(6, "12345678").has_value());
    // WaitSeen(2) returns both transactions, so index 1 is the new one; at() throws, and so fails
    // the test, if it never came.
    EXPECT_EQ(kernel->WaitSeen(2).at(1).tsn, 2u);

    // Time stamps (the log headers' and the reply's) read <T>.
    const std::string expected =
        "P: <T> [TSN=1][TID=5][Sz=26]\n[UID=42][UName=trader][OnBehalfOfUID=77][Firm=FIRM1]"
        "[Perms=1,4096][Tags=7=1|9=2]\n<A.NEW_ORDER(1:3)>\n[account=ACC1][qty=0012][comment=({5}HELLO)]\n"
        "P: <T> [TSN=1] Reply: o\n" +
        Cp1251("Готово.") + "\nReply Gateway Time: <T>\nError Code: (No:0)\n[OrderNum=1001][Balance=" +
        Library::Utils::CDecimal64(250, 2).ToString() +
        "][ExchNum=EX1]\n[OrderNum=1002][Balance=" + Library::Utils::CDecimal64(-7, 0).ToString() +
        "]\n\n"
        "P: <T> [TSN=2][TID=6][Sz=8]\n[UID=42][UName=trader][Firm=FIRM1][Perms=][Tags=]\n<A.KILL(1:0)>\n"
        "[number=12345678]\n"
        "P: <T> [TSN=2] Reply: o\n" +
        Cp1251("Ошибка при отправке транзакции в торговую систему.") +
        "\nReply Gateway Time: <T>\nError Code: (No:0)\n\n";
    // Compares the whole log. The brackets after a name hold the trans info and its extension, 1:3
    // for NEW_ORDER and 1:0 for KILL. OnBehalfOfUID is missing from the second request, where it
    // is 0, and ExchNum from the order without an exchange code. The reply text logged is the
    // Russian one, and for the second reply, given no text, it is the default sentence despite
    // status o.
    EXPECT_EQ(std::regex_replace(TransLog(), std::regex(Stamp), "<T>"), expected);
    // The pattern above has replaced the time stamps, so the kernel's own reply time is checked
    // separately.
    EXPECT_EQ(testsupport::CountOf(TransLog(), "Reply Gateway Time: " + replyTime.Format(2) + "\n"), 1);
}

// Sends one transaction per kind of failure over a single connection and compares the status,
// source, texts and log reports of each reply.
TEST_F(TransactionPortalE2E, EveryFailureBecomesAFinalFailureReply)
{
    AddStandardClasses();
    ASSERT_TRUE(Connect());
    Announcement();
    using TS::Exception::CExTransact;
    // The reports are pieces of log text, each expected exactly once while its own case runs.
    struct Case
    {
        const char* what;
        uint16_t transId;
        std::function<void(CTransData&, CTransReply&)> answer;
        char status;
        std::string english;
        std::string russian;
        uint16_t source;
        std::vector<std::string> reports;
    };
    const std::string sendFailedRu = Cp1251("Ошибка при отправке транзакции в торговую систему.");
    // The order of the cases matters: they share one portal, so the sequence number in a report is
    // the position of its case, from tsn=1 for the first to tsn=5 for the fifth.
    const Case cases[] = {
        {"an identifier never announced",
         99,
         {},
         'u',
         "Transaction isn't supported.",
         Cp1251("Транзакция не поддерживается."),
         4,
         {"Unable to parse transaction [trans_id=99, tsn=1]",
          "Transaction failed. Transaction isn't supported.[tsn=1]"}},
        {"a transaction error with a number",
         6,
         [](CTransData&, CTransReply&)
         {
             // A text number is put in brackets after the text in both languages, so 5 gives
             // "Could not find order[5]." No status is set here, and the reply goes out with f.
             CExTransact e = CExTransact::OrderNotFound();
             e.textNumber = 5;
             throw e;
         },
         'f',
         "Could not find order[5].",
         Cp1251("Заявка не найдена[5]."),
         4,
         {"Unable to parse transaction [trans_id=6, tsn=2]",
          "Transaction failed. Could not find order[5].[tsn=2]"}},
        {"a transaction error with its own status and a detail kept from the reply",
         6,
         [](CTransData&, CTransReply&)
         {
             // This error brings its own status c, which replaces the usual f. The detail d1 is
             // written to the log report but appears in neither reply text.
             CExTransact e = CExTransact::CrossOrderBlocked();
             e.detail = "d1";
             throw e;
         },
         'c',
         "Processing of cross order is blocked.",
         Cp1251("Обработка кросс-заявок блокирована."),
         4,
         {"Transaction failed. Processing of cross order is blocked.[d1][tsn=3]"}},
        {"another exception",
         6,
         [](CTransData&, CTransReply& r)
         {
             // The kernel fills in success and an order before it throws. None of that may reach
             // the client: the reply has status f and no orders.
             r.status = 'o';
             r.orders.push_back({"X", 1, {}});
             throw std::runtime_error("boom");
         },
         'f',
         "Error when sending transactions to the trading system.",
         sendFailedRu,
         4,
         {"General exception caught [method='TS::Vesk::CTransactionPortal::OnTransaction', desc='boom']"}},
        {"a reply the kernel left unfinished",
         6,
         [](CTransData&, CTransReply&) {},
         'f',
         "Error when sending transactions to the trading system.",
         sendFailedRu,
         4,
         {"Transaction failed. Error when sending transactions to the trading system.[tsn=5]"}},
        {"the gate's own refusal keeps its source",
         6,
         [](CTransData&, CTransReply& r)
         {
             // A refusal through the reply, not by exception: the status and English text are
             // kept, the error source stays 0 instead of 4, and the Russian text that was not set
             // is the default one.
             r.status = 'u';
             r.SetText(Library::Lang::English, "Transaction isn't supported");
         },
         'u',
         "Transaction isn't supported.",
         sendFailedRu,
         0,
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        kernel->SetAnswer(c.answer);
        // A new watch for each case, so reports of earlier cases are not counted again.
        const testsupport::LogWatch log;
        const auto reply = Transact(c.transId, "12345678");
        ASSERT_TRUE(reply.has_value());
        const ZELF_TRANS_REPLY_HEADER_EX2& h = reply->header;
        EXPECT_EQ(h.trans_status, c.status);
        EXPECT_EQ(h.error_source, c.source);
        EXPECT_EQ(h.error_code, 0);
        // Holds for the case that had already added an order too.
        EXPECT_EQ(h.orders_count, 0);
        ASSERT_EQ(h.replies_count, 2);
        EXPECT_EQ(ReplyText(h, 0), c.english);
        EXPECT_EQ(ReplyText(h, 1), c.russian);
        const std::string written = log.Text();
        for (const std::string& report : c.reports)
            EXPECT_EQ(testsupport::CountOf(written, report), 1) << report << "\n" << written;
    }
    // The request entry of the unannounced transaction ends after its user line; each request is written
    // once.
    const std::string written = TransLog();
    // The pattern ties the Tags line directly to the reply line, so a class or field line written
    // in between would break the match.
    EXPECT_TRUE(std::regex_search(written, std::regex(Quote("[TSN=1][TID=99][Sz=8]\n[UID=42][UName=trader]"
                                                            "[Firm=FIRM1][Perms=][Tags=]\n") +
                                                      "P: " + Stamp + Quote(" [TSN=1] Reply: u\n"))))
        << written;
    // Five of the six cases use identifier 6, and each request leaves one entry.
    EXPECT_EQ(testsupport::CountOf(written, "[TID=6]"), 5);
    EXPECT_EQ(testsupport::CountOf(written, "Reply: g"), 0);
}

// Masked are the field infos of the setting ([Transaction] HiddenFields=9|x) and those the kernel names;
// a field's flags mask nothing: FF_EXTREF, an external reference, has the value of FF_HIDDEN.
TEST_F(TransactionPortalE2E, HiddenFieldsAreMaskedInTheTransactionLogOnly)
{
    const auto dynamic = static_cast<uint16_t>(TS::FT_DYNAMIC_CHAR);
    // The list is built in a lambda called on the spot, because an initializer list would copy its
    // elements and unique_ptr cannot be copied.
    AddClass("A",
             [&]
             {
                 std::vector<std::unique_ptr<TS::CTransaction>> list;
                 // PIN has field info 9, the number in the setting. TOKEN and NOTE are named
                 // through the kernel below, and user and EXTREF by neither.
                 list.push_back(Description(5, "LOGIN",
                                            {Field("user", 4, 1), Field("EXTREF", 6, 2, 0, TS::FF_EXTREF),
                                             Field("PIN", 4, 9), Field("TOKEN", 5, 11),
                                             Field("NOTE", 0, 12, dynamic, TS::FF_EXTREF)}));
                 return list;
             }());
    // The descriptions have trans info 1, so these two pairs match TOKEN and NOTE.
    kernel->HideField(1, 11);
    kernel->HideField(1, 12);
    kernel->HideField(2, 2); // another trans_info: not this transaction's
    // Starts before Connect so that it also catches the report about the invalid entry x, checked
    // at the end.
    const testsupport::LogWatch log;
    ASSERT_TRUE(Connect());
    Announcement();
    kernel->SetAnswer([](CTransData&, CTransReply& r) { r.status = 'o'; });
    // Cut by the field sizes this is USER, EXT001, 1234 and tokn5, then the ten-digit length 4,
    // memo and the closing zero byte.
    const std::string data = "USEREXT0011234tokn50000000004memo" + std::string(1, '\0');
    ASSERT_TRUE(Transact(5, data).has_value());
    const Seen seen = kernel->WaitSeen(1).at(0);
    // The kernel receives the real values; masking applies to the log.
    EXPECT_EQ(seen.fields[1].bytes, "EXT001");
    EXPECT_EQ(seen.fields[2].bytes, "1234");
    EXPECT_EQ(seen.fields[3].bytes, "tokn5");
    EXPECT_EQ(seen.fields[4].bytes, "memo");
    const std::string written = TransLog();
    // EXTREF stays readable although its flag is set. A masked dynamic field still shows its
    // length, {4}, with the text replaced.
    EXPECT_EQ(testsupport::CountOf(written, "[user=USER][EXTREF=EXT001][PIN=***][TOKEN=***][NOTE=({4}***)]"),
              1)
        << written;
    // Looks for the values anywhere in the log, so a leak outside the field line would be found as
    // well.
    for (const char* secret : {"1234", "tokn5", "memo"})
        EXPECT_EQ(testsupport::CountOf(written, secret), 0) << secret;
    // The unreadable entry x is left out, and the valid 9 beside it still counts.
    EXPECT_EQ(portal->GetHiddenFieldInfos(), std::set<uint32_t>{9});
    EXPECT_EQ(testsupport::CountOf(log.Text(), "Invalid field info 'x' in [Transaction] HiddenFields of "),
              1);
}

// A statistics module whose reply event runs out of memory.
class CFailingStatistic : public TS::IClientStatistic
{
public:
    bool IsTransTimingEnabled() const override { return false; }
    bool IsPrintTransDetail() const override { return false; }
    bool Start() override
    {
        StoreSendTimeOut(1);
        return true;
    }
    void OnTransIn(uint16_t, uint32_t) override {}
    void OnTransOut(uint32_t) override {}
    void OnReplyIn(uint32_t, uint64_t, int64_t) override {}
    // The one event that fails. It comes after the kernel has answered, so the exception reaches
    // the portal when the reply is already filled.
    void OnReplyOut(uint32_t, bool) override { throw std::bad_alloc(); }
    void OnOrderIn(uint64_t, int64_t) override {}
    void OnOrderOut(uint64_t) override {}
};

// A failure after the reply was filled is reported; the kernel's answer goes out whole, orders included
// (and the order array is freed once sent).
TEST_F(TransactionPortalE2E, AFailureAfterTheReplyWasFilledKeepsTheAnswer)
{
    AddStandardClasses();
    // Installed before the portal connects, so it is in place for the first transaction.
    ASSERT_TRUE(registry->SetStatistic(std::make_unique<CFailingStatistic>()));
    ASSERT_TRUE(Connect());
    Announcement();
    kernel->SetAnswer(
        [](CTransData&, CTransReply& r)
        {
            r.status = 'o';
            r.orders.push_back({"EX1", 1001, Library::Utils::CDecimal64(250, 2)});
        });
    const testsupport::LogWatch log;
    const auto reply = Transact(6, "12345678");
    ASSERT_TRUE(reply.has_value());
    // Unlike an exception from the kernel, which turns the reply into f and drops its orders, this
    // one changes nothing in the answer.
    EXPECT_EQ(reply->header.trans_status, 'o');
    EXPECT_EQ(reply->header.orders_count, 1);
    ASSERT_EQ(reply->orders.size(), 1u);
    EXPECT_EQ(reply->orders[0].id, 1001u);
    // The report names HandleTransaction, whereas an exception thrown by the kernel is reported
    // from OnTransaction.
    EXPECT_EQ(testsupport::CountOf(log.Text(),
                                   "General exception caught [method='TS::Vesk::CTransactionPortal::"
                                   "HandleTransaction', desc='std::bad_alloc']"),
              1)
        << log.Text();
}

// Holds a transaction in the kernel, closes the portal from another thread, and checks that the
// close gets through and Disconnect returns.
TEST_F(TransactionPortalE2E, ADisconnectWhileATransactionIsHandledDoesNotDeadlock)
{
    AddStandardClasses();
    ASSERT_TRUE(Connect());
    Announcement();
    HeldAnswer held(*kernel);
    tsim::TransactionDesk::Transaction t;
    t.header = Header(6, 8);
    t.data = "12345678";
    ASSERT_TRUE(desk->Send(t));
    ASSERT_TRUE(desk->Send(t)); // a second one waits behind the first
    // Disconnect must not start earlier, or it could finish before a callback is running and the
    // test would show nothing.
    ASSERT_TRUE(held.WaitEntered());

    // The owner closes the connection while the callback runs: the transport's close arrives meanwhile.
    std::promise<void> done;
    // A thread cannot be joined with a time limit, so the future tells whether Disconnect has
    // returned.
    std::future<void> finished = done.get_future();
    std::thread owner(
        [&]
        {
            portal->Disconnect();
            done.set_value();
        });
    // The simulator has to see the close while the transaction is still held. The result is only
    // kept here: a fatal check would leave the test with the thread unjoined, and destroying such
    // a thread ends the program.
    const bool closedDuringCallback = session->WaitClosed(Timeout);
    // Comes before the wait for Disconnect, which may itself be waiting for the callback to end.
    held.Release();
    const bool ended = finished.wait_for(Timeout) == std::future_status::ready;
    if (!ended)
    {
        // The owner's thread cannot be joined: say why the program ends here.
        std::fprintf(stderr, "Disconnect did not return while a transaction was handled: deadlock\n");
        std::abort();
    }
    owner.join();
    EXPECT_TRUE(closedDuringCallback);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(portal->IsConnected());
    // Closing the portal also clears the transactions it knew.
    EXPECT_FALSE(portal->HasTransaction(5));
}

// The client library frees a closing connection's slot before the transport has closed it; a portal that
// connects meanwhile gets the same handle and must keep it for its error reports when the first one's
// close completes.
TEST_F(TransactionPortalE2E, APortalOnTheSlotOfOneStillClosingKeepsItsNameInConnectionErrors)
{
    AddStandardClasses();
    ASSERT_TRUE(Connect());
    Announcement();
    // Read while the first portal is still connected, to compare it with the second one's later.
    const uint32_t handle = portal->GetConnection();
    HeldAnswer held(*kernel);
    tsim::TransactionDesk::Transaction t;
    t.header = Header(6, 8);
    t.data = "12345678";
    ASSERT_TRUE(desk->Send(t));
    ASSERT_TRUE(held.WaitEntered());
    // The transport's close report waits behind the transaction being handled.
    std::thread owner([&] { portal->Disconnect(); });
    // From here the transport is closed but the held callback keeps the first portal's close from
    // completing; the second portal connects in this gap.
    ASSERT_TRUE(session->WaitClosed(Timeout));

    // Built directly and not through the fixture's Connect, which would replace the portal that is
    // still closing.
    TS::Vesk::CPortalSettings settings;
    settings.name = "P";
    TS::Vesk::CTransactionPortal second(registry.get(), settings);
    // The answer is kept and checked after the join, so a failure here does not leave the owner
    // thread running.
    const bool connected = second.Connect();
    held.Release();
    // After the join the first portal's close is complete. This is the moment at which it could
    // have removed the second portal's entry for the same handle.
    owner.join();
    ASSERT_TRUE(connected);
    // Without the same handle the rest would prove nothing, so the test stops here.
    ASSERT_EQ(second.GetConnection(), handle) << "the second portal did not get the freed slot";

    const testsupport::LogWatch log;
    // The error record is made by hand and given to the static handler directly; no real
    // connection error is needed.
    sErrDesc error{};
    error.connection_id = handle;
    error.code = 7;
    std::strcpy(error.text, "Connection error: reset");
    // 0 means that a portal was found for the handle. For an unknown handle the answer is 1.
    EXPECT_EQ(TS::Vesk::CTransactionPortal::ErrorHandler(&error), 0u);
    EXPECT_EQ(testsupport::CountOf(log.Text(),
                                   "VESK server connection has broken. ZEL Error. Connection corrupted "
                                   "for Trans portal 'P' [err_code=7, err_desc=Connection error: reset]"),
              1)
        << log.Text();
}

TEST_F(TransactionPortalE2E, AFailedConnectReportsError5AndLeavesThePortalDisconnected)
{
    // The settings file keeps the simulator's port, so Connect goes to a port without a listener.
    server.reset(); // nobody listens on the port any more
    TS::Vesk::CPortalSettings settings;
    settings.name = "P";
    TS::Vesk::CTransactionPortal lonely(registry.get(), settings);
    const testsupport::LogWatch log;
    EXPECT_FALSE(lonely.Connect());
    EXPECT_FALSE(lonely.IsConnected());
    // Disconnect on a portal that never connected must do nothing, and the count of 0 at the end
    // shows that no message was written.
    lonely.Disconnect(); // nothing to close: no Info 29
    const std::string written = log.Text();
    // Sent through the monitoring logger, it reaches the diagnostics log whether the agent is on or off.
    EXPECT_EQ(testsupport::CountOf(written,
                                   "Unable to connect to Vesk server. Unable to create ZEL connection "
                                   "for Trans Portal 'P' [err_desc="),
              1)
        << written;
    EXPECT_EQ(testsupport::CountOf(written, "Transaction Portal 'P' has been disconnected from Vesk."), 0);
}

// The client library reports the lost connection through the handler, which only reports: the portal
// answers not connected because the library does, and its own close still follows.
TEST_F(TransactionPortalE2E, ALostConnectionIsReportedWithThePortalsNameAndLeavesTheCloseToTheOwner)
{
    AddStandardClasses();
    ASSERT_TRUE(Connect());
    Announcement();
    ASSERT_TRUE(portal->HasTransaction(5));
    const testsupport::LogWatch log;
    // Cuts the connection from the simulator's side, without any call on the portal.
    session->Drop();
    // IsConnected offers nothing to wait on, so it is polled every millisecond up to the deadline;
    // the steady clock is not affected by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    while (portal->IsConnected() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(portal->IsConnected());
    EXPECT_TRUE(portal->HasTransaction(5)); // nothing forgotten until the owner closes
    // The owner's close is still needed after a lost connection: it clears the transactions and
    // writes the one disconnect message counted below.
    portal->Disconnect();
    EXPECT_FALSE(portal->HasTransaction(5));
    const std::string written = log.Text();
    // At least one report, since the test does not fix how often the library calls the handler for
    // one lost connection.
    EXPECT_GE(testsupport::CountOf(written,
                                   "VESK server connection has broken. ZEL Error. Connection corrupted "
                                   "for Trans portal 'P' [err_code=0, err_desc="),
              1)
        << written;
    EXPECT_EQ(testsupport::CountOf(written, "Transaction Portal 'P' has been disconnected from Vesk."), 1);
}

// A plain test without the fixture: the handler is static and is called here with no portal or
// simulator.
TEST(TransactionPortalErrorHandler, ARecordOfNoPortalsConnectionIsReportedWithoutANameAndNullIsRefused)
{
    const testsupport::LogWatch log;
    // A null record is answered with 1 and logs nothing; the total of one message at the end
    // covers both calls.
    EXPECT_EQ(TS::Vesk::CTransactionPortal::ErrorHandler(nullptr), 1u);
    sErrDesc error{};
    error.connection_id = 1023; // no portal's connection
    error.code = 4;
    std::strcpy(error.text, "Connection error: reset");
    EXPECT_EQ(TS::Vesk::CTransactionPortal::ErrorHandler(&error), 1u);
    const std::string written = log.Text();
    // Two spaces before the word portal: without a matching portal both the kind, Trans elsewhere,
    // and the name are empty.
    EXPECT_EQ(testsupport::CountOf(written,
                                   "VESK server connection has broken. ZEL Error. Connection corrupted "
                                   "for  portal '' [err_code=4, err_desc=Connection error: reset]"),
              1)
        << written;
    EXPECT_EQ(testsupport::CountOf(written, "VESK server connection has broken."), 1);
}

TEST_F(TransactionPortalE2E, ARegistryWithoutClassesClosesTheConnectionAndAnswersFalse)
{
    // A registry of the same settings without the "Classes" container.
    auto bare = std::make_unique<TS::CGlobalData>(registry->GetSettingsFilePath(), "",
                                                  zel_loopback::Folder() / "bare.mte", nullptr, nullptr, true,
                                                  std::vector<std::string>{});
    TS::Vesk::CPortalSettings settings;
    settings.name = "P";
    TS::Vesk::CTransactionPortal lonely(bare.get(), settings);
    const testsupport::LogWatch log;
    // The connection itself succeeds here and the missing container is noticed afterwards, so
    // Connect has to undo what it opened before it answers false.
    EXPECT_FALSE(lonely.Connect());
    EXPECT_FALSE(lonely.IsConnected());
    // The simulator did get a session. It is stored in the fixture, so TearDown releases it before
    // the server.
    session = server->WaitSession(Timeout);
    ASSERT_NE(session, nullptr);
    // Nobody calls Disconnect in this test, so the close seen here comes from the failed Connect.
    EXPECT_TRUE(session->WaitClosed(Timeout));
    const std::string written = log.Text();
    EXPECT_EQ(testsupport::CountOf(written, "desc='Invalid reference on GlobalData object.'"), 1) << written;
    // A connection that failed to open writes no such message; this one existed and was closed, so
    // it is written once.
    EXPECT_EQ(testsupport::CountOf(written, "Transaction Portal 'P' has been disconnected from Vesk."), 1);
}
} // namespace
