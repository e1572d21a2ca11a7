#include "foundation/Xml/XmlValue.h"

#include "foundation/Utils/StringUtils.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace
{
bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Overflow gives infinity, underflow 0, as strtod does: the text is read again with the wider type
// and narrowed, or judged by the sign of its exponent when even that is out of range.
double OutOfRange(const char* first, const char* last, std::chars_format format)
{
    long double wide = 0;
    const auto result = std::from_chars(first, last, wide, format);
    if (result.ec == std::errc())
        return static_cast<double>(wide);
    const char exponentMark = format == std::chars_format::hex ? 'p' : 'e';
    for (const char* p = first; p != result.ptr && p != last; ++p)
        if ((*p | 0x20) == exponentMark)
            return (p + 1 != last && p[1] == '-') ? 0.0 : std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::infinity();
}

// The C library's decimal reading (strtod in the "C" locale): leading white space, an optional sign,
// a decimal or hexadecimal number, infinity or NaN; the longest valid prefix counts, and text that
// holds no number gives 0.
double ReadCDouble(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && IsCSpace(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
    {
        negative = *p == '-';
        ++p;
    }
    std::chars_format format = std::chars_format::general;
    if (end - p >= 3 && p[0] == '0' && (p[1] | 0x20) == 'x' &&
        (IsHexDigit(p[2]) || (p[2] == '.' && end - p >= 4 && IsHexDigit(p[3]))))
    {
        p += 2;
        format = std::chars_format::hex;
    }
    // from_chars takes no sign of its own here: a second sign is not a number.
    if (p == end || *p == '+' || *p == '-')
        return 0;
    double value = 0;
    const auto result = std::from_chars(p, end, value, format);
    if (result.ec == std::errc::result_out_of_range)
        value = OutOfRange(p, end, format);
    else if (result.ec != std::errc())
        return 0;
    return negative ? -value : value;
}
} // namespace

namespace TS
{
bool CXMLValue::VisitAttribute(Library::Xml::AttributeNode& node)
{
    if (value.empty() && Library::Utils::EqualsNoCase(std::string(node.name), name))
    {
        found = true;
        value = node.value;
    }
    return true;
}

bool CXMLValue::VisitElement(Library::Xml::ElementNode& node)
{
    for (const auto& attribute : node.attributes)
        if (!attribute->Accept(*this))
            return false;
    return true;
}

void CXMLValue::SetName(const std::string& attributeName)
{
    name = attributeName;
}

bool CXMLDoubleValue::VisitAttribute(Library::Xml::AttributeNode& node)
{
    if (Library::Utils::EqualsNoCase(std::string(node.name), name))
        value = ReadCDouble(node.value);
    return true;
}

bool CXMLDoubleValue::VisitElement(Library::Xml::ElementNode& node)
{
    for (const auto& attribute : node.attributes)
        if (!attribute->Accept(*this))
            return false;
    return true;
}
} // namespace TS
