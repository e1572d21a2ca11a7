#pragma once
// One named parameter value of a security as the trading server sees it: an integer or a double,
// stored in one of four representations, settable from a number or from a text.

#include <cstdint>
#include <string>
#include <utility>

namespace TS
{
// Argument type of SetValue for each presented type: integers take a 32-bit value, doubles a 64-bit one.
template <typename T> struct ParValueSetArg;
template <> struct ParValueSetArg<int>
{
    using type = int32_t;
};
template <> struct ParValueSetArg<double>
{
    using type = int64_t;
};

template <typename T> class IParValue
{
public:
    using SetArg = typename ParValueSetArg<T>::type;

    virtual ~IParValue() = default;
    // The value as presented to the trading server.
    virtual T GetValue() const = 0;
    // Stores a number converted to the stored type.
    virtual void SetValue(SetArg value) = 0;
    // Stores the number a text holds, by the rules of the stored type (see CParValue).
    virtual void SetFromString(const std::string& text) = 0;
    // The stored value as text.
    virtual std::string ToString() const = 0;
    // The database name by which the class's parameter descriptions name this value.
    virtual const std::string& GetName() const = 0;
};

// Stored/Presented instances and their text rules:
//   <int, int>            decimal integer, atoi rules (saturates, never fails);
//   <unsigned int, int>   strtoul rules in base 10 ("-1" gives 4294967295; saturates), read back as signed;
//   <int64_t, double>     _atoi64 rules; a result of INT64_MAX throws std::out_of_range (value unchanged);
//   <double, double>      decimal floating text; overflow or underflow throws std::out_of_range;
//                         ToString writes fixed notation with 6 decimals.
// Number texts never depend on a locale.
template <typename Stored, typename Presented> class CParValue : public IParValue<Presented>
{
public:
    using SetArg = typename IParValue<Presented>::SetArg;

    explicit CParValue(std::string name, Stored value = Stored{}) : m_name(std::move(name)), m_value(value) {}

    Presented GetValue() const override { return static_cast<Presented>(m_value); }
    void SetValue(SetArg value) override { m_value = static_cast<Stored>(value); }
    void SetFromString(const std::string& text) override;
    std::string ToString() const override;
    const std::string& GetName() const override { return m_name; }

    // The value in its stored representation.
    Stored GetStored() const { return m_value; }
    void SetStored(Stored value) { m_value = value; }

private:
    std::string m_name;
    Stored m_value;
};

template <> void CParValue<int, int>::SetFromString(const std::string& text);
template <> std::string CParValue<int, int>::ToString() const;
template <> void CParValue<unsigned int, int>::SetFromString(const std::string& text);
template <> std::string CParValue<unsigned int, int>::ToString() const;
template <> void CParValue<int64_t, double>::SetFromString(const std::string& text);
template <> std::string CParValue<int64_t, double>::ToString() const;
template <> void CParValue<double, double>::SetFromString(const std::string& text);
template <> std::string CParValue<double, double>::ToString() const;

using CIntParValue = CParValue<int, int>;
using CUIntParValue = CParValue<unsigned int, int>;
using CInt64ParValue = CParValue<int64_t, double>;
using CDoubleParValue = CParValue<double, double>;
} // namespace TS
