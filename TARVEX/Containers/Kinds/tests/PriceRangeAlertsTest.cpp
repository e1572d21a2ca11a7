// The price-range alert of type 806: data id, effective discount, the 20 body fields with their rounding,
// the kinds it fills and sends, and its text form per data-log level.

#include "Containers/PriceRangeAlerts.h"

#include "Containers/Alert.h"
#include "Containers/PriceRangeAlertsEx.h"

#include "AlertBodyDecoder.h"
#include "DataLogLevelScope.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Library::Utils::CDecimal32;
using Library::Utils::CDecimal64;
using TS::CAlertRmPriceRangeFond;

// Builds and decodes the body, one text per field, counted from zero. The whole-number fields show
// a bare mantissa, as in 4:130, while the decimal fields add their scale, as in 11:100500@3.
std::vector<std::string> Body(const CAlertRmPriceRangeFond& alert)
{
    Library::Utils::CAlertFieldContainerEx body;
    EXPECT_TRUE(alert.BuildBody(body));
    return alert_test::DecodeBody(body.Data(), body.Size());
}

TEST(PriceRangeAlert, DataIdIsTheSecurityCodeRightAlignedInTwelveAndTheNumber)
{
    struct Case
    {
        std::string secCode;
        uint32_t number;
        std::string dataId;
    };
    // The number is never padded, so the id's length varies with its digits. An empty code still
    // takes its twelve blanks.
    const std::vector<Case> cases = {
        {"ABC", 7, "         ABC7"},
        {"ABCDEFGHIJKL", 0, "ABCDEFGHIJKL0"},
        {"", 4294967295u, "            4294967295"},
        // The record cuts its code to 12 characters before it is formatted.
        {"ABCDEFGHIJKLMN", 12, "ABCDEFGHIJKL12"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.secCode);
        const CAlertRmPriceRangeFond alert("CLS", c.secCode, c.number, 2);
        EXPECT_EQ(alert.GetDataId(), c.dataId);
    }
    EXPECT_EQ(TS::CAlertRmPriceRangeBase::MakeDataId("ABC", 7), "         ABC7");
    EXPECT_EQ(TS::CAlertRmPriceRangeBase::MakeDataId("ABC", 7).size(), 13u);
}

TEST(PriceRangeAlert, EffectiveDiscountIsDiscountElseTheLargerOfLowAndHighInTenths)
{
    struct Case
    {
        CDecimal32 discount, low, high;
        int32_t tenths;
    };
    // Tenths are cut toward zero, not rounded: 1.25 is 12.5 tenths and gives 12, and -1.25 gives
    // -12. Whether the discount counts as zero goes by value, so 0.000 also falls through to the
    // larger of low and high, where 1.75 beats 0.5 and gives 17.
    const std::vector<Case> cases = {
        {{125, 2}, {}, {}, 12},
        {{0, 0}, {5, 1}, {175, 2}, 17},
        {{0, 3}, {1750, 3}, {5, 1}, 17},
        // A non-zero discount wins even when it is smaller than the others.
        {{1, 1}, {900, 2}, {900, 2}, 1},
        {{3, 0}, {}, {}, 30},
        {{-125, 2}, {}, {}, -12},
        {{}, {}, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.discount.ToString() + " " + c.low.ToString() + " " + c.high.ToString());
        CAlertRmPriceRangeFond alert("CLS", "SEC", 1, 2);
        alert.SetDiscount(c.discount);
        alert.SetDiscountL(c.low);
        alert.SetDiscountH(c.high);
        EXPECT_EQ(alert.GetEffectiveDiscount(), c.tenths);
        // The effective discount is sent twice, as field 6 and as field 11, and both must agree
        // with the getter.
        EXPECT_EQ(Body(alert)[5], "3:" + std::to_string(c.tenths));
        EXPECT_EQ(Body(alert)[10], "3:" + std::to_string(c.tenths));
    }
}

TEST(PriceRangeAlert, BodyHasTwentyFieldsInOrderWithRoundedMantissasAtTheirOwnScales)
{
    CAlertRmPriceRangeFond alert("EQBR", "SBER", 300, 2);
    // This value is replaced further down by 100.495, and the body must show only the later one.
    alert.SetQtyBegin(CDecimal64(10049, 2));
    alert.SetQtyEnd(CDecimal64(2000005, 3));
    alert.SetRtlRub(CDecimal64(125, 3));
    alert.SetRthRub(CDecimal64(12, 2));
    alert.SetQtyBeginRub(CDecimal64(125, 3));
    alert.SetQtyEndRub(CDecimal64(5, 1));
    alert.SetDiscountL(CDecimal32(12345, 4));
    alert.SetDiscountH(CDecimal32(5, 1));
    alert.SetRcRub(101.25);
    alert.SetChangeTime(123456);
    alert.SetQtyBegin(CDecimal64(100495, 3));
    alert.SetCurrCode("RUB");
    // Rounding works on the value, and the result is written back at the scale the value came
    // with. 1.2345 becomes 1.235 and is sent as 12350@4; 2000.005 becomes 2000.01 and is sent as
    // 2000010@3. The quantities also appear as whole numbers in fields 4 and 5. Alert number 300
    // arrives as its low eight bits, 300 - 256 = 44. Fields 6 and 11 hold 12, the tenths of
    // 1.2345, as no plain discount is set.
    const std::vector<std::string> expected = {
        "6:EQBR",   "6:SBER",     "1:44",   "4:100",       "4:2000",       "3:12",  "4:130",
        "4:12",     "4:130",      "4:5",    "3:12",        "3:0",          "3:0",   "5:101.25",
        "3:123456", "10:12350@4", "10:5@1", "11:100500@3", "11:2000010@3", "6:RUB",
    };
    EXPECT_EQ(Body(alert), expected);
}

