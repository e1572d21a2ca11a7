#pragma once
// One named parameter value of a security as the trading server sees it: an integer or a double,
// stored in one of four representations, settable from a number or from a text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TS
{
// A name of the program's own text, usable as a template argument (CParName::Of<"lotsize">()).
template <std::size_t N> struct CParNameLiteral
{
    constexpr CParNameLiteral(const char (&text)[N]) { std::copy_n(text, N, chars); }
    char chars[N];
};

// The name of a parameter value: a handle to the one copy of the text the whole process shares, so that
// the values of every security carry a pointer instead of a string each. Copies live to the process end.
class CParName
{
public:
    // The shared copy of the text (made at its first request; thread-safe).
    static CParName Intern(std::string_view text);
    // The shared copy of a name of the program's own text, found once per name and then kept.
    template <CParNameLiteral Text> static CParName Of()
    {
        static const CParName name = Intern(Text.chars);
        return name;
    }

    const std::string& Text() const { return *m_text; }

private:
    explicit CParName(const std::string* text) : m_text(text) {}
    const std::string* m_text;
};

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

    // A value named by the shared copy of the text.
    explicit CParValue(std::string_view name, Stored value = Stored{})
        : CParValue(CParName::Intern(name), value)
    {
    }
    explicit CParValue(CParName name, Stored value = Stored{}) : m_name(name), m_value(value) {}

    Presented GetValue() const override { return static_cast<Presented>(m_value); }
    void SetValue(SetArg value) override { m_value = static_cast<Stored>(value); }
    void SetFromString(const std::string& text) override;
    std::string ToString() const override;
    const std::string& GetName() const override { return m_name.Text(); }

    // The value in its stored representation.
    Stored GetStored() const { return m_value; }
    void SetStored(Stored value) { m_value = value; }

private:
    CParName m_name;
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
