#pragma once
// One named parameter value of a security as the trading server sees it: an integer or a double,
// stored in one of four representations, settable from a number or from a text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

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

// How a value keeps its number, so that a reader knowing the kind reads it without a virtual call: Other
// values are read through GetValue only; the others are the CParValueBase instances of that stored type.
enum class ParValueStore : uint8_t
{
    Other,
    Int,    // CParValueBase<int, int>
    UInt,   // CParValueBase<unsigned int, int>
    Int64,  // CParValueBase<int64_t, double>
    Double, // CParValueBase<double, double>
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
    // The kind of CParValueBase the value is, or Other.
    virtual ParValueStore GetStore() const { return ParValueStore::Other; }
};

// The stored number of a CParValueBase, kept as the bytes of its stored type in one cell of a base the
// instances of a presented type share, so that a reader knowing only that the store is one of the two
// integer stores (or of the double ones) reads the number without knowing which.
template <typename Presented> class CParValueCell : public IParValue<Presented>
{
public:
    // The cell's first sizeof(Number) bytes as a Number: the stored number of a value whose store
    // (GetStore) stores a Number, or of the same size and representation (int and unsigned int).
    template <typename Number> Number Read() const
    {
        static_assert(sizeof(Number) <= sizeof m_cell && std::is_trivially_copyable_v<Number>);
        Number number;
        std::memcpy(&number, m_cell, sizeof number);
        return number;
    }

protected:
    // Stores the number's bytes at the cell's start.
    template <typename Number> void Write(Number number)
    {
        static_assert(sizeof(Number) <= sizeof m_cell && std::is_trivially_copyable_v<Number>);
        std::memcpy(m_cell, &number, sizeof number);
    }

private:
    alignas(8) unsigned char m_cell[8] = {};
};

// Stored/Presented instances and their text rules:
//   <int, int>            decimal integer, atoi rules (saturates, never fails);
//   <unsigned int, int>   strtoul rules in base 10 ("-1" gives 4294967295; saturates), read back as signed;
//   <int64_t, double>     _atoi64 rules; a result of INT64_MAX throws std::out_of_range (value unchanged);
//   <double, double>      decimal floating text; overflow or underflow throws std::out_of_range;
//                         ToString writes fixed notation with 6 decimals.
// Number texts never depend on a locale. The name is the derived class's: CParValue carries a handle to
// any name, CNamedParValue has one fixed name in its type and so carries nothing for it.
template <typename Stored, typename Presented> class CParValueBase : public CParValueCell<Presented>
{
public:
    using SetArg = typename IParValue<Presented>::SetArg;

    // Final, so that a reader that knows the kind (GetStore) may read the stored value in its place.
    Presented GetValue() const final { return static_cast<Presented>(GetStored()); }
    void SetValue(SetArg value) override { SetStored(static_cast<Stored>(value)); }
    void SetFromString(const std::string& text) override;
    std::string ToString() const override;

    // The value in its stored representation.
    Stored GetStored() const { return this->template Read<Stored>(); }
    void SetStored(Stored value) { this->Write(value); }

    ParValueStore GetStore() const final
    {
        if constexpr (std::is_same_v<Stored, int> && std::is_same_v<Presented, int>)
            return ParValueStore::Int;
        else if constexpr (std::is_same_v<Stored, unsigned int> && std::is_same_v<Presented, int>)
            return ParValueStore::UInt;
        else if constexpr (std::is_same_v<Stored, int64_t> && std::is_same_v<Presented, double>)
            return ParValueStore::Int64;
        else if constexpr (std::is_same_v<Stored, double> && std::is_same_v<Presented, double>)
            return ParValueStore::Double;
        else
            return ParValueStore::Other;
    }
    // GetValue of a value whose GetStore named this instance.
    static Presented ValueOf(const IParValue<Presented>* value)
    {
        return static_cast<Presented>(static_cast<const CParValueBase*>(value)->GetStored());
    }

protected:
    explicit CParValueBase(Stored value) { SetStored(value); }
};

template <> void CParValueBase<int, int>::SetFromString(const std::string& text);
template <> std::string CParValueBase<int, int>::ToString() const;
template <> void CParValueBase<unsigned int, int>::SetFromString(const std::string& text);
template <> std::string CParValueBase<unsigned int, int>::ToString() const;
template <> void CParValueBase<int64_t, double>::SetFromString(const std::string& text);
template <> std::string CParValueBase<int64_t, double>::ToString() const;
template <> void CParValueBase<double, double>::SetFromString(const std::string& text);
template <> std::string CParValueBase<double, double>::ToString() const;

// A value of any name, given when it is made.
template <typename Stored, typename Presented> class CParValue : public CParValueBase<Stored, Presented>
{
public:
    // A value named by the shared copy of the text.
    explicit CParValue(std::string_view name, Stored value = Stored{})
        : CParValue(CParName::Intern(name), value)
    {
    }
    explicit CParValue(CParName name, Stored value = Stored{})
        : CParValueBase<Stored, Presented>(value), m_name(name)
    {
    }

    const std::string& GetName() const override { return m_name.Text(); }

private:
    CParName m_name;
};

// A value whose name is part of its type (the members a security class declares for itself).
template <typename Stored, typename Presented, CParNameLiteral Name>
class CNamedParValue : public CParValueBase<Stored, Presented>
{
public:
    explicit CNamedParValue(Stored value = Stored{}) : CParValueBase<Stored, Presented>(value) {}

    const std::string& GetName() const override { return CParName::Of<Name>().Text(); }
};

using CIntParValue = CParValue<int, int>;
using CUIntParValue = CParValue<unsigned int, int>;
using CInt64ParValue = CParValue<int64_t, double>;
using CDoubleParValue = CParValue<double, double>;
} // namespace TS
