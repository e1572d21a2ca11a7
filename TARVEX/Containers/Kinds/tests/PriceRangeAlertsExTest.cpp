// The extended price-range alert of type 1401: data id with the currency, the 15 body fields that carry
// every decimal at its own scale, the maximum discount, the kinds it serves and its text form.

#include "Containers/PriceRangeAlertsEx.h"

#include "AlertBodyDecoder.h"
#include "DataLogLevelScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Library::Utils::CDecimal64;
using TS::CAlertPriceRangeFondEx;

// Builds the alert's body and decodes it into one text per field, such as 6:SBER or 11:125@3,
// where mantissa 125 is followed by its scale 3. The vector counts from zero, so field 9 is
// element 8. A failed build is reported but does not stop the test.
std::vector<std::string> Body(const CAlertPriceRangeFondEx& alert)
{
    Library::Utils::CAlertFieldContainerEx body;
    EXPECT_TRUE(alert.BuildBody(body));
    return alert_test::DecodeBody(body.Data(), body.Size());
}

TEST(ExtendedPriceRangeAlert, DataIdIsSecurityCodeNumberAndCurrencyRightAligned)
{
    struct Case
    {
        std::string secCode, currCode;
        uint32_t number;
        std::string dataId;
    };
    // The code is right-aligned in twelve characters and cut there, the number takes just its own
    // digits, and the currency is right-aligned in at least four. So RUB gets one leading blank,
    // an empty currency still leaves four blanks, EURO fits exactly, and a currency of twelve is
    // written whole.
    const std::vector<Case> cases = {
        {"ABC", "RUB", 7, "         ABC7 RUB"},
        {"ABC", "", 7, "         ABC7    "},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL", 4294967295u, "ABCDEFGHIJKL4294967295ABCDEFGHIJKL"},
        {"ABCDEFGHIJKLMNOP", "EURO", 0, "ABCDEFGHIJKL0EURO"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.secCode + "/" + c.currCode);
        const CAlertPriceRangeFondEx alert("CLS", c.secCode, c.currCode, c.number);
        EXPECT_EQ(alert.GetDataId(), c.dataId);
    }
    // Twelve for the code, one digit and four for the currency make 17. The static form takes the
    // number before the currency, while the constructor takes the currency first.
    EXPECT_EQ(TS::CAlertPriceRangeBaseEx::MakeDataId("ABC", 7, "RUB").size(), 17u);
    // The longest data id (34 characters) fits its buffer.
    EXPECT_EQ(cases[2].dataId.size(), 34u);
}

TEST(ExtendedPriceRangeAlert, BodyCarriesEveryDecimalWithItsOwnScale)
{
    CAlertPriceRangeFondEx alert("EQBR", "SBER", "USD", 300);
    alert.SetRtlRub(CDecimal64(12345, 4));
    alert.SetRthRub(CDecimal64(-7, 0));
    alert.SetQtyBeginRub(CDecimal64(125, 3));
    alert.SetQtyEndRub(CDecimal64(5, 1));
    alert.SetDiscountL(CDecimal64(1, 3));
    alert.SetDiscountH(CDecimal64(25, 2));
    alert.SetRcRub(CDecimal64(99999, 5));
    alert.SetChangeTime(235959);
    alert.SetQtyBegin(CDecimal64(100495, 3));
    alert.SetQtyEnd(CDecimal64(2, 0));
    // Nothing is rounded or rescaled: -7 at scale 0 stays -7@0. Field 9 is the larger of the two
    // discounts, here 0.25 against 0.001, so 25@2 appears there and again as the high discount in
    // field 13. The two plain quantities close the body.
    const std::vector<std::string> expected = {
        "6:EQBR",  "6:SBER",     "3:300",    "6:USD",  "11:12345@4", "11:-7@0",     "11:125@3", "11:5@1",
        "11:25@2", "11:99999@5", "3:235959", "11:1@3", "11:25@2",    "11:100495@3", "11:2@0",
    };
    EXPECT_EQ(Body(alert), expected);
}

TEST(ExtendedPriceRangeAlert, MaximumDiscountComparesByValueAndKeepsTheLowerOnATie)
{
    struct Case
    {
        CDecimal64 low, high;
        std::string field9;
    };
    // Both orders of 0.5 and 0.50 are tried, so a tie is seen to keep the low discount's own
    // scale, whichever scale that is. 0.6 against 0.59 would go wrong if bare mantissas were
    // compared, since 6 is less than 59.
    const std::vector<Case> cases = {
        {{5, 1}, {50, 2}, "11:5@1"}, {{50, 2}, {5, 1}, "11:50@2"}, {{5, 1}, {51, 2}, "11:51@2"},
        {{6, 1}, {59, 2}, "11:6@1"}, {{-1, 0}, {0, 3}, "11:0@3"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.low.ToString() + " / " + c.high.ToString());
        CAlertPriceRangeFondEx alert("CLS", "SEC", "RUB", 1);
        alert.SetDiscountL(c.low);
        alert.SetDiscountH(c.high);
        EXPECT_EQ(Body(alert)[8], c.field9);
    }
}

