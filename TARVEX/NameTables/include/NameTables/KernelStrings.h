#pragma once
// Small text functions the records share: joins of text sets (also in chunks of bounded length for
// wire fields), splitting at a delimiter, the parts of an order's broker reference and the number of
// decimals of a number.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace TS
{
// Distinct texts in byte order, and texts in insertion order.
using TextSet = std::set<std::string>;
using TextList = std::vector<std::string>;

// The converted texts of the elements in set order, separated by the separator; empty converted texts
// are skipped and leave no separator.
template <class Set, class Converter>
std::string Join(const Set& set, std::string_view separator, Converter&& converter)
{
    std::string result;
    for (const auto& element : set)
    {
        const std::string text = converter(element);
        if (text.empty())
            continue;
        if (!result.empty())
            result += separator;
        result += text;
    }
    return result;
}
// The same with each element unchanged.
std::string Join(const TextSet& set, std::string_view separator);
// Join with a one-character separator; no separator for the zero character.
std::string JoinWithChar(const TextSet& set, char separator);
// The elements joined by the separator into chunks of at most `maximum` characters. A new chunk starts
// when the element plus one plus the current chunk would exceed the maximum (even when the current
// chunk is empty, which then goes out empty); there is always at least one chunk.
TextList JoinInChunks(const TextSet& set, std::size_t maximum, char separator);
// "null" for an empty set; otherwise the character, then each element followed by the character.
std::string JoinEnclosed(const TextSet& set, char character);
// Empties the list and appends the pieces of the text between runs of the delimiter (leading
// delimiters skipped; a trailing run of two or more, or a text of delimiters only, adds one empty
// piece). Answers the list.
TextList& SplitByChar(const std::string& text, char delimiter, TextList& list);

// Broker reference of an order: code '/' comment, where a two-level code is part1 '/' part2 (written
// part1 "//" comment when part2 is missing).
std::string MakeBrokerRef(const std::string& code, const std::string& comment, bool twoLevel);
// The code part; BrokerRefCode + BrokerRefTail gives back the reference.
std::string BrokerRefCode(const std::string& reference, bool twoLevel);
// The rest after the code, starting with the slash or slashes that follow it.
std::string BrokerRefTail(const std::string& reference, bool twoLevel);
// The comment, without slashes before it.
std::string BrokerRefComment(const std::string& reference, bool twoLevel);

// Decimals of the text read as a C-locale number (not a number reads as 0): the least k with
// number * 10^k within 0.000001 above its floor.
uint16_t DecimalsOfText(const std::string& text);
// The same for a number.
uint16_t DecimalsOfNumber(double number);
// True for 5001 to 5100 inclusive.
bool IsIdInRange5001To5100(uint32_t identifier);
} // namespace TS
