/*
 * Loads a settings file into memory when a reader is constructed and answers look-ups from that
 * copy. ReadIni classifies the lines, gathers the entries of the current section and passes them
 * to storePending at the next header and at the end of the file. Single values are looked up
 * through find, which lower-cases both names to match the stored ones; the getters on top of it
 * differ in how they treat absent, empty and malformed values. getSection is the exception: it
 * reads the file again, because the stored keys have lost their original case.
 */
#include "Settings/Ini.h"

#include "common/IniLine.h"
#include "common/SettingsFileLimit.h"
#include "platform/Files.h"

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace libv
{
inline namespace zel_internal
{

namespace
{

// Building a std::string from a null pointer is undefined, so null arguments are turned into an
// empty text first.
const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// Stores the pending entries under the pending name. A name seen before gets the entries appended to
// its section; entries without a name (before the first header, or under an empty one) are dropped.
void storePending(Ini::Sections& sections, std::string& name, Ini::Entries& pending)
{
    // A section without entries is therefore not stored, and getSections does not list it.
    if (pending.empty())
        return;
    if (name.empty())
    {
        pending.clear();
        return;
    }
    auto found = sections.find(name);
    if (found == sections.end())
    {
        sections.emplace(std::move(name), std::move(pending));
    }
    else
    {
        // A multimap inserts an equal key behind those already there, so when a section is split
        // over the file the value read first stays the one that find answers.
        for (auto& entry : pending)
            found->second.insert(std::move(entry));
    }
    // After the moves above both objects hold unspecified contents; clearing makes them usable for
    // the next section.
    name.clear();
    pending.clear();
}

// atoi with the result clamped to the signed 32-bit range instead of undefined on overflow.
int32_t readInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    // One more than the largest int32_t, 2147483648, so that the smallest negative number still
    // fits. Clamping after each digit keeps value * 10 far inside 64 bits: "99999999999" stops at
    // 2147483648 and returns 2147483647, while "-99999999999" returns -2147483648.
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + (text[i] - '0');
        if (value > limit)
            value = limit;
    }
    if (negative)
        return static_cast<int32_t>(-value);
    return value >= limit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
}

} // namespace

void trim(std::string& text, const char* set)
{
    const char* chars = orEmpty(set);
    // With an empty set this finds the last character, so nothing is removed. A text made up only
    // of characters of the set has no such position and is cleared.
    const size_t last = text.find_last_not_of(chars);
    if (last == std::string::npos)
    {
        text.clear();
        return;
    }
    text.erase(last + 1);
    // Cannot miss: the character found above is still in the text.
    text.erase(0, text.find_first_not_of(chars));
}

