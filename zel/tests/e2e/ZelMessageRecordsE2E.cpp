// Alerts, news, class restrictions, transaction descriptions and their permitted tags end to end at the
// simulator: every splitting rule at its boundaries, each piece with the part flags it must carry.

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "testsupport/ZelRecordLoopback.h"
#include "zel/RecordApi.h"

namespace
{
using Record = tsim::ProtocolPeer::Record;

using zel_loopback::As;

using MessageRecords = zel_loopback::RecordApiLoopback;

// The bytes are i * 7 + 1 cut to eight bits: 1, 8, 15 and so on. They repeat only after 256, and
// the piece sizes 700 and 900 are not multiples of that, so swapped or slightly shifted pieces do
// not compare equal. Index 73 gives 512, which is stored as 0, so a longer body also shows whether
// a copy stops at a zero byte.
std::vector<uint8_t> Bytes(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// One message of a split list: its part flags and how many items it carried.
struct Piece
{
    int flags;
    int items;
    // The defaulted comparison takes in both fields, so one EXPECT_EQ checks the flags and the
    // count of a piece together.
    bool operator==(const Piece&) const = default;
};
// googletest prints a failed comparison through this operator and finds it by argument-dependent
// lookup, so it has to stay in the namespace of Piece.
std::ostream& operator<<(std::ostream& out, const Piece& p)
{
    return out << "{flags " << p.flags << ", items " << p.items << "}";
}

// Tags with the given numbers of values; the values of tag t are t * 1000 + i.
struct TagCase
{
    // The position here is the tag index t, while the tag id that is sent is t + 1.
    std::vector<int> values;               // per tag
    // The outer size has to equal the size of flags, since ExpectTags indexes both by message. In
    // the last case the second tag has 15 * 16 + 17 = 257 values: beside the one entry of the
    // first tag, 15 entries hold 240 of them, and the other 17 go into the next message as 16 and
    // 1.
    std::vector<std::vector<int>> entries; // per message, the values of each entry
    std::vector<int> flags;                // per message
};

// Flag 1 marks the first message, 2 a later one and 4 the last, so a lone message has 1 + 4 = 5
// and the last of several has 2 + 4 = 6. Both limits are 16 but act differently: 17 values of one
// tag make two entries in the same message, while 17 tags make two messages. A tag without values
// still takes an entry, with count 0.
const std::vector<TagCase> TAG_CASES = {
    {{3}, {{3}}, {5}},
    {{16}, {{16}}, {5}},
    {{17}, {{16, 1}}, {5}},
    {{20}, {{16, 4}}, {5}},
    {{0}, {{0}}, {5}},
    {std::vector<int>(16, 1), {std::vector<int>(16, 1)}, {5}},
    {std::vector<int>(17, 1), {std::vector<int>(16, 1), {1}}, {1, 6}},
    {std::vector<int>(33, 1), {std::vector<int>(16, 1), std::vector<int>(16, 1), {1}}, {1, 2, 6}},
    // A long tag continues in the next entry, and past the message into the next one.
    {{1, 15 * 16 + 17}, {{1, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16}, {16, 1}}, {1, 6}},
};

// The step of 1000 keeps the values of different tags apart while no tag has more than 1000; the
// longest here has 257. A value filed under the wrong tag therefore shows up in the comparison.
std::vector<std::vector<uint32_t>> TagValues(const TagCase& c)
{
    std::vector<std::vector<uint32_t>> values;
    for (size_t t = 0; t < c.values.size(); ++t)
    {
        // The count reaches the vector constructor as a size and makes that many zeros, which iota
        // then overwrites. A count of 0 leaves an empty vector, the case of a tag without values.
        values.emplace_back(c.values[t]);
        std::iota(values.back().begin(), values.back().end(), static_cast<uint32_t>(t * 1000));
    }
    return values;
}

// The tag messages against the case: flags, entries, and every value in order under its tag id.
void ExpectTags(const TagCase& c, const std::vector<Record>& messages, uint16_t id)
{
    // The sizes are compared first because the loop reads c.flags[m] and c.entries[m] for each
    // received message. A failed ASSERT ends only this helper; the calling test goes on with its
    // next statement.
    ASSERT_EQ(messages.size(), c.flags.size());
    // Values are gathered per tag across entries and messages, so a tag that was cut into several
    // entries is joined again before it is compared.
    std::vector<std::vector<uint32_t>> seen(c.values.size());
    for (size_t m = 0; m < messages.size(); ++m)
    {
        EXPECT_EQ(messages[m].id, id);
        const auto list = As<ZELF_PERMITTED_TAG_LIST>(messages[m]);
        EXPECT_EQ(list.part_flags, c.flags[m]) << "message " << m;
        // This has to be fatal: the entry loop runs up to the received count and uses it to index
        // the expected entries.
        ASSERT_EQ(list.permitted_tags_count, static_cast<int16_t>(c.entries[m].size())) << "message " << m;
        for (int e = 0; e < list.permitted_tags_count; ++e)
        {
            const ZELF_PERMITTED_TAG& tag = list.permitted_tags[e];
            EXPECT_EQ(tag.tag_values_count, c.entries[m][e]) << "message " << m << " entry " << e;
            // Ids run from 1 to the number of tags, and this bound keeps the index into seen
            // inside the vector.
            ASSERT_LT(tag.tag_id, c.values.size() + 1);
            // Zero is handled apart so that the subtraction cannot wrap to a huge unsigned index.
            const uint32_t index = tag.tag_id == 0 ? 0 : tag.tag_id - 1;
            seen[index].insert(seen[index].end(), tag.tag_values, tag.tag_values + tag.tag_values_count);
        }
    }
    EXPECT_EQ(seen, TagValues(c));
}

// The same tags travel by two routes: an alert takes them as one array, a description takes them
// tag by tag. Both must be cut in the same way and differ only in the ids, 186 followed by 215 and
// 158 followed by 216.
TEST_F(MessageRecords, PermittedTagsOfAlertsAndDescriptionsAreSplitAtSixteenEntriesOfSixteenValues)
{
    for (const TagCase& c : TAG_CASES)
    {
        SCOPED_TRACE(std::to_string(c.values.size()) + " tags, the first with " +
                     std::to_string(c.values[0]));
        // The tag structures below hold pointers into these vectors, so values is declared outside
        // the inner loops and lives until both sends have returned.
        const auto values = TagValues(c);
        std::vector<sPermittedTag> tags;
        for (size_t t = 0; t < values.size(); ++t)
            tags.push_back(
                {static_cast<uint32_t>(t + 1), static_cast<uint16_t>(values[t].size()), values[t].data()});

        sAlertEx6* alert = new_sAlertEx6();
        zero_sAlertEx6(alert);
        set_sAlertEx6_permitted_tags(alert, tags.data(), static_cast<uint16_t>(tags.size()));
        ASSERT_EQ(send_sAlertEx6(handle, alert), 0u);
        delete_sAlertEx6(alert);
        // One header plus the tag messages of this case. Asking for exactly this number keeps the
        // cases apart, as the next Next call starts with the description sent below.
        auto alertMessages = Next(1 + c.flags.size());
        // The header is read at index 0 and the tag messages start at begin() + 1, which needs at
        // least one element. A shortfall among the tag messages is reported by ExpectTags.
        ASSERT_FALSE(alertMessages.empty());
        EXPECT_EQ(alertMessages[0].id, 186);
        ExpectTags(c, {alertMessages.begin() + 1, alertMessages.end()}, 215);

        sTransDesc* desc = new_sTransDesc(7, 0, 0, 0, 0);
        for (size_t t = 0; t < values.size(); ++t)
            set_sTransDesc_push_permitted_tag_values(desc, static_cast<uint32_t>(t + 1), values[t].data(),
                                                     static_cast<uint16_t>(values[t].size()));
        ASSERT_EQ(send_sTransDesc(handle, desc), 0u);
        delete_sTransDesc(desc);
        auto descMessages = Next(1 + c.flags.size());
        ASSERT_FALSE(descMessages.empty());
        EXPECT_EQ(descMessages[0].id, 158);
        ExpectTags(c, {descMessages.begin() + 1, descMessages.end()}, 216);
    }
    // Checked once after the loop, so it covers the alerts and descriptions of all the cases.
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

TEST_F(MessageRecords, AlertUserIdsClassCodesAndBodyAreSplitAtTheirLimits)
{
    struct Case
    {
        // The first user travels in the header and the rest in lists of up to 225. So 226 users
        // are 1 + 225 with one list, and 227 need a second list for a single id.
        uint32_t users;
        // The first code also goes into the header. The others are written as "|A|B|", so two
        // classes, TQBR and SMAL, give the six characters "|SMAL|".
        std::vector<std::string> classes;
        size_t body;
        std::vector<int> idLists;       // ids per message 131
        std::vector<size_t> classTexts; // characters per message 132
        // The alert header holds no body bytes. A body in one piece has flag 4 alone, and a longer
        // one runs 1, 2, 4: 1801 bytes are 900 with flag 1, 900 with flag 2 and 1 with flag 4.
        std::vector<Piece> bodyPieces;  // message 34
    };
    const std::string c11(11, 'K');              // "|" + 11 characters: 12 per code after the first
    // A text ends between codes and does not cut one. The 75th code would bring the text to 901
    // characters, so the first text stops at 1 + 74 * 12 = 889 and the second is "|" + 12 = 13
    // characters.
    std::vector<std::string> fits(1 + 75, c11);  // 1 + 75 * 12 = 901 characters: one too many
    std::vector<std::string> exact(1 + 74, c11); // 1 + 74 * 12 = 889
    exact.push_back("ABCDEFGHIJ");               // + 11 = 900: still one text
    const std::vector<Case> cases = {
        {0, {}, 0, {}, {}, {}},
        {1, {"TQBR"}, 1, {}, {}, {{4, 1}}},
        {2, {"TQBR", "SMAL"}, 900, {1}, {6}, {{4, 900}}},
        {226, {}, 901, {225}, {}, {{1, 900}, {4, 1}}},
        {227, {}, 1800, {225, 1}, {}, {{1, 900}, {4, 900}}},
        {451, {}, 1801, {225, 225}, {}, {{1, 900}, {2, 900}, {4, 1}}},
        {1, exact, 0, {}, {900}, {}},
        {1, fits, 0, {}, {889, 13}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.users) + " users, " + std::to_string(c.classes.size()) + " classes, " +
                     std::to_string(c.body) + " body bytes");
        sAlertEx6* alert = new_sAlertEx6();
        zero_sAlertEx6(alert);
        set_sAlertEx6_send_type(alert, 3);
        for (uint32_t u = 0; u < c.users; ++u)
            set_sAlertEx6_push_userid(alert, 100 + u);
        for (const std::string& code : c.classes)
            set_sAlertEx6_push_class(alert, code.c_str());
        const auto body = Bytes(c.body);
        set_sAlertEx6_body(alert, body.data(), static_cast<uint32_t>(body.size()));
        ASSERT_EQ(send_sAlertEx6(handle, alert), 0u);
        delete_sAlertEx6(alert);

        const auto messages = Next(1 + c.idLists.size() + c.classTexts.size() + c.bodyPieces.size());
        ASSERT_FALSE(messages.empty());
        // m runs through the messages in their fixed order: header, user ids, class codes, body.
        // Each loop below starts where the one before it stopped, so the loops cannot be
        // reordered.
        size_t m = 0;
        EXPECT_EQ(messages[m].id, 186);
        const auto header = As<ZELF_ALERT_HEADER_EX4>(messages[m++]);
        EXPECT_EQ(header.send_type, 3u);
        EXPECT_EQ(header.body_size, c.body);
        // User ids count up from 100, so the header has 100, or 0 when no user was pushed.
        EXPECT_EQ(header.user_id, c.users == 0 ? 0 : 100);
        EXPECT_EQ(std::string(header.class_code), c.classes.empty() ? "" : c.classes[0].substr(0, 12));
        std::vector<int32_t> ids;
        for (int count : c.idLists)
        {
            EXPECT_EQ(messages[m].id, 131);
            const auto list = As<ZELF_ALERT_EXTENDED_USER_ID_LIST>(messages[m++]);
            EXPECT_EQ(list.list_count, count);
            ids.insert(ids.end(), list.list, list.list + list.list_count);
        }
        // The lists are joined first, so the ids must go on without a gap from one message to the
        // next: the first id of the second list is 101 + 225 = 326.
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(ids[i], static_cast<int32_t>(101 + i));
        std::string classes;
        for (size_t length : c.classTexts)
        {
            EXPECT_EQ(messages[m].id, 132);
            const auto list = As<ZELF_ALERT_EXTENDED_CLASS_CODE_LIST>(messages[m++]);
            // The length is taken with strlen, so this also needs the text to be terminated, even
            // at the full 900 characters.
            EXPECT_EQ(strlen(list.list), length);
            EXPECT_EQ(list.list[0], '|');
            classes += classes.empty() ? std::string(list.list) : std::string(list.list + 1);
        }
        // The texts joined (each later one without its leading "|") list the codes after the first.
        std::string expected = c.classes.size() > 1 ? "|" : "";
        // The loop starts at 1 because code 0 was checked in the header. With a single class,
        // expected stays empty, just as no message 132 is awaited.
        for (size_t i = 1; i < c.classes.size(); ++i)
            expected += c.classes[i] + "|";
        EXPECT_EQ(classes, expected);
        std::vector<uint8_t> received;
        for (const Piece& p : c.bodyPieces)
        {
            EXPECT_EQ(messages[m].id, 34);
            const auto piece = As<ZELF_VBUFFER>(messages[m++]);
            EXPECT_EQ((Piece{piece.part_flag, piece.vbuffer_count}), p);
            received.insert(received.end(), piece.vbuffer, piece.vbuffer + piece.vbuffer_count);
        }
        // The pieces joined must give back the body byte for byte; with no body both sides are
        // empty.
        EXPECT_EQ(received, body);
    }
}

// These flags differ from those of the newer alert: a lone piece has 1 + 4 = 5, and the pieces
// between the first and the last have 0 where the newer alert has 2. The body of 2701 = 3 * 900 +
// 1 bytes is long enough to give two middle pieces.
TEST_F(MessageRecords, OlderAlertBodyIsSplitWithItsOwnFlags)
{
    struct Case
    {
        size_t body;
        std::vector<Piece> pieces;
    };
    // The vector is the range expression itself, so it lives until the loop ends and c stays valid
    // in each pass.
    for (const Case& c : std::vector<Case>{{0, {}},
                                           {1, {{5, 1}}},
                                           {900, {{5, 900}}},
                                           {901, {{1, 900}, {4, 1}}},
                                           {2701, {{1, 900}, {0, 900}, {0, 900}, {4, 1}}}})
    {
        SCOPED_TRACE(std::to_string(c.body) + " body bytes");
        const auto body = Bytes(c.body);
        sAlert alert{2, 77, "", "TQBR", 5, static_cast<uint32_t>(body.size()), body.data()};
        // The literal is longer than the field, so each byte of firm_id gets a character and none
        // is zero. The send must then stop by length, and the header below has to show 12
        // characters with a terminator behind them.
        std::memcpy(alert.firm_id, "MC0139600000XY", sizeof alert.firm_id); // no room for the NUL
        ASSERT_EQ(send_alert(handle, &alert), 0u);
        const auto messages = Next(1 + c.pieces.size());
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0].id, 33);
        const auto header = As<ZELF_ALERT_HEADER>(messages[0]);
        EXPECT_EQ(header.user_id, 77);
        EXPECT_STREQ(header.firm_id, "MC0139600000");
        EXPECT_EQ(header.body_size, c.body);
        std::vector<uint8_t> received;
        for (size_t p = 0; p < c.pieces.size(); ++p)
        {
            EXPECT_EQ(messages[1 + p].id, 34);
            const auto piece = As<ZELF_VBUFFER>(messages[1 + p]);
            EXPECT_EQ((Piece{piece.part_flag, piece.vbuffer_count}), c.pieces[p]);
            received.insert(received.end(), piece.vbuffer, piece.vbuffer + piece.vbuffer_count);
        }
        EXPECT_EQ(received, body);
    }
}

