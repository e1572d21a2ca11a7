/*
 * Arithmetic on quantities held in lots, and on the prices and money amounts built from them. A
 * quantity is a decimal count of lots plus a lot multiplier, and its value in units is the product
 * of the two. Sums, differences and remainders go through one routine that works on lots when both
 * operands are laid out alike and on units otherwise, while money is computed from units. The
 * factories that take a provider read the scale, and for quantities the multiplier, from it; a
 * null provider yields a shared zero value.
 */
#include "foundation/Utils/ScaledValues.h"

#include "foundation/Thread/ReportAssertion.h"
#include "foundation/Utils/Rounding.h"
#include "foundation/Utils/SecurityStaticParamsProvider.h"

namespace Library::Utils
{
namespace
{
// Mantissa in units: a multiplier above 1 is multiplied in (wrapping in unsigned 64 bits).
int64_t Effective(int64_t mantissa, uint32_t multiplier)
{
    if (multiplier <= 1)
        return mantissa;
    return static_cast<int64_t>(static_cast<uint64_t>(mantissa) * multiplier);
}

enum class Op
{
    Subtract,
    Add,
    Remainder
};

// Wrapping difference and sum; a remainder by zero is reported and gives 0.
int64_t Apply(Op op, int64_t x, int64_t y)
{
    switch (op)
    {
    case Op::Subtract:
        return static_cast<int64_t>(static_cast<uint64_t>(x) - static_cast<uint64_t>(y));
    case Op::Add:
        return static_cast<int64_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(y));
    case Op::Remainder:
        break;
    }
    if (y == 0)
    {
        Library::Thread::ReportAssertion("Remainder of a quantity by zero", __FILE__, __LINE__);
        return 0;
    }
    // The remainder by -1 is 0 for every x, and computing it for the least 64-bit value would
    // overflow in the division.
    return y == -1 ? 0 : x % y;
}

// The result takes the multiplier and scale of a, so operand order matters: 5 lots of 10 plus 3
// lots of 1 is 53 units, giving 5 lots of 10, while the reverse gives 53 lots of 1.
CScaledQuantity Combine(const CScaledQuantity& a, const CScaledQuantity& b, Op op)
{
    const uint16_t scaleA = a.Amount.Scale();
    const uint16_t scaleB = b.Amount.Scale();
    // Equal multipliers and scales mean both mantissas count the same thing, so lots are combined
    // directly and nothing is lost to a division.
    if (a.Multiplier == b.Multiplier && scaleA == scaleB)
        return CScaledQuantity(Apply(op, a.Amount.Mantissa(), b.Amount.Mantissa()), scaleA, a.Multiplier);

    // In units, at the larger scale.
    const uint16_t scale = scaleA > scaleB ? scaleA : scaleB;
    CDecimal64 x(Effective(a.Amount.Mantissa(), a.Multiplier), scaleA);
    CDecimal64 y(Effective(b.Amount.Mantissa(), b.Multiplier), scaleB);
    x.Rescale(scale);
    y.Rescale(scale);
    // The division back into lots truncates toward zero: 5 lots of 10 minus 3 lots of 1 is 47
    // units, which becomes 4 lots of 10.
    int64_t m = Apply(op, x.Mantissa(), y.Mantissa());
    // Back in lots of a, at a's scale.
    if (a.Multiplier > 1)
        m /= static_cast<int64_t>(a.Multiplier);
    CDecimal64 result(m, scale);
    result.Rescale(scaleA);
    return CScaledQuantity(result, a.Multiplier);
}
} // namespace

const CScaledQuantity& CScaledQuantity::Default()
{
    static const CScaledQuantity value(0, 0, 1);
    return value;
}

// The mantissa is taken as a count of lots, not units, and is stored undivided.
CScaledQuantity CScaledQuantity::FromProvider(int64_t mantissa,
                                              const TS::ISecurityStaticParamsProvider* provider)
{
    if (provider == nullptr)
        return Default();
    return CScaledQuantity(mantissa, provider->GetQtyScale(), provider->GetLotMultiplier());
}

// Here v is in units and is divided into lots first: 250 with a multiplier of 100 is passed on as
// 2.5 lots.
CScaledQuantity CScaledQuantity::FromDoubleProvider(double v,
                                                    const TS::ISecurityStaticParamsProvider* provider)
{
    if (provider == nullptr)
        return Default();
    const uint32_t multiplier = provider->GetLotMultiplier();
    // Checked before v is divided by it.
    if (multiplier == 0)
        return Default();
    return CScaledQuantity(CDecimal64::FromDoubleFloor(v / multiplier, provider->GetQtyScale()), multiplier);
}

