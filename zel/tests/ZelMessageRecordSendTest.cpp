// Senders of alerts, news, class restrictions and transaction descriptions over the scripted network:
// a send that fails at any message is answered as a failure, the sequences that stop there stop and
// those that send their whole list still send it; closed slots, empty restrictions and the log lines.

#include <cstring>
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

// One multi-message send: the ids it puts on the wire when nothing fails, and whether a failure stops it.
struct Sequence
{
    std::string name;
    // A refused message is left out of what the network records, so the expected list for a
    // failing send is derived from this one.
    std::vector<uint16_t> ids;
    // When false, the send goes on with the remaining messages and still answers with the failure.
    bool stopsAtFailure;
    // Builds its record, sends it and frees it on each call, because the same sequence is run once
    // for each message that can fail.
    std::function<uint32_t(uint32_t handle)> send;
};

std::vector<uint8_t> Bytes(size_t n)
{
    return std::vector<uint8_t>(n, 0x5A);
}

// The list is built on the first call and then shared. The lambdas capture nothing, so they can
// outlive that call.
const std::vector<Sequence>& Sequences()
{
    static const std::vector<Sequence> sequences = {
        {"alert",
         {186, 131, 132, 215, 34, 34},
         true,
         [](uint32_t handle)
         {
             sAlertEx6* alert = new_sAlertEx6();
             zero_sAlertEx6(alert);
             // Two user ids, because the header holds the first and the 131 message is needed just
             // for more.
             for (uint32_t id : {1u, 2u})
                 set_sAlertEx6_push_userid(alert, id);
             // The header takes "TQBR", and "SMAL" is left for the 132 message. The length 9
             // leaves out the terminating NUL.
             set_sAlertEx6_class_codes(alert, "TQBR|SMAL", 9);
             const uint32_t value = 1;
             set_sAlertEx6_push_permitted_tag_values(alert, 4, &value, 1);
             // One byte more than the 900 of a full piece, so the body takes two messages of id
             // 34.
             const auto body = Bytes(901);
             set_sAlertEx6_body(alert, body.data(), static_cast<uint32_t>(body.size()));
             const uint32_t result = send_sAlertEx6(handle, alert);
             delete_sAlertEx6(alert);
             return result;
         }},
        {"news",
         {182, 54, 183, 183},
         true,
         [](uint32_t handle)
         {
             sNewsEx* news = new_sNewsEx();
             // 701 body bytes lead to one 54 message after the header, and 901 bytes of extended
             // information to two of 183.
             const auto body = Bytes(701);
             const auto info = Bytes(901);
             set_sNewsEx_body(news, body.data(), static_cast<uint32_t>(body.size()));
             set_sNewsEx_extended_info(news, info.data(), static_cast<uint32_t>(info.size()));
             const uint32_t result = send_news_ex(handle, news);
             delete_new_sNewsEx(news);
             return result;
         }},
        {"older news",
         {53, 54, 54},
         true,
         [](uint32_t handle)
         {
             // Double the 700-byte step plus one more byte, which brings a second 54 message
             // compared with the 701 bytes above.
             const auto body = Bytes(1401);
             const sNewsBlock news{"A", 0, 0, 0, 0, "T", static_cast<uint32_t>(body.size()), body.data()};
             return send_news(handle, &news);
         }},
        {"transaction description",
         {158, 216, 159, 159},
         true,
         [](uint32_t handle)
         {
             sTransDesc* desc = new_sTransDesc(1, 0, 0, 0, 0);
             push_sTransDesc_field_desc(desc, "A", "", 1, 1, 0, 0, 0, 0, 0);
             push_sTransDesc_field_desc(desc, "B", "", 1, 1, 0, 0, 0, 0, 0);
             // One permitted tag is enough to put the 216 message between the header and the two
             // field messages.
             const uint32_t value = 9;
             set_sTransDesc_push_permitted_tag_values(desc, 1, &value, 1);
             const uint32_t result = send_sTransDesc(handle, desc);
             delete_sTransDesc(desc);
             return result;
         }},
        {"restriction users",
         {98, 98, 98},
         false,
         [](uint32_t handle)
         {
             sClassUsersRestrictionEx* record = new_sClassUsersRestrictionEx("TQBR");
             // 151 users need three messages, so there is a first, a middle and a last one to
             // refuse.
             for (uint32_t u = 0; u < 151; ++u)
                 add_sClassUsersRestrictionEx_user(record, u, 0, 0);
             const uint32_t result = send_sClassUsersRestrictionEx(handle, record);
             delete_sClassUsersRestrictionEx(record);
             return result;
         }},
        {"restriction ids",
         {59, 59, 59},
         false,
         [](uint32_t handle)
         {
             // The ids are all equal, yet three messages are expected: the sender passes them on
             // without merging duplicates. The block just points at this vector, which therefore
             // has to live until the send returns.
             const std::vector<uint32_t> ids(401, 3);
             const sUserIdsRestrictBlock block{"TQBR", 401, ids.data()};
             return send_user_resriction_for_class(handle, &block);
         }},
    };
    return sequences;
}

