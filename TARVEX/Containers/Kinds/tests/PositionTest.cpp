// The money position's text form, kind names, comparison and the kinds it serves.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Containers/Position.h"
#include "Containers/WireBuffers.h"
#include "DataLogLevelScope.h"

#include "NameTables/FlagSetTexts.h"

#include "foundation/Utils/Filter.h"
#include "zel/RecordApi.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

namespace
{
using TS::CPosition;
using TS::Testing::DataLogLevelScope;

// A handle without a connection: a send that gets as far as the library fails on it, which tells
// an attempted send from one with nothing to send.
constexpr uint32_t NoConnection = 1023;

// The common sample: every amount differs from the others, so a swapped or skipped field shows up
// in the text.
CPosition SamplePosition()
{
    CPosition position("FIRM1", "SUR", "EQTV", "BANK1");
    double amount = 0.5;
// TS_POSITION_AMOUNTS applies the macro to each amount in list order, giving 0.5, 1.5 and so on up
// to 12.5. Halves are exact in binary and print without rounding. An amount added to the list
// shifts the values of those after it and the texts expected below.
#define TS_SET_AMOUNT(Name, wire)                                                                            \
    position.Set##Name(amount);                                                                              \
    amount += 1;
    TS_POSITION_AMOUNTS(TS_SET_AMOUNT)
#undef TS_SET_AMOUNT
    position.SetDescription(Library::Lang::Russian, std::string(40, 'r'));
    position.SetKind(8);
    position.SetLimit2Flag(true);
    return position;
}

// A position whose amounts take the shapes of a double: NaN, both infinities, -0, the extremes, a
// subnormal, fractions and a whole number past 32 bits; its bank code is `bank`.
CPosition EdgeAmountsPosition(const char* bank)
{
    CPosition p("F", "USD", "T", bank);
    // Must hold at least one value per entry of TS_POSITION_AMOUNTS, because the pointer below
    // steps through it without a bound. The position in the array decides which amount gets which
    // shape.
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             -0.0,
                             1e308,
                             -1e308,
                             4.9e-324,
                             123456789.125,
                             -42.5,
                             1e15,
                             0.1,
                             -1,
                             4294967296.0};
    const double* v = values;
#define TS_SET_EDGE(Name, wire) p.Set##Name(*v++);
    TS_POSITION_AMOUNTS(TS_SET_EDGE)
#undef TS_SET_EDGE
    return p;
}

TEST(Position, TextFormAtEachDataLogLevel)
{
    const std::string r40(40, 'r');
    struct Case
    {
        uint16_t level;
        CPosition position;
        std::string text;
    };
    // The level decides where the line stops: 2 ends after the four codes, 1 after the first seven
    // amounts, and 0 goes on with descriptions, six more amounts, flags and kind. A position
    // without descriptions has no bracket for them, while empty flags still print "[]".
    const std::vector<Case> cases = {
        {0, CPosition(), "Position: [][][][][0][0][0][0][0][0][0][0][0][0][0][0][0][][?]"},
        {1, CPosition(), "Position: [][][][][0][0][0][0][0][0][0]"},
        {2, CPosition(), "Position: [][][][]"},
        {0, SamplePosition(),
         "Position: [FIRM1][SUR][EQTV][BANK1][0.5][1.5][2.5][3.5][4.5][5.5][6.5][" + r40 +
             "][7.5][8.5][9.5][10.5][11.5][12.5][Lmt2][T+]"},
        {1, SamplePosition(), "Position: [FIRM1][SUR][EQTV][BANK1][0.5][1.5][2.5][3.5][4.5][5.5][6.5]"},
    };
    for (const Case& c : cases)
    {
        DataLogLevelScope level(c.level);
        std::string text;
        c.position.ToDataLog(text);
        EXPECT_EQ(text, c.text) << "level " << c.level;
    }
}

TEST(Position, AmountsAreWrittenWithFifteenSignificantDigits)
{
    // Level 1 ends the line after the seventh amount, which keeps the expected text short.
    DataLogLevelScope level(1);
    CPosition position;
    // The sum is 0.30000000000000004 when written with 17 digits; fifteen digits bring it back to
    // 0.3.
    position.SetOpenBal(0.1 + 0.2);
    position.SetCurrentPos(1e20);
    position.SetPlannedPos(-1234.5);
    std::string text;
    position.ToDataLog(text);
    EXPECT_EQ(text, "Position: [][][][][0.3][1e+20][-1234.5][0][0][0][0]");
}

