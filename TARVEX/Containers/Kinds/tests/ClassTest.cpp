// The class record: its own rules (code width, kinds, lookups, send order binding, diagnostics) and
// what the trading server receives for it through libzel.so, checked at the simulator.

#include "Containers/Class.h"
#include "Containers/Security.h"

#include "foundation/Utils/Filter.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ZelRecordLoopback.h"

#include "zel/RecordApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Library::Lang;
using Record = tsim::ProtocolPeer::Record;
using TS::Data::CParameter;

// Both names are written as single-byte escapes, so the bytes compared at the simulator do not
// depend on the encoding of this source file.
const std::string RuLast = "\xD6\xE5\xED\xE0";           // Цена
const std::string RuStatus = "\xD1\xF2\xE0\xF2\xF3\xF1"; // Статус

// Sets only the name, id and flags and leaves every other member as the constructor made it, so a
// test that needs a scale or names sets them on the copy it gets back.
CParameter Param(const std::string& name, uint8_t id, uint16_t flags)
{
    CParameter p(name);
    p.par_id = id;
    p.flags = flags;
    return p;
}

// The code is cut to its first twelve characters when it is set: of the fifteen letters A to O, M,
// N and O are dropped. The key and the log text then show the same cut code.
TEST(ClassRecord, KeepsTwelveCharactersOfTheCodeAndAnswersItAsKey)
{
    TS::CClass cls;
    // A class without a code answers an empty key, which is the case the filter tests below treat
    // separately.
    EXPECT_EQ(cls.GetKey(), "");
    cls.SetClassCode("ABCDEFGHIJKLMNO");
    EXPECT_EQ(cls.GetClassCode(), "ABCDEFGHIJKL");
    EXPECT_EQ(cls.GetKey(), "ABCDEFGHIJKL");
    std::string text;
    cls.ToDataLog(text);
    EXPECT_EQ(text, "Class: [ABCDEFGHIJKL]");
    EXPECT_TRUE(cls.GetExtraParNames().empty());
}

// A class whose own filter test refuses everything: asked only when the code is empty.
class CSelfFilteringClass : public TS::CClass
{
public:
    // Refusing every filter makes the route visible. With an empty code the class must come out
    // excluded even by a filter without values, and with any code set this answer must have no
    // influence.
    bool IsFilteredOut(const Library::Utils::CFilter<std::string>& /*filter*/) const override { return true; }
};

// The reader pass's rule spelled out: a non-empty key is judged by the filter, an empty one by the record.
bool ExcludedByTheKeyRule(const TS::CData& record, const Library::Utils::CFilter<std::string>& filter)
{
    // This is the reference that IsExcludedBy is measured against. The record's own test is
    // reached only through an empty key; otherwise the filter alone decides, whatever the record
    // would say.
    const std::string key = record.GetKey();
    return key.empty() ? record.IsFilteredOut(filter) : filter.Rejects(key);
}

