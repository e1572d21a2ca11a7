/*
 * Exercises scaled quantities, prices and money with fixed inputs, checking stored mantissas and
 * scales as well as printed text. A fake security supplies the scales and lot multiplier that the
 * provider-based factories read, and a null provider must give the zero value. Quantities are
 * checked field by field, while their own comparison goes by the effective value, amount times
 * multiplier. The money tests build on the same rules, combining prices, quantities and a cross
 * rate.
 */
#include "foundation/Utils/ScaledValues.h"

#include "foundation/Utils/SecurityStaticParamsProvider.h"

#include <gtest/gtest.h>
#include <string>
#include <type_traits>
#include <vector>

using namespace Library::Utils;

namespace
{
// A security that answers fixed scales and lot multiplier.
class FakeSecurity : public TS::ISecurityStaticParamsProvider
{
public:
    FakeSecurity(uint16_t priceScale, uint16_t qtyScale, uint32_t lot)
        : m_priceScale(priceScale), m_qtyScale(qtyScale), m_lot(lot)
    {
    }

    uint16_t GetScale() const override { return m_priceScale; }
    uint16_t GetQtyScale() const override { return m_qtyScale; }
    uint32_t GetLotMultiplier() const override { return m_lot; }
    uint16_t GetSecType() const override { return 1; }
    CDecimal64 GetFaceValue() const override { return CDecimal64::FromDouble(1000.0, m_priceScale); }
    CDecimal64 GetMinStep() const override { return CDecimal64(1, m_priceScale); }
    CDecimal64 GetAccruedIntDecimal() const override { return CDecimal64(); }
    std::string GetFaceUnit() const override { return "SUR"; }
    std::string GetTradeCurrency() const override { return "SUR"; }
    std::string GetCcy1() const override { return ""; }
    std::string GetCcy2() const override { return ""; }
    CPrice GetBasePrice() const override { return CPrice::FromProvider(12345, this); }

private:
    uint16_t m_priceScale;
    uint16_t m_qtyScale;
    uint32_t m_lot;
};

// Compares the three stored parts. Equality of quantities would not do, since 150 with multiplier
// 10 equals 1500 with multiplier 1.
void ExpectQuantity(const CScaledQuantity& q, int64_t mantissa, uint16_t scale, uint32_t multiplier,
                    const std::string& what)
{
    EXPECT_EQ(q.Amount.Mantissa(), mantissa) << what;
    EXPECT_EQ(q.Amount.Scale(), scale) << what;
    EXPECT_EQ(q.Multiplier, multiplier) << what;
}
} // namespace

TEST(ScaledQuantity, FromProvider)
{
    const FakeSecurity lots(2, 0, 10);
    const CScaledQuantity q = CScaledQuantity::FromProvider(150, &lots);
    ExpectQuantity(q, 150, 0, 10, "from provider");
    // The mantissa stays in lots while the conversions multiply: 150 lots of 10 give 1500 units.
    // ToString(true) prints units, ToString(false) lots.
    EXPECT_EQ(q.Mantissa(), 150);
    EXPECT_EQ(q.ToDecimal(), CDecimal64(1500, 0));
    EXPECT_EQ(q.ToString(true), "1500");
    EXPECT_EQ(q.ToString(false), "150");
    EXPECT_DOUBLE_EQ(q.ToDouble(), 1500.0);

    ExpectQuantity(CScaledQuantity::FromProvider(150, nullptr), 0, 0, 1, "null provider");
    ExpectQuantity(CScaledQuantity(), 0, 0, 1, "default");
    // A multiplier of 0 leaves the mantissa as the effective one.
    EXPECT_EQ(CScaledQuantity(7, 1, 0).ToString(true), "0.7");
}

TEST(ScaledQuantity, FromDoubleProviderFloorsIntoLots)
{
    struct Case
    {
        double v;
        FakeSecurity security;
        int64_t mantissa;
        uint16_t scale;
        uint32_t multiplier;
    };
    // The expected mantissa is the value divided by the lot, shifted by the quantity scale and
    // floored: 1005 / 10 = 100.5 gives 100, 12.345 at scale 2 is 1234.5 and gives 1234, and -15 /
    // 10 = -1.5 gives -2.
    const std::vector<Case> cases = {
        {1000.0, {2, 0, 10}, 100, 0, 10},
        {1005.0, {2, 0, 10}, 100, 0, 10}, // floored
        {1000.0, {2, 0, 0}, 0, 0, 1},     // lot multiplier 0: Default
        {12.345, {2, 2, 1}, 1234, 2, 1},
        {-15.0, {2, 0, 10}, -2, 0, 10}, // the tolerant floor goes down for negatives
    };
    for (const auto& c : cases)
        ExpectQuantity(CScaledQuantity::FromDoubleProvider(c.v, &c.security), c.mantissa, c.scale,
                       c.multiplier, std::to_string(c.v));
    ExpectQuantity(CScaledQuantity::FromDoubleProvider(1000.0, nullptr), 0, 0, 1, "null provider");
}

