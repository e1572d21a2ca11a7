// Texts of flag words from the flag-name tables.

#include "NameTables/FlagSetTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using Rows = std::vector<std::pair<uint64_t, std::string>>;

// The rows of every table as the rows file writes them.
#define FLAG_TABLE(render, accessor, type) const Rows accessor##Rows = {
#define FLAG_NAME(value, name) {value, name},
#define FLAG_END()                                                                                           \
    }                                                                                                        \
    ;
#include "NameTables/FlagSetTexts.def"

template <class T> Rows Entries(const TS::FlagNameTable<T>& table)
{
    Rows entries;
    for (const TS::FlagName<T>& entry : table)
        entries.emplace_back(entry.value, entry.name);
    return entries;
}

// One table: its rows, its built table and its render function, over 64-bit words.
struct TableCase
{
    const char* render;
    const Rows& rows;
    Rows (*built)();
    std::string (*text)(uint64_t);
    uint64_t widthMask;
};

const TableCase Cases[] = {
#define FLAG_TABLE(render, accessor, type)                                                                   \
    {#render, accessor##Rows, [] { return Entries(TS::accessor()); },                                        \
     [](uint64_t value) { return TS::render(static_cast<type>(value)); }, static_cast<type>(~type{0})},
#define FLAG_NAME(value, name)
#define FLAG_END()
#include "NameTables/FlagSetTexts.def"
};

// The built table holds the rows in order; each flag alone gives its name; all flags together give
// every name in table order; the table's own object is the same on each call.
TEST(FlagSetTextsTest, EveryTableRendersItsRows)
{
    for (const TableCase& c : Cases)
    {
        SCOPED_TRACE(c.render);
        EXPECT_EQ(c.built(), c.rows);
        uint64_t all = 0;
        std::string joined;
        for (const auto& [value, name] : c.rows)
        {
            EXPECT_NE(value, 0u);
            EXPECT_EQ(value & ~c.widthMask, 0u) << name;
            EXPECT_EQ(c.text(value), name);
            all |= value;
            joined += (joined.empty() ? "" : "|") + name;
        }
        EXPECT_EQ(c.text(all), joined);
        EXPECT_EQ(c.text(0), "");
        EXPECT_EQ(c.text(~all & c.widthMask), "");
    }
}

TEST(FlagSetTextsTest, FlagWords)
{
    struct Case
    {
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {TS::OrderExtFlagsText(0), ""},
        {TS::OrderExtFlagsText(0x6), "Named|COD"},
        {TS::OrderExtFlagsText(0x1), ""},
        {TS::OrderExtFlagsText(0x4000001), "CnlByPML"},
        {TS::ComFlagsText(0x3), "Com|CPCom"},
        {TS::ComFlagsText(0x1), "CPCom"},
        {TS::PositionLimitFlagsText(0x3), "Lmt1|Lmt2"},
        {TS::PositionLimitFlagsText(0x4), ""},
        {TS::OrderExtFlags64Text(0xFFFF000000000002ull), "OpenDateRepo"},
        {TS::TrdAccFlagsText(0x3), "Deposit|EnableGTTOrder"},
        {TS::CurrencyFlagsText(0x20001), "PrcCurr/SettlCurr|DEA"},
        {TS::WaiverFlagsText(0x30), "SIZE|ILQD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

// Entries of several bits match only when all are set; bits no entry names are ignored; added
// entries keep their order.
TEST(FlagSetTextsTest, GenericTablesMatchWholeEntries)
{
    TS::FlagNameTable<uint16_t> table;
    TS::AddFlagName(TS::AddFlagName(TS::AddFlagName(table, 0x6, "Both"), 0x2, "Two"), 0x8000, "Top");
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(TS::FlagsText<uint16_t>(0x2, table), "Two");
    EXPECT_EQ(TS::FlagsText<uint16_t>(0x6, table), "Both|Two");
    EXPECT_EQ(TS::FlagsText<uint16_t>(0x8004, table), "Top");
    EXPECT_EQ(TS::FlagsText<uint16_t>(0x0001, table), "");
}
} // namespace