// Compares the two ways to a verdict for every mix of five codes, seven filters and four records,
// 140 comparisons in all. The expected side is computed by the key rule and not written out, so a
// new filter or code needs no table of answers.
TEST(ClassRecord, TheFilterVerdictWithoutTheKeyTextAgreesWithTheKeyRule)
{
    using Values = Library::Utils::CFilterValues<std::string>;
    // All seven slots exist from the start and are filled by index, so adding a filter means
    // raising this number too. Slot 0 gets a name only and keeps its default-constructed filter.
    std::vector<std::pair<std::string, Library::Utils::CFilter<std::string>>> filters(7);
    filters[0].first = "no values";
    filters[1].first = "include TQBR";
    filters[1].second.SetInclude("TQBR", ',');
    filters[2].first = "include TQBR,SPBFUT";
    filters[2].second.SetInclude("TQBR, SPBFUT", ',');
    filters[3].first = "exclude TQBR";
    filters[3].second.SetExclude("TQBR", ',');
    filters[4].first = "exclude nothing";
    filters[4].second.SetExclude("", ',');
    filters[5].first = "no mode, TQBR";
    filters[5].second.Assign(Values(Values::None, "TQBR", ','));
    // Without values the inline verdict passes the code unread, whatever the mode.
    filters[6].first = "no mode, no values";
    filters[6].second.Assign(Values(Values::None));

    // The codes cover no code, an exact match, a proper prefix of a match (TQB against TQBR), the
    // second listed value, and a code that fills all twelve characters.
    for (const char* code : {"", "TQBR", "TQB", "SPBFUT", "ABCDEFGHIJKL"})
    {
        TS::CClass cls;
        cls.SetClassCode(code);
        CSelfFilteringClass selfFiltering;
        selfFiltering.SetClassCode(code);
        TS::CSecurity security;
        // The security receives the class by address; cls is declared first and therefore outlives
        // it.
        security.SetClass(&cls);
        TS::CSecurity classless;
        for (const auto& [name, filter] : filters)
        {
            // The records are held as pointers to the common base, so each verdict is asked
            // through the interface that the reader pass rule uses.
            const std::pair<const char*, const TS::CData*> records[] = {
                {"class", &cls},
                {"self-filtering class", &selfFiltering},
                {"security", &security},
                {"security without class", &classless}};
            for (const auto& [kind, record] : records)
            {
                EXPECT_EQ(record->IsExcludedBy(filter), ExcludedByTheKeyRule(*record, filter))
                    << "code '" << code << "', filter " << name << ", " << kind;
            }
        }
        // Slot 1 includes only TQBR, which gives one answer per outcome: the empty code is NoKey
        // and not Rejected, TQBR is Passed, and TQB, SPBFUT and ABCDEFGHIJKL are Rejected. Moving
        // the filters to other slots would break this expectation.
        EXPECT_EQ(cls.JudgeKey(filters[1].second), *code == '\0' ? TS::CClass::KeyVerdict::NoKey
                                                   : std::string(code) == "TQBR"
                                                       ? TS::CClass::KeyVerdict::Passed
                                                       : TS::CClass::KeyVerdict::Rejected)
            << code;
    }
}

// One kind number with the answer expected from each of the four named queries.
struct KindCase
{
    uint16_t kind;
    bool futures, options, futOpt, spread;
};

class ClassKinds : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(ClassKinds, NamedQueriesFollowTheKind)
{
    const KindCase& c = GetParam();
    TS::CClass cls;
    cls.SetKind(c.kind);
    EXPECT_EQ(cls.GetKind(), c.kind);
    EXPECT_EQ(cls.IsFuturesClass(), c.futures);
    EXPECT_EQ(cls.IsOptionsClass(), c.options);
    EXPECT_EQ(cls.IsFutOptClass(), c.futOpt);
    EXPECT_EQ(cls.IsSpreadClass(), c.spread);
    EXPECT_TRUE(cls.IsKind(c.kind));
}

// Kinds 3 and 4 each answer their own query and the combined futures-or-options one, 5 answers
// only the spread query, and 1 and 22 show that other kinds answer none of them.
INSTANTIATE_TEST_SUITE_P(Cases, ClassKinds,
                         ::testing::Values(KindCase{1, false, false, false, false},
                                           KindCase{3, true, false, true, false},
                                           KindCase{4, false, true, true, false},
                                           KindCase{5, false, false, false, true},
                                           KindCase{22, false, false, false, false}));

// Names need not be unique. A lookup returns the first match, so LAST gives id 1 and never id 3,
// and it respects case. The walk over the list still visits both LAST entries, each with its own
// index.
TEST(ClassRecord, FindsDescriptionsByExactNameInListOrder)
{
    TS::CClass cls;
    cls.GetParDescs() = {Param("LAST", 1, 1), Param("BID", 2, 1), Param("LAST", 3, 0)};
    ASSERT_NE(cls.FindParDesc("LAST"), nullptr);
    EXPECT_EQ(cls.FindParDesc("LAST")->par_id, 1);
    EXPECT_EQ(cls.FindParDesc("last"), nullptr);
    std::vector<std::pair<std::string, std::size_t>> seen;
    cls.ForEachParDesc([&](const CParameter& p, std::size_t i) { seen.emplace_back(p.db_name, i); });
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::size_t>>{{"LAST", 0}, {"BID", 1}, {"LAST", 2}}));
    // An empty callback is not quietly skipped; the call ends in std::bad_function_call.
    EXPECT_THROW(cls.ForEachParDesc({}), std::bad_function_call);
}