// The last six amounts, zero in most positions, are written one by one as soon as one of them is not a
// plain zero: each of them alone holding a negative zero, the least subnormal, a decimal or a NaN.
TEST(Position, TheLastAmountsAreEachWrittenWhenOneIsNotZero)
{
    const DataLogLevelScope level(0);
    struct Shape
    {
        double value;
        const char* text;
    };
    // Negative zero equals 0.0 in a comparison, so a shortcut that tests with == would print "0"
    // and lose the sign. The least subnormal is nonzero but easily lost to a tolerance.
    const Shape shapes[] = {{-0.0, "-0"},
                            {5e-324, "4.94065645841247e-324"},
                            {1.5, "1.5"},
                            {std::numeric_limits<double>::quiet_NaN(), "nan"}};
    using Setter = void (CPosition::*)(const double&);
    // In the order the text prints them: the index of a setter is also the index of its bracket in
    // the expected text built below.
    const Setter setters[] = {&CPosition::SetNetto,      &CPosition::SetDebit,      &CPosition::SetCredit,
                              &CPosition::SetPlannedBal, &CPosition::SetMarginCall, &CPosition::SetSettleBal};
    for (std::size_t at = 0; at < std::size(setters); ++at)
        for (const Shape& shape : shapes)
        {
            CPosition position;
            (position.*setters[at])(shape.value);
            // The fixed start of an otherwise empty position at level 0: four empty codes and the
            // first seven amounts, which stay zero.
            std::string expected = "Position: [][][][][0][0][0][0][0][0][0]";
            for (std::size_t field = 0; field < std::size(setters); ++field)
                expected += field == at ? std::string("[") + shape.text + "]" : std::string("[0]");
            expected += "[][?]";
            std::string text;
            position.ToDataLog(text);
            EXPECT_EQ(text, expected) << at << " " << shape.text;
            // WriteDataLogFor returns the end of what it wrote, and the text is taken up to that
            // pointer. The '#' filling makes an end set too far show up as extra characters.
            std::vector<char> room(TS::DataLogTextRoom, '#');
            const char* end = position.WriteDataLogFor(0, room.data());
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(std::string(static_cast<const char*>(room.data()), end), expected);
        }
}

TEST(Position, KindNames)
{
    // Names exist for 1 to 3 and 7 to 10; zero, the gap from 4 to 6 and the first number past the
    // end must all give "?".
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0, "?"},  {1, "LIMITS"}, {2, "ASSETS"},   {3, "SECURITIES"},        {4, "?"}, {5, "?"}, {6, "?"},
        {7, "FT"}, {8, "T+"},     {9, "PROFILES"}, {10, "INTERMEDIATE_TAX"}, {11, "?"}};
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(CPosition::KindName(kind), name) << kind;
}

TEST(Position, ComparisonOfCodesAndAmountsWithinAMillionth)
{
    struct Case
    {
        const char* change;
        std::function<void(CPosition&)> apply;
        bool equal;
    };
    // The tolerance covers amounts alone: half a millionth still counts as equal, two millionths
    // do not, in either direction. Kind, limit flags and descriptions take no part, so two
    // positions that print differently can compare equal.
    const std::vector<Case> cases = {
        {"balance by 0.0000005", [](CPosition& p) { p.SetOpenBal(p.GetOpenBal() + 0.0000005); }, true},
        {"balance by 0.000002", [](CPosition& p) { p.SetOpenBal(p.GetOpenBal() + 0.000002); }, false},
        {"settle balance by 0.000002", [](CPosition& p) { p.SetSettleBal(p.GetSettleBal() - 0.000002); },
         false},
        {"kind", [](CPosition& p) { p.SetKind(1); }, true},
        {"flags", [](CPosition& p) { p.SetLimit1Flag(true); }, true},
        {"description", [](CPosition& p) { p.SetDescription(Library::Lang::English, "x"); }, true},
        {"tag", [](CPosition& p) { p = CPosition("FIRM1", "SUR", "EQTW", "BANK1"); }, false},
    };
    const CPosition base = SamplePosition();
    for (const Case& c : cases)
    {
        // A new copy for each case, so that one change does not carry over into the next.
        CPosition changed(base);
        c.apply(changed);
        EXPECT_EQ(changed == base, c.equal) << c.change;
        EXPECT_EQ(changed != base, !c.equal) << c.change;
    }
}

