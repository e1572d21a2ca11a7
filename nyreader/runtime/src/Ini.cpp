/*
 * Reads a settings file once, in the constructor, into sections of key and value pairs, and
 * answers lookups from that copy. Section and key names are lowercased both when stored and when
 * asked for, so their case does not matter. A missing file gives an empty object, while an
 * oversized or unreadable one raises an exception from the constructor. Writing goes straight to
 * the file and leaves the loaded copy as it was.
 */
#include "runtime/Ini.h"

#include "IniText.h"
#include "common/SettingsFileLimit.h"
#include "platform/Files.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace libv
{

Ini::Ini(const std::string& path) : m_path(path)
{
    Parse();
}

Ini::Ini(const char* path) : m_path(path != nullptr ? path : "")
{
    Parse();
}

void Ini::Parse()
{
    using common::IniLine::Kind;
    // A file too big for any settings reader of the system is named with its size, not read.
    std::uint64_t size = 0;
    // If the size cannot be had, reading goes on and ReadText decides what a missing file means.
    if (Platform::FileSize(m_path, size) == 0 && size > common::SettingsFileLimit)
        throw std::runtime_error(common::OversizedSettingsFileMessage(m_path, size));
    std::string text;
    long failedLine = 0;
    if (!IniText::ReadText(m_path, text, failedLine))
        return; // a missing file reads as empty
    if (failedLine != 0)
        throw std::runtime_error("Read ini file error. File" + m_path +
                                 " line:" + std::to_string(failedLine));
    std::istringstream in(text);
    std::string current;
    Entries pending;
    // The pending entries go to the current section, unless that section was stored before (its
    // first occurrence wins); without a name or entries nothing happens.
    const auto store = [&]
    {
        // Entries ahead of the first header stay pending and so join the first named section.
        if (current.empty() || pending.empty())
            return;
        m_sections.emplace(current, std::move(pending));
        current.clear();
        // Needed even after the move: for a repeated section emplace stores nothing, and leftover
        // entries would run into the next section.
        pending.clear();
    };
    std::string line;
    for (long number = 1;; ++number)
    {
        std::getline(in, line);
        if (in.bad() || (in.fail() && !in.eof()))
            throw std::runtime_error("Read ini file error. File" + m_path +
                                     " line:" + std::to_string(number));
        // The end is noted before the line is handled, so a last line without a line feed still
        // counts.
        const bool last = in.eof();
        const common::IniLine::Line read = IniText::Read(line);
        if (read.kind == Kind::Header || read.kind == Kind::OpenHeader)
        {
            store();
            if (read.kind == Kind::Header)
                current = IniText::Lowered(read.name);
        }
        else if (read.kind == Kind::Entry)
            pending.emplace(IniText::Lowered(read.name), std::string(read.value));
        if (last)
            break;
    }
    store();
}

const Ini::Entries* Ini::FindSection(const char* section) const
{
    const auto found = m_sections.find(IniText::Lowered(section != nullptr ? section : ""));
    return found != m_sections.end() ? &found->second : nullptr;
}

std::string Ini::GetValue(const char* section, const char* key) const
{
    const Entries* entries = FindSection(section);
    if (entries == nullptr)
        return {};
    const auto found = entries->find(IniText::Lowered(key != nullptr ? key : ""));
    return found != entries->end() ? found->second : std::string();
}

void Ini::GetString(const char* section, const char* key, std::string_view defaultValue,
                    std::string& out) const
{
    std::string value = GetValue(section, key);
    // A key with an empty value is treated like a missing key.
    if (!value.empty())
        out = std::move(value);
    else
        out.assign(defaultValue);
}

bool Ini::GetBool(const char* section, const char* key, bool defaultValue) const
{
    const std::string value = GetValue(section, key);
    // Only "1" and "0" count; "true" or "yes" gives the default.
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    return defaultValue;
}

int Ini::GetInt(const char* section, const char* key, int defaultValue) const
{
    const std::string value = GetValue(section, key);
    // atoi reads leading digits: "12ab" gives 12, and text without a number gives 0, not the
    // default.
    return value.empty() ? defaultValue : std::atoi(value.c_str());
}

// Matches are added to what the vector already holds, and nothing changes if the section is
// missing.
void Ini::GetValues(const char* section, const char* key, std::vector<std::string>& out) const
{
    const Entries* entries = FindSection(section);
    if (entries == nullptr)
        return;
    if (out.capacity() < entries->size())
        out.reserve(entries->size());
    // Keys are stored lowercased, so the equal range of the lowercased key holds every match in order.
    const auto range = entries->equal_range(IniText::Lowered(key != nullptr ? key : ""));
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(it->second);
}

void Ini::GetSection(const char* section, std::map<std::string, std::string>& out) const
{
    const Entries* entries = FindSection(section);
    if (entries == nullptr)
        return;
    // emplace keeps a key that is already present, so a repeated key yields its first value and
    // the caller's own entries survive.
    for (const auto& [key, value] : *entries)
        out.emplace(key, value);
}

bool Ini::WriteSection(const std::string& section, std::string text)
{
    // Only the path and the new text reach the writer, so later lookups on this object still
    // return the values read at construction.
    IniSectionWriter writer(m_path, IniText::Lowered(section), true, std::move(text));
    return writer.Write(false);
}

} // namespace libv