// A position is the index of the name in the list it was given in, and unknown names use up a
// position: X takes 1 in the first list, so B gets 2. The flags decide which list a description
// belongs to. E has flags 0 but stands in the second list, so it is refused and logged, yet it
// still occupies position 0 there and D gets 1.
TEST(ClassRecord, SendOrderCountsEveryNameAndRefusesTheWrongKind)
{
    // The watch has to exist before the send order is applied, because the mismatch is reported
    // only in the log.
    const testsupport::LogWatch log;
    TS::CClass cls;
    cls.SetClassCode("SPBFUT");
    cls.GetParDescs() = {Param("A", 1, 0), Param("B", 2, 0), Param("D", 3, 1), Param("E", 4, 0)};
    EXPECT_FALSE(cls.IsSendOrderApplied());
    cls.ApplySendOrder({"A", "X", "B"}, {"E", "D"});
    EXPECT_TRUE(cls.IsSendOrderApplied());
    EXPECT_EQ(cls.FindParDesc("A")->GetSendPosition().Value(), 0u);
    EXPECT_EQ(cls.FindParDesc("B")->GetSendPosition().Value(), 2u);
    EXPECT_EQ(cls.FindParDesc("D")->GetSendPosition().Value(), 1u);
    EXPECT_TRUE(cls.FindParDesc("E")->GetSendPosition().IsNull());
    EXPECT_EQ(testsupport::CountOf(log.Text(), "[ERROR] Class parameter send type mismatch [SPBFUT.E]"), 1);
}

// For these three pack values nothing is filled, and sending then reports success: having nothing
// to send is not a failed pass.
TEST(ClassRecord, OnlyFullPassesFillAndOnlyKindOneIsAnnounced)
{
    const testsupport::LogWatch log;
    TS::CClass cls;
    cls.SetClassCode("TQBR");
    for (uint16_t pack : {2, 8, 16})
    {
        EXPECT_FALSE(cls.FillRecord(0, pack)) << pack;
        EXPECT_TRUE(cls.SendRecord(0, 5, pack)) << pack;
    }
    // Pack 1 would be filled for a valid reader, so it is the index one past the last slot that is
    // refused here.
    EXPECT_FALSE(cls.FillRecord(TS::ReaderSlotCount, 1));
    // Both calls are made, but the log holds a single line, so pack 4 announces nothing.
    cls.OnFilled(0, 4);
    cls.OnFilled(0, 1);
    EXPECT_EQ(testsupport::CountOf(log.Text(), "Init class [TQBR]"), 1);
}

// Adds typed views of the received records to the loopback fixture, which supplies the connection
// handle, the peer and the arrival helpers.
class ClassAtSimulator : public zel_loopback::RecordApiLoopback
{
protected:
    // Copies no more than the smaller of the two sizes: a short record leaves the rest of the
    // value zero, and a long one is cut. T must be trivially copyable.
    template <typename T> static T As(const Record& r)
    {
        T value{};
        std::memcpy(&value, r.record.data(), std::min(sizeof value, r.record.size()));
        return value;
    }
    struct Field
    {
        int type;
        int lang;
        std::string text;
        bool operator==(const Field&) const = default;
    };
    static Field NameField(const Record& r)
    {
        const auto f = As<ZELF_PAR_DESC_EX_LANG_FIELD>(r);
        return Field{f.type, f.lang_id, f.text};
    }
    // Sends only what was filled. Unlike SendRecord alone, it answers false when the class has
    // nothing to fill for the pack.
    bool Publish(TS::CClass& cls, uint32_t reader, uint16_t pack)
    {
        return cls.FillRecord(reader, pack) && cls.SendRecord(reader, handle, pack);
    }
};