std::vector<uint16_t> Ids(const std::vector<fake::Sent>& sent)
{
    std::vector<uint16_t> ids;
    for (const fake::Sent& s : sent)
        ids.push_back(s.id);
    return ids;
}

TEST_F(ConnectionTest, AFailedMessageIsAnsweredAsAFailureWhereverItFalls)
{
    OpenConnected();
    for (const Sequence& s : Sequences())
    {
        // One round more than there are messages: in the last one the refused number lies past the
        // end, so the send must succeed. For the six alert messages, rounds 0 to 5 fail and round
        // 6 does not.
        for (size_t failing = 0; failing <= s.ids.size(); ++failing)
        {
            SCOPED_TRACE(s.name + ", message " + std::to_string(failing + 1) + " refused");
            // The network keeps what earlier rounds sent, so the count before this send marks
            // where its own messages begin.
            const size_t before = net.SentOn(Net(handle)).size();
            Recorder::Get().Reset();
            // The number counts from 1 and from this point on, not from the start of the
            // connection; 0 turns the refusal off.
            net.refusedSendNumber = static_cast<int>(failing + 1);
            const uint32_t result = s.send(handle);
            net.refusedSendNumber = 0;
            auto sent = Ids(net.SentOn(Net(handle)));
            sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
            std::vector<uint16_t> expected = s.ids;
            if (failing == s.ids.size()) // nothing refused
            {
                EXPECT_EQ(result, 0u);
                EXPECT_EQ(sent, expected);
                continue;
            }
            EXPECT_EQ(result, 3u);
            // A single error is reported per failed send, also where the sequence carries on after
            // it.
            EXPECT_EQ(Recorder::Get().Errors().size(), 1u);
            // With the third message refused, a stopping alert leaves {186, 131}, while the
            // restriction users lose one of their three and still send the other two.
            if (s.stopsAtFailure)
                expected.resize(failing);
            else
                expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(failing));
            EXPECT_EQ(sent, expected);
        }
    }
}

TEST_F(ConnectionTest, AlertClassCodeTextsDropEmptyItemsAndHeaderTakesTheFirstOfEachList)
{
    OpenConnected();
    struct Case
    {
        std::string text;
        uint32_t length;
        std::string header; // class code in the header
        std::string rest;   // the 132 text, empty when none is sent
    };
    // Empty items vanish wherever they stand. The first code goes to the header, cut to 12
    // characters, and the rest form a list with a bar at both ends. The text with the NUL is built
    // with an explicit length, since the constructor from a plain literal would stop at the NUL;
    // its 13 characters include the literal's own terminator.
    const std::vector<Case> cases = {
        {"TQBR||SMAL", 10, "TQBR", "|SMAL|"},
        {"TQBR|SMAL|", 10, "TQBR", "|SMAL|"},
        {"|TQBR|", 6, "TQBR", ""},
        {"TQBR|SMAL|EQOB", 9, "TQBR", "|SMAL|"},               // read up to the length
        {std::string("TQBR|S\0MAL|X", 13), 13, "TQBR", "|S|"}, // or up to the NUL
        {"ABCDEFGHIJKLMNOP|Q", 18, "ABCDEFGHIJKL", "|Q|"},
        {"||", 2, "", ""},
    };
    sAlertEx6* alert = new_sAlertEx6();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        zero_sAlertEx6(alert);
        // Twelve entries are offered, and the header is expected to count 10, the capacity of the
        // list.
        std::vector<uint32_t> perms(12, 6);
        set_sAlertEx6_perms(alert, perms.data(), 12);
        // A single user id fits in the header, so no 131 message follows and the count below
        // depends on the class codes alone.
        set_sAlertEx6_user_ids(alert, perms.data(), 1);
        set_sAlertEx6_class_codes(alert, c.text.data(), c.length);
        const size_t before = net.SentOn(Net(handle)).size();
        ASSERT_EQ(send_sAlertEx6(handle, alert), 0u);
        const auto sent = net.SentOn(Net(handle));
        ASSERT_EQ(sent.size() - before, c.rest.empty() ? 1u : 2u);
        ZELF_ALERT_HEADER_EX4 header;
        // The record is raw bytes, so it is copied into the structure instead of being read
        // through a cast pointer, which could break alignment and aliasing rules.
        std::memcpy(&header, sent[before].record.data(), sizeof header);
        EXPECT_EQ(std::string(header.class_code), c.header);
        EXPECT_EQ(header.user_id, 6);
        EXPECT_EQ(header.perms_array_count, 10);
        EXPECT_TRUE(sent[before].flush); // no body: the header is the last message
        if (!c.rest.empty())
        {
            ZELF_ALERT_EXTENDED_CLASS_CODE_LIST list;
            std::memcpy(&list, sent[before + 1].record.data(), sizeof list);
            EXPECT_EQ(std::string(list.list), c.rest);
        }
    }
    delete_sAlertEx6(alert);
}

