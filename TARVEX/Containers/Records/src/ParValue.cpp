/*
 * Converts parameter values between text and stored numbers for four value types, and interns
 * value names in one table for the process. Text for the integer types goes through ReadDecimal,
 * which collects sign and magnitude, and each SetFromString then fits the result to its own type.
 * Text without a number stores 0, and characters after the number are ignored. The 64-bit and
 * floating-point readers throw std::out_of_range instead of storing, while the 32-bit ones
 * saturate.
 */
#include "Containers/ParValue.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

namespace TS
{
namespace
{
bool IsCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The leading white space, sign and decimal digits of a text, as the C library's integer readers take them.
struct DecimalText
{
    bool negative = false;
    uint64_t magnitude = 0; // saturated at UINT64_MAX
    bool overflow = false;
};

DecimalText ReadDecimal(const std::string& text)
{
    DecimalText result;
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        result.negative = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tests before multiplying, so the sum cannot wrap: at magnitude 1844674407370955161 a
        // digit 5 still fits exactly, while a digit 6 saturates.
        if (result.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
        {
            result.overflow = true;
            result.magnitude = std::numeric_limits<uint64_t>::max();
        }
        else if (!result.overflow)
            result.magnitude = result.magnitude * 10 + digit;
    }
    return result;
}

// A signed reader saturating at the type's bounds (atoi, _atoi64).
template <typename I> I ReadSigned(const std::string& text)
{
    const DecimalText d = ReadDecimal(text);
    constexpr uint64_t max = static_cast<uint64_t>(std::numeric_limits<I>::max());
    if (d.negative)
    {
        if (d.magnitude > max + 1)
            return std::numeric_limits<I>::min();
        // Subtracting 1 before the negation keeps the minimum representable: for int, magnitude
        // 2147483648 becomes -2147483647 - 1. Zero is handled apart because 0 - 1 would wrap.
        return d.magnitude == 0 ? I{0} : static_cast<I>(-static_cast<int64_t>(d.magnitude - 1) - 1);
    }
    return d.magnitude > max ? std::numeric_limits<I>::max() : static_cast<I>(d.magnitude);
}

// The process's value names: node-based, so a name's copy never moves; never destroyed, so that a value
// destroyed late in the process end still names a live text.
class NameTable
{
public:
    const std::string* Find(std::string_view text)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        const auto found = m_names.find(text);
        // Search and insertion share one lock, so threads interning equal texts at once get the
        // same address.
        return &*(found != m_names.end() ? found : m_names.emplace(text).first);
    }

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::mutex m_lock;
    // The transparent hash and comparison let Find look up a string_view without building a
    // string; only a new name allocates.
    std::unordered_set<std::string, Hash, std::equal_to<>> m_names;
};

NameTable& Names()
{
    static NameTable* const table = new NameTable;
    return *table;
}

template <typename I> std::string Decimal(I value)
{
    // The longest 64-bit integer takes 20 characters, so the conversion cannot run out of room.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}
} // namespace

CParName CParName::Intern(std::string_view text)
{
    return CParName(Names().Find(text));
}

template <> void CParValueBase<int, int>::SetFromString(const std::string& text)
{
    SetStored(ReadSigned<int>(text));
}

template <> std::string CParValueBase<int, int>::ToString() const
{
    return Decimal(GetStored());
}

template <> void CParValueBase<unsigned int, int>::SetFromString(const std::string& text)
{
    // strtoul with a 32-bit unsigned long: a magnitude beyond 32 bits saturates, '-' negates modulo 2^32.
    const DecimalText d = ReadDecimal(text);
    // Checked before the sign is applied, so -4294967296 also stores 4294967295.
    if (d.magnitude > std::numeric_limits<uint32_t>::max())
    {
        SetStored(std::numeric_limits<uint32_t>::max());
        return;
    }
    const auto magnitude = static_cast<uint32_t>(d.magnitude);
    // Minus 5 becomes 4294967291.
    SetStored(d.negative ? 0u - magnitude : magnitude);
}

template <> std::string CParValueBase<unsigned int, int>::ToString() const
{
    return Decimal(GetStored());
}

template <> void CParValueBase<int64_t, double>::SetFromString(const std::string& text)
{
    const int64_t value = ReadSigned<int64_t>(text);
    // The largest value stands for overflow here, so the text 9223372036854775807 itself throws
    // too.
    if (value == std::numeric_limits<int64_t>::max())
        throw std::out_of_range(text);
    SetStored(value);
}

template <> std::string CParValueBase<int64_t, double>::ToString() const
{
    return Decimal(GetStored());
}

template <> void CParValueBase<double, double>::SetFromString(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    // from_chars accepts no leading plus, so it is skipped here. In "+-5" it stays, so that the
    // parse fails and 0 is stored instead of -5.
    if (i < text.size() && text[i] == '+' && (i + 1 >= text.size() || text[i + 1] != '-'))
        ++i;
    double value = 0;
    const char* first = text.data() + i;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        throw std::out_of_range(text);
    SetStored(error == std::errc() ? value : 0.0);
}

template <> std::string CParValueBase<double, double>::ToString() const
{
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // makes 317 characters.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, GetStored(), std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// These must follow the specialisations above: a member may not be specialised once its class has
// been instantiated.
template class CParValueBase<int, int>;
template class CParValue<int, int>;
template class CParValueBase<unsigned int, int>;
template class CParValue<unsigned int, int>;
template class CParValueBase<int64_t, double>;
template class CParValue<int64_t, double>;
template class CParValueBase<double, double>;
template class CParValue<double, double>;
} // namespace TS