// The class description comes first, then each parameter followed at once by its texts, and last
// the end marker.
TEST_F(ClassAtSimulator, KindOneGetsTheClassWithItsParametersAndNamesPerLanguage)
{
    TS::CClass cls;
    cls.SetClassCode("TQBR");
    cls.SetMarketId(7);
    CParameter last = Param("LAST", 1, 1);
    last.scale = 2;
    last.par_info = 10;
    last.par_info_ex = 20;
    // A name stored without a language is expected under language id 25, the same id that the
    // Russian status name arrives with.
    last.short_name.Set(Lang::None, RuLast);
    last.long_name.Set(Lang::None, RuLast + " long");
    last.short_name.Set(Lang::English, "Last");
    last.long_name.Set(Lang::English, "Last price");
    CParameter status = Param("STATUS", 2, 0);
    status.short_name.Set(Lang::English, "Status");
    status.short_name.Set(Lang::Russian, RuStatus);
    status.long_name.Set(Lang::English, "Trading status");
    status.long_name.Set(static_cast<Lang>(7), "long name alone"); // no short name: no entry
    // Values of one language are joined with a bar in the order they were added, so English
    // arrives as Open|Closed.
    status.AddEnumValue(Lang::English, "Open");
    status.AddEnumValue(Lang::English, "Closed");
    status.AddEnumValue(Lang::Russian, "O");
    cls.GetParDescs() = {last, status};

    ASSERT_TRUE(Publish(cls, 3, 1));
    // Each parameter takes seven records: one 133 and six 144, for three texts in two languages.
    // With the 198 in front and the 9 at the end that makes 1 + 7 + 7 + 1 = 16, which is why
    // STATUS is found at index 8 and its texts start at 9.
    const std::vector<uint16_t> expected = {198, 133, 144, 144, 144, 144, 144, 144,
                                            133, 144, 144, 144, 144, 144, 144, 9};
    const auto records = Arrived(expected.size());
    ASSERT_EQ(Ids(records), expected);
    const auto head = As<ZELF_CLASS_DESC_EX>(records[0]);
    EXPECT_STREQ(head.class_code, "TQBR");
    EXPECT_EQ(head.market_id, 7);
    const auto par = As<ZELF_PAR_DESC_EX>(records[1]);
    EXPECT_EQ(par.par_id, 1);
    EXPECT_EQ(par.flags, 1);
    EXPECT_EQ(par.scale, 2);
    EXPECT_STREQ(par.db_name, "LAST");
    EXPECT_EQ(par.par_info, 10u);
    EXPECT_EQ(par.par_info_ex, 20u);
    // English comes first although it was set last. Field 3 carries the enumeration values and is
    // sent even when there are none.
    const std::vector<Field> lastNames = {{1, 9, "Last"},  {2, 9, "Last price"},      {3, 9, ""},
                                          {1, 25, RuLast}, {2, 25, RuLast + " long"}, {3, 25, ""}};
    for (std::size_t i = 0; i < lastNames.size(); ++i)
        EXPECT_EQ(NameField(records[2 + i]), lastNames[i]) << i;
    EXPECT_STREQ(As<ZELF_PAR_DESC_EX>(records[8]).db_name, "STATUS");
    // The Russian long name was never set and still arrives as an empty text, while language 7
    // produces no record at all.
    const std::vector<Field> statusNames = {{1, 9, "Status"},      {2, 9, "Trading status"},
                                            {3, 9, "Open|Closed"}, {1, 25, RuStatus},
                                            {2, 25, ""},           {3, 25, "O"}};
    for (std::size_t i = 0; i < statusNames.size(); ++i)
        EXPECT_EQ(NameField(records[9 + i]), statusNames[i]) << i;
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

// The end marker is sent even when no parameter precedes it, so the receiver can still tell that
// the class is complete.
TEST_F(ClassAtSimulator, AClassWithoutParametersIsItsDescriptionAndTheEndMarker)
{
    TS::CClass cls;
    cls.SetClassCode("EMPTY");
    ASSERT_TRUE(Publish(cls, 0, 1));
    const auto records = Arrived(2);
    ASSERT_EQ(Ids(records), (std::vector<uint16_t>{198, 9}));
    EXPECT_STREQ(As<ZELF_CLASS_DESC_EX>(records[0]).class_code, "EMPTY");
}

// Pack 4 yields a single record, without the LAST parameter and without an end marker.
TEST_F(ClassAtSimulator, KindTwoGetsTheClassCodeAlone)
{
    TS::CClass cls;
    cls.SetClassCode("SPBFUT");
    cls.GetParDescs() = {Param("LAST", 1, 1)};
    ASSERT_TRUE(Publish(cls, 1, 4));
    const auto records = Arrived(1);
    ASSERT_EQ(Ids(records), (std::vector<uint16_t>{38}));
    EXPECT_STREQ(As<ZELF_CLASS_CODE>(records[0]).class_code, "SPBFUT");
}

TEST_F(ClassAtSimulator, ASendOnAClosedConnectionFailsThePass)
{
    TS::CClass cls;
    cls.SetClassCode("TQBR");
    // The next handle number is not the connection this fixture opened. Filling succeeds first, so
    // the false result can only come from sending.
    const uint32_t closed = handle + 1;
    for (uint16_t pack : {1, 4})
    {
        ASSERT_TRUE(cls.FillRecord(2, pack));
        EXPECT_FALSE(cls.SendRecord(2, closed, pack)) << pack;
    }
}
} // namespace