TEST(ScaledQuantity, ArithmeticKeepsLeftMultiplierAndScale)
{
    // Unscoped so that std::to_string accepts the value in the failure text, where Sub, Add and
    // Rem show as 0, 1 and 2.
    enum Op
    {
        Sub,
        Add,
        Rem
    };
    struct Case
    {
        CScaledQuantity a;
        Op op;
        CScaledQuantity b;
        CScaledQuantity expected;
    };
    // Both sides are brought to units, and the result is divided by the left multiplier and cut to
    // the left scale. In the first row 3 - 50 = -47 units is -4.7 lots of 10, hence mantissa -47
    // at scale 1. A multiplier of 0 counts as 1 but is kept in the result.
    const std::vector<Case> cases = {
        {{3, 1, 10}, Sub, {5, 0, 10}, {-47, 1, 10}}, // 0.3 lots - 5 lots = 3 - 50 units
        {{3, 0, 7}, Sub, {1, 0, 2}, {2, 0, 7}},      // 21 - 2 = 19 units, truncated to 2 lots
        {{5, 0, 10}, Sub, {3, 0, 10}, {2, 0, 10}},   // same multiplier and scale
        {{5, 0, 1}, Sub, {25, 1, 1}, {2, 0, 1}},     // back to the left scale, truncating
        {{5, 0, 0}, Sub, {2, 0, 0}, {3, 0, 0}},
        {{3, 1, 10}, Add, {5, 0, 10}, {53, 1, 10}},
        {{7, 0, 1}, Rem, {2, 0, 1}, {1, 0, 1}},
        {{7, 0, 3}, Rem, {2, 0, 1}, {0, 0, 3}}, // 21 % 2 = 1 unit, less than a lot
        {{7, 0, 1}, Rem, {0, 0, 1}, {0, 0, 1}}, // by zero: reported, 0
    };
    for (const auto& c : cases)
    {
        const CScaledQuantity r = c.op == Sub ? c.a - c.b : (c.op == Add ? c.a + c.b : c.a % c.b);
        ExpectQuantity(r, c.expected.Amount.Mantissa(), c.expected.Amount.Scale(), c.expected.Multiplier,
                       c.a.ToString(false) + " op " + std::to_string(c.op) + " " + c.b.ToString(false));
    }
    CScaledQuantity q(3, 1, 10);
    q -= CScaledQuantity(5, 0, 10);
    ExpectQuantity(q, -47, 1, 10, "compound");
}

TEST(ScaledQuantity, ComparesEffectiveValues)
{
    // Amounts are multiplied out before comparing: 150 * 10 = 1500, 0.1 * 10 = 1 is below 2, and 3
    // * 2 = 6 is above 5 and equal to 6.0.
    EXPECT_TRUE(CScaledQuantity(150, 0, 10) == CScaledQuantity(1500, 0, 1));
    EXPECT_TRUE(CScaledQuantity(1, 1, 10) < CScaledQuantity(2, 0, 1));
    EXPECT_TRUE(CScaledQuantity(3, 0, 0) == CScaledQuantity(3, 0, 1));
    EXPECT_FALSE(CScaledQuantity(3, 0, 2) <= CScaledQuantity(5, 0, 1));
    EXPECT_TRUE(CScaledQuantity(3, 0, 2) >= CScaledQuantity(60, 1, 1));
}

TEST(ScaledQuantity, ChangeMultiplier)
{
    struct Case
    {
        CScaledQuantity q;
        uint32_t k;
        int64_t mantissa;
        bool exact; // the effective value is kept
    };
    // The new mantissa is the old one times the old multiplier over the new: 150 * 10 / 100 = 15
    // loses nothing, while 155 * 10 / 100 = 15.5 becomes 15 and changes the value.
    const std::vector<Case> cases = {
        {{150, 0, 10}, 100, 15, true}, {{155, 0, 10}, 100, 15, false}, // truncated
        {{155, 0, 10}, 5, 310, true},  {{155, 0, 10}, 10, 155, true},  // unchanged
        {{150, 0, 0}, 10, 15, true}, // multiplier 0: the mantissa was already in units
        {{15, 0, 10}, 0, 150, true}, // to 0: the mantissa in units, no division by zero
    };
    for (const auto& c : cases)
    {
        const std::string what =
            c.q.ToString(false) + "x" + std::to_string(c.q.Multiplier) + " -> " + std::to_string(c.k);
        CScaledQuantity changed = c.q;
        changed.ChangeMultiplier(c.k);
        ExpectQuantity(changed, c.mantissa, c.q.Amount.Scale(), c.k, what);

        // Starts from a second untouched copy. The exact variant answers false when the value
        // would change, and must then leave mantissa, scale and multiplier as they were.
        CScaledQuantity exact = c.q;
        EXPECT_EQ(exact.ChangeMultiplierExact(c.k), c.exact) << what;
        if (c.exact)
            ExpectQuantity(exact, c.mantissa, c.q.Amount.Scale(), c.k, what);
        else
            ExpectQuantity(exact, c.q.Amount.Mantissa(), c.q.Amount.Scale(), c.q.Multiplier,
                           what + " restored");
    }
}