TEST(PriceRangeAlert, RoubleAmountsAreRoundedToTheirScaleButKeepTheValuesScale)
{
    struct Case
    {
        CDecimal64 value;
        uint16_t priceScale;
        std::string rtlField; // field 7: RtlRub at the price scale
        std::string rubField; // field 9: QtyBeginRub at scale 2
    };
    // Halves round away from zero: 0.125 to two places is 0.13, which at the value's scale 3 is
    // mantissa 130, and -0.125 gives -130. The price scale affects only the first field: 1.255
    // becomes 1.3 at price scale 1, so 1300, but 1.26 at the fixed scale 2, so 1260. At price
    // scale 0, 0.125 rounds to nothing. Values with no digits past the scale pass unchanged.
    const std::vector<Case> cases = {
        {{125, 3}, 2, "4:130", "4:130"},    {{12, 2}, 2, "4:12", "4:12"},    {{5, 1}, 2, "4:5", "4:5"},
        {{-125, 3}, 2, "4:-130", "4:-130"}, {{124, 3}, 2, "4:120", "4:120"}, {{125, 3}, 0, "4:0", "4:130"},
        {{1255, 3}, 1, "4:1300", "4:1260"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value.ToString() + " at price scale " + std::to_string(c.priceScale));
        CAlertRmPriceRangeFond alert("CLS", "SEC", 1, c.priceScale);
        alert.SetRtlRub(c.value);
        alert.SetQtyBeginRub(c.value);
        const auto body = Body(alert);
        EXPECT_EQ(body[6], c.rtlField);
        EXPECT_EQ(body[8], c.rubField);
        // The record keeps what it was given.
        EXPECT_EQ(alert.GetRtlRub().Mantissa(), c.value.Mantissa());
    }
}

TEST(PriceRangeAlert, DoubleSettersStoreTheirFixedScales)
{
    // The last argument is the price scale, and it sets how many places RtlRub keeps when given a
    // double: 1.23456 is stored as 1.2346. The quantities and rouble quantities use two places and
    // the discounts three, whatever the price scale is.
    CAlertRmPriceRangeFond alert("CLS", "SEC", 1, 4);
    alert.SetQtyBegin(12.345);
    alert.SetQtyEndRub(0.5);
    alert.SetRtlRub(1.23456);
    EXPECT_TRUE(alert.SetDiscountL(0.1255));
    // 0.1255 was stored as 0.126, so the same value given as a decimal is no change.
    EXPECT_FALSE(alert.SetDiscountL(CDecimal32(126, 3)));
    EXPECT_TRUE(alert.SetDiscountH(-0.5));
    EXPECT_EQ(alert.GetQtyBegin().ToString(), "12.35");
    EXPECT_EQ(alert.GetQtyEndRub().ToString(), "0.50");
    EXPECT_EQ(alert.GetRtlRub().ToString(), "1.2346");
    EXPECT_EQ(alert.GetDiscountL().ToString(), "0.126");
    // A negative discount stays negative instead of wrapping through an unsigned conversion.
    EXPECT_EQ(alert.GetDiscountH().ToString(), "-0.500");
    EXPECT_TRUE(alert.SetChangeTime(5));
    EXPECT_FALSE(alert.SetChangeTime(5));
    alert.SetCurrCode("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(alert.GetCurrCode(), "ABCDEFGHIJKL");
}

TEST(PriceRangeAlert, FillsAndSendsKindsTwoAndEightOnly)
{
    struct Case
    {
        uint16_t kind;
        bool fills;
    };
    for (const Case& c : std::vector<Case>{{1, false}, {2, true}, {4, false}, {8, true}, {16, false}})
    {
        SCOPED_TRACE(c.kind);
        // The alert's number is the kind being tried, so the data id left in the shared record
        // tells which fill wrote it last.
        CAlertRmPriceRangeFond alert("CLS", "SEC", c.kind, 2);
        EXPECT_EQ(alert.FillRecord(5, c.kind), c.fills);
        // Not served: false without sending (connection 1023 is never open here).
        if (!c.fills)
        {
            // The extended alert answers true in this case, so a caller cannot treat the two
            // families' results alike.
            EXPECT_FALSE(alert.SendRecord(5, 1023, c.kind));
        }
    }
    const sAlertEx6* record = TS::CAlertRmPriceRangeBase::WireRecord(5);
    ASSERT_NE(record, nullptr);
    // The last kind that filled was 8, with the alert numbered 8; kind 16 left it as it was.
    EXPECT_EQ(get_sAlertEx6_type(record), 806u);
    // The id is taken by pointer and size, without relying on a terminator. Nine blanks, SEC and
    // the number 8 make its 13 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(get_sAlertEx6_data_id_ptr(record)),
                          get_sAlertEx6_data_id_size(record)),
              "         SEC8");
}

