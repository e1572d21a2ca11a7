// The order record's computing accessors: time in force, executions and the average price, default
// short codes, conversions into decimals, texts cut to their width, and values derived from fields.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Containers/Class.h"
#include "Containers/Order.h"
#include "Containers/Security.h"
#include "Containers/TrdAcc.h"
#include "TimeSettingsScope.h"

#include "foundation/Utils/DateTime.h"

namespace
{
using Library::Utils::CDateTime;
using Library::Utils::CDecimal64;
using TS::COrder;

struct TifCase
{
    // The value passed to SetTimeInForce, which is also expected back unchanged in time_in_force.
    int32_t tif;
    // The execution condition that SetTimeInForce must derive from tif.
    int32_t immcancel;
};

TEST(OrderAccessors, TimeInForceSetsTheExecutionCondition)
{
    // Values 1, 3 and 5 have conditions of their own (0, 2 and 3). The others, including the unset
    // -1 and the 0 outside the range, all give 1, so 1 acts as the default result.
    const std::vector<TifCase> cases = {{1, 0}, {2, 1}, {3, 2}, {4, 1}, {5, 3}, {15, 1}, {-1, 1}, {0, 1}};
    for (const TifCase& c : cases)
    {
        COrder o;
        o.SetTimeInForce(c.tif);
        EXPECT_EQ(o.time_in_force, c.tif);
        EXPECT_EQ(o.immcancel, c.immcancel) << "time in force " << c.tif;
    }
    COrder o;
    // SetIOC must leave the same condition, 2, that time in force 3 gives in the table above.
    o.SetIOC();
    EXPECT_TRUE(o.IsIOC());
    EXPECT_EQ(o.immcancel, 2);
    // The same record is reused on purpose: choosing FOK has to replace IOC, not add to it.
    o.SetFOK();
    EXPECT_TRUE(o.IsFOK());
    EXPECT_FALSE(o.IsIOC());
    o.SetTimeInForce(5);
    EXPECT_TRUE(o.IsGTD());
    EXPECT_TRUE(o.IsGTCOrGTD());
    EXPECT_FALSE(o.IsGTT());
}

TEST(OrderAccessors, FillsAccumulateAndGiveTheAveragePrice)
{
    COrder o;
    // With no fills the quantity is 0, and the average is reported as 0.0 instead of dividing by
    // zero.
    EXPECT_EQ(o.GetAveragePrice(), 0.0);
    o.AddFill(10.5, 2, CDecimal64(2100, 2));
    EXPECT_EQ(o.fill_qty, 2);
    EXPECT_EQ(o.fill_amount, 21.0);
    EXPECT_EQ(o.GetAveragePrice(), 10.5);
    // The average is weighted by quantity: (10.5 * 2 + 12.0 * 2) / 4 = 45 / 4 = 11.25.
    o.AddFill(12.0, 2, CDecimal64(24, 0));
    EXPECT_EQ(o.GetAveragePrice(), 11.25);
    // The second fill brings 24 at scale 0 while the sum holds 21.00 at scale 2. The result is
    // 45.00, mantissa 4500, so adding a coarser value must not lower the scale.
    EXPECT_EQ(o.filled_value, CDecimal64(4500, 2));
    EXPECT_EQ(o.filled_value.Scale(), 2);

    // Removal takes the same arguments as the fill it undoes. These prices and amounts are exact
    // in binary, so the amount returns to exactly 0.0 and can be compared without a tolerance.
    o.RemoveFill(12.0, 2, CDecimal64(24, 0));
    o.RemoveFill(10.5, 2, CDecimal64(2100, 2));
    EXPECT_EQ(o.fill_qty, 0);
    EXPECT_EQ(o.fill_amount, 0.0);
    EXPECT_EQ(o.GetAveragePrice(), 0.0);
    EXPECT_TRUE(o.filled_value.IsZero());

    // A negative total quantity has no average.
    o.RemoveFill(10.0, 1, CDecimal64());
    // Quantity is now -1 and amount -10.0. A plain division would give a believable 10.0, so the
    // guard has to cover negative quantities as well as zero.
    EXPECT_EQ(o.GetAveragePrice(), 0.0);
}

TEST(OrderAccessors, ResetFillsKeepsTheScaleOfTheFilledValue)
{
    COrder o;
    o.AddFill(3.0, 4, CDecimal64(1234, 3));
    // Only the mantissa is cleared: 1.234 (1234 at scale 3) becomes 0 at scale 3, not a default
    // zero with another scale.
    o.ResetFills();
    EXPECT_EQ(o.fill_qty, 0);
    EXPECT_EQ(o.fill_amount, 0.0);
    EXPECT_EQ(o.filled_value.Mantissa(), 0);
    EXPECT_EQ(o.filled_value.Scale(), 3);
}

TEST(OrderAccessors, FillOfAnotherTradingDayLeavesTheFilledValue)
{
    // The object is named so that it lives until the test ends and covers each fill below. Both
    // times used on the order's day, 120000 and 180000, lie before the 190000 given here.
    const TS::Testing::TimeSettingsScope settings(0, 190000, 190000,
                                                  Library::Utils::ClearingMode::ByLastWorkingDay);
    COrder o;
    o.SetDateTime(20240305, 120000);
    // Stop here if the date was not stored: an unset time compares by other rules, as the last
    // case of this test shows.
    ASSERT_TRUE(o.date_time.IsSet());

    CDateTime sameDay;
    sameDay = o.date_time;
    sameDay.SetTime(180000, 0);
    // Six hours later on the same day, so the filled value takes the fill and goes from zero to
    // 10.00.
    o.AddFillOfDay(10.0, 1, CDecimal64(1000, 2), sameDay);
    EXPECT_EQ(o.filled_value, CDecimal64(1000, 2));

    CDateTime nextDay = o.date_time;
    nextDay.AddDays(1);
    // The day decides only about filled_value. Quantity and amount still grow, to 1 + 1 = 2 and 10
    // + 20 = 30, while filled_value stays at 10.00.
    o.AddFillOfDay(20.0, 1, CDecimal64(2000, 2), nextDay);
    EXPECT_EQ(o.fill_qty, 2);
    EXPECT_EQ(o.fill_amount, 30.0);
    EXPECT_EQ(o.filled_value, CDecimal64(1000, 2));

    // Two unset times fall on the same day.
    COrder unset;
    unset.AddFillOfDay(1.0, 1, CDecimal64(5, 0), CDateTime());
    EXPECT_EQ(unset.filled_value, CDecimal64(5, 0));
}

// One row is applied alike to the client, investment decision maker and executing trader codes.
// The stored and qualifierSet members are turned into the records' empty byte, where 0 means that
// a value is present.
struct ShortCodeCase
{
    const char* name;
    bool stored;
    bool qualifierSet;
    uint8_t qualifierCode;
    int32_t id1;
    int32_t id2;
    int64_t expected;
};

TEST(OrderAccessors, DefaultShortCodesFollowQualifierAndIdentifiers)
{
    // A stored code is returned as it is. Otherwise the result is the base plus an identifier: id1
    // if the qualifier is set to 2 or id2 is 0, else id2. With base 1000 this gives 1000 + 7 =
    // 1007, 1000 + 5 = 1005 and 1000 + (-3) = 997.
    const std::vector<ShortCodeCase> cases = {
        {"stored value wins", true, true, 2, 7, 5, 123},
        {"qualifier A takes id1", false, true, 2, 7, 5, 1007},
        {"empty qualifier takes id2", false, false, 2, 7, 5, 1005},
        {"other qualifier takes id2", false, true, 1, 7, 5, 1005},
        {"id2 of 0 falls back to id1", false, false, 0, 7, 0, 1007},
        {"negative id1 is sign-extended", false, true, 2, -3, 5, 997},
    };
    for (const ShortCodeCase& c : cases)
    {
        COrder o;
        o.short_code_id1 = c.id1;
        o.short_code_id2 = c.id2;
        // The value 123 is written even when the code is marked empty, so a getter that looked at
        // the value and not at the mark would fail the later rows.
        for (TS::COrderShortCode* s :
             {&o.client_short_code, &o.investment_decision_maker_short_code, &o.executing_trader_short_code})
            *s = TS::COrderShortCode{123, static_cast<uint8_t>(c.stored ? 0 : 1)};
        // Likewise the third row carries code 2 under an empty mark; the code must be ignored
        // there and id2 used.
        for (TS::COrderOptionalCode* q :
             {&o.client_qualifier, &o.investment_decision_maker_qualifier, &o.executing_trader_qualifier})
            *q = TS::COrderOptionalCode{c.qualifierCode, static_cast<uint8_t>(c.qualifierSet ? 0 : 1)};
        EXPECT_EQ(o.GetClientShortCode(1000), c.expected) << c.name;
        EXPECT_EQ(o.GetInvestmentDecisionMakerShortCode(1000), c.expected) << c.name;
        EXPECT_EQ(o.GetExecutingTraderShortCode(1000), c.expected) << c.name;
    }
}

TEST(OrderAccessors, ShortCodesAreTakenEachWithItsOwnQualifier)
{
    COrder o;
    o.short_code_id1 = 7;
    o.short_code_id2 = 5;
    // Each getter is given a different situation: the client has no qualifier and takes id2, the
    // decision maker has qualifier 2 and takes id1, and the trader has a stored 9 to which the
    // base is not added.
    o.investment_decision_maker_qualifier = {2, 0};
    o.executing_trader_short_code = {9, 0};
    EXPECT_EQ(o.GetClientShortCode(1000), 1005);
    EXPECT_EQ(o.GetInvestmentDecisionMakerShortCode(1000), 1007);
    EXPECT_EQ(o.GetExecutingTraderShortCode(1000), 9);
    // A base at the limit wraps rather than overflowing.
    EXPECT_EQ(COrder::DefaultShortCode(0, true, 1, 0, INT64_MAX, TS::EmptyOrderCode), INT64_MIN);
}

TEST(OrderAccessors, ValueSettersConvertToScaleTwo)
{
    COrder o;
    o.SetValueFromUnits(12.5);
    EXPECT_EQ(o.value, CDecimal64(1250, 2));
    EXPECT_EQ(o.value.Mantissa(), 1250);
    // Halves round away from zero: -0.125 is -12.5 hundredths and becomes -13, not -12.
    o.SetValueFromUnits(-0.125);
    EXPECT_EQ(o.value.Mantissa(), -13);
    // In binary 0.285 is slightly below its decimal value, and 0.285 * 100 comes out just under
    // 28.5. The conversion has to absorb that error to reach 29; plain rounding of the product
    // would give 28.
    o.SetValueFromUnits(0.285);
    EXPECT_EQ(o.value.Mantissa(), 29);
    // Here the argument already counts hundredths, so 12.5 is rounded to mantissa 13 (0.13),
    // whereas the units setter turned the same number into 1250.
    o.SetValueFromHundredths(12.5);
    EXPECT_EQ(o.value.Mantissa(), 13);
    EXPECT_EQ(o.value.Scale(), 2);
    o.SetValueFromHundredths(-12.5);
    EXPECT_EQ(o.value.Mantissa(), -13);
    o.SetValueFromMantissa(1234);
    EXPECT_EQ(o.value.Mantissa(), 1234);
    EXPECT_EQ(o.value.Scale(), 2);

    // Another value just below its decimal form in binary: 1.005 must become 1.01, not 1.00.
    o.SetAccruedIntFromUnits(1.005);
    EXPECT_EQ(o.accruedint.Mantissa(), 101);
    o.SetRepo2ValueBalanceFromMantissa(-7);
    EXPECT_EQ(o.repo2valuebalance, CDecimal64(-7, 2));
    o.SetYieldFromDouble(7.255);
    EXPECT_EQ(o.yield.Mantissa(), 726);
    EXPECT_EQ(o.yield.Scale(), 2);
    o.SetRefundRateFromMantissa(15);
    EXPECT_EQ(o.refundrate.Scale(), 2);
}

TEST(OrderAccessors, TextSettersCutToTheFieldWidth)
{
    COrder o;
    const std::string forty(40, 'b');
    // The widths differ by field: 34 characters for the broker reference, 10 for the match
    // reference, 12 for the class code and 32 for the user id. Longer text is cut without an
    // error.
    o.SetBrokerRef(forty);
    EXPECT_EQ(o.GetBrokerRef(), forty.substr(0, 34));
    o.SetMatchRef("ABCDEFGHIJKL");
    EXPECT_EQ(o.GetMatchRef(), "ABCDEFGHIJ");
    o.SetClassCode(std::string("ABCDEFGHIJKLM"));
    EXPECT_EQ(o.GetClassCode(), "ABCDEFGHIJKL");
    o.SetUserId(std::string(33, 'u').c_str());
    EXPECT_EQ(o.GetUserId(), std::string(32, 'u'));
    // An empty text must replace the code stored above, not be skipped as missing input.
    o.SetClassCode("");
    EXPECT_EQ(o.GetClassCode(), "");
}

TEST(OrderAccessors, DateAndTimeFromIntegersKeepTheFieldOnAnInvalidDate)
{
    COrder o;
    o.SetDateTime(20240305, 140709);
    EXPECT_EQ(o.date_time.DateAsInt(), 20240305u);
    EXPECT_EQ(o.date_time.TimeAsInt(), 140709u);
    const CDateTime before = o.date_time;
    // There is no 30 February, so the whole call is dropped: the valid time 100000 is not stored
    // either, and the field keeps its old date and time.
    o.SetDateTime(20240230, 100000);
    EXPECT_EQ(o.date_time, before);
    o.SetKillDateTime(20240306, 101500);
    EXPECT_EQ(o.kill_date_time.TimeAsInt(), 101500u);
    o.ClearKillDateTime();
    EXPECT_FALSE(o.kill_date_time.IsSet());
    // Cancel does two things at once: it marks the order canceled and stores the given time as the
    // kill time, which was cleared just before.
    o.Cancel(before);
    EXPECT_TRUE(o.IsCanceled());
    EXPECT_EQ(o.kill_date_time, before);
}

TEST(OrderAccessors, WirePriceCurrencyPrefersTheOverride)
{
    COrder o;
    o.SetPriceCurrency("SUR");
    EXPECT_EQ(o.GetWirePriceCurrency(), "SUR");
    // The price currency set earlier stays in place; the override only takes precedence when the
    // wire value is read.
    o.SetPriceCurrencyOverride("USD");
    EXPECT_EQ(o.GetWirePriceCurrency(), "USD");
}

TEST(OrderAccessors, DerivedValues)
{
    COrder o;
    // The members are mantissa, scale and multiplier: 1000 at scale 2 is 10.00, and a multiplier
    // of 10 makes the effective quantity 100.00, mantissa 10000. The filled quantity is quantity
    // less balance, 1000 - 400 = 600.
    o.qty = {1000, 2, 10};
    o.balance = {400, 2, 10};
    EXPECT_EQ(o.GetFilledQty().Mantissa(), 600);
    EXPECT_EQ(o.GetQtyEffectiveMantissa(), 10000);
    EXPECT_DOUBLE_EQ(o.GetQtyDouble(), 10.0);
    EXPECT_DOUBLE_EQ(o.GetQtyEffectiveDouble(), 100.0);

    o.value = CDecimal64(1000, 2);
    // The two scales differ on purpose: 10.00 - 2.505 = 7.495, so the remainder needs the finer
    // scale 3.
    o.filled_value = CDecimal64(2505, 3);
    EXPECT_EQ(o.GetRemainingValue(), CDecimal64(7495, 3));
    EXPECT_EQ(o.GetValueMantissa(), 1000.0);

    // The spread is brought to hundredths: 12.345 is 1234.5 and rounds to 1235, its negative to
    // -1235, and 0.5 at scale 1 widens to 50.
    o.z_spread = Library::Utils::CDecimal32(12345, 3);
    EXPECT_EQ(o.GetRoundedZSpread(), 1235);
    o.z_spread = Library::Utils::CDecimal32(-12345, 3);
    EXPECT_EQ(o.GetRoundedZSpread(), -1235);
    o.z_spread = Library::Utils::CDecimal32(5, 1);
    EXPECT_EQ(o.GetRoundedZSpread(), 50);

    o.accruedint = CDecimal64(1234, 2);
    o.SetSettleCurrency("RUB");
    const auto money = o.GetAccruedIntWithCurrency();
    EXPECT_EQ(money.Amount(), CDecimal64(1234, 2));
    EXPECT_EQ(money.Currency(), "RUB");
}

TEST(OrderAccessors, RejectReasonSettersMarkTheReasonAsSet)
{
    COrder o;
    Library::Utils::CMultiLangString all(Library::Lang::Russian, "R");
    // Replacing all the texts at once leaves the reason unmarked; only the single-text setter
    // below sets the mark. That setter writes the English text when no language is given.
    o.SetRejectReasons(all);
    EXPECT_FALSE(o.IsRejectReasonSet());
    EXPECT_EQ(o.GetRejectReason(Library::Lang::Russian), "R");
    o.SetRejectReason(std::string("E"));
    EXPECT_TRUE(o.IsRejectReasonSet());
    EXPECT_EQ(o.GetRejectReason(Library::Lang::English), "E");
    EXPECT_EQ(o.GetRejectReason(Library::Lang::None), "");
}
TEST(OrderAccessors, CodesComeFromSecurityAndTradeAccount)
{
    TS::CClass cls;
    // The class, security and firm codes are longer than the order's 12-character fields, so the
    // copies have to be cut. The account id has exactly 12 characters and must arrive whole.
    cls.SetClassCode("TQBRLONGCLASSX");
    TS::CSecurity security;
    security.SetClass(&cls);
    security.SetSecCode("SBERLONGSECCODE");
    TS::CTrdAcc trdAcc;
    trdAcc.SetFirmId("MC0001FIRMLONG");
    trdAcc.SetTrdAccId("L01-00000F00");

    COrder o;
    o.SetSecurity(security);
    o.SetTrdAcc(trdAcc);
    EXPECT_EQ(o.GetClassCode(), security.GetKey().substr(0, 12));
    EXPECT_EQ(o.GetSecCode(), "SBERLONGSECC");
    EXPECT_EQ(o.GetFirmId(), trdAcc.GetFirmId().substr(0, 12));
    EXPECT_EQ(o.GetAccount(), "L01-00000F00");
}

TEST(OrderAccessors, PricesAndQuantitiesTakeTheSecurityScales)
{
    TS::CClass cls;
    TS::CSecurity security;
    security.SetClass(&cls);
    // Price and quantity scales are made different so that a setter using the wrong one shows up.
    security.SetScale(3);
    security.SetQtyScale(1);
    security.SetLotSize(10);

    COrder o;
    o.SetPriceFromMantissa(12345, &security);
    EXPECT_EQ(o.price, CDecimal64(12345, 3));
    EXPECT_EQ(o.price.Scale(), 3);
    // At scale 3 this is 1234.5 thousandths, rounded to 1235.
    o.SetPriceFromDouble(1.2345, &security);
    EXPECT_EQ(o.price.Mantissa(), 1235);
    o.SetPrice2FromDouble(-0.125, 2);
    EXPECT_EQ(o.price2, CDecimal64(-13, 2));
    o.SetPrice2FromMantissa(7, uint16_t{4});
    EXPECT_EQ(o.price2.Scale(), 4);
    o.SetQtyFromMantissa(25, &security);
    EXPECT_EQ(o.qty.Amount, CDecimal64(25, 1));
    EXPECT_EQ(o.qty.Multiplier, security.GetLotMultiplier());
    // The rate uses the price scale 3, not the quantity scale 1, so 875 means 0.875.
    o.SetRepoRateFromMantissa(875, security);
    EXPECT_EQ(o.reporate, CDecimal64(875, 3));

    // Without a security the conversions use their fixed defaults.
    COrder plain;
    plain.SetPriceFromMantissa(12345, nullptr);
    EXPECT_EQ(plain.price, Library::Utils::CPrice::FromProvider(12345, nullptr));
    plain.SetOriginQtyFromDouble(2.5, nullptr);
    EXPECT_EQ(plain.origin_qty, Library::Utils::CScaledQuantity::FromDoubleProvider(2.5, nullptr));
}
} // namespace