TEST(ExtendedPriceRangeAlert, SettersReportChangesByValueAndDoubleFormsUseTheFixedScales)
{
    CAlertPriceRangeFondEx alert("CLS", "SEC", "RUB", 1);
    // A new alert's discount is zero, so zero at scale 2 is no change.
    EXPECT_FALSE(alert.SetDiscountL(CDecimal64(0, 2)));
    EXPECT_TRUE(alert.SetDiscountL(0.5));
    EXPECT_EQ(alert.GetDiscountL().ToString(), "0.500");
    // Equal in value at another scale: unchanged, though the new scale is stored.
    EXPECT_FALSE(alert.SetDiscountL(CDecimal64(5, 1)));
    EXPECT_TRUE(alert.SetDiscountH(1.25));
    EXPECT_EQ(alert.GetDiscountH().ToString(), "1.250");
    // Only the scale is compared here, because 1.005 has no exact binary form and its rounding is
    // not what this test pins down.
    alert.SetQtyBegin(1.005);
    alert.SetQtyEndRub(2.5);
    EXPECT_EQ(alert.GetQtyBegin().Scale(), TS::CAlertPriceRangeBaseEx::GetQtyScale());
    EXPECT_EQ(alert.GetQtyEndRub().ToString(), "2.50");
    EXPECT_TRUE(alert.SetChangeTime(1));
    EXPECT_FALSE(alert.SetChangeTime(1));
    EXPECT_EQ(TS::CAlertPriceRangeBaseEx::GetDiscountScale(), 3);
}

TEST(ExtendedPriceRangeAlert, FillsAndSendsKindTwoOnly)
{
    struct Case
    {
        uint16_t kind;
        bool fills;
    };
    CAlertPriceRangeFondEx alert("CLS", "SEC", "RUB", 1);
    for (const Case& c : std::vector<Case>{{1, false}, {2, true}, {4, false}, {8, false}, {16, false}})
    {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(alert.FillRecord(6, c.kind), c.fills);
        // Kinds it does not serve answer true without sending (connection 1023 is never open here).
        if (!c.fills)
        {
            EXPECT_TRUE(alert.SendRecord(6, 1023, c.kind));
        }
    }
    // The wire record belongs to the class and the reader slot, not to the alert, so this reads
    // what kind 2 left behind in slot 6 after the later kinds were refused.
    const sAlertEx6* record = TS::CAlertPriceRangeBaseEx::WireRecord(6);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(get_sAlertEx6_type(record), 1401u);
    EXPECT_EQ(get_sAlertEx6_flags(record), 3u);
    EXPECT_FALSE(alert.FillRecord(20, 2));
    EXPECT_FALSE(alert.SendRecord(20, 0, 2));
    // No other test in the same program may fill slot 18 for this alert family, as a filled record
    // outlives the alert that wrote it.
    EXPECT_FALSE(alert.SendRecord(18, 0, 2)) << "reader 18 never filled";
}

TEST(ExtendedPriceRangeAlert, TextFormListsTheFieldsOfTheLevel)
{
    CAlertPriceRangeFondEx alert("EQBR", "SBER", "RUB", 7);
    alert.SetRtlRub(CDecimal64(125, 3));
    alert.SetRthRub(CDecimal64(2, 0));
    alert.SetQtyBeginRub(CDecimal64(0, 2));
    alert.SetQtyEndRub(CDecimal64(-5, 2));
    alert.SetDiscountL(CDecimal64(5, 1));
    alert.SetDiscountH(CDecimal64(1750, 3));
    alert.SetRcRub(CDecimal64(3, 1));
    alert.SetChangeTime(42);
    alert.SetQtyBegin(CDecimal64(1, 0));
    alert.SetQtyEnd(CDecimal64(1000, 2));
    const std::string high = "PriceRangeFondEx: [EQBR][SBER][7][RUB]";
    // The values follow the order of the body, each printed at its own scale: mantissa 1000 at
    // scale 2 gives 10.00. 1.750 stands twice, first as the maximum discount and then as the high
    // one.
    const std::string normal = "[0.125][2][0.00][-0.05][1.750][0.3][42][0.5][1.750][1][10.00]";
    struct Case
    {
        uint16_t level;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{2, high}, {1, high + normal}, {0, high + normal}})
    {
        SCOPED_TRACE(c.level);
        TS::Testing::DataLogLevelScope level(c.level);
        std::string text;
        alert.ToDataLog(text);
        EXPECT_EQ(text, c.text);
    }
}

} // namespace