TEST(Position, CodesAreCutToTheirWidths)
{
    // The widths are 12, 12, 4 and 12 characters, and each argument is at least one longer. The
    // excess is dropped from the end without an error.
    const CPosition position("ABCDEFGHIJKLMN", "CURRENCY-CODE", "ABCDE", "BANK-ACCOUNT-1");
    EXPECT_EQ(position.GetFirmId(), "ABCDEFGHIJKL");
    EXPECT_EQ(position.GetCurrCode(), "CURRENCY-COD");
    EXPECT_EQ(position.GetTag(), "ABCD");
    EXPECT_EQ(position.GetBankAccId(), "BANK-ACCOUNT");
}

TEST(Position, ACopyHasDescriptionsOfItsOwn)
{
    // Descriptions are printed at level 0 only, and the text is what this test looks at.
    DataLogLevelScope level(0);
    CPosition original("F", "SUR", "T", "B");
    original.SetDescription(Library::Lang::English, "first");
    CPosition copy(original);
    // Setting a language again replaces its text, so the copy must show "second" while the
    // original keeps "first".
    copy.SetDescription(Library::Lang::English, "second");
    CPosition assigned;
    assigned = original;
    // Set after both copies were made: if either shared its descriptions with the original,
    // "third" would appear in its text.
    original.SetDescription(Library::Lang::Russian, "third");
    std::string text;
    original.ToDataLog(text);
    // English is printed before Russian, each in a bracket of its own.
    EXPECT_NE(text.find("[first][third]"), std::string::npos) << text;
    for (const CPosition* other : {&copy, &assigned})
    {
        std::string otherText;
        other->ToDataLog(otherText);
        EXPECT_EQ(otherText.find("third"), std::string::npos) << otherText;
    }
    std::string copyText;
    copy.ToDataLog(copyText);
    EXPECT_NE(copyText.find("[second]"), std::string::npos) << copyText;
    // A language without a text reads as an empty string.
    EXPECT_EQ(CPosition().GetDescriptions().Get(Library::Lang::English), "");
}

TEST(Position, LimitFlags)
{
    CPosition position;
    position.SetLimit1Flag(true);
    position.SetLimit2Flag(true);
    // Flag 1 is bit 1 and flag 2 is bit 2, so both make 3; clearing the first must leave the
    // second, 2.
    EXPECT_EQ(position.GetLimitFlags(), 3);
    position.SetLimit1Flag(false);
    EXPECT_FALSE(position.IsLimit1Set());
    EXPECT_TRUE(position.IsLimit2Set());
    EXPECT_EQ(position.GetLimitFlags(), 2);
}

TEST(Position, ServesChangeKindsOnly)
{
    struct Case
    {
        uint16_t kind;
        bool fills;
    };
    for (const Case c : std::vector<Case>{{1, false}, {2, true}, {4, false}, {8, true}, {16, false}})
    {
        CPosition position = SamplePosition();
        EXPECT_EQ(position.FillRecord(6, c.kind), c.fills) << "kind " << c.kind;
        // The answers are reversed. For kinds 2 and 8 a record was filled and the send fails for
        // lack of a connection; for the others there is nothing to send, which counts as success.
        EXPECT_EQ(position.SendRecord(6, NoConnection, c.kind), !c.fills) << "kind " << c.kind;
    }
}

