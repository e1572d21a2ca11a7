// The order record's data-log text: which items each level writes, their order and their formats.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Containers/DataLogFields.h"
#include "Containers/Order.h"

namespace
{
using Library::Utils::CDateTime;
using Library::Utils::CDecimal64;
using TS::COrder;

// Sets the process-wide data-log level for one test and restores it after.
class OrderText : public ::testing::Test
{
protected:
    // Runs after a failed assertion too, so a test that stops early does not leave its level to
    // the next one.
    void TearDown() override { SetLevel(saved); }
    static void SetLevel(uint16_t level) { TS::SetDataLogLevel(level); }
    // The items of a line after "Order: ", without their brackets.
    static std::vector<std::string> Items(const std::string& line)
    {
        std::vector<std::string> items;
        // The title is 7 characters long and is skipped only when the line starts with it.
        size_t pos = line.rfind("Order: ", 0) == 0 ? 7 : 0;
        while (pos < line.size())
        {
            EXPECT_EQ(line[pos], '[') << line;
            const size_t end = line.find(']', pos);
            // An item without a closing bracket ends the scan; going on from npos would start
            // again at the beginning of the line.
            if (end == std::string::npos)
                break;
            items.push_back(line.substr(pos + 1, end - pos - 1));
            pos = end + 1;
        }
        return items;
    }
    // The text starts empty, which is what makes ToDataLog write the title. The level stays set
    // after the call, until TearDown.
    static std::string Line(const COrder& o, uint16_t level)
    {
        SetLevel(level);
        std::string text;
        o.ToDataLog(text);
        return text;
    }

    // Read when the fixture is constructed, before the test body can change the level.
    const uint16_t saved = Library::Utils::DataLogging::DataLogLevel.load();
};

struct LevelCase
{
    uint16_t level;
    size_t items;
};

TEST_F(OrderText, EachLevelWritesItsItems)
{
    const COrder o;
    // A lower level writes more: 16 items at 2, 35 at 1 and 75 at 0. The first six items are the
    // same at each level.
    for (const LevelCase c : {LevelCase{2, 16}, LevelCase{1, 35}, LevelCase{0, 75}})
    {
        const std::string line = Line(o, c.level);
        EXPECT_EQ(line.rfind("Order: [0][][][][][]", 0), 0u) << line;
        EXPECT_EQ(Items(line).size(), c.items) << "level " << c.level << ": " << line;
    }
    EXPECT_EQ(Line(o, 2), "Order: [0][][][][][][Active][B][][][0][0][0][][0][No]");
}

TEST_F(OrderText, AppendingToATextAddsNoTitle)
{
    SetLevel(2);
    COrder o;
    o.ordernum = 5;
    // Any text already present suppresses the title, so the items follow it directly.
    std::string text = "prefix";
    o.ToDataLog(text);
    EXPECT_EQ(text.rfind("prefix[5][", 0), 0u) << text;
    EXPECT_EQ(text.find("Order"), std::string::npos);
}

TEST_F(OrderText, TimesUseTheirFormats)
{
    COrder o;
    // The 250 milliseconds make the formats distinguishable: item 5 shows six decimals, item 17
    // stops at seconds and item 18 keeps only the date.
    const CDateTime t(CDateTime::FromString("20240305-14:07:09.250", CDateTime::CompactMs));
    ASSERT_TRUE(t.IsSet());
    o.date_time = t;
    o.expiry_date_time = t;
    const auto items = Items(Line(o, 1));
    ASSERT_EQ(items.size(), 35u);
    EXPECT_EQ(items[5], "20240305-14:07:09.250000");
    // The kill time was not set, yet its label is still written, so the positions of later items
    // do not shift.
    EXPECT_EQ(items[16], "kill_time:");
    EXPECT_EQ(items[17], "expire_time:20240305-14:07:09");
    EXPECT_EQ(items[18], "20240305");
}

TEST_F(OrderText, ItemsAtLowShowEveryField)
{
    COrder o;
    o.ordernum = 1001;
    o.SetClassCode("TQBR");
    o.SetSecCode("SBER");
    o.SetSell();
    o.SetLimit();
    o.SetNamed();
    o.SetCod();
    o.SetSplit();
    o.status = 2;
    o.ext_order_status = 3;
    // The log shows the plain quantity, 1500 at scale 1 = 150.0, without applying the multiplier
    // of 10.
    o.qty = {1500, 1, 10};
    o.balance = {500, 1, 10};
    o.price = CDecimal64(12345, 2);
    o.price2 = CDecimal64(-5, 2);
    o.SetTimeInForce(5);
    o.SetPriceCurrency("USD");
    o.SetSettleCurrency("RUB");
    // Both languages are filled so that item 26 shows which one is logged: the English text.
    o.SetRejectReason(Library::Lang::Russian, "ru");
    o.SetRejectReason("en");
    // The fill appears as amount 21, quantity 2 and value 21.00: the amount is written without
    // trailing zeros, the value with its scale.
    o.AddFill(10.5, 2, CDecimal64(2100, 2));
    o.client_qualifier = {2, 0};
    o.client_short_code = {0, 1};
    o.investment_decision_maker_short_code = {44, 0};
    o.is_mkt_maker = 1;
    o.repoentry = 3;
    o.valueentrytype = 0xFFFF;
    o.SetOpenDateRepo();
    o.percent_period = 7;

    const auto items = Items(Line(o, 0));
    // Stop on a wrong count, because the indexing below would run past the end or compare shifted
    // items.
    ASSERT_EQ(items.size(), 75u);
    struct Expect
    {
        size_t item; // numbered from 1
        std::string text;
    };
    const std::vector<Expect> expected = {
        {1, "1001"},      {2, "TQBR"},   {3, "SBER"},    {7, "Canceled"},    {8, "S"},
        {9, "Named|COD"}, {11, "150.0"}, {12, "50.0"},   {13, "-0.05"},      {16, "Filled"},
        {20, "Limit"},    {21, "GTD"},   {22, "123.45"}, {23, "ordcur:USD"}, {26, "en"},
        {38, "1"},        {39, "3"},     {40, "-1"},     {44, "stlcur:RUB"}, {50, "21"},
        {51, "2"},        {52, "21.00"}, {53, "A"},      {54, "0"},          {55, "empty"},
        {56, "44"},       {64, "Yes"},   {65, "No"},     {66, "P1+P2"},      {73, "OpenDateRepo"},
        {75, "7"},
    };
    for (const Expect& e : expected)
        EXPECT_EQ(items[e.item - 1], e.text) << "item " << e.item;
}

TEST_F(OrderText, OverriddenSlotsChangeTheText)
{
    // No flag is set on this record, so Hidden and the date can come only from the overrides. Line
    // takes a COrder reference, which means ToDataLog has to reach both values through virtual
    // calls and not read the fields directly.
    struct Bigger : COrder
    {
        int32_t GetOrderType() const override { return 3; }
        uint32_t GetSettleDate() const override { return 20991231; }
    };
    const Bigger o;
    const auto items = Items(Line(o, 1));
    ASSERT_EQ(items.size(), 35u);
    EXPECT_EQ(items[19], "Hidden");
    EXPECT_EQ(items[32], "20991231");
}
} // namespace