// The header takes the first 700 bytes of the body. The rest follows in pieces of 700 as message
// 54, and the extended information comes after it in pieces of 900 as message 183.
TEST_F(MessageRecords, NewsBodyTravelsInTheHeaderThenInPiecesAndExtendedInformationInItsOwn)
{
    struct Case
    {
        size_t body;
        size_t extended;
        // Flags are 5 when the whole body fits into the header and 1 when pieces follow. The
        // header counts as the first part, so the last piece has 2 + 4 = 6 and not 4.
        Piece header; // body flags and bytes in the header
        std::vector<Piece> bodyPieces;
        // The extended information is numbered on its own and has no bytes in the header, so a
        // lone piece has flag 4. An empty one sends no message at all.
        std::vector<Piece> extendedPieces;
    };
    const std::vector<Case> cases = {
        {0, 0, {5, 0}, {}, {}},
        {700, 0, {5, 700}, {}, {}},
        {701, 900, {1, 700}, {{6, 1}}, {{4, 900}}},
        {1400, 901, {1, 700}, {{6, 700}}, {{1, 900}, {4, 1}}},
        {1401, 1801, {1, 700}, {{2, 700}, {6, 1}}, {{1, 900}, {2, 900}, {4, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.body) + " body bytes, " + std::to_string(c.extended) + " extended");
        const auto body = Bytes(c.body);
        const auto extended = Bytes(c.extended);
        sNewsEx* news = new_sNewsEx();
        // The agency code has 13 characters and the title 200. Both are too long, and the header
        // must hold them cut to 12 and 128 characters and still terminated.
        set_sNewsEx_news_agency_code(news, "INTERFAX-NEWS");
        set_sNewsEx_news_title(news, std::string(200, 'T').c_str());
        set_sNewsEx_news_number(news, 42);
        set_sNewsEx_body(news, body.data(), static_cast<uint32_t>(body.size()));
        set_sNewsEx_extended_info(news, extended.data(), static_cast<uint32_t>(extended.size()));
        ASSERT_EQ(send_news_ex(handle, news), 0u);
        delete_new_sNewsEx(news);

        const auto messages = Next(1 + c.bodyPieces.size() + c.extendedPieces.size());
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0].id, 182);
        const auto header = As<ZELF_NEWS_HEADER_EX>(messages[0]);
        EXPECT_STREQ(header.news_agency_code, "INTERFAX-NEW");
        EXPECT_EQ(strlen(header.news_title), 128u);
        EXPECT_EQ(header.news_number, 42u);
        EXPECT_EQ(header.extended_info_size, static_cast<int32_t>(c.extended));
        EXPECT_EQ((Piece{header.news_body_flags, header.news_body_count}), c.header);
        // The body is collected from the header first, then from the pieces. For 1401 bytes that
        // is 700 + 700 + 1.
        std::vector<uint8_t> received(header.news_body, header.news_body + header.news_body_count);
        size_t m = 1;
        for (const Piece& p : c.bodyPieces)
        {
            EXPECT_EQ(messages[m].id, 54);
            const auto piece = As<ZELF_VBUFFER>(messages[m++]);
            EXPECT_EQ((Piece{piece.part_flag, piece.vbuffer_count}), p);
            received.insert(received.end(), piece.vbuffer, piece.vbuffer + piece.vbuffer_count);
        }
        EXPECT_EQ(received, body);
        std::vector<uint8_t> info;
        for (const Piece& p : c.extendedPieces)
        {
            EXPECT_EQ(messages[m].id, 183);
            const auto piece = As<ZELF_VBUFFER>(messages[m++]);
            EXPECT_EQ((Piece{piece.part_flag, piece.vbuffer_count}), p);
            info.insert(info.end(), piece.vbuffer, piece.vbuffer + piece.vbuffer_count);
        }
        EXPECT_EQ(info, extended);
    }
}