TEST_F(ConnectionTest, OlderAlertClosesTheBodyAfterAFailedPieceAndAnswersTheFailure)
{
    OpenConnected();
    // Three full pieces of 900 bytes and one byte more, so the refused second piece lies in the
    // middle of the body.
    const auto body = Bytes(2701);
    const sAlert alert{1, 2, "F", "C", 3, static_cast<uint32_t>(body.size()), body.data()};
    net.refusedSendNumber = 3; // the header, the first piece, then the second piece fails
    EXPECT_EQ(send_alert(handle, &alert), 3u);
    const auto sent = net.SentOn(Net(handle));
    // The refused message is not in the list: the second 34 is the repeat that closes the body.
    // The call still answers 3 although that repeat went through.
    ASSERT_EQ(Ids(sent), (std::vector<uint16_t>{33, 34, 34}));
    ZELF_VBUFFER resent;
    std::memcpy(&resent, sent[2].record.data(), sizeof resent);
    EXPECT_EQ(resent.part_flag, 4); // the failed middle piece again, closed
    EXPECT_EQ(resent.vbuffer_count, 900);
    const std::string log = Log();
    EXPECT_NE(log.find("***** start of alert body *****"), std::string::npos);
    EXPECT_NE(log.find("***** end of alert body *****"), std::string::npos);

    // A refused header sends no body, and the body is still logged.
    net.refusedSendNumber = 1;
    EXPECT_EQ(send_alert(handle, &alert), 3u);
    // Still the three messages of the first call, so nothing was added after the refused header.
    EXPECT_EQ(net.SentOn(Net(handle)).size(), 3u);
}

