// Security, parameter and class descriptions, current parameters and the description pack over the
// scripted network: the message sequences with their bodies and log lines, the kinds a class
// description registers on the connection and the packing by them, the pack's order and what it keeps
// after a failure, and the limits of the fixed lists and of the class's room for kinds.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZelConnectionFixture.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

namespace
{
using zel_test::ConnectionTest;
using zel_test::Recorder;

// The letters repeat every 26 characters, so Letters(40) is A to Z and then A to N. A shorter call
// gives the beginning of a longer one, which lets a test write the expected result of a cut
// directly: Letters(200) cut at 128 must equal Letters(128).
std::string Letters(size_t n, char first = 'A')
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>(first + i % 26);
    return s;
}

// Tests pass the number of messages sent before a step as `from`, so that only the ids of that
// step are compared. With `from` equal to the size the result is empty.
std::vector<uint16_t> Ids(const std::vector<fake::Sent>& sent, size_t from = 0)
{
    std::vector<uint16_t> ids;
    for (size_t i = from; i < sent.size(); ++i)
        ids.push_back(sent[i].id);
    return ids;
}

// The bytes are copied into a T of its own, so the record's buffer needs no alignment for T. A
// record shorter than T fails the expectation but does not stop the test, since a function with a
// result cannot use ASSERT; the smaller of the two sizes then keeps the copy inside the record.
template <typename T> T Body(const fake::Sent& sent)
{
    T body;
    EXPECT_GE(sent.record.size(), sizeof body) << "message " << sent.id;
    std::memcpy(&body, sent.record.data(), std::min(sent.record.size(), sizeof body));
    return body;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". An empty text gives 0 for a phrase that is not empty.
size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One description record of the table, reached through its generated functions. Every row is a
// constant (no code runs to build the table), so the compiler sees no function that builds it.
struct Description
{
    // The record's type name as the macro spells it. It is both the trace label and the key for
    // the catalog's FindRecord, so the spelling of a row must match the catalog's.
    std::string_view name;
    uint16_t message;
    std::string_view logName;
    bool legs;
    // Tests compare this many bytes from the record's start with the body of the description
    // message, so `desc` has to stay the first member of each record.
    size_t descSize; // the description image in front of the names
    // Clearing and copying are checked over the whole record, with name lists, counts and padding
    // included, not just over the part that is sent first.
    size_t size;     // the whole record
    void (*zero)(void*);
    void* (*make)(); // new_ then zero_, class code "CLS" and security code "SEC"
    void* (*copy)(const void*);
    void (*destroy)(void*);
    uint32_t (*pushName)(void*, uint16_t, const char*, const char*);
    uint32_t (*pushLeg)(void*, const char*); // null without legs
    // Sends begin-list, the description with its names and legs, and end-list. `sendNoList` sends
    // the same without the two brackets.
    uint32_t (*send)(uint32_t, const void*);
    uint32_t (*sendNoList)(uint32_t, const void*);
    void (*pushBack)(sSecDescPack*, const void*);
};

// The table's macro instantiates this for each record type, even for rows whose leg pointer ends
// up null, so it has to compile for records without legs. The `if constexpr` drops the leg calls
// for them and leaves just the 0.
template <typename R> uint32_t PushLegOf(R* r, const char* code)
{
    if constexpr (requires { r->legs_count; })
    {
        // Each of the two record types with legs has a push function of its own. A further type
        // with `legs_count` would fall into the else branch and not compile there, so it needs a
        // branch here.
        if constexpr (std::is_same_v<R, sMultilegSecDescEx>)
            return push_back_sMultilegSecDescEx_leg(r, "SPBFUT", code, "FFXXXX", 2, 1, 20261218);
        else
            return push_back_sMultilegSecDescEx3_leg(r, "SPBFUT", code, "FFXXXX", 2, 1, 20261218);
    }
    return 0;
}

// One row of the table. The name R is pasted into the names of the functions, so a record needs
// the whole family: new_, zero_, copy_, delete_, push_..._name, send_, send_..._no_list,
// push_back_ and the two code setters. The lambdas capture nothing and therefore convert to plain
// function pointers, with void* hiding the record type. The comma at the end lets the included
// rows stand side by side as array elements.
#define ZEL_DESCRIPTION(R, message, logName, LEGS)                                                           \
    Description{#R,                                                                                          \
                message,                                                                                     \
                logName,                                                                                     \
                LEGS == 1,                                                                                   \
                sizeof(R::desc),                                                                             \
                sizeof(R),                                                                                   \
                [](void* r) { zero_##R(static_cast<R*>(r)); },                                               \
                []                                                                                           \
                {                                                                                            \
                    R* r = new_##R();                                                                        \
                    zero_##R(r);                                                                             \
                    set_##R##_class_code(r, "CLS");                                                          \
                    set_##R##_sec_code(r, "SEC");                                                            \
                    return static_cast<void*>(r);                                                            \
                },                                                                                           \
                [](const void* r) { return static_cast<void*>(copy_##R(static_cast<const R*>(r))); },        \
                [](void* r) { delete_##R(static_cast<R*>(r)); },                                             \
                [](void* r, uint16_t l, const char* s, const char* f)                                        \
                { return push_##R##_name(static_cast<R*>(r), l, s, f); },                                    \
                LEGS == 1 ? static_cast<uint32_t (*)(void*, const char*)>(                                   \
                                [](void* r, const char* c) { return PushLegOf(static_cast<R*>(r), c); })     \
                          : nullptr,                                                                         \
                [](uint32_t h, const void* r) { return send_##R(h, static_cast<const R*>(r)); },             \
                [](uint32_t h, const void* r) { return send_##R##_no_list(h, static_cast<const R*>(r)); },   \
                [](sSecDescPack* p, const void* r) { push_back_##R(p, static_cast<const R*>(r)); }},

// The order of the rows matters: the pack test pushes them backwards and expects them to be sent
// in the table's order.
std::span<const Description> Descriptions()
{
    // The array is static because the returned span only points at it; a local array would be gone
    // when the caller reads the rows.
    static constexpr Description all[] = {
#include "zel/DescriptionRecords.def"
    };
    return all;
}

class DescriptionTest : public ConnectionTest
{
protected:
    // Everything sent so far on the connection that `handle` names at this moment, not only the
    // last step. Tests note the size first and look from there on. Tests that put another
    // connection into `handle` thereby change what this returns.
    std::vector<fake::Sent> Sent() { return net.SentOn(Net(handle)); }

    // Describes class `code` with parameters of the given flags (bit 0: double).
    void DescribeClass(const char* code, const std::vector<uint16_t>& flags)
    {
        // Goes through the public send rather than the registry, because sending a class
        // description is what registers the kinds on the connection. It also sends messages, so
        // tests that count messages take their starting size after this call.
        sClassParUnitedDescEx* cls = new_sClassParUnitedDescEx();
        zero_sClassParUnitedDescEx(cls);
        set_sClassParUnitedDescEx_class_code(cls, code);
        set_sClassParUnitedDescEx_market_id(cls, 1);
        // The position in `flags` becomes the parameter's slot: {0, 1, 0} makes slots 0 and 2
        // integers and slot 1 a double. Describing the same class again replaces its kinds.
        for (size_t i = 0; i < flags.size(); ++i)
            push_sClassParUnitedDescEx_par_desc(cls, static_cast<uint8_t>(i), flags[i], "P", 0, 0, 0);
        ASSERT_EQ(send_sClassParUnitedDescEx(handle, cls), 0u);
        delete_sClassParUnitedDescEx(cls);
    }
};

// ---- Security descriptions ----

TEST_F(DescriptionTest, EveryDescriptionGoesOutInsideTheListBracketWithItsNamesAndLegs)
{
    OpenConnected();
    for (const Description& d : Descriptions())
    {
        SCOPED_TRACE(d.name);
        {
            const auto* record = zel::catalog::FindRecord(d.name);
            const auto* message = zel::catalog::FindMessage(d.message);
            ASSERT_NE(record, nullptr);
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(record->layout, message->layout) << "the message carries the record's layout";
        }
        void* r = d.make();
        // The same record is sent twice: first without names, then with the three that the end of
        // the first pass adds.
        for (const uint32_t names : {0u, 3u})
        {
            const size_t before = Sent().size();
            ASSERT_EQ(d.send(handle, r), 0u);
            // The expected order is begin-list (1), the description, one 145 for each name and
            // end-list (2). With three names that is 1, the description's id, 145, 145, 145, 2.
            // The record has no legs here, so no 146 appears.
            std::vector<uint16_t> expected = {1, d.message};
            expected.insert(expected.end(), names, 145);
            expected.push_back(2);
            const auto sent = Sent();
            EXPECT_EQ(Ids(sent, before), expected);
            // Index `before` is the begin-list message, so the description is at before + 1 and
            // its names start at before + 2.
            EXPECT_EQ(std::memcmp(sent[before + 1].record.data(), r, d.descSize), 0);
            for (uint32_t n = 0; n < names; ++n)
            {
                const auto name = Body<ZELF_SECURITY_I18N_NAME>(sent[before + 2 + n]);
                // The names were pushed with languages 9, 25 and 9, so only the middle one has 25.
                // A language may occur twice and the names go out in the order they were pushed.
                EXPECT_EQ(name.lang_id, n == 1 ? 25 : 9);
                EXPECT_EQ(std::string(name.short_name), "short" + std::to_string(n));
            }
            // These pushes prepare the second pass, so they must come after the send without names
            // has been checked.
            if (names == 0)
            {
                EXPECT_EQ(d.pushName(r, 9, "short0", "full0"), 0u);
                EXPECT_EQ(d.pushName(r, 25, "short1", "full1"), 0u);
                EXPECT_EQ(d.pushName(r, 9, "short2", "full2"), 0u);
                // The room is three names. The fourth push answers the count, 3, instead of 0 and
                // stores nothing, which the second pass shows by sending exactly three names.
                EXPECT_EQ(d.pushName(r, 7, "fourth", "fourth"), 3u);
            }
        }
        EXPECT_NE(Log().find(d.logName), std::string::npos);
        d.destroy(r);
    }
    EXPECT_NE(Log().find("sec_i18n_name"), std::string::npos);
}

TEST(ZelDescriptionRecords, ClearingEmptiesEveryByteAndACopyEqualsItsSource)
{
    for (const Description& d : Descriptions())
    {
        SCOPED_TRACE(d.name);
        void* r = d.make();
        // Every byte is made nonzero first. Without this a byte that clearing leaves out, padding
        // included, could happen to be zero already and the comparison would still pass.
        std::memset(r, 0xA5, d.size);
        d.zero(r);
        const std::vector<uint8_t> zeros(d.size, 0);
        EXPECT_EQ(std::memcmp(r, zeros.data(), d.size), 0);
        // A name, and a leg where there is room for one, give the copy something besides zeros to
        // carry. The comparison runs over the whole record, so the counts and the unused entries
        // must agree as well.
        d.pushName(r, 9, "en", "English");
        if (d.pushLeg)
            d.pushLeg(r, "SiZ6");
        void* c = d.copy(r);
        EXPECT_EQ(std::memcmp(c, r, d.size), 0);
        d.destroy(c);
        d.destroy(r);
    }
}

TEST_F(DescriptionTest, NamesAreCutAndLegsFillTheirRoomOfTen)
{
    sSecDescEx7* d = new_sSecDescEx7();
    zero_sSecDescEx7(d);
    // The short name keeps 32 characters and the full name 128; longer texts are cut and the push
    // still answers 0.
    EXPECT_EQ(push_sSecDescEx7_name(d, 9, Letters(40).c_str(), Letters(200).c_str()), 0u);
    EXPECT_EQ(std::string(d->names[0].short_name), Letters(32));
    EXPECT_EQ(std::string(d->names[0].full_name), Letters(128));
    // A count the list cannot have (a record never cleared) stores nothing.
    d->names_count = -1;
    const sSecDescEx7 before = *d;
    // A refused push answers the count it found. Here that is -1, which as 16 bits is 0xFFFF, just
    // as a full list of names answers 3 and a full list of legs answers 10.
    EXPECT_EQ(push_sSecDescEx7_name(d, 9, "x", "y"), 0xFFFFu);
    EXPECT_EQ(std::memcmp(&before, d, sizeof before), 0);
    delete_sSecDescEx7(d);
    delete_sSecDescEx7(nullptr);

    sMultilegSecDescEx3* m = new_sMultilegSecDescEx3();
    zero_sMultilegSecDescEx3(m);
    // The loop's index goes in as the quantity, so the last stored leg can be recognised by its 9.
    // The class code of 20 letters and the CFI of 7 are both longer than their fields.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(push_back_sMultilegSecDescEx3_leg(m, Letters(20).c_str(), "SiZ6", "FFXXXXX", i, 2, 7), 0u);
    const sMultilegSecDescEx3 full = *m;
    // The eleventh leg is refused with the count 10. The byte comparison after it shows that
    // neither the count nor any stored leg has changed.
    EXPECT_EQ(push_back_sMultilegSecDescEx3_leg(m, "C", "S", "F", 11, 1, 1), 10u);
    EXPECT_EQ(std::memcmp(&full, m, sizeof full), 0);
    EXPECT_EQ(std::string(m->legs[9].class_code), Letters(12));
    EXPECT_STREQ(m->legs[9].CFI, "FFXXXX");
    EXPECT_EQ(m->legs[9].ratio_qty, 9);
    delete_sMultilegSecDescEx3(m);

    sBondSecDescEx4* bond = new_sBondSecDescEx4();
    zero_sBondSecDescEx4(bond);
    // The number and its scale are stored side by side as given: 12345 with scale 2 stays 12345
    // and 2, with no arithmetic on the way.
    set_sBondSecDescEx4_accruedint(bond, 12345, 2);
    EXPECT_EQ(bond->desc.accruedint.scaled_value, 12345);
    EXPECT_EQ(bond->desc.accruedint.scale, 2);
    delete_sBondSecDescEx4(bond);
}

TEST_F(DescriptionTest, ACopyCarriesNamesAndLegsAndIsACopy)
{
    OpenConnected();
    sMultilegSecDescEx* m = new_sMultilegSecDescEx();
    zero_sMultilegSecDescEx(m);
    set_sMultilegSecDescEx_sec_code(m, "SPREAD");
    push_sMultilegSecDescEx_name(m, 9, "Spread", "Calendar spread");
    // Bytes above 0x7F must come through the push, the copy and the send unchanged, as the check
    // of the fourth message shows. An empty full name is accepted too.
    push_sMultilegSecDescEx_name(m, 25, "\xD1\xEF\xF0\xE5\xE4", "");
    for (const char* leg : {"SiZ6", "SiH7", "SiM7"})
        push_back_sMultilegSecDescEx_leg(m, "SPBFUT", leg, "FFXXXX", 1, 1, 20261218);
    sMultilegSecDescEx* c = copy_sMultilegSecDescEx(m);
    // Changing the copy shows that it shares no storage with its source: the source still answers
    // "SPREAD", while the message sent from the copy carries "OTHER".
    set_sMultilegSecDescEx_sec_code(c, "OTHER");
    EXPECT_STREQ(m->desc.sec_code, "SPREAD");

    ASSERT_EQ(send_sMultilegSecDescEx(handle, c), 0u);
    const auto sent = Sent();
    // Names go before legs. In this list the begin-list is index 0, the description 1, the names 2
    // and 3, the legs 4 to 6 and the end-list 7, which the indexes in the checks below rely on.
    EXPECT_EQ(Ids(sent), (std::vector<uint16_t>{1, 156, 145, 145, 146, 146, 146, 2}));
    EXPECT_STREQ(Body<ZELF_MULTILEG_SEC_DESC_EX>(sent[1]).sec_code, "OTHER");
    EXPECT_STREQ(Body<ZELF_SECURITY_I18N_NAME>(sent[3]).short_name, "\xD1\xEF\xF0\xE5\xE4");
    EXPECT_STREQ(Body<ZELF_MULTILEG_SEC_DESC_LEG_DESC>(sent[6]).sec_code, "SiM7");
    EXPECT_NE(Log().find("sec_multileg_sec_desc_leg_desc"), std::string::npos);
    delete_sMultilegSecDescEx(c);
    delete_sMultilegSecDescEx(m);
}

// The texts of the connection log's entries from byte `from` on, without their stamps and thread ids.
std::vector<std::string> Entries(const std::string& log, size_t from)
{
    std::vector<std::string> texts;
    const std::string marker = " conn id ";
    // An entry is taken to begin with a line break, not to end with one. With `from` set to the
    // log's earlier size, the first break found opens the first new entry; text in front of it
    // would be skipped.
    for (size_t at = log.find('\n', from); at != std::string::npos; at = log.find('\n', at + 1))
    {
        const size_t end = log.find('\n', at + 1);
        // The last entry has no break behind it. `end` is then npos and is passed on as the
        // length, so the rest of the log is taken.
        const std::string line = log.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        const size_t id = line.find(marker);
        // The colon is looked for only after the connection id, so the colons of a time stamp in
        // front of it are not mistaken for the start of the text. A line without the marker or the
        // colon is kept whole and still takes part in the comparison.
        const size_t text = id == std::string::npos ? id : line.find(": ", id);
        texts.push_back(text == std::string::npos ? line : line.substr(text + 2));
    }
    return texts;
}

// A description with two names (one in Cyrillic) and, where the kind has legs, a leg.
void* MakeBracketedRecord(const Description& d)
{
    void* r = d.make();
    d.pushName(r, 9, "short", "full");
    d.pushName(r, 25, "\xCA\xF0\xE0\xF2\xEA\xEE\xE5", "\xCF\xEE\xEB\xED\xEE\xE5");
    if (d.pushLeg)
        d.pushLeg(r, "SiZ6");
    return r;
}

// The frames MakeBracketedRecord's description sends: the brackets, the description, two names, the leg.
int BracketedFrames(const Description& d)
{
    // This sum belongs to MakeBracketedRecord: another name or leg there needs one more here, or
    // the loops over the refused frame would miss the last one and the counts would not match.
    return 5 + (d.legs ? 1 : 0);
}

// The three separate calls a bracketed description stands for: begin-list, the description, end-list,
// each tried only when the one before was taken.
uint32_t SendInThreeCalls(const Description& d, uint32_t handle, const void* r)
{
    uint32_t result = send_BEGIN_LIST_MAGIC(handle);
    if (result == 0)
        result = d.sendNoList(handle, r);
    if (result == 0)
        result = send_END_LIST_MAGIC(handle);
    return result;
}

// The frames of one bracketed send and of the three separate calls are the same `count` frames, with
// the flush `flush` where it is given and the same flush otherwise.
void ExpectSameFrames(const std::vector<fake::Sent>& together, const std::vector<fake::Sent>& apart,
                      int count, std::optional<bool> flush = std::nullopt)
{
    // The sizes have to agree before the loop, which uses one index for both lists. ASSERT leaves
    // only this helper, so the calling test goes on with its next case.
    ASSERT_EQ(together.size(), apart.size());
    EXPECT_EQ(together.size(), static_cast<size_t>(count));
    for (size_t i = 0; i < together.size(); ++i)
    {
        EXPECT_EQ(together[i].id, apart[i].id) << i;
        EXPECT_EQ(together[i].record, apart[i].record) << i;
        if (flush.has_value())
        {
            EXPECT_EQ(together[i].flush, *flush) << i;
            EXPECT_EQ(apart[i].flush, *flush) << i;
        }
        else
            EXPECT_EQ(together[i].flush, apart[i].flush) << i;
    }
}

TEST_F(DescriptionTest, ABracketedDescriptionSendsAndLogsAsTheThreeSeparateCallsDo)
{
    OpenConnected();
    struct Outcome
    {
        uint32_t result;
        std::vector<fake::Sent> frames;
        std::vector<std::string> log;
        size_t errors;
    };
    for (const Description& d : Descriptions())
    {
        SCOPED_TRACE(d.name);
        void* r = MakeBracketedRecord(d);
        const int frames = BracketedFrames(d);
        // 0: every send is taken; n: the n-th frame is refused.
        for (int refused = 0; refused <= frames; ++refused)
        {
            SCOPED_TRACE(refused);
            // Takes the sizes of the message list, the log and the error list before the send and
            // returns only what was added. Both ways of sending can therefore run one after the
            // other on the same connection and still be compared.
            auto run = [&](auto send)
            {
                const size_t sent = Sent().size();
                const size_t logged = Log().size();
                const size_t errors = Recorder::Get().Errors().size();
                // Set anew for each run, so that both ways meet the refusal at the same frame, and
                // put back to 0 afterwards so that nothing later is refused.
                net.refusedSendNumber = refused;
                const uint32_t result = send();
                net.refusedSendNumber = 0;
                const auto all = Sent();
                return Outcome{
                    result,
                    std::vector<fake::Sent>(all.begin() + static_cast<std::ptrdiff_t>(sent), all.end()),
                    Entries(Log(), logged), Recorder::Get().Errors().size() - errors};
            };
            const Outcome together = run([&] { return d.send(handle, r); });
            const Outcome apart = run([&] { return SendInThreeCalls(d, handle, r); });
            // A refused send answers 3 whichever frame it was: a bracket, the description, a name
            // or a leg.
            EXPECT_EQ(together.result, refused == 0 ? 0u : 3u);
            EXPECT_EQ(together.result, apart.result);
            EXPECT_EQ(together.log, apart.log);
            EXPECT_EQ(together.errors, apart.errors);
            // The refused frame is not recorded and nothing follows it. With refused = 3, the
            // begin-list and the description are sent and the first name is refused, so two frames
            // remain: refused - 1.
            ExpectSameFrames(together.frames, apart.frames, refused == 0 ? frames : refused - 1);
        }
        d.destroy(r);
    }
}

// With the connection log off and the flush held, a bracketed description goes to the network library in
// one call; it answers, reports and sends as the three separate calls do, whichever frame is refused.
// With the flush not held, or another thread holding it, each frame goes alone with its flush.
TEST_F(DescriptionTest, ABracketedDescriptionInOneCallSendsAsTheThreeSeparateCallsDo)
{
    OpenConnected();
    // The fixture's handle is kept aside because the connect below writes the new connection into
    // `handle`, which Sent() and the sends then use. It is put back at the end.
    const uint32_t logged = handle;
    char text[ZEL_ERROR_BUFFER_SIZE];
    const std::string quietSettings = dir.Write("quiet.ini", "[conn]\nport=7001\n");
    ASSERT_EQ(zel_connect("conn", quietSettings.c_str(), &handle, ZEL_CONNECTION_DATA, text), 0u) << text;
    // The new connection gets the error callback itself, so that the errors of its refused sends
    // reach the Recorder and can be compared one by one.
    ASSERT_EQ(set_error_handler_callback(handle, Recorder::OnError), 0u);
    // The single call depends on the log being off, so the test stops here if these settings were
    // to turn it on.
    ASSERT_FALSE(Entry(handle)->isLogEnabled());
    const fake::Connection* c = fake::Network::Of(Net(handle));
    struct Outcome
    {
        uint32_t result;
        std::vector<fake::Sent> frames;
        std::vector<zel_test::Report> errors;
        int calls;
    };
    for (const Description& d : Descriptions())
    {
        SCOPED_TRACE(d.name);
        void* r = MakeBracketedRecord(d);
        const int frames = BracketedFrames(d);
        for (const bool held : {true, false})
        {
            SCOPED_TRACE(held ? "flush held" : "flush not held");
            // 0: every send is taken; n: the n-th frame is refused.
            for (int refused = 0; refused <= frames; ++refused)
            {
                SCOPED_TRACE(refused);
                auto run = [&](auto send)
                {
                    const size_t sent = Sent().size();
                    const size_t errors = Recorder::Get().Errors().size();
                    const int calls = c->sendCalls;
                    if (held)
                    {
                        EXPECT_EQ(zel_hold_flush(handle), 0u);
                    }
                    net.refusedSendNumber = refused;
                    const uint32_t result = send();
                    net.refusedSendNumber = 0;
                    // The count is taken before the flush is released, so it covers the send alone
                    // and nothing the release might do.
                    const int together = c->sendCalls - calls;
                    if (held)
                    {
                        EXPECT_EQ(zel_release_flush(handle), 0u);
                    }
                    const auto all = Sent();
                    const auto reported = Recorder::Get().Errors();
                    return Outcome{
                        result,
                        std::vector<fake::Sent>(all.begin() + static_cast<std::ptrdiff_t>(sent), all.end()),
                        std::vector<zel_test::Report>(reported.begin() + static_cast<std::ptrdiff_t>(errors),
                                                      reported.end()),
                        together};
                };
                const Outcome together = run([&] { return d.send(handle, r); });
                const Outcome apart = run([&] { return SendInThreeCalls(d, handle, r); });
                // `sendCalls` rises only for a call that hands over several frames together. With
                // the flush held the bracket makes exactly one such call, even when a frame inside
                // it is refused. The separate calls make none, held or not.
                EXPECT_EQ(together.calls, held ? 1 : 0);
                EXPECT_EQ(apart.calls, 0);
                EXPECT_EQ(together.result, refused == 0 ? 0u : 3u);
                EXPECT_EQ(together.result, apart.result);
                ASSERT_EQ(together.errors.size(), apart.errors.size());
                for (size_t i = 0; i < together.errors.size(); ++i)
                {
                    EXPECT_EQ(together.errors[i].code, apart.errors[i].code);
                    EXPECT_EQ(together.errors[i].connection, apart.errors[i].connection);
                    EXPECT_EQ(together.errors[i].text, apart.errors[i].text);
                }
                // The last argument is the flush expected on each frame: false while the flush is
                // held, true when it is not. The number of frames follows the same rule as with
                // the log on.
                ExpectSameFrames(together.frames, apart.frames, refused == 0 ? frames : refused - 1, !held);
            }
        }
        d.destroy(r);
    }
    zel_disconnect(handle);
    handle = logged;
}

TEST_F(DescriptionTest, DescriptionSendsStopAtTheFirstFailure)
{
    OpenConnected();
    sSecDescEx7* d = new_sSecDescEx7();
    zero_sSecDescEx7(d);
    push_sSecDescEx7_name(d, 9, "a", "b");
    // A closed slot answers 2, sends nothing and logs nothing.
    const std::string logBefore = Log();
    // Two kinds of handle are tried: the slot next to the open one, which has no connection, and
    // the first number past the last slot. Both must be turned away with 2 before anything is
    // logged.
    for (const uint32_t h : {handle + 1, uint32_t{ZEL_CONNECTION_COUNT}})
    {
        EXPECT_EQ(send_sSecDescEx7(h, d), 2u);
        EXPECT_EQ(send_sSecDescEx7_no_list(h, d), 2u);
    }
    EXPECT_EQ(Log(), logBefore);
    // A refused begin-list message is the answer and nothing else is tried.
    net.refuseSends = "refused";
    EXPECT_EQ(send_sSecDescEx7(handle, d), 3u);
    // Exactly one error shows that the sequence ended at the begin-list: had the description or
    // its name been tried as well, each refusal would have added a report.
    EXPECT_EQ(Recorder::Get().Errors().size(), 1u);
    net.refuseSends.clear();
    EXPECT_TRUE(Sent().empty());
    // A lost transport ends the sequence at the description.
    net.Drop(Net(handle), "gone");
    net.Drain();
    // A lost transport answers 8, which sets it apart from a refused send (3) and a closed slot
    // (2). The call without brackets is used so that the description itself is the first message
    // tried.
    EXPECT_EQ(send_sSecDescEx7_no_list(handle, d), 8u);
    delete_sSecDescEx7(d);
}

// ---- Parameter and class descriptions ----

TEST_F(DescriptionTest, ParameterDescriptionSendsItsNamesByLanguageAndCutsItsTexts)
{
    OpenConnected();
    sParDescEx* p = new_sParDescEx();
    zero_sParDescEx(p);
    set_sParDescEx_par_id(p, 0xF0);
    set_sParDescEx_flags(p, 0x0003);
    set_sParDescEx_scale(p, 4);
    set_sParDescEx_par_info(p, 0x01020304);
    set_sParDescEx_par_info_ex(p, 7);
    set_sParDescEx_db_name(p, Letters(20).c_str());
    // A language holds one set of texts: the next push for 25 replaces this one, so "ru-old" must
    // not appear among the fields. Language 25 is also pushed before 9 although 9 is sent first.
    push_sParDescEx_name_desc(p, 25, "ru-old", "", "");
    push_sParDescEx_name_desc(p, 25, "ru", "Russian long", Letters(600).c_str());
    push_sParDescEx_name_desc(p, 9, "en", "English long", "");
    ASSERT_EQ(send_sParDescEx(handle, p), 0u);

    const auto sent = Sent();
    // Message 133 carries the parameter and each language adds three messages 144, one for each
    // text. Two languages make six, so the whole sequence is seven messages long.
    ASSERT_EQ(Ids(sent), (std::vector<uint16_t>{133, 144, 144, 144, 144, 144, 144}));
    const auto head = Body<ZELF_PAR_DESC_EX>(sent[0]);
    EXPECT_EQ(head.par_id, 0xF0);
    EXPECT_EQ(head.flags, 3);
    EXPECT_EQ(head.scale, 4);
    EXPECT_EQ(head.par_info, 0x01020304u);
    EXPECT_EQ(head.par_info_ex, 7u);
    EXPECT_EQ(std::string(head.db_name), Letters(16));
    struct Field
    {
        int type;
        int lang;
        std::string text;
    };
    // Fields go by language in ascending order and then by type 1 to 3. Empty texts are sent too,
    // so a language always fills three messages. The text of 600 letters is cut to 512.
    const std::vector<Field> fields = {{1, 9, "en"},  {2, 9, "English long"},  {3, 9, ""},
                                       {1, 25, "ru"}, {2, 25, "Russian long"}, {3, 25, Letters(512)}};
    for (size_t i = 0; i < fields.size(); ++i)
    {
        const auto f = Body<ZELF_PAR_DESC_EX_LANG_FIELD>(sent[1 + i]);
        EXPECT_EQ(f.type, fields[i].type) << i;
        EXPECT_EQ(f.lang_id, fields[i].lang) << i;
        EXPECT_EQ(std::string(f.text), fields[i].text) << i;
    }
    const std::string log = Log();
    EXPECT_NE(log.find("par desc: type 2 lang 25 description \"Russian long\""), std::string::npos);
    // The log and the message differ on purpose in this check. The log shows the database name
    // with all 20 letters, where the message has 16, and the identity 0xF0 as a signed byte, 0xF0
    // - 0x100 = -16.
    EXPECT_NE(log.find("par desc: " + Letters(20) + ", 0x3, -16, 4"), std::string::npos) << log;

    // Without names: message 133 alone.
    clear_sParDescEx_name_desc(p);
    ASSERT_EQ(send_sParDescEx(handle, p), 0u);
    EXPECT_EQ(Ids(Sent(), 7), (std::vector<uint16_t>{133}));
    EXPECT_EQ(send_sParDescEx(handle + 1, p), 2u);
    delete_sParDescEx(p);
    delete_sParDescEx(nullptr);
}

TEST_F(DescriptionTest, OldestParameterDescriptionWidensASignedIdentity)
{
    OpenConnected();
    ZELF_PAR_DESC block;
    std::memset(&block, 'z', sizeof block); // texts without a NUL in their fields
    block.par_id = 0x00FE;                  // read as the signed byte -2
    block.flags = 1;
    block.scale = 2;
    ASSERT_EQ(send_par_desc(handle, &block), 0u);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 6);
    const auto body = Body<ZELF_PAR_DESC>(sent[0]);
    // The low byte 0xFE is -2 as a signed byte, and -2 widened to 16 bits is 0xFFFE. The upper
    // byte of the identity is therefore filled with the sign and not with zero.
    EXPECT_EQ(body.par_id, 0xFFFE);
    EXPECT_EQ(std::string(body.db_name), std::string(16, 'z'));
    EXPECT_EQ(std::string(body.long_name), std::string(256, 'z'));
    EXPECT_EQ(std::string(body.enum_desc), std::string(128, 'z'));
    // The texts have no NUL, so the log takes each field to its full width: 257 and 17 characters.
    // The message holds one fewer of each, 256 and 16, as its last byte is the NUL.
    EXPECT_NE(Log().find(", 0x1, " + std::string(257, 'z') + ", -2, 2, " + std::string(17, 'z')),
              std::string::npos);
    EXPECT_EQ(send_par_desc(ZEL_CONNECTION_COUNT, &block), 2u);
}

TEST_F(DescriptionTest, ClassDescriptionRegistersTheKindsOfItsParameters)
{
    OpenConnected();
    sClassParUnitedDescEx* cls = new_sClassParUnitedDescEx();
    zero_sClassParUnitedDescEx(cls);
    set_sClassParUnitedDescEx_class_code(cls, "TQBR_LONGER_THAN_12");
    set_sClassParUnitedDescEx_market_id(cls, 3);
    // The push returns the stored parameter, and this pointer is how names are added to it
    // afterwards. The second parameter gets no names.
    sParDescEx* last = push_sClassParUnitedDescEx_par_desc(cls, 1, 0x0001, "LAST", 2, 0, 0);
    push_sClassParUnitedDescEx_par_desc_names(last, 9, "Last", "Last price", "");
    push_sClassParUnitedDescEx_par_desc(cls, 2, 0x0002, "STATUS", 0, 0, 0);
    ASSERT_EQ(send_sClassParUnitedDescEx(handle, cls), 0u);
    const auto sent = Sent();
    // The class message 198 comes first, then each parameter with its texts, and 9 closes the
    // class. "LAST" has one language and so three messages 144; "STATUS" has no names and sends
    // only its 133.
    EXPECT_EQ(Ids(sent), (std::vector<uint16_t>{198, 133, 144, 144, 144, 133, 9}));
    const auto head = Body<ZELF_CLASS_DESC_EX>(sent[0]);
    EXPECT_STREQ(head.class_code, "TQBR_LONGER_");
    EXPECT_EQ(head.market_id, 3);
    EXPECT_NE(Log().find("class desc: TQBR_LONGER_, 3"), std::string::npos);
    // The class is registered under the code as cut to 12 characters, so lookups have to use the
    // cut form and not the longer text that was set.
    const _class_desc* registered = Entry(handle)->get_class_desc("TQBR_LONGER_");
    ASSERT_NE(registered, nullptr);
    ASSERT_EQ(registered->count, 2);
    EXPECT_EQ(registered->kinds[0], 0); // flags 0x0001: double
    EXPECT_EQ(registered->kinds[1], 1); // flags 0x0002: integer
    // Entries past the count hold -1, which is neither the 0 of a double nor the kind of an
    // integer.
    EXPECT_EQ(registered->kinds[2], -1);

    // Without parameters: the class message and the end of class; the class has no kinds.
    clear_sClassParUnitedDescEx_name_desc_list(cls);
    ASSERT_EQ(send_sClassParUnitedDescEx(handle, cls), 0u);
    EXPECT_EQ(Ids(Sent(), sent.size()), (std::vector<uint16_t>{198, 9}));
    // Describing a class again starts its kinds afresh. The two from the first description are
    // gone, though no parameter was sent to replace them.
    EXPECT_EQ(Entry(handle)->get_class_desc("TQBR_LONGER_")->count, 0);

    // A refused class message registers nothing and sends no parameter.
    set_sClassParUnitedDescEx_class_code(cls, "NEW");
    push_sClassParUnitedDescEx_par_desc(cls, 1, 0, "X", 0, 0, 0);
    net.refuseSends = "refused";
    EXPECT_EQ(send_sClassParUnitedDescEx(handle, cls), 3u);
    net.refuseSends.clear();
    // The class is registered only once its message has been taken. A refusal must leave the
    // registry without it, so that no parameters are packed for a class the other side was never
    // told about.
    EXPECT_EQ(Entry(handle)->get_class_desc("NEW"), nullptr);
    EXPECT_EQ(send_sClassParUnitedDescEx(handle + 1, cls), 2u);
    delete_sClassParUnitedDescEx(cls);
    delete_sClassParUnitedDescEx(nullptr);
}

TEST_F(DescriptionTest, KindsBeyondTheClassRoomAreIgnoredWithOneLogLine)
{
    OpenConnected();
    // One parameter more than the room holds. All that fit are integers and only the extra one is
    // a double, so if it overwrote a stored kind, the check that each kind is 1 would fail.
    std::vector<uint16_t> flags(ZEL_CLASS_PARAM_KINDS + 1, 0);
    flags.back() = 1;
    DescribeClass("WIDE", flags);
    const _class_desc* registered = Entry(handle)->get_class_desc("WIDE");
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->count, ZEL_CLASS_PARAM_KINDS);
    EXPECT_TRUE(std::all_of(std::begin(registered->kinds), std::end(registered->kinds),
                            [](int32_t k) { return k == 1; }));
    EXPECT_EQ(Occurrences(Log(), "beyond 128 kinds ignored"), 1u);
}

// ---- Current parameters ----

struct PackCase
{
    const char* name;
    std::vector<uint16_t> flags; // of the class's parameters
    std::vector<uint8_t> bits;   // set in the mask
    // The bytes up to the highest one with a bit set, and at least 1 even for an empty mask. Bit
    // 12 lies in byte 1 and gives 2; bit 127 gives 16.
    uint32_t maskBytes;
    std::vector<uint32_t> ldata; // the slots packed, in order
    std::vector<uint32_t> ddata;
};

TEST_F(DescriptionTest, CurrentParametersArePackedByTheRegisteredKinds)
{
    OpenConnected();
    // Slots 0, 3, 6 up to 27 are doubles and the rest integers. Of the bits set in that case, 3
    // and 9 therefore go to the doubles and 1, 17 and 29 to the integers.
    std::vector<uint16_t> thirty(30, 0);
    for (size_t i = 0; i < thirty.size(); i += 3)
        thirty[i] = 1;
    // The class ends where its registered kinds end: with 10 parameters, bit 12 still counts for
    // the size of the mask and is sent in it, but no value is packed for it.
    const std::vector<PackCase> cases = {
        {"all-zero mask", {0, 1, 0}, {}, 1, {}, {}},
        {"bits beyond the registered count", std::vector<uint16_t>(10, 0), {0, 3, 12}, 2, {0, 3}, {}},
        {"integer, double, integer", {0, 1, 0}, {0, 1, 2}, 1, {0, 2}, {1}},
        {"30 parameters, 5 set", thirty, {1, 3, 9, 17, 29}, 4, {1, 17, 29}, {3, 9}},
        {"the last mask byte", std::vector<uint16_t>(128, 0), {127}, 16, {127}, {}},
    };
    for (const PackCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        DescribeClass("CLS", c.flags);
        sCurrentParams params{};
        std::snprintf(params.class_code, sizeof params.class_code, "CLS");
        std::snprintf(params.sec_code, sizeof params.sec_code, "SBER");
        params.server_time = 123456;
        for (int i = 0; i < ZEL_CURRENT_PARAMS_SLOTS; ++i)
        {
            // Each value names its slot, 1000 + slot or 0.5 + slot, and both lists are filled
            // everywhere. A value taken from the wrong slot or the wrong list therefore shows in
            // the comparison.
            params.ldata[i] = 1000u + static_cast<uint32_t>(i);
            params.ddata[i] = 0.5 + i;
        }
        for (uint8_t b : c.bits)
            set_current_params_mask_bit(&params, b);
        EXPECT_EQ(get_used_mask_size(&params), c.maskBytes);
        const size_t before = Sent().size();
        ASSERT_EQ(send_current_params(handle, &params), 0u);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().id, 212);
        const auto packed = Body<ZELF_CURRENT_PARAMS_EX>(sent.back());
        EXPECT_STREQ(packed.class_code, "CLS");
        EXPECT_STREQ(packed.sec_code, "SBER");
        EXPECT_EQ(packed.server_time, 123456u);
        ASSERT_EQ(packed.mask_count, static_cast<int16_t>(c.maskBytes));
        EXPECT_EQ(std::memcmp(packed.mask, params.mask, c.maskBytes), 0);
        std::vector<uint32_t> ldata(packed.ldata, packed.ldata + packed.ldata_count);
        std::vector<uint32_t> expectedL;
        for (uint32_t slot : c.ldata)
            expectedL.push_back(1000 + slot);
        // The vectors are built from the packed counts, so this compares the number of values and
        // their order as well as the values themselves.
        EXPECT_EQ(ldata, expectedL);
        std::vector<double> ddata(packed.ddata, packed.ddata + packed.ddata_count);
        std::vector<double> expectedD;
        for (uint32_t slot : c.ddata)
            expectedD.push_back(0.5 + slot);
        EXPECT_EQ(ddata, expectedD);
    }
    const std::string log = Log();
    EXPECT_NE(
        log.find("Pack params class CLS sec SBER lo 0000000000000007 hi 0000000000000000 long par (_0) 1000 "
                 "double par (_1) 1.500000 long par (_2) 1002 dsize 1 lsize 2"),
        std::string::npos)
        << log;
    // The low half of the mask is printed first. Bits 0, 3 and 12 are 0x1 + 0x8 + 0x1000 = 0x1009;
    // bit 12 appears here although the class has only 10 parameters.
    EXPECT_NE(log.find("Pack data for class CLS sec SBER mask 0000000000001009 0000000000000000"),
              std::string::npos);
    // Bit 127 is the top bit of the high half, hence the 8 at the start of the second number and a
    // low half of zeros.
    EXPECT_NE(log.find("current params: CLS. SBER, 123456, 0000000000000000, 8000000000000000"),
              std::string::npos);
}

// The bytes of a packing that go on the wire: the codes up to their NUL, the time, the mask's counted
// bytes and the values within the counts.
std::string WirePart(const ZELF_CURRENT_PARAMS_EX& p)
{
    // The length of a code is limited to its field, so a code that fills it without a NUL is not
    // read past its end. The bars keep the parts apart, so a value moving from one list to the
    // other changes the text.
    std::string s = std::string(p.class_code, strnlen(p.class_code, sizeof p.class_code)) + "|" +
                    std::string(p.sec_code, strnlen(p.sec_code, sizeof p.sec_code)) + "|" +
                    std::to_string(p.server_time) + "|";
    for (int i = 0; i < p.mask_count; ++i)
        s += std::to_string(p.mask[i]) + ",";
    s += "|";
    for (int i = 0; i < p.ldata_count; ++i)
        s += std::to_string(p.ldata[i]) + ",";
    s += "|";
    for (int i = 0; i < p.ddata_count; ++i)
        s += std::to_string(p.ddata[i]) + ",";
    return s;
}

// With the connection log off the values are packed a mask word at a time; with it on, a bit at a time
// beside the log line. Both packings of every case agree.
TEST_F(DescriptionTest, CurrentParametersPackTheSameWithTheLogOnAndOff)
{
    OpenConnected();
    const uint32_t logged = handle;
    char text[ZEL_ERROR_BUFFER_SIZE];
    const std::string quietSettings = dir.Write("quiet.ini", "[conn]\nport=7001\n");
    uint32_t quiet = 0xFFFF;
    ASSERT_EQ(zel_connect("conn", quietSettings.c_str(), &quiet, ZEL_CONNECTION_DATA, text), 0u) << text;
    ASSERT_FALSE(Entry(quiet)->isLogEnabled());
    ASSERT_TRUE(Entry(logged)->isLogEnabled());

    struct Case
    {
        const char* name;
        size_t kinds;  // of the class
        // Slot 0 is a double for any period. A period of 1000 leaves it the only double, followed
        // by one run of 127 integers.
        size_t period; // kind i is a double when i % period == 0: runs of period - 1 integers
        std::vector<uint8_t> bits;
    };
    std::vector<uint8_t> all(128);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);
    // The cases sit around the border between slots 63 and 64 and around the end of the class.
    // With 37 kinds, for example, bits 5 and 36 are packed, and 37, 38, 63, 64 and 90 must be left
    // out although they are set.
    const std::vector<Case> cases = {
        {"nothing set", 30, 3, {}},
        {"bits of the first word", 64, 3, {0, 1, 2, 30, 62, 63}},
        {"bits across both words", 128, 3, {0, 63, 64, 65, 100, 127}},
        {"the class ends within the first word", 37, 3, {5, 36, 37, 38, 63, 64, 90}},
        {"the class ends within the second word", 70, 3, {1, 63, 64, 69, 70, 71, 127}},
        {"the class ends at the word", 64, 3, {63, 64}},
        {"every slot, runs of 2", 128, 3, all},
        {"every slot, runs of 3", 128, 4, all},
        {"every slot, runs of 8", 128, 9, all},
        {"every slot, one double", 128, 1000, all},
        {"every slot of a short class", 9, 3, all},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> flags(c.kinds);
        for (size_t i = 0; i < flags.size(); ++i)
            flags[i] = i % c.period == 0 ? 1 : 0;
        sCurrentParams params{};
        std::snprintf(params.class_code, sizeof params.class_code, "CLS");
        std::memcpy(params.sec_code, "ABCDEFGHIJKLM", sizeof params.sec_code); // no NUL: cut at 12
        params.server_time = 42;
        for (int i = 0; i < ZEL_CURRENT_PARAMS_SLOTS; ++i)
        {
            params.ldata[i] = 5000u + static_cast<uint32_t>(i);
            params.ddata[i] = 0.25 + i;
        }
        for (uint8_t b : c.bits)
            set_current_params_mask_bit(&params, b);
        std::string packings[2];
        for (int i = 0; i < 2; ++i)
        {
            // DescribeClass, the send and Sent() all work on `handle`, so switching it runs the
            // same steps on either connection. The class has to be described on both, since kinds
            // belong to the connection.
            handle = i == 0 ? logged : quiet;
            DescribeClass("CLS", flags);
            ASSERT_EQ(send_current_params(handle, &params), 0u);
            const auto sent = Sent();
            ASSERT_FALSE(sent.empty());
            ASSERT_EQ(sent.back().id, 212);
            packings[i] = WirePart(Body<ZELF_CURRENT_PARAMS_EX>(sent.back()));
        }
        handle = logged;
        EXPECT_EQ(packings[1], packings[0]);
        // Agreement alone would also hold if both packings were wrong in the same way, so the
        // start of one is checked by itself: 3 characters of class code, a bar and 12 of the
        // security code.
        EXPECT_EQ(packings[0].substr(0, 16), "CLS|ABCDEFGHIJKL");
    }
    zel_disconnect(quiet);
}

TEST_F(DescriptionTest, ADescribedAgainClassPacksByItsNewOrder)
{
    OpenConnected();
    sCurrentParams params{};
    std::snprintf(params.class_code, sizeof params.class_code, "CLS");
    // These two values lie where the first description, integer then double, would read them. The
    // second order reads ldata[1] and ddata[0], which are zero. Both orders give one integer and
    // one double, so only the values tell them apart: 7 or 2.5 would mean the old kinds were used.
    params.ldata[0] = 7;
    params.ddata[1] = 2.5;
    set_current_params_mask_bit(&params, 0);
    set_current_params_mask_bit(&params, 1);
    DescribeClass("CLS", {0, 1});
    DescribeClass("CLS", {1, 0});
    ASSERT_EQ(send_current_params(handle, &params), 0u);
    const auto packed = Body<ZELF_CURRENT_PARAMS_EX>(Sent().back());
    ASSERT_EQ(packed.ldata_count, 1);
    ASSERT_EQ(packed.ddata_count, 1);
    EXPECT_EQ(packed.ldata[0], params.ldata[1]);
    EXPECT_EQ(packed.ddata[0], params.ddata[0]);
}

TEST_F(DescriptionTest, AnUnknownClassAnswersOneAndSendsNothing)
{
    OpenConnected();
    sCurrentParams params{};
    std::snprintf(params.class_code, sizeof params.class_code, "NOPE");
    set_current_params_mask_bit(&params, 5);
    // The answer 1 is for a class that was never described on this connection; a closed slot
    // answers 2 before the class matters. Without kinds the values cannot be split, so nothing is
    // sent.
    EXPECT_EQ(send_current_params(handle, &params), 1u);
    EXPECT_TRUE(Sent().empty());
    EXPECT_NE(Log().find("Unknown class NOPE. Skip send"), std::string::npos);
    EXPECT_EQ(send_current_params(handle + 1, &params), 2u);
}

TEST(ZelCurrentParamsMask, BitsHalvesAndUsedSize)
{
    sCurrentParams params{};
    // An empty mask still counts as one byte.
    EXPECT_EQ(get_used_mask_size(&params), 1u);
    for (const uint8_t bit : {0, 9, 63, 64, 127})
    {
        EXPECT_FALSE(test_mask_bit(&params, bit));
        set_current_params_mask_bit(&params, bit);
        EXPECT_TRUE(test_mask_bit(&params, bit));
    }
    const sCurrentParams before = params;
    // The mask has 128 bits. Setting a bit past them changes nothing in the record, and testing
    // one answers false.
    set_current_params_mask_bit(&params, 128);
    set_current_params_mask_bit(&params, 255);
    EXPECT_EQ(std::memcmp(&before, &params, sizeof params), 0);
    EXPECT_FALSE(test_mask_bit(&params, 200));
    const sMaskParts parts = get_lo_and_hi_mask_parts(&params);
    // Bits 0, 9 and 63 give 0x1 + 0x200 + the top bit in the low half. Bits 64 and 127 are bits 0
    // and 63 of the high half.
    EXPECT_EQ(parts.lo, 0x8000000000000201ull);
    EXPECT_EQ(parts.hi, 0x8000000000000001ull);
    EXPECT_EQ(get_used_mask_size(&params), 16u);
}

// ---- The description pack ----

TEST_F(DescriptionTest, PackSendsItsListsInOrderThenItsParameters)
{
    OpenConnected();
    DescribeClass("CLS", {1, 0});
    const size_t described = Sent().size();
    sSecDescPack* pack = new_sSecDescPack(handle);
    EXPECT_EQ(send_sSecDescPack(pack), 0u); // empty: nothing sent
    EXPECT_EQ(Sent().size(), described);

    // One of every kind, pushed in the reverse of the sending order, with two names each.
    std::vector<uint16_t> expected = {1};
    // Pushing in reverse shows that the order of sending comes from the pack and not from the
    // pushes. Two of each kind show that records of one kind stay together.
    for (auto d = Descriptions().rbegin(); d != Descriptions().rend(); ++d)
    {
        void* r = d->make();
        d->pushName(r, 9, "en", "English");
        d->pushName(r, 25, "ru", "Russian");
        d->pushBack(pack, r);
        d->pushBack(pack, r);
        d->destroy(r); // the pack holds its own copies
    }
    // One pair of brackets surrounds all descriptions, unlike single sends, which bracket each
    // one. Each record is directly followed by its own two names.
    for (const Description& d : Descriptions())
        for (int twice = 0; twice < 2; ++twice)
            expected.insert(expected.end(), {d.message, 145, 145});
    expected.push_back(2);
    sCurrentParams params{};
    std::snprintf(params.class_code, sizeof params.class_code, "CLS");
    set_current_params_mask_bit(&params, 1);
    // The pack takes the parameters as they are at this call: the class code is overwritten for
    // the next push, and this entry still goes out.
    push_back_sCurrentParams(pack, &params);
    std::snprintf(params.class_code, sizeof params.class_code, "UNKNOWN");
    push_back_sCurrentParams(pack, &params); // dropped
    expected.push_back(212);
    // Descriptions and parameters are counted apart. The parameters of the unknown class were left
    // out at the push, so they do not show in the count of 1.
    EXPECT_EQ(get_sSecDescPack_securities_size(pack), 2 * Descriptions().size());
    EXPECT_EQ(get_sSecDescPack_params_size(pack), 1u);

    ASSERT_EQ(send_sSecDescPack(pack), 0u);
    EXPECT_EQ(Ids(Sent(), described), expected);
    EXPECT_EQ(get_sSecDescPack_securities_size(pack), 0u);
    EXPECT_EQ(get_sSecDescPack_params_size(pack), 0u);

    // Parameters only: no list bracket.
    std::snprintf(params.class_code, sizeof params.class_code, "CLS");
    push_back_sCurrentParams(pack, &params);
    push_back_sCurrentParams(pack, &params);
    const size_t before = Sent().size();
    ASSERT_EQ(send_sSecDescPack(pack), 0u);
    // Each set of parameters is a message of its own, even when two are the same.
    EXPECT_EQ(Ids(Sent(), before), (std::vector<uint16_t>{212, 212}));
    delete_sSecDescPack(pack);
    delete_sSecDescPack(nullptr);
}

TEST_F(DescriptionTest, AFailedDescriptionPhaseKeepsThePackAParameterFailureEmptiesIt)
{
    OpenConnected();
    DescribeClass("CLS", {1});
    sSecDescPack* pack = new_sSecDescPack(handle);
    sSecDescEx7* d = new_sSecDescEx7();
    zero_sSecDescEx7(d);
    push_sSecDescEx7_name(d, 9, "en", "English");
    push_back_sSecDescEx7(pack, d);
    push_back_sSecDescEx7(pack, d);
    sCurrentParams params{};
    std::snprintf(params.class_code, sizeof params.class_code, "CLS");
    push_back_sCurrentParams(pack, &params);

    net.refuseSends = "refused";
    // The refusal hits the begin-list, so neither the descriptions nor the parameters behind them
    // were sent, and the checks below find both still in the pack for another try.
    EXPECT_EQ(send_sSecDescPack(pack), 3u);
    net.refuseSends.clear();
    EXPECT_EQ(get_sSecDescPack_securities_size(pack), 2u);
    EXPECT_EQ(get_sSecDescPack_params_size(pack), 1u);
    // The kept pack goes out whole.
    const size_t before = Sent().size();
    ASSERT_EQ(send_sSecDescPack(pack), 0u);
    EXPECT_EQ(Ids(Sent(), before), (std::vector<uint16_t>{1, 201, 145, 201, 145, 2, 212}));

    // A closed slot answers 2, keeps the content; the push of a description still happens, that of
    // parameters does not.
    push_back_sCurrentParams(pack, &params);
    zel_disconnect(handle);
    push_back_sSecDescEx7(pack, d);
    push_back_sCurrentParams(pack, &params);
    EXPECT_EQ(send_sSecDescPack(pack), 2u);
    // Two descriptions and two sets of parameters were pushed since the last successful send or
    // around the disconnect, but each count is 1: `d` was pushed only after the disconnect and was
    // kept, while the second `params` needed the connection and was not.
    EXPECT_EQ(get_sSecDescPack_securities_size(pack), 1u);
    EXPECT_EQ(get_sSecDescPack_params_size(pack), 1u);
    // Empties both lists without sending, so it also works while the connection is closed.
    zero_sSecDescPack(pack);
    EXPECT_EQ(get_sSecDescPack_securities_size(pack), 0u);
    EXPECT_EQ(get_sSecDescPack_params_size(pack), 0u);
    delete_sSecDescPack(pack);
    delete_sSecDescEx7(d);
}

TEST_F(DescriptionTest, AFailedParameterSendEmptiesThePack)
{
    OpenConnected();
    DescribeClass("CLS", {1});
    sSecDescPack* pack = new_sSecDescPack(handle);
    sCurrentParams params{};
    std::snprintf(params.class_code, sizeof params.class_code, "CLS");
    push_back_sCurrentParams(pack, &params);
    push_back_sCurrentParams(pack, &params);
    net.refuseSends = "refused";
    // The pack has no descriptions, so there is no bracket and the first refused message is
    // already that of a parameter.
    EXPECT_EQ(send_sSecDescPack(pack), 3u);
    net.refuseSends.clear();
    EXPECT_EQ(Recorder::Get().Errors().size(), 1u); // stopped at the first
    // The second set was never tried and is dropped with the first. A caller that wants them sent
    // after such a failure has to push them again, unlike after a failed description.
    EXPECT_EQ(get_sSecDescPack_params_size(pack), 0u);
    delete_sSecDescPack(pack);
}
} // namespace
