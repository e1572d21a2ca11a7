#pragma once
// Quantities counted in lots, prices at a security's price scale and money amounts with a currency,
// built on CDecimal64. Securities supply their scales and lot multiplier through
// TS::ISecurityStaticParamsProvider (SecurityStaticParamsProvider.h); providers are passed by pointer and
// may be null, which gives the static defaults.

#include "foundation/Utils/Decimal.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>

namespace TS
{
class ISecurityStaticParamsProvider;
}

namespace Library::Utils
{
// A decimal amount and a multiplier (the lot size); the effective value is amount * multiplier, the
// product taken in unsigned 64-bit arithmetic. A multiplier of 0 or 1 leaves the mantissa as it is.
class CScaledQuantity
{
public:
    // (0, 0) with multiplier 1: the result of every construction from a missing provider.
    static const CScaledQuantity& Default();

    CScaledQuantity() = default;
    CScaledQuantity(int64_t mantissa, uint16_t scale, uint32_t multiplier)
        : Amount(mantissa, scale), Multiplier(multiplier)
    {
    }
    CScaledQuantity(const CDecimal64& amount, uint32_t multiplier) : Amount(amount), Multiplier(multiplier) {}

    // (mantissa, quantity scale) with the provider's lot multiplier.
    static CScaledQuantity FromProvider(int64_t mantissa, const TS::ISecurityStaticParamsProvider* provider);
    // v in units, stored in lots: FromDoubleFloor(v / lot multiplier, quantity scale). Default when the
    // provider is missing or its lot multiplier is 0.
    static CScaledQuantity FromDoubleProvider(double v, const TS::ISecurityStaticParamsProvider* provider);

    int64_t Mantissa() const { return Amount.Mantissa(); }
    // The effective value (mantissa * multiplier, scale).
    CDecimal64 ToDecimal() const;
    double ToDouble() const;
    // Text of the effective value, or of the amount alone.
    std::string ToString(bool effective) const;

    // The result keeps the left operand's multiplier and scale: with equal multipliers and scales the
    // mantissas are combined directly; otherwise both are taken in units at the larger scale, combined,
    // divided back by the left multiplier (truncating) and brought back to the left scale.
    CScaledQuantity operator-(const CScaledQuantity& b) const;
    CScaledQuantity operator+(const CScaledQuantity& b) const;
    CScaledQuantity operator%(const CScaledQuantity& b) const;
    CScaledQuantity& operator-=(const CScaledQuantity& b) { return *this = *this - b; }
    CScaledQuantity& operator+=(const CScaledQuantity& b) { return *this = *this + b; }
    CScaledQuantity& operator%=(const CScaledQuantity& b) { return *this = *this % b; }

    // Effective values compared.
    bool operator==(const CScaledQuantity& b) const { return ToDecimal() == b.ToDecimal(); }
    bool operator!=(const CScaledQuantity& b) const { return ToDecimal() != b.ToDecimal(); }
    bool operator<(const CScaledQuantity& b) const { return ToDecimal() < b.ToDecimal(); }
    bool operator<=(const CScaledQuantity& b) const { return ToDecimal() <= b.ToDecimal(); }
    bool operator>(const CScaledQuantity& b) const { return ToDecimal() > b.ToDecimal(); }
    bool operator>=(const CScaledQuantity& b) const { return ToDecimal() >= b.ToDecimal(); }

    // Re-expresses the amount in lots of k (truncating); nothing when k equals the multiplier.
    void ChangeMultiplier(uint32_t k);
    // The same, but restores the old value and returns false when the effective value changes.
    bool ChangeMultiplierExact(uint32_t k);

    CDecimal64 Amount;
    uint32_t Multiplier = 1;
};

// A decimal at a security's price scale.
class CPrice : public CDecimal64
{
public:
    // (0, 0).
    static const CPrice& Zero();

    CPrice() = default;
    CPrice(int64_t mantissa, uint16_t scale) : CDecimal64(mantissa, scale) {}
    CPrice(const CDecimal64& value) : CDecimal64(value) {}