// The record through the library's setters from the position's values, as the fill once made it.
std::unique_ptr<sPositionEx5, void (*)(sPositionEx5*)> PositionThroughSetters(const CPosition& p)
{
    // The pointer carries the library's own delete function, so the record is released however the
    // test ends.
    std::unique_ptr<sPositionEx5, void (*)(sPositionEx5*)> record(new_sPositionEx5(), &delete_sPositionEx5);
    sPositionEx5* r = record.get();
    // Must come before the setters: the result is compared byte for byte, so padding and the
    // unused ends of the text fields need to be zero too.
    zero_sPositionEx5(r);
    set_sPositionEx5_firmid(r, p.GetFirmId().c_str());
    set_sPositionEx5_currcode(r, p.GetCurrCode().c_str());
    set_sPositionEx5_tag(r, p.GetTag().c_str());
    set_sPositionEx5_bankaccid(r, p.GetBankAccId().c_str());
    p.GetDescriptions().ForEach(
        [&](Library::Lang lang, const std::string& text)
        { set_sPositionEx5_push_description(r, text.c_str(), static_cast<uint16_t>(lang)); });
// The macro joins the two names of an amount: `wire` picks the library's setter and `Name` the
// position's getter.
#define TS_SET_THROUGH_SETTER(Name, wire) set_sPositionEx5_##wire(r, p.Get##Name());
    TS_POSITION_AMOUNTS(TS_SET_THROUGH_SETTER)
#undef TS_SET_THROUGH_SETTER
    return record;
}

TEST(Position, FilledRecordIsTheOneTheLibrarySettersMake)
{
    const std::string tooLong(40, 'Z');
    struct Case
    {
        const char* name;
        std::function<CPosition()> make;
    };
    // The third case is also used by index below, as the one that leaves the most behind: codes at
    // full width and two descriptions. It has to stay in third place.
    const Case cases[] = {
        {"empty codes, amounts zero", [] { return CPosition(); }},
        {"the sample, with a description", [] { return SamplePosition(); }},
        {"codes at and past their widths, both descriptions",
         [&]
         {
             CPosition p(tooLong, "ABCDEFGHIJKL", tooLong, "123456789012");
             p.SetDescription(Library::Lang::Russian, tooLong);
             p.SetDescription(Library::Lang::English, "e");
             return p;
         }},
        {"amounts at their edges", [] { return EdgeAmountsPosition(""); }},
    };
    // Reader 18: its buffer is filled here only, case after case, so that each fill must clear what the
    // one before left (a longer code, a description).
    constexpr uint32_t Reader = 18;
    using Buffers = TS::CWireBuffers<sPositionEx5, &new_sPositionEx5, &zero_sPositionEx5>;
    // The first pass fills the cases one after another; the second puts the fullest record into
    // the buffer before each of them, so that even the empty position has to clear long codes and
    // both descriptions.
    for (const bool fewerAfterMore : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            if (fewerAfterMore)
            {
                ASSERT_TRUE(cases[2].make().FillRecord(Reader, 2));
            }
            CPosition position = c.make();
            ASSERT_TRUE(position.FillRecord(Reader, 8));
            // Reads the buffer that FillRecord has just written for this reader. Kind 2 before and
            // kind 8 now go into the same one.
            const sPositionEx5* filled = Buffers::Get(Reader);
            ASSERT_NE(filled, nullptr);
            const auto expected = PositionThroughSetters(position);
            // A byte comparison tells -0 from 0 and accepts a NaN that matches bit for bit, where
            // == on the fields would do neither. It also covers what lies behind the end of each
            // text.
            EXPECT_EQ(std::memcmp(filled, expected.get(), sizeof(sPositionEx5)), 0);
        }
}

TEST(Position, NoClassFilterExcludesAPositionAsTheDefaultRuleFinds)
{
    Library::Utils::CFilter<std::string> passAll;
    Library::Utils::CFilter<std::string> includeOne;
    includeOne.SetInclude("TQBR", ',');
    Library::Utils::CFilter<std::string> excludeEmpty;
    // The list holds an empty entry between its commas and the sample's own currency code, SUR.
    // Neither may exclude the position.
    excludeEmpty.SetExclude("TQBR,,SUR", ',');
    const CPosition position = SamplePosition();
    for (const auto* filter : {&passAll, &includeOne, &excludeEmpty})
    {
        EXPECT_FALSE(position.IsExcludedBy(*filter));
        // The qualified call goes straight to the rule of CData without virtual dispatch, so the
        // position's answer is held against the default one.
        EXPECT_EQ(position.IsExcludedBy(*filter), position.CData::IsExcludedBy(*filter));
    }
}