// The part in the header is copied like a string and the part behind it like bytes, and one zero
// in the body shows the difference.
TEST_F(MessageRecords, OlderNewsCopiesItsBodyAsTextAndAnnouncesTheProtocol)
{
    // This call sends message 52, which must arrive ahead of the news itself.
    ASSERT_EQ(zel_init_news(handle), 0u);
    auto body = Bytes(800);
    // The pattern has its first zero at index 73; this one comes earlier and ends the text after
    // ten bytes.
    body[10] = 0;
    sNewsBlock news{"AGENCY", 1, 2, 3, 4, "Title", static_cast<uint32_t>(body.size()), body.data()};
    ASSERT_EQ(send_news(handle, &news), 0u);
    const auto messages = Next(3);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].id, 52);
    EXPECT_EQ(messages[1].id, 53);
    const auto header = As<ZELF_NEWS_HEADER>(messages[1]);
    // The count stays 700 although the text ended at 10: the header still stands for the first 700
    // bytes, and the bytes from 10 on arrive as zeros.
    EXPECT_EQ((Piece{header.news_body_flags, header.news_body_count}), (Piece{1, 700}));
    EXPECT_EQ(std::memcmp(header.news_body, body.data(), 10), 0);
    for (int i = 10; i < 700; ++i)
        ASSERT_EQ(header.news_body[i], 0) << i;
    EXPECT_EQ(header.news_number, 4u);
    EXPECT_EQ(messages[2].id, 54);
    const auto piece = As<ZELF_VBUFFER>(messages[2]);
    EXPECT_EQ((Piece{piece.part_flag, piece.vbuffer_count}), (Piece{6, 100}));
    // The piece starts at offset 700 of the body and not at the zero, so the remaining 800 - 700 =
    // 100 bytes arrive unchanged.
    EXPECT_EQ(std::memcmp(piece.vbuffer, body.data() + 700, 100), 0);
}

