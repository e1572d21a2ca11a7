#include "NameTables/KernelStrings.h"

#include "foundation/Utils/Format.h"
#include "foundation/Utils/Rounding.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace TS
{
namespace
{
// Position of the first slash and of the next slash after it.
struct Slashes
{
    std::size_t first = std::string::npos;
    std::size_t next = std::string::npos;
};

Slashes FindSlashes(const std::string& reference)
{
    Slashes found;
    found.first = reference.find('/');
    if (found.first != std::string::npos)
        found.next = reference.find('/', found.first + 1);
    return found;
}

// Where the code of a reference ends (the rest is its tail); npos for a reference that is all code.
std::size_t CodeEnd(const std::string& reference, bool twoLevel)
{
    const Slashes at = FindSlashes(reference);
    if (at.first == std::string::npos)
        return std::string::npos;
    if (!twoLevel || at.next == at.first + 1)
        return at.first;
    if (at.next != std::string::npos)
        return at.next;
    // One slash only: a code ending in a slash has no second part; otherwise the slash is inside it.
    return at.first + 1 == reference.size() ? at.first : std::string::npos;
}

// The "C" locale for number parsing, whatever the process locale is.
locale_t ClassicLocale()
{
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}
} // namespace

std::string Join(const TextSet& set, std::string_view separator)
{
    // Sized first: long lists (every class of a firm) would otherwise grow the text many times.
    std::size_t size = 0;
    for (const std::string& element : set)
        size += element.size() + separator.size();
    std::string result;
    result.reserve(size);
    for (const std::string& element : set)
    {
        if (element.empty())
            continue;
        if (!result.empty())
            result += separator;
        result += element;
    }
    return result;
}

std::string JoinWithChar(const TextSet& set, char separator)
{
    const std::string_view text(&separator, separator == '\0' ? 0 : 1);
    return Join(set, text);
}

TextList JoinInChunks(const TextSet& set, std::size_t maximum, char separator)
{
    TextList chunks;
    std::string chunk;
    for (const std::string& element : set)
    {
        if (element.size() + 1 + chunk.size() > maximum)
        {
            chunks.push_back(std::move(chunk));
            chunk.clear();
        }
        if (!chunk.empty())
            chunk += separator;
        chunk += element;
    }
    chunks.push_back(std::move(chunk));
    return chunks;
}

std::string JoinEnclosed(const TextSet& set, char character)
{
    if (set.empty())
        return "null";
    std::string result(1, character);
    for (const std::string& element : set)
    {
        result += element;
        result += character;
    }
    return result;
}

TextList& SplitByChar(const std::string& text, char delimiter, TextList& list)
{
    Library::Utils::Split(delimiter, text, list);
    return list;
}

std::string MakeBrokerRef(const std::string& code, const std::string& comment, bool twoLevel)
{
    if (comment.empty())
        return code;
    const bool oneSlash = comment.front() == '/';
    if (!twoLevel || code.find('/') != std::string::npos)
        return oneSlash ? code + comment : code + "/" + comment;
    if (comment.starts_with("//"))
        return code + comment;
    return code + (oneSlash ? "/" : "//") + comment;
}

std::string BrokerRefCode(const std::string& reference, bool twoLevel)
{
    const std::size_t end = CodeEnd(reference, twoLevel);
    return end == std::string::npos ? reference : reference.substr(0, end);
}

std::string BrokerRefTail(const std::string& reference, bool twoLevel)
{
    const std::size_t end = CodeEnd(reference, twoLevel);
    return end == std::string::npos ? std::string() : reference.substr(end);
}

std::string BrokerRefComment(const std::string& reference, bool twoLevel)
{
    const Slashes at = FindSlashes(reference);
    if (at.first == std::string::npos)
        return {};
    if (!twoLevel)
        return reference.substr(at.first + 1);
    return at.next == std::string::npos ? std::string() : reference.substr(at.next + 1);
}

uint16_t DecimalsOfText(const std::string& text)
{
    // As atof, but in the "C" locale: a decimal point is always '.'.
    return DecimalsOfNumber(strtod_l(text.c_str(), nullptr, ClassicLocale()));
}

uint16_t DecimalsOfNumber(double number)
{
    return Library::Utils::DecimalPlacesWithin(number, 0.000001);
}

bool IsIdInRange5001To5100(uint32_t identifier)
{
    return identifier >= 5001 && identifier <= 5100;
}
} // namespace TS
