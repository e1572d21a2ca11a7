/*
 * Supplies the case-insensitive string order for name keys, a joining of three C strings that
 * accepts null pointers, and small helpers for error texts and scheme creation. The character
 * comparison and the string comparer both fold through UpperSigned, so they agree on one order. No
 * state is kept between calls.
 */
#include "Schemes/SchemeHelpers.h"

#include "NameTables/ParserErrors.h"
#include "Schemes/XmlParScheme.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/SyslogData.h"

#include <cstring>
#include <limits>

namespace Library::Utils
{
namespace
{
int UpperSigned(char c) noexcept
{
    // Reading the byte as signed puts values from 0x80 up below the ASCII range: 0xE0 becomes -32
    // and sorts before 'A' (65).
    const int value = static_cast<signed char>(c);
    return value >= 'a' && value <= 'z' ? value - ('a' - 'A') : value;
}
} // namespace

bool StringMapCharLess(char a, char b) noexcept
{
    return UpperSigned(a) < UpperSigned(b);
}

bool StringMapComparerFunc::operator()(const std::string& a, const std::string& b) const noexcept
{
    // The shared prefix decides first; after a tie the shorter string comes first, so "lot"
    // precedes "lotsize", while "Last" and "last" rank as equal.
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i)
    {
        const int x = UpperSigned(a[i]);
        const int y = UpperSigned(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}
} // namespace Library::Utils

std::string StringConcatenater(const char* a, const char* b, const char* c)
{
    const std::size_t lengthA = a ? std::strlen(a) : 0;
    const std::size_t lengthB = b ? std::strlen(b) : 0;
    const std::size_t lengthC = c ? std::strlen(c) : 0;
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    std::size_t tail = lengthB + lengthC;
    if (lengthB > most - lengthC)
    {
        LogErrorFormatted(Syslog::Error::ErrorFreeText,
                          "StringConcatenaterOverflow, (sztResultSize = %zu) < (sztArgsSize=%zu)", tail,
                          lengthC);
        tail = 0;
    }
    // Subtracting from the maximum keeps the test itself from wrapping, which comparing tail +
    // lengthA could not do.
    if (tail > most - lengthA)
    {
        LogErrorFormatted(Syslog::Error::ErrorFreeText,
                          "StringConcatenaterOverflow, (sztResultSize = %zu) < (sztArgsSize=%zu)",
                          tail + lengthA, tail);
        return {};
    }
    std::string result;
    if (tail + lengthA == 0)
        return result;
    result.reserve(tail + lengthA);
    result.append(a ? a : "").append(b ? b : "").append(c ? c : "");
    return result;
}

namespace TS::Exception
{
ExLogParser& AppendNumber(ExLogParser& error, int32_t number)
{
    return error.Append(std::to_string(number));
}
} // namespace TS::Exception

namespace TS
{
std::unique_ptr<CXmlParScheme> CreateXmlParScheme()
{
    return std::make_unique<CXmlParScheme>();
}
} // namespace TS