CDecimal64 CScaledQuantity::ToDecimal() const
{
    return CDecimal64(Effective(Amount.Mantissa(), Multiplier), Amount.Scale());
}

double CScaledQuantity::ToDouble() const
{
    return ToDecimal().ToDouble();
}

// With effective set the text shows units, otherwise the bare count of lots.
std::string CScaledQuantity::ToString(bool effective) const
{
    return effective ? ToDecimal().ToString() : Amount.ToString();
}

CScaledQuantity CScaledQuantity::operator-(const CScaledQuantity& b) const
{
    return Combine(*this, b, Op::Subtract);
}

CScaledQuantity CScaledQuantity::operator+(const CScaledQuantity& b) const
{
    return Combine(*this, b, Op::Add);
}

CScaledQuantity CScaledQuantity::operator%(const CScaledQuantity& b) const
{
    return Combine(*this, b, Op::Remainder);
}

void CScaledQuantity::ChangeMultiplier(uint32_t k)
{
    if (k == Multiplier)
        return;
    // A multiplier of 0 counts as 1 on both sides: the mantissa is then already in units.
    const int64_t units = Effective(Amount.Mantissa(), Multiplier);
    // Truncates toward zero: 7 lots of 10 are 70 units, which at a multiplier of 50 become 1 lot,
    // dropping 20 units.
    const int64_t mantissa = k > 1 ? units / static_cast<int64_t>(k) : units;
    Amount.Set(mantissa, Amount.Scale());
    Multiplier = k;
}

// Converts first, then compares the values in units; a lossy change, such as 70 units into lots of
// 50, restores the old state and returns false.
bool CScaledQuantity::ChangeMultiplierExact(uint32_t k)
{
    const CScaledQuantity old = *this;
    ChangeMultiplier(k);
    if (ToDecimal() != old.ToDecimal())
    {
        *this = old;
        return false;
    }
    return true;
}

const CPrice& CPrice::Zero()
{
    static const CPrice value(0, 0);
    return value;
}

CPrice CPrice::FromProvider(int64_t mantissa, const TS::ISecurityStaticParamsProvider* provider)
{
    if (provider == nullptr)
        return Zero();
    return CPrice(mantissa, provider->GetScale());
}

CPrice CPrice::FromDouble(double v, uint16_t scale)
{
    return CPrice(CDecimal64::FromDoubleRounded(v, scale));
}

CPrice CPrice::FromDoubleProvider(double v, const TS::ISecurityStaticParamsProvider* provider)
{
    if (provider == nullptr)
        return Zero();
    return FromDouble(v, provider->GetScale());
}

const CMoney& CMoney::Zero()
{
    static const CMoney value;
    return value;
}

// Keeps two decimals, with halves going up: 0.125 becomes 0.13 and -0.125 becomes -0.12.
CMoney::CMoney(double v, std::string currency)
    : m_amount(ScaleDouble(v, 2), 2), m_currency(std::move(currency))
{
}

CMoney::CMoney(double v, uint16_t scale, std::string currency)
    : m_amount(ScaleDouble(v, scale), scale), m_currency(std::move(currency))
{
}

// The price applies to one unit, so the lots are expanded before multiplying.
CMoney::CMoney(const CPrice& price, const CScaledQuantity& quantity, std::string currency)
    : m_amount(quantity.ToDecimal().Multiply(price)), m_currency(std::move(currency))
{
}

CMoney CMoney::operator*(const CScaledQuantity& quantity) const
{
    return CMoney(m_amount.Multiply(quantity.ToDecimal()), m_currency);
}

// The rate works both ways: at 90 from USD to RUB, 2 USD become 180 RUB and 180 RUB become 2 USD.
// Any currency other than the rate's source is taken to be its target, so the caller must pass a
// rate that involves this currency.
CMoney CMoney::Converted(const CCrossRate& rate) const
{
    if (m_currency == rate.FromCurrency())
        return CMoney(m_amount.Multiply(rate.Rate()), rate.ToCurrency());
    return CMoney(m_amount.Divide(rate.Rate()), rate.FromCurrency());
}

CMoney CMoney::Rounded(uint16_t scale, RoundingMode mode) const
{
    return CMoney(m_amount.Rounded(scale, mode), m_currency);
}

std::string CMoney::ToString() const
{
    return m_amount.ToString() + " " + m_currency;
}
} // namespace Library::Utils
