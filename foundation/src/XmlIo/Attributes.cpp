/*
 * Typed reading of attributes kept as a chain of nodes that starts at m_first. The getters for a
 * named attribute look it up through Find and return the caller's default only when it is missing;
 * text that holds no number reads as 0 instead. Integer getters share ReadInteger, which splits
 * the text into sign and magnitude, and then apply their own range rule: the 32-bit and 16-bit
 * ones clamp or wrap, the 64-bit ones throw std::out_of_range. The floating getters share
 * ReadFloating, which throws on range errors too. Nothing is cached, so each call walks the chain
 * and parses again.
 */
#include "foundation/XmlIo/Input.h"

#include "foundation/Utils/StringUtils.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace Library::XmlIo
{
namespace
{
// White space as the C library's isspace sees it in the C locale.
bool IsCSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A number as strtol and its kin read it: the value ends at its first zero byte; white space, an
// optional sign, then the decimal digits (none gives 0).
struct Integer
{
    bool negative = false;
    bool overflow = false; // the digits do not fit 64 bits
    // Stays 0 when overflow is set, so callers must test overflow before they trust it.
    uint64_t magnitude = 0;
};

Integer ReadInteger(const std::string& value)
{
    const char* p = value.c_str();
    const char* end = p + std::char_traits<char>::length(p);
    while (p != end && IsCSpace(*p))
        ++p;
    Integer result;
    if (p != end && (*p == '+' || *p == '-'))
        result.negative = *p++ == '-';
    // from_chars accepts no sign for an unsigned type, so a second sign as in "--5" ends up as 0.
    // Text after the digits is ignored: "12px" gives 12.
    const auto [rest, error] = std::from_chars(p, end, result.magnitude, 10);
    (void)rest;
    if (error == std::errc::result_out_of_range)
        result.overflow = true;
    else if (error != std::errc())
        result.magnitude = 0;
    return result;
}

// strtoul of a 32-bit unsigned long: a negative value wraps, a value beyond 32 bits gives all ones.
uint32_t ReadUnsigned32(const std::string& value)
{
    // "4294967296" gives 4294967295, "-1" also gives 4294967295, and "-4294967295" wraps round to
    // 1.
    const Integer number = ReadInteger(value);
    if (number.overflow || number.magnitude > std::numeric_limits<uint32_t>::max())
        return std::numeric_limits<uint32_t>::max();
    const auto magnitude = static_cast<uint32_t>(number.magnitude);
    return number.negative ? static_cast<uint32_t>(0u - magnitude) : magnitude;
}

// strtod and strtof: white space, an optional sign, then a decimal or "0x" hexadecimal number,
// "inf", "infinity" or "nan"; nothing readable gives 0. An overflow or an underflow to zero throws.
template <typename T> T ReadFloating(const std::string& value)
{
    const char* p = value.c_str();
    const char* end = p + std::char_traits<char>::length(p);
    while (p != end && IsCSpace(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    // from_chars would take a minus sign itself, so without this test "--5" would read as 5.
    if (p == end || *p == '+' || *p == '-')
        return T(0);
    T number = T(0);
    std::from_chars_result result{};
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    {
        // The hex format of from_chars expects no "0x" prefix, hence the step over it.
        result = std::from_chars(p + 2, end, number, std::chars_format::hex);
        if (result.ec == std::errc::invalid_argument) // "0x" without digits reads as the 0 before it
            return negative ? -T(0) : T(0);
    }
    else
    {
        result = std::from_chars(p, end, number, std::chars_format::general);
    }
    if (result.ec == std::errc::result_out_of_range)
        throw std::out_of_range(value);
    if (result.ec != std::errc())
        return T(0);
    // The sign is applied last, so "-0" gives negative zero.
    return negative ? -number : number;
}
} // namespace

CAttributes::~CAttributes() = default;

// With duplicate names the first in the chain wins; the later ones are reached only through
// ForEach. Null means no match.
const CAttribute* CAttributes::Find(const std::string& name) const
{
    for (const CAttribute* attribute = m_first; attribute != nullptr; attribute = attribute->Next())
        if (Library::Utils::EqualsNoCase(attribute->Name(), name))
            return attribute;
    return nullptr;
}

uint64_t CAttributes::Count() const noexcept
{
    uint64_t count = 0;
    for (const CAttribute* attribute = m_first; attribute != nullptr; attribute = attribute->Next())
        ++count;
    return count;
}

std::string CAttributes::GetString(const std::string& name, const std::string& defaultValue) const
{
    const CAttribute* attribute = Find(name);
    return attribute != nullptr ? attribute->Value() : defaultValue;
}

char CAttributes::GetChar(const std::string& name, char defaultValue) const
{
    const CAttribute* attribute = Find(name);
    if (attribute == nullptr)
        return defaultValue;
    // A present but empty value gives the zero character, not the default.
    return attribute->Value().empty() ? '\0' : attribute->Value()[0];
}

int32_t CAttributes::GetInt(const std::string& name, int32_t defaultValue) const
{
    const CAttribute* attribute = Find(name);
    if (attribute == nullptr)
        return defaultValue;
    const Integer number = ReadInteger(attribute->Value());
    constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (number.negative)
    {
        // The negative range reaches one further than the positive: "-2147483648" is exact,
        // "-2147483649" clamps to the same value.
        if (number.overflow || number.magnitude > limit + 1)
            return std::numeric_limits<int32_t>::min();
        // Negated in 64 bits because the magnitude 2147483648 does not fit an int32_t.
        return static_cast<int32_t>(-static_cast<int64_t>(number.magnitude));
    }
    if (number.overflow || number.magnitude > limit)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(number.magnitude);
}

uint16_t CAttributes::GetUInt16(const std::string& name, uint16_t defaultValue) const
{
    const CAttribute* attribute = Find(name);
    // Keeps the low 16 bits without clamping to 65535: "65536" gives 0 and "70000" gives 4464.
    return attribute != nullptr ? static_cast<uint16_t>(ReadUnsigned32(attribute->Value()) & 0xFFFFu)
                                : defaultValue;
}

uint32_t CAttributes::GetUInt32(const std::string& name, uint32_t defaultValue) const
{
    const CAttribute* attribute = Find(name);
    return attribute != nullptr ? ReadUnsigned32(attribute->Value()) : defaultValue;
}

int64_t CAttributes::GetInt64(const std::string& name, int64_t defaultValue) const
{
    const CAttribute* attribute = Find(name);
    if (attribute == nullptr)
        return defaultValue;
    const Integer number = ReadInteger(attribute->Value());
    constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (number.overflow || number.magnitude > limit + (number.negative ? 1 : 0))
        throw std::out_of_range(attribute->Value());
    // The magnitude 2^63 has no positive int64_t counterpart to negate, so the minimum is returned
    // directly.
    if (number.negative)
        return number.magnitude == limit + 1 ? std::numeric_limits<int64_t>::min()
                                             : -static_cast<int64_t>(number.magnitude);
    return static_cast<int64_t>(number.magnitude);
}

uint64_t CAttributes::GetUInt64(const std::string& name, uint64_t defaultValue) const
{
    const CAttribute* attribute = Find(name);
    if (attribute == nullptr)
        return defaultValue;
    const Integer number = ReadInteger(attribute->Value());
    if (number.overflow)
        throw std::out_of_range(attribute->Value());
    // A negative value wraps modulo 2^64: "-1" gives 18446744073709551615.
    return number.negative ? 0u - number.magnitude : number.magnitude;
}

double CAttributes::GetDouble(const std::string& name, double defaultValue) const
{
    const CAttribute* attribute = Find(name);
    return attribute != nullptr ? ReadFloating<double>(attribute->Value()) : defaultValue;
}

float CAttributes::GetFloat(const std::string& name, float defaultValue) const
{
    const CAttribute* attribute = Find(name);
    return attribute != nullptr ? ReadFloating<float>(attribute->Value()) : defaultValue;
}

void CAttributes::ForEach(const std::function<void(const CAttribute&)>& callable) const
{
    // Checked up front so that an empty callable throws even when there are no attributes to
    // visit.
    if (!callable)
        throw std::bad_function_call();
    // Next() is read after the callable returns, so the callable must not destroy the attribute it
    // is given.
    for (const CAttribute* attribute = m_first; attribute != nullptr; attribute = attribute->Next())
        callable(*attribute);
}
} // namespace Library::XmlIo