TEST(Price, FromProviderAndDouble)
{
    const FakeSecurity security(2, 0, 10);
    EXPECT_EQ(CPrice::FromProvider(12345, &security).ToString(), "123.45");
    EXPECT_EQ(security.GetBasePrice().ToString(), "123.45");
    EXPECT_EQ(CPrice::FromProvider(12345, nullptr), CPrice::Zero());
    EXPECT_EQ(CPrice::FromProvider(12345, nullptr).Scale(), 0);
    // The double nearest to 2.675 lies slightly below it, as does the one for 1.005 further down,
    // yet both must round as their decimal spelling does, to 268 and 101.
    EXPECT_EQ(CPrice::FromDouble(2.675, 2).Mantissa(), 268);
    EXPECT_EQ(CPrice::FromDouble(-2.5, 0).Mantissa(), -3); // half away from zero
    const CPrice p = CPrice::FromDoubleProvider(1.005, &security);
    EXPECT_EQ(p.Mantissa(), 101);
    EXPECT_EQ(p.Scale(), 2);
    EXPECT_EQ(CPrice::FromDoubleProvider(1.005, nullptr).Mantissa(), 0);

    // Arithmetic on prices gives prices.
    const auto sum = CPrice(150, 2) + CPrice(25, 1);
    static_assert(std::is_same_v<decltype(sum), const CPrice>);
    EXPECT_EQ(sum.ToString(), "4.00");
    EXPECT_EQ((CPrice(150, 2) * 2).ToString(), "3.0");
    EXPECT_TRUE(CPrice(150, 2) == CPrice(15, 1));
}

TEST(Money, ConstructionRoundingAndText)
{
    EXPECT_EQ(CMoney("USD").ToString(), "0 USD");
    EXPECT_EQ(CMoney::Zero().ToString(), "0 ");
    EXPECT_EQ(CMoney(11000, 2, "USD").ToString(), "110.00 USD");
    EXPECT_EQ(CMoney(1.005, "RUB").ToString(), "1.01 RUB");
    // Ties differ from CPrice::FromDouble, which takes -2.5 to -3.
    EXPECT_EQ(CMoney(-1.5, 0, "RUB").ToString(), "-1 RUB"); // ScaleDouble: ties toward plus infinity
    EXPECT_EQ(CMoney(CDecimal64(5, 1), "EUR").ToString(), "0.5 EUR");

    // The cost uses the effective quantity, not the lots: 123.45 * 150 * 10 = 185175. Likewise 2.5
    // * (3 * 2) = 15.0 below.
    const CMoney cost(CPrice(12345, 2), CScaledQuantity(150, 0, 10), "RUB");
    EXPECT_EQ(cost.Amount(), CDecimal64(185175, 0));
    EXPECT_EQ(cost.Currency(), "RUB");
    CMoney m(CDecimal64(25, 1), "RUB");
    m *= CScaledQuantity(3, 0, 2);
    EXPECT_EQ(m.ToString(), "15.0 RUB");

    // 12.345 is a tie at two decimals and so tells the modes apart: the default gives 12.35, Down
    // 12.34. Rounded leaves the object as it is, Round changes it.
    const CMoney odd(12345, 3, "USD");
    EXPECT_EQ(odd.Rounded().ToString(), "12.35 USD");
    EXPECT_EQ(odd.Rounded(1, RoundingMode::Down).ToString(), "12.3 USD");
    CMoney inPlace = odd;
    inPlace.Round(2, RoundingMode::Down);
    EXPECT_EQ(inPlace.ToString(), "12.34 USD");
    CMoney negative(-12345, 3, "USD");
    EXPECT_EQ(negative.Round().ToString(), "-12.35 USD");
}

TEST(Money, ConversionByCrossRate)
{
    // One USD is worth 1.10 RUB. An amount in the first currency is multiplied (100.00 * 1.10 =
    // 110.0), one in the second divided (110 / 1.10 = 100), and the result takes the other
    // currency.
    const CCrossRate rate(CDecimal64(110, 2), "USD", "RUB");
    const CMoney usd(10000, 2, "USD");
    const CMoney rub = usd.Converted(rate);
    EXPECT_EQ(rub.Amount().Mantissa(), 1100);
    EXPECT_EQ(rub.Amount().Scale(), 1);
    EXPECT_EQ(rub.Currency(), "RUB");

    CMoney back(110, 0, "RUB");
    back.Convert(rate);
    EXPECT_EQ(back.Amount().Mantissa(), 100);
    EXPECT_EQ(back.Amount().Scale(), 0);
    EXPECT_EQ(back.Currency(), "USD");

    // The currency match is exact: another case divides.
    EXPECT_EQ(CMoney(110, 0, "usd").Converted(rate).Currency(), "USD");
}