TEST_F(MessageRecords, RestrictionUsersAndUserIdsAreSplitAtTheirLimits)
{
    struct Case
    {
        uint32_t users;
        std::vector<Piece> pieces;
    };
    // At most 75 users fit into one message. The first of several has flags 1 + 2 = 3, a middle
    // one 2 and the last 4, while a lone message has 5. So 151 users give 75 with 3, 75 with 2 and
    // 1 with 4.
    const std::vector<Case> withPermissions = {{1, {{5, 1}}},
                                               {75, {{5, 75}}},
                                               {76, {{3, 75}, {4, 1}}},
                                               {150, {{3, 75}, {4, 75}}},
                                               {151, {{3, 75}, {2, 75}, {4, 1}}}};
    for (const Case& c : withPermissions)
    {
        SCOPED_TRACE(std::to_string(c.users) + " users with permissions");
        sClassUsersRestrictionEx* record = new_sClassUsersRestrictionEx("SPBOPT_LONG_CLASS");
        // Each user gets a different id and a different pair of permission words; the second word,
        // ~u, is the one that must come back as uperms_ex.
        for (uint32_t u = 0; u < c.users; ++u)
            add_sClassUsersRestrictionEx_user(record, 1000 + u, u, ~u);
        ASSERT_EQ(send_sClassUsersRestrictionEx(handle, record), 0u);
        delete_sClassUsersRestrictionEx(record);
        const auto messages = Next(c.pieces.size());
        std::vector<ZELF_USER_CLASS_PERMS> users;
        for (size_t p = 0; p < messages.size(); ++p)
        {
            EXPECT_EQ(messages[p].id, 98);
            const auto m = As<ZELF_CLASS_RESTRICTION_USERS_EX>(messages[p]);
            EXPECT_STREQ(m.class_code, "SPBOPT_LONG_");
            EXPECT_EQ((Piece{m.part_flags, m.user_class_perms_count}), c.pieces[p]);
            users.insert(users.end(), m.user_class_perms, m.user_class_perms + m.user_class_perms_count);
        }
        // Fatal, because the loop below indexes users up to c.users. It also fails when a message
        // is missing, which the loop over the received messages alone would not notice.
        ASSERT_EQ(users.size(), c.users);
        for (uint32_t u = 0; u < c.users; ++u)
        {
            EXPECT_EQ(users[u].uid, static_cast<int32_t>(1000 + u));
            EXPECT_EQ(users[u].uperms_ex, ~u);
        }
    }

    // Plain ids fit 200 to a message and use the flags 1, 0, 4, so the middle message of 401 = 200
    // + 200 + 1 ids has 0.
    const std::vector<Case> ids = {
        {1, {{5, 1}}}, {200, {{5, 200}}}, {201, {{1, 200}, {4, 1}}}, {401, {{1, 200}, {0, 200}, {4, 1}}}};
    for (const Case& c : ids)
    {
        SCOPED_TRACE(std::to_string(c.users) + " user ids");
        std::vector<uint32_t> list(c.users);
        std::iota(list.begin(), list.end(), 5000u);
        sUserIdsRestrictBlock block{"TQBR", c.users, list.data()};
        ASSERT_EQ(send_user_resriction_for_class(handle, &block), 0u);
        const auto messages = Next(c.pieces.size());
        std::vector<uint32_t> seen;
        for (size_t p = 0; p < messages.size(); ++p)
        {
            EXPECT_EQ(messages[p].id, 59);
            const auto m = As<ZELF_CLASS_RESTRICTION_USERS>(messages[p]);
            EXPECT_STREQ(m.class_code, "TQBR");
            EXPECT_EQ((Piece{m.part_flags, m.users_list_count}), c.pieces[p]);
            seen.insert(seen.end(), m.users_list, m.users_list + m.users_list_count);
        }
        EXPECT_EQ(seen, list);
    }

    sUserRestrictBlock restrict {"", -3};
    // The class code fills the field to its last byte, so the message can end up terminated only
    // if the send cuts the text, here to 12 characters.
    std::memcpy(restrict.class_code, "EQBR_LONG_NAME", sizeof restrict.class_code); // no NUL
    ASSERT_EQ(send_user_resrict(handle, & restrict), 0u);
    const auto messages = Next(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, 51);
    const auto m = As<ZELF_CLASS_RESTRICT>(messages[0]);
    EXPECT_STREQ(m.class_code, "EQBR_LONG_NA");
    EXPECT_EQ(m.restrict, -3);
}