TEST(Position, TextWrittenInPlaceIsTheTextFormAtEachDataLogLevel)
{
    const std::string tooLong(40, 'Z');
    struct Case
    {
        const char* name;
        std::function<CPosition()> make;
    };
    // None of these has a description, since WriteDataLogFor would then return null. Between them
    // they stretch the line: codes at full width, amounts with long texts and the longest kind
    // name.
    const Case cases[] = {
        {"empty codes, amounts zero", [] { return CPosition(); }},
        {"codes at and past their widths, both limit flags, an unknown kind",
         [&]
         {
             CPosition p(tooLong, "ABCDEFGHIJKL", tooLong, "12345678");
             p.SetLimit1Flag(true);
             p.SetLimit2Flag(true);
             p.SetKind(99);
             return p;
         }},
        {"amounts of every shape, the longest kind name",
         []
         {
             CPosition p = EdgeAmountsPosition("B");
             p.SetKind(10);
             p.SetLimit1Flag(true);
             return p;
         }},
    };
    for (const uint16_t level : {0, 1, 2})
    {
        const DataLogLevelScope scope(level);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
            const CPosition position = c.make();
            std::string expected;
            position.ToDataLog(expected);
            // One character more than the promised room, so the buffer is not the limit itself;
            // the last check holds the written length to DataLogTextRoom.
            std::vector<char> room(TS::DataLogTextRoom + 1, '#');
            const char* end = position.WriteDataLogFor(3, room.data());
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(std::string(static_cast<const char*>(room.data()), end), expected);
            EXPECT_LE(static_cast<std::size_t>(end - room.data()), TS::DataLogTextRoom);
        }
    }
}

// The end of the line, "[flags][kind]", kept made for the small kinds, reads as the text form and as the
// flags' and kind's own texts, for every flag combination, every kind the kept texts hold and those past
// them, at every level.
TEST(Position, TheLineEndsWithTheTextsOfItsFlagsAndKind)
{
    for (const uint16_t level : {0, 1, 2})
    {
        const DataLogLevelScope scope(level);
        // The two flag bits give the four combinations 0 to 3.
        for (uint8_t flags = 0; flags < 4; ++flags)
            for (const uint32_t kind : {0u, 1u, 2u, 7u, 8u, 10u, 15u, 16u, 17u, 99u, 4294967295u})
            {
                SCOPED_TRACE("flags " + std::to_string(flags) + ", kind " + std::to_string(kind) +
                             ", level " + std::to_string(level));
                CPosition position("F1", "SUR", "T0", "ACC");
                position.SetOpenBal(1000.5);
                position.SetLimit1Flag((flags & CPosition::FlagLimit1) != 0);
                position.SetLimit2Flag((flags & CPosition::FlagLimit2) != 0);
                position.SetKind(kind);
                std::string expected;
                position.ToDataLog(expected);
                // Levels 1 and 2 end the line before the flags and the kind, so there is no such
                // tail to look for.
                if (level == 0)
                {
                    const std::string tail =
                        "[" + TS::PositionLimitFlagsText(flags) + "][" + CPosition::KindName(kind) + "]";
                    // Without this the subtraction below could wrap around, and substr would throw
                    // instead of reporting a plain failure.
                    ASSERT_GE(expected.size(), tail.size());
                    EXPECT_EQ(expected.substr(expected.size() - tail.size()), tail);
                }
                std::vector<char> room(TS::DataLogTextRoom + 1, '#');
                const char* end = position.WriteDataLogFor(0, room.data());
                ASSERT_NE(end, nullptr);
                EXPECT_EQ(std::string(static_cast<const char*>(room.data()), end), expected);
            }
    }
}

TEST(Position, APositionWithDescriptionsLeavesItsTextToTheTextForm)
{
    const CPosition position = SamplePosition();
    char room[TS::DataLogTextRoom];
    room[0] = '#';
    // Null tells the caller to use ToDataLog instead. The refusal has to come before the first
    // character is written, which the marker in room[0] proves.
    EXPECT_EQ(position.WriteDataLogFor(0, room), nullptr);
    EXPECT_EQ(room[0], '#') << "nothing written";
}

TEST(Position, AReaderThatNeverFilledSendsNothing)
{
    // Reader 19 is filled by no other test of this program.
    EXPECT_FALSE(SamplePosition().SendRecord(19, NoConnection, 2));
    // Reader 20 is out of range, so fill and send both answer false even for a kind the position
    // serves. For a valid reader that was not filled, the send alone fails.
    EXPECT_FALSE(SamplePosition().FillRecord(20, 2));
    EXPECT_FALSE(SamplePosition().SendRecord(20, NoConnection, 2));
}

} // namespace