TEST_F(ConnectionTest, NewSendersOnAClosedSlotAnswerTwoAndAnEmptyRestrictionOne)
{
    OpenConnected();
    sAlertEx6* alert = new_sAlertEx6();
    zero_sAlertEx6(alert);
    sNewsEx* news = new_sNewsEx();
    sTransDesc* desc = new_sTransDesc(1, 0, 0, 0, 0);
    sClassUsersRestrictionEx* restriction = new_sClassUsersRestrictionEx("TQBR");
    add_sClassUsersRestrictionEx_user(restriction, 1, 2, 3);
    const sAlert older{};
    const sNewsBlock olderNews{};
    const sUserRestrictBlock restrict {"TQBR", 1};
    const uint32_t id = 5;
    const sUserIdsRestrictBlock ids{"TQBR", 1, &id};
    const ZELF_TRANS_DESC_HEADER header{};
    const sTransFieldBlock field{};
    // A neighbouring slot that was not opened, the first number past the last slot, and the
    // largest value, which would wrap around if a sender added to it before checking. The explicit
    // uint32_t gives the list one element type.
    for (const uint32_t h : {handle + 1, uint32_t{ZEL_CONNECTION_COUNT}, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(h);
        EXPECT_EQ(send_sAlertEx6(h, alert), 2u);
        EXPECT_EQ(send_alert(h, &older), 2u);
        EXPECT_EQ(zel_init_news(h), 2u);
        EXPECT_EQ(send_news_ex(h, news), 2u);
        EXPECT_EQ(send_news(h, &olderNews), 2u);
        EXPECT_EQ(send_sTransDesc(h, desc), 2u);
        EXPECT_EQ(send_sClassUsersRestrictionEx(h, restriction), 2u);
        EXPECT_EQ(send_user_resrict(h, & restrict), 2u);
        EXPECT_EQ(send_user_resriction_for_class(h, &ids), 2u);
        EXPECT_EQ(send_trans_header(h, &header), 2u);
        EXPECT_EQ(send_trans_field(h, &field), 2u);
        EXPECT_EQ(send_trans_class(h, "TQBR"), 2u);
    }
    // A send for a wrong handle must not end up on the open connection either.
    EXPECT_TRUE(net.SentOn(Net(handle)).empty());

    // Nothing to send: 1 for the record form (also on a closed slot), 0 for the id list.
    sClassUsersRestrictionEx* noUsers = new_sClassUsersRestrictionEx("TQBR");
    sClassUsersRestrictionEx* noClass = new_sClassUsersRestrictionEx("");
    add_sClassUsersRestrictionEx_user(noClass, 1, 2, 3);
    EXPECT_EQ(send_sClassUsersRestrictionEx(handle, noUsers), 1u);
    // The record form looks for something to send before it looks at the handle, so the answer is
    // 1 here and not 2.
    EXPECT_EQ(send_sClassUsersRestrictionEx(handle + 1, noUsers), 1u);
    EXPECT_EQ(send_sClassUsersRestrictionEx(handle, noClass), 1u);
    const sUserIdsRestrictBlock none{"TQBR", 0, &id};
    // A null pointer counts as an empty list even when the count says 3.
    const sUserIdsRestrictBlock noPointer{"TQBR", 3, nullptr};
    EXPECT_EQ(send_user_resriction_for_class(handle, &none), 0u);
    EXPECT_EQ(send_user_resriction_for_class(handle, &noPointer), 0u);
    EXPECT_TRUE(net.SentOn(Net(handle)).empty());

    delete_sAlertEx6(alert);
    delete_new_sNewsEx(news);
    delete_sTransDesc(desc);
    delete_sClassUsersRestrictionEx(restriction);
    delete_sClassUsersRestrictionEx(noUsers);
    delete_sClassUsersRestrictionEx(noClass);
    // Like free, the delete functions accept null, so callers need no check of their own.
    delete_sAlertEx6(nullptr);
    delete_new_sNewsEx(nullptr);
    delete_sTransDesc(nullptr);
    delete_sClassUsersRestrictionEx(nullptr);
}

TEST_F(ConnectionTest, SendersLogTheirLinesAndDumps)
{
    OpenConnected();
    sAlertEx6* alert = new_sAlertEx6();
    zero_sAlertEx6(alert);
    ASSERT_EQ(send_sAlertEx6(handle, alert), 0u);
    delete_sAlertEx6(alert);
    const sUserRestrictBlock restrict {"TQBR", -2};
    ASSERT_EQ(send_user_resrict(handle, & restrict), 0u);
    // The five numbers differ so that a swap would show in the log line: they come back there as
    // trans_id, trans_flag, trans_flag_ex, trans_info and trans_info_ex.
    sTransDesc* desc = new_sTransDesc(12, 3, 4, 5, -6);
    set_sTransDesc_push_description(desc, "ru", 25);
    set_sTransDesc_push_description(desc, "en", 9);
    push_sTransDesc_field_desc(desc, "F", "", 1, 1, 0, 0, 0, 0, 0);
    ASSERT_EQ(send_sTransDesc(handle, desc), 0u);
    delete_sTransDesc(desc);
    sTransHeaderEx3* ex3 = new_sTransHeaderEx3();
    zero_sTransHeaderEx3(ex3);
    set_sTransHeaderEx3_trans_id(ex3, 8);
    // Language 9 fills the en text, so the log line is expected to show an empty ru text beside
    // it.
    set_sTransHeaderEx3_push_description(ex3, "three", 9);
    ASSERT_EQ(send_sTransHeaderEx3(handle, ex3), 0u);
    delete_sTransHeaderEx3(ex3);
    sTransHeaderEx2* ex2 = new_sTransHeaderEx2();
    zero_sTransHeaderEx2(ex2);
    set_sTransHeaderEx2_trans_desc(ex2, "two");
    ASSERT_EQ(send_trans_header_ex2(handle, ex2), 0u);
    delete_sTransHeaderEx2(ex2);

    const std::string log = Log();
    // Each entry is searched for as a part of the log, so whatever surrounds it does not matter.
    // Neighbouring literals without a comma join into one entry, which is how the long header
    // lines are written.
    for (const char* line :
         {"send_alert_ex5", "user restrict: TQBR, -2",
          "trans_header_ex4: "
          "trans_id<12>fields_count<1>trans_desc.text_ru<ru>trans_desc.text_en<en>trans_flag<3>"
          "trans_flag_ex<4>trans_info<5>trans_info_ex<-6>",
          "trans_field_ex3",
          "trans_header_ex3: "
          "trans_id<8>fields_count<0>trans_desc.text_ru<>trans_desc.text_en<three>trans_flag<0>"
          "trans_info<0>trans_info_ex<0>",
          "trans_header_ex2: "
          "trans_id<0>fields_count<0>trans_desc<two>trans_flag<0>trans_info<0>trans_info_ex<0>"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(ConnectionTest, OldestFieldAndHeaderSendersCutTheCallersTextsInPlace)
{
    OpenConnected();
    sTransFieldEx* field = new_sTransFieldEx();
    zero_sTransFieldEx(field);
    std::memset(field->name, 'N', 40); // past the name, into the description, unterminated
    std::memset(field->enum_value, 'E', sizeof field->enum_value);
    ASSERT_EQ(send_trans_field_ex(handle, field), 0u);
    // The sender shortens the caller's own record, not a copy, so the record is checked after the
    // send as well as the message.
    EXPECT_EQ(std::string(field->name), std::string(32, 'N'));
    // The array was filled without a terminator, so the length is measured with a bound; a missing
    // cut then gives a wrong number instead of a read past the array.
    EXPECT_EQ(strnlen(field->enum_value, sizeof field->enum_value), 256u);
    sTransHeaderEx* header = new_sTransHeaderEx();
    zero_sTransHeaderEx(header);
    std::memset(header->trans_desc, 'D', sizeof header->trans_desc);
    ASSERT_EQ(send_trans_header_ex(handle, header), 0u);
    EXPECT_EQ(strnlen(header->trans_desc, sizeof header->trans_desc), 128u);

    const auto sent = net.SentOn(Net(handle));
    ASSERT_EQ(Ids(sent), (std::vector<uint16_t>{90, 89}));
    ZELF_TRANS_FIELD_EX wire;
    std::memcpy(&wire, sent[0].record.data(), sizeof wire);
    EXPECT_EQ(std::string(wire.name), std::string(32, 'N'));
    // Of the 40 characters, 32 remain as the name and the one after them became its terminator,
    // which leaves 40 - 33 = 7 in the description.
    EXPECT_EQ(std::string(wire.desc), std::string(7, 'N')); // the overflowing characters stay in desc
    delete_sTransFieldEx(field);
    delete_sTransHeaderEx(header);

    // The block senders build their messages with the texts cut, reordering the field block.
    sTransFieldBlock block{};
    std::memset(block.name, 'n', sizeof block.name);
    // Flags, size and enum count get different values, because the message orders its fields
    // differently from the block and a mix-up must show.
    block.flags = 0xABCD;
    block.size = 3;
    block.enum_count = 2;
    std::memset(block.enum_value, 'v', sizeof block.enum_value);
    ASSERT_EQ(send_trans_field(handle, &block), 0u);
    ZELF_TRANS_DESC_HEADER oldest{};
    oldest.trans_id = 4;
    oldest.fields_count = 1;
    std::memset(oldest.trans_desc, 'd', sizeof oldest.trans_desc);
    ASSERT_EQ(send_trans_header(handle, &oldest), 0u);
    const auto later = net.SentOn(Net(handle));
    // The list still starts with the two earlier messages, so the new ones are at positions 2 and
    // 3.
    ASSERT_EQ(Ids(later), (std::vector<uint16_t>{90, 89, 40, 39}));
    ZELF_TRANS_FIELD f;
    std::memcpy(&f, later[2].record.data(), sizeof f);
    // Both arrays were filled to the end, so these lengths also show that the sender terminated
    // the texts.
    EXPECT_EQ(strlen(f.name), 32u);
    EXPECT_EQ(strlen(f.enum_value), 256u);
    EXPECT_EQ(f.flags, 0xABCDu);
    EXPECT_EQ(f.size, 3);
    EXPECT_EQ(f.enum_count, 2);
    ZELF_TRANS_DESC_HEADER h;
    std::memcpy(&h, later[3].record.data(), sizeof h);
    EXPECT_EQ(h.trans_id, 4);
    EXPECT_EQ(strlen(h.trans_desc), 128u);
}
} // namespace