// The tags are pushed after both fields and yet must arrive before them: the order on the wire is
// set by the send and not by the order of the calls.
TEST_F(MessageRecords, TransactionDescriptionArrivesAsHeaderTagsAndFieldsInOrder)
{
    sTransDesc* desc = new_sTransDesc(12, 0x11, 0x2233445566778899ull, 0x44, -5);
    set_sTransDesc_push_description(desc, "Order", 9);
    set_sTransDesc_push_description(desc, "Zayavka", 25);
    // Number 9 fills the text_en members and 25 fills text_ru. A text under 0 must be dropped
    // without replacing either of them.
    set_sTransDesc_push_description(desc, "ignored", 0);
    // The returned field is filled further through this pointer while desc holds it; only desc is
    // deleted. The name of 40 characters must arrive cut to 32.
    sTransFieldEx3* price =
        push_sTransDesc_field_desc(desc, std::string(40, 'N').c_str(), "0", 8, 2, 0, 1, 2, 3, -4);
    // Of the 1000 characters 768 must arrive, terminated, since the check below uses strlen.
    set_sTransFieldEx3_push_enum_value(price, std::string(1000, 'E').c_str(), 9);
    set_sTransFieldEx3_push_description(price, "Price", 9);
    push_sTransDesc_field_desc(desc, "QTY", "1", 4, 1, 0, 0, 0, 0, 0);
    const uint32_t value = 7;
    set_sTransDesc_push_permitted_tag_values(desc, 3, &value, 1);
    ASSERT_EQ(send_sTransDesc(handle, desc), 0u);
    delete_sTransDesc(desc);
    // The class code goes out right behind the description, so an extra message from the
    // description would take its place as the fifth.
    ASSERT_EQ(send_trans_class(handle, "SPBFUT_LONG_CLASS_CODE"), 0u);

    const auto messages = Next(5);
    ASSERT_EQ(messages.size(), 5u);
    const std::vector<uint16_t> order = {158, 216, 159, 159, 38};
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(messages[i].id, order[i]) << i;
    const auto header = As<ZELF_TRANS_DESC_HEADER_EX4>(messages[0]);
    EXPECT_EQ(header.trans_id, 12u);
    EXPECT_EQ(header.fields_count, 2);
    EXPECT_EQ(header.trans_flag_ex, 0x2233445566778899ull);
    EXPECT_EQ(header.trans_info_ex, -5);
    EXPECT_STREQ(header.trans_desc.text_en, "Order");
    EXPECT_STREQ(header.trans_desc.text_ru, "Zayavka");
    EXPECT_EQ(As<ZELF_PERMITTED_TAG_LIST>(messages[1]).part_flags, 5);
    const auto first = As<ZELF_TRANS_FIELD_EX3>(messages[2]);
    EXPECT_EQ(std::string(first.name), std::string(32, 'N'));
    EXPECT_EQ(strlen(first.enum_value_en), 768u);
    EXPECT_STREQ(first.desc.description_en, "Price");
    EXPECT_EQ(first.flags_ex, 2u);
    EXPECT_EQ(first.field_info_ex, -4);
    EXPECT_STREQ(As<ZELF_TRANS_FIELD_EX3>(messages[3]).name, "QTY");
    EXPECT_STREQ(As<ZELF_CLASS_CODE>(messages[4]).class_code, "SPBFUT_LONG_");
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}
} // namespace
