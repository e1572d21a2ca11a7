// Enumeration texts, their defaults, wire value converters and the text overloads.

#include "NameTables/EnumerationTexts.h"

#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>

namespace
{
// A table with its function over a 64-bit value and the range of the function's value type.
struct TableFunction
{
    // Supplies the expected rows, the default text and whether unlisted values are reported.
    const TS::EnumTextTable* table;
    // A plain function pointer over a 64-bit value, so that functions over different types fit in
    // one array.
    const std::string& (*text)(int64_t);
    int64_t lowest;
    int64_t highest;
};

// The rows file expands here to one entry per table: ENUM_TABLE writes the entry, while the row
// and end macros expand to nothing. The lambda captures nothing, so it converts to the function
// pointer, and it narrows the value to the type its function takes.
const TableFunction Tables[] = {
#define ENUM_TABLE(function, type, other, assertion)                                                         \
    {&TS::EnumTables::function,                                                                              \
     [](int64_t value) -> const std::string& { return TS::function(static_cast<type>(value)); },             \
     std::numeric_limits<type>::min(), std::numeric_limits<type>::max()},
#define ENUM_TEXT(value, text)
#define ENUM_END()
#include "NameTables/EnumerationTexts.def"
};

// Every row's value gives its text, the same constant text on each call; values are distinct.
TEST(EnumerationTextsTest, EveryRowGivesItsText)
{
    // Comparing the counts first catches a table that is in one list and not in the other, which
    // the loop below could not notice.
    ASSERT_EQ(std::size(Tables), std::size(TS::EnumTables::All));
    for (const TableFunction& entry : Tables)
    {
        std::set<int64_t> values;
        for (const TS::EnumText& row : entry.table->rows)
        {
            SCOPED_TRACE(std::string(entry.table->function) + " " + std::to_string(row.value));
            // insert() reports false in second when the value is already in the set, which exposes
            // two rows with the same value.
            EXPECT_TRUE(values.insert(row.value).second) << "duplicated value";
            // A row outside the type's range would be changed by the cast in the lambda, and the
            // lookup would then be made for a different value.
            EXPECT_GE(row.value, entry.lowest);
            EXPECT_LE(row.value, entry.highest);
            const std::string& text = entry.text(row.value);
            EXPECT_EQ(text, row.text);
            // Comparing addresses, not contents, shows that the text is stored and not built anew
            // for every call.
            EXPECT_EQ(&entry.text(row.value), &text);
        }
    }
}

// Values around and between the listed ones that the table does not hold give its default; only
// the repo basis reports each of them.
TEST(EnumerationTextsTest, UnlistedValuesGiveTheDefault)
{
    for (const TableFunction& entry : Tables)
    {
        SCOPED_TRACE(std::string(entry.table->function));
        // The set is sorted, so its first and last elements are the smallest and largest listed
        // values.
        std::set<int64_t> listed;
        for (const TS::EnumText& row : entry.table->rows)
            listed.insert(row.value);
        // The window reaches two past the listed values on both sides, cut to the type's range.
        // With values 1 to 5 in an unsigned type it runs from 0 to 7, and 0, 6 and 7 are unlisted.
        // The table needs at least one row, as begin() and rbegin() are dereferenced.
        const int64_t from = std::max(entry.lowest, *listed.begin() - 2);
        const int64_t to = std::min(entry.highest, *listed.rbegin() + 2);
        // A new watch for every table, because the count expected below is that of this table
        // alone.
        const testsupport::LogWatch log;
        int unlisted = 0;
        for (int64_t value = from; value <= to; ++value)
        {
            if (listed.count(value))
                continue;
            ++unlisted;
            EXPECT_EQ(entry.text(value), entry.table->other) << value;
        }
        // Guards against a window without gaps, in which case the loop would have checked nothing.
        EXPECT_GT(unlisted, 0);
        const int reports = testsupport::CountOf(log.Text(), "Assertion Failed: \"");
        // A table with an assertion must report once per unlisted value; the others must stay
        // silent.
        EXPECT_EQ(reports, entry.table->assertion ? unlisted : 0);
    }
}

TEST(EnumerationTextsTest, NamedValues)
{
    struct Case
    {
        // A reference is enough here, since the functions return references to constant texts and
        // not temporaries.
        const std::string& text;
        const char* expected;
    };
    // Zero does not read alike everywhere: it is "?" for time in force, but "DI_NotDeposit" for a
    // deposit instruction and "NotOpenRepo" for a repo state.
    const Case cases[] = {
        {TS::TimeInForceName(0), "?"},
        {TS::TimeInForceName(17), "ExtendedHours"},
        {TS::TimeInForceName(18), "?"},
        {TS::CapacityName(4), "CFG"},
        {TS::CapacityName(11), "MM"},
        {TS::DepositInstructionName(0), "DI_NotDeposit"},
        {TS::DepositInstructionName(9), "DI_NotDeposit"},
        {TS::OpenRepoStateName(0), "NotOpenRepo"},
        {TS::DayCountName(0), "?"},
        {TS::DayCountName(2), "30E360"},
        {TS::DayCountName(5), "30E/360US"},
        {TS::DayCountName(17), "?"},
        {TS::ErrorSourceName(4), "Gate"},
        {TS::ErrorSourceName(-1), "?"},
        {TS::OptionTypeName(0), "?"},
        {TS::OptionTypeName(2), "P"},
        {TS::TradingPeriodName(-1), "?"},
        {TS::UnknownValueName(), "?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(EnumerationTextsTest, RepoBasisReportsOnlyUnsupportedValues)
{
    {
        // The two blocks have separate watches, so the report caused by value 2 does not count in
        // the second block, which expects none.
        const testsupport::LogWatch log;
        EXPECT_EQ(TS::RepoBasisName(2), "?");
        const std::string text = log.Text();
        EXPECT_EQ(testsupport::CountOf(text, "Assertion Failed: \"Unsupported repo basis"), 1) << text;
    }
    {
        const testsupport::LogWatch log;
        EXPECT_EQ(TS::RepoBasisName(7), "ActualActualRUS");
        EXPECT_EQ(testsupport::CountOf(log.Text(), "Unsupported repo basis"), 0);
    }
}

TEST(EnumerationTextsTest, OptionalCodes)
{
    struct Case
    {
        TS::OrderOptionalCode code;
        const char* text;
    };
    // The second number is the empty mark, and when it is not zero it wins over the code: {2, 0}
    // reads "A" but {2, 1} reads "empty". This holds even for the unknown code 7, which otherwise
    // reads "?".
    const Case cases[] = {
        {{2, 1}, "empty"}, {{2, 0}, "A"}, {{7, 0}, "?"}, {{7, 255}, "empty"}, {{0, 0}, "No"}, {{3, 0}, "LE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TS::OrderOptionalCodeName(c.code), c.text) << int(c.code.code) << "/" << int(c.code.empty);
}

TEST(EnumerationTextsTest, WireValues)
{
    struct Case
    {
        const char* label;
        uint32_t (*convert)(int64_t);
        int64_t value;
        uint32_t wire;
    };
    // These lambdas bring converters with different parameter types to the one signature in Case.
    // The session converter takes a signed type, so -1 reaches it as -1.
    auto capacity = [](int64_t v) { return TS::CapacityWireValue(static_cast<uint16_t>(v)); };
    auto status = [](int64_t v) { return TS::ExtOrderStatusWireValue(static_cast<uint16_t>(v)); };
    auto code = [](int64_t v) { return TS::OrderOptionalCodeValue(static_cast<uint8_t>(v)); };
    auto passive = [](int64_t v) { return TS::PassiveOnlyWireValue(static_cast<uint16_t>(v)); };
    auto side = [](int64_t v) { return TS::SideQualifierWireValue(static_cast<uint16_t>(v)); };
    auto session = [](int64_t v) { return TS::TradingSessionWireValue(static_cast<int16_t>(v)); };
    auto range = [](int64_t v) { return TS::Range0To4WireValue(static_cast<uint16_t>(v)); };
    // Most converters here pass a value through up to their limit and turn larger ones into 0, as
    // capacity does with 11 and 12. Passive differs: 0 to 3 stay, 4 becomes 5 and 5 becomes 6, so
    // the wire value 4 is skipped, and from 6 on the result is 0.
    const Case cases[] = {
        {"capacity", capacity, 0, 0},   {"capacity", capacity, 1, 1}, {"capacity", capacity, 11, 11},
        {"capacity", capacity, 12, 0},  {"status", status, 0, 0},     {"status", status, 12, 12},
        {"status", status, 13, 0},      {"code", code, 0, 0},         {"code", code, 3, 3},
        {"code", code, 4, 0},           {"passive", passive, 0, 0},   {"passive", passive, 3, 3},
        {"passive", passive, 4, 5},     {"passive", passive, 5, 6},   {"passive", passive, 6, 0},
        {"passive", passive, 65535, 0}, {"side", side, 0, 0},         {"side", side, 5, 5},
        {"side", side, 6, 0},           {"session", session, -1, 0},  {"session", session, 0, 0},
        {"session", session, 5, 5},     {"session", session, 6, 0},   {"range", range, 4, 4},
        {"range", range, 5, 0},         {"range", range, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.convert(c.value), c.wire) << c.label << " " << c.value;
}

TEST(EnumerationTextsTest, TextOverloadsCopyTheTableTexts)
{
    EXPECT_EQ(TS::ToString(TS::DayCountBasis{16}), "BD252");
    EXPECT_EQ(TS::ToString(TS::CouponType{3}), "ZeroCoupon");
    EXPECT_EQ(TS::ToString(TS::RepoBasis{6}), "Actual360");
    EXPECT_EQ(TS::ToString(TS::OrderState::Canceled), "Canceled");
    EXPECT_EQ(TS::ToString(TS::BuySell::None), "N");
    // The braces make an enum value directly from a number; 3 has no text of its own and reads
    // "?".
    EXPECT_EQ(TS::ToString(TS::BuySell{3}), "?");
    // A byte is written as its decimal number, not as the character with that code.
    EXPECT_EQ(TS::ToString(uint8_t{200}), "200");
    EXPECT_EQ(TS::ToString(uint8_t{0}), "0");
    EXPECT_EQ(TS::ToString(uint8_t{255}), "255");
}
} // namespace