void Ini::ToLowerCase(std::string& text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

std::string Ini::ToLowerCase(const char* text)
{
    std::string result(orEmpty(text));
    ToLowerCase(result);
    return result;
}

void ReadIni(Ini& ini)
{
    std::string content;
    const int error = Platform::ReadWholeFile(ini.file, content, common::SettingsFileLimit);
    // A file too big for any settings reader of the system is named with its size.
    std::uint64_t size = 0;
    // If the size cannot be read, an oversized file still ends in the general error below.
    if (error == EFBIG && Platform::FileSize(ini.file, size) == 0)
        throw std::runtime_error(common::OversizedSettingsFileMessage(ini.file, size));
    // A file that cannot be opened has no settings; one that opens but cannot be read is an error.
    if (error == EISDIR || error == EIO || error == EINVAL || error == EFBIG)
        throw std::runtime_error("Read ini file error. File" + ini.file + " line:1");
    // Sections stay empty, so later look-ups fall back to their defaults.
    if (error != 0)
        return;

    using common::IniLine::Kind;
    std::string pendingName;
    Ini::Entries pending;
    for (size_t at = 0; at < content.size();)
    {
        const size_t feed = content.find('\n', at);
        const size_t end = feed == std::string::npos ? content.size() : feed;
        const common::IniLine::Line line = common::IniLine::Classify<common::IniLine::ClientLibrary>(
            std::string_view(content).substr(at, end - at));
        // Steps over the line feed. For a last line without one this goes past the end of the
        // content and ends the loop.
        at = end + 1;
        if (line.kind == Kind::Header || line.kind == Kind::OpenHeader)
        {
            // Either kind of header hands over the entries gathered so far, but only a complete
            // one sets a new name.
            storePending(ini.sections, pendingName, pending);
            if (line.kind == Kind::Header)
            {
                pendingName = line.name;
                // Section names are lowered whatever lower_keys says, which is why getSection can
                // look them up in lower case in its second reader.
                Ini::ToLowerCase(pendingName);
            }
            continue;
        }
        if (line.kind != Kind::Entry)
            continue;
        std::string key(line.name);
        if (ini.lower_keys)
            Ini::ToLowerCase(key);
        // Name and value are copied into strings of their own because the content buffer is gone
        // when this function returns.
        pending.emplace(std::move(key), std::string(line.value));
    }
    // No header follows the last section, so without this call its entries would be lost.
    storePending(ini.sections, pendingName, pending);
}

Ini::Ini(const std::string& path) : Ini(path, true) {}

Ini::Ini(const char* path) : Ini(std::string(orEmpty(path)), true) {}

Ini::Ini(const std::string& path, bool lowerKeys) : file(path), lower_keys(lowerKeys)
{
    // Reads file and lower_keys, which the initializers have already set. An exception from here
    // leaves no reader behind.
    ReadIni(*this);
}

const std::string* Ini::find(const char* section, const char* key) const
{
    const auto s = sections.find(ToLowerCase(section));
    if (s == sections.end())
        return nullptr;
    // The first entry of the key in file order: equal keys keep the order they were read in, and
    // lower_bound (unlike multimap::find) is promised to land on the first of them.
    const std::string lowered = ToLowerCase(key);
    const auto e = s->second.lower_bound(lowered);
    // For a missing key lower_bound lands on the next greater one, for example on "proxy" when
    // "port" is sought, hence the comparison. The result points into sections and lives no longer
    // than they do.
    return e == s->second.end() || e->first != lowered ? nullptr : &e->second;
}

std::string Ini::getString(const char* section, const char* key) const
{
    const std::string* value = find(section, key);
    return value != nullptr ? *value : std::string();
}

std::string Ini::getString(const char* section, const char* key, const char* defaultValue) const
{
    const std::string* value = find(section, key);
    // A key that is present with nothing behind "=" gets the default too, unlike in the overload
    // above, which returns the empty value.
    return value != nullptr && !value->empty() ? *value : std::string(orEmpty(defaultValue));
}

void Ini::getString(const char* section, const char* key, const char* defaultValue, std::string& out) const
{
    out = getString(section, key, defaultValue);
}

uint32_t Ini::getInt(const char* section, const char* key, int32_t defaultValue) const
{
    const std::string* value = find(section, key);
    // Only an absent or empty value gives the default; a text without leading digits, such as
    // "abc", is read as 0.
    if (value == nullptr || value->empty())
        return static_cast<uint32_t>(defaultValue);
    return static_cast<uint32_t>(readInt(*value));
}

std::optional<int64_t> Ini::getRanged(const char* section, const char* key, int64_t defaultValue,
                                      common::Range range, std::string& message) const
{
    const std::string* value = find(section, key);
    // Absent and empty values become the same empty text, so both end in the default.
    const std::string_view text = value != nullptr ? std::string_view(*value) : std::string_view();
    const common::RangedText read = common::ReadRanged(text, range);
    if (read.status == common::RangedStatus::Absent)
        return defaultValue;
    if (read.status == common::RangedStatus::Taken)
        return read.value;
    // Written on failure only; otherwise the caller's message keeps what it held.
    message = common::RangeMessage(file, orEmpty(section), orEmpty(key), text, range, read.status);
    return std::nullopt;
}

bool Ini::getBool(const char* section, const char* key, bool defaultValue) const
{
    const std::string* value = find(section, key);
    if (value == nullptr)
        return defaultValue;
    if (*value == "1")
        return true;
    if (*value == "0")
        return false;
    // Other spellings, such as "true" or "yes", and an empty value all end here.
    return defaultValue;
}

void Ini::getKeys(const char* section, std::vector<std::string>& out) const
{
    const auto s = sections.find(ToLowerCase(section));
    if (s == sections.end())
        return;
    for (const auto& entry : s->second)
        out.push_back(entry.first);
}

void Ini::getSections(std::vector<std::string>& out) const
{
    for (const auto& s : sections)
        out.push_back(s.first);
}

void Ini::getSection(const char* section, std::map<std::string, std::string>& out) const
{
    // A second read of the file: it sees changes made since construction and can throw as the
    // constructor does. Keys that differ only in case stay separate here.
    const Ini asWritten(file, false);
    const auto s = asWritten.sections.find(ToLowerCase(section));
    if (s == asWritten.sections.end())
        return;
    for (const auto& entry : s->second)
        out.insert(entry);
}

void Ini::getSection(const char* section, std::multimap<std::string, std::string>& out) const
{
    const Ini asWritten(file, false);
    const auto s = asWritten.sections.find(ToLowerCase(section));
    if (s == asWritten.sections.end())
        return;
    for (const auto& entry : s->second)
        out.insert(entry);
}

// Copies the whole reader once; copies of this Section then share that one copy.
Ini::Section::Section(const Ini& source, const char* sectionName)
    : ini(std::make_shared<const Ini>(source)), name(orEmpty(sectionName))
{
}

Ini::Section::Section(const Ini& source, const std::string& sectionName)
    : ini(std::make_shared<const Ini>(source)), name(sectionName)
{
}

std::string Ini::Section::getKey(const char* key) const
{
    return ini->getString(name.c_str(), key);
}

std::string Ini::Section::getKey(const char* key, const std::string& defaultValue) const
{
    std::string value = ini->getString(name.c_str(), key);
    // An empty value counts as absent, so the default replaces it.
    return value.empty() ? defaultValue : value;
}

bool Ini::Section::getKeyAsBool(const char* key, bool defaultValue) const
{
    return ini->getBool(name.c_str(), key, defaultValue);
}

uint32_t Ini::Section::getKeyAsInt(const char* key, int32_t defaultValue) const
{
    return ini->getInt(name.c_str(), key, defaultValue);
}

const std::string& Ini::Section::getFile() const
{
    // The reference points into the shared copy and is valid while a Section still holds it.
    return ini->getFile();
}

} // namespace zel_internal
} // namespace libv
