#pragma once
// Small helpers of the parameter schemes: joining three texts, the case-insensitive ordering of the
// maps keyed by parameter names, and the factories of the two scheme objects.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Library::Utils
{
// Less-than of two characters after upper-casing ASCII a-z; each character is taken as a signed 8-bit
// value, so bytes from 0x80 upwards sort before every ASCII character.
bool StringMapCharLess(char a, char b) noexcept;

// Less-than of texts without regard to ASCII letter case: the first position whose upper-cased
// characters differ decides (as StringMapCharLess); a prefix is less than the longer text.
struct StringMapComparerFunc
{
    bool operator()(const std::string& a, const std::string& b) const noexcept;
};
} // namespace Library::Utils

// The three texts joined in order (a null text counts as empty).
std::string StringConcatenater(const char* a, const char* b, const char* c);

namespace TS::Exception
{
class ExLogParser;
// Appends the decimal form of the number to the error's text; answers the same error.
ExLogParser& AppendNumber(ExLogParser& error, int32_t number);
} // namespace TS::Exception

namespace TS
{
class CXmlParScheme;

// A map and a set of texts ordered without regard to ASCII letter case.
template <typename T> using NoCaseMap = std::map<std::string, T, Library::Utils::StringMapComparerFunc>;
using NoCaseSet = std::set<std::string, Library::Utils::StringMapComparerFunc>;

// A new built-in scheme without descriptions.
std::unique_ptr<CXmlParScheme> CreateXmlParScheme();
} // namespace TS
