/*
 * Passes a security's short and full names to a sink, Russian first and then English, filling in
 * missing English names by transliteration. An entry without a language overrides the others and
 * serves as the source for both. If there is neither such an entry nor a Russian or English one,
 * the sink is not called.
 */
#include "Containers/SecurityNames.h"

#include "foundation/Utils/StringUtils.h"

namespace TS
{
namespace
{
constexpr uint16_t Russian = static_cast<uint16_t>(Library::Lang::Russian);
constexpr uint16_t English = static_cast<uint16_t>(Library::Lang::English);
} // namespace

void EmitSecurityNames(const SecurityNameTable& names, const SecurityNameSink& store)
{
    using Library::Utils::Transliterate;
    const auto unnamed = names.find(Library::Lang::None);
    if (unnamed != names.end())
    {
        store(Russian, unnamed->second.first, unnamed->second.second);
        store(English, Transliterate(unnamed->second.first), Transliterate(unnamed->second.second));
        // Returning here keeps a table that also has Russian or English entries from storing a
        // second pair over this one.
        return;
    }
    const auto russian = names.find(Library::Lang::Russian);
    if (russian != names.end())
        store(Russian, russian->second.first, russian->second.second);
    const auto english = names.find(Library::Lang::English);
    if (english != names.end())
    {
        store(English, english->second.first, english->second.second);
        return;
    }
    const std::string shortName =
        russian != names.end() ? Transliterate(russian->second.first) : std::string();
    const std::string fullName =
        russian != names.end() ? Transliterate(russian->second.second) : std::string();
    // Derived English names are stored only as a full pair: a Russian entry with a short name but
    // an empty full name gives no English entry.
    if (!shortName.empty() && !fullName.empty())
        store(English, shortName, fullName);
}
} // namespace TS