TEST(PriceRangeAlert, ReaderSlotsOutsideTheTableNeitherFillNorSend)
{
    CAlertRmPriceRangeFond alert("CLS", "SEC", 1, 2);
    // Slot 20 is refused even for kind 2, which this alert does serve.
    EXPECT_FALSE(alert.FillRecord(20, 2));
    EXPECT_FALSE(alert.SendRecord(20, 0, 2));
    EXPECT_EQ(TS::CAlertRmPriceRangeBase::WireRecord(20), nullptr);
    // A reader that never filled has nothing to send.
    EXPECT_EQ(TS::CAlertRmPriceRangeBase::WireRecord(19), nullptr);
    // Slot 19 has to stay unfilled by every test in this program, since wire records are kept per
    // class and outlive their alerts.
    EXPECT_FALSE(alert.SendRecord(19, 0, 2));
}

TEST(PriceRangeAlert, EachAlertFamilyKeepsItsOwnWireRecordPerReader)
{
    // The three alerts are temporaries, gone after their own statement, while their records stay.
    // All fill slot 7 before any type is read, so if the families shared one record, each check
    // would see 1401, the type written last.
    ASSERT_TRUE(TS::CAlert(11).FillRecord(7, 2));
    ASSERT_TRUE(CAlertRmPriceRangeFond("CLS", "SEC", 1, 2).FillRecord(7, 2));
    ASSERT_TRUE(TS::CAlertPriceRangeFondEx("CLS", "SEC", "RUB", 1).FillRecord(7, 2));
    const sAlertEx6* general = TS::CAlert::WireRecord(7);
    const sAlertEx6* range = TS::CAlertRmPriceRangeBase::WireRecord(7);
    const sAlertEx6* rangeEx = TS::CAlertPriceRangeBaseEx::WireRecord(7);
    EXPECT_EQ(get_sAlertEx6_type(general), 11u);
    EXPECT_EQ(get_sAlertEx6_type(range), 806u);
    EXPECT_EQ(get_sAlertEx6_type(rangeEx), 1401u);
}

TEST(PriceRangeAlert, KeyIsTheClassCodeCutToTwelve)
{
    // Both codes are cut to twelve as they are stored, and the key takes nothing from the security
    // code.
    const CAlertRmPriceRangeFond alert("ABCDEFGHIJKLMNO", "SECURITYCODE12", 1, 2);
    EXPECT_EQ(alert.GetKey(), "ABCDEFGHIJKL");
    EXPECT_EQ(alert.GetSecCode(), "SECURITYCODE");
}

TEST(PriceRangeAlert, TextFormListsTheFieldsOfTheLevel)
{
    CAlertRmPriceRangeFond alert("EQBR", "SBER", 7, 2);
    alert.SetQtyBegin(CDecimal64(1, 0));
    alert.SetQtyEnd(CDecimal64(1000, 2));
    alert.SetRtlRub(CDecimal64(125, 3));
    alert.SetRthRub(CDecimal64(2, 0));
    alert.SetQtyBeginRub(CDecimal64(0, 2));
    alert.SetQtyEndRub(CDecimal64(-5, 2));
    // The double's trailing digits do not reach the text, which shows 0.3.
    alert.SetRcRub(0.30000000000000004);
    alert.SetChangeTime(42);
    alert.SetDiscountL(CDecimal32(5, 1));
    alert.SetDiscountH(CDecimal32(1750, 3));
    // The plain discount has no place in the text form, so no 9 appears below; only the low and
    // high discounts are listed.
    alert.SetDiscount(CDecimal32(9, 0));
    alert.SetCurrCode("RUB");
    struct Case
    {
        uint16_t level;
        std::string text;
    };
    // The two quantities lead here, whereas the extended alert's text puts them last.
    const std::string normal = "[1][10.00][0.125][2][0.00][-0.05][0.3][42][0.5][1.750][RUB]";
    const std::vector<Case> cases = {
        {2, "RmPriceRangeFond: [EQBR][SBER][7]"},
        {1, "RmPriceRangeFond: [EQBR][SBER][7]" + normal},
        {0, "RmPriceRangeFond: [EQBR][SBER][7]" + normal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        TS::Testing::DataLogLevelScope level(c.level);
        std::string text;
        alert.ToDataLog(text);
        EXPECT_EQ(text, c.text);
        // Behind other text the title is left out.
        std::string behind = "x";
        alert.ToDataLog(behind);
        // The title takes 18 characters, so the text added after x begins directly at [EQBR].
        EXPECT_EQ(behind, "x" + c.text.substr(std::string("RmPriceRangeFond: ").size()));
    }
}

} // namespace