    // (mantissa, the provider's price scale), or Zero without a provider.
    static CPrice FromProvider(int64_t mantissa, const TS::ISecurityStaticParamsProvider* provider);
    // Half away from zero (CDecimal64::FromDoubleRounded).
    static CPrice FromDouble(double v, uint16_t scale);
    // FromDouble at the provider's price scale, or Zero without a provider.
    static CPrice FromDoubleProvider(double v, const TS::ISecurityStaticParamsProvider* provider);

    CPrice operator+(const CPrice& b) const { return CPrice(Add(b)); }
    CPrice operator-(const CPrice& b) const { return CPrice(Subtract(b)); }
    CPrice operator%(const CPrice& b) const { return CPrice(Remainder(b)); }
    CPrice operator*(const CDecimal64& b) const { return CPrice(Multiply(b)); }
    CPrice operator*(double b) const { return CPrice(Multiply(b)); }
    template <std::integral I> CPrice operator*(I b) const { return CPrice(Multiply(b)); }
    CPrice operator/(const CDecimal64& b) const { return CPrice(Divide(b)); }
    CPrice operator/(double b) const { return CPrice(Divide(b)); }
    template <std::integral I> CPrice operator/(I b) const { return CPrice(Divide(b)); }
    CPrice& operator+=(const CPrice& b) { return *this = *this + b; }
    CPrice& operator-=(const CPrice& b) { return *this = *this - b; }
    CPrice& operator%=(const CPrice& b) { return *this = *this % b; }
    CPrice& operator*=(const CDecimal64& b) { return *this = *this * b; }
    CPrice& operator*=(double b) { return *this = *this * b; }
    CPrice& operator/=(const CDecimal64& b) { return *this = *this / b; }
    CPrice& operator/=(double b) { return *this = *this / b; }
};

// A rate that converts money from one currency to another.
class CCrossRate
{
public:
    CCrossRate() = default;
    CCrossRate(const CDecimal64& rate, std::string fromCurrency, std::string toCurrency)
        : m_rate(rate), m_from(std::move(fromCurrency)), m_to(std::move(toCurrency))
    {
    }

    const CDecimal64& Rate() const { return m_rate; }
    const std::string& FromCurrency() const { return m_from; }
    const std::string& ToCurrency() const { return m_to; }

private:
    CDecimal64 m_rate;
    std::string m_from;
    std::string m_to;
};

// An amount with a currency code.
class CMoney
{
public:
    // The zero amount with an empty currency.
    static const CMoney& Zero();

    CMoney() = default;
    // The zero amount (0, 0) in that currency.
    explicit CMoney(std::string currency) : m_currency(std::move(currency)) {}
    CMoney(const CDecimal64& amount, std::string currency) : m_amount(amount), m_currency(std::move(currency))
    {
    }
    template <std::integral I>
    CMoney(I mantissa, uint16_t scale, std::string currency)
        : m_amount(static_cast<int64_t>(mantissa), scale), m_currency(std::move(currency))
    {
    }
    // Amount (ScaleDouble(v, 2), 2).
    CMoney(double v, std::string currency);
    // Amount (ScaleDouble(v, scale), scale).
    CMoney(double v, uint16_t scale, std::string currency);
    // Amount = effective quantity * price.
    CMoney(const CPrice& price, const CScaledQuantity& quantity, std::string currency);

    const CDecimal64& Amount() const { return m_amount; }
    const std::string& Currency() const { return m_currency; }

    // amount * effective quantity.
    CMoney operator*(const CScaledQuantity& quantity) const;
    CMoney& operator*=(const CScaledQuantity& quantity) { return *this = *this * quantity; }

    // In the rate's from-currency (exact comparison): amount * rate in the to-currency; otherwise
    // amount / rate in the from-currency.
    CMoney Converted(const CCrossRate& rate) const;
    CMoney& Convert(const CCrossRate& rate) { return *this = Converted(rate); }

    // The amount Rounded to 2 places Arithmetic, or to a given scale and mode.
    CMoney Rounded() const { return Rounded(2, RoundingMode::Arithmetic); }
    CMoney Rounded(uint16_t scale, RoundingMode mode) const;
    CMoney& Round() { return *this = Rounded(); }
    CMoney& Round(uint16_t scale, RoundingMode mode) { return *this = Rounded(scale, mode); }

    // Amount text, one blank, currency code.
    std::string ToString() const;

private:
    CDecimal64 m_amount;
    std::string m_currency;
};
} // namespace Library::Utils
