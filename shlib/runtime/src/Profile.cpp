/*
 * Reads and edits settings files made of [section] headers and key=value lines. A call loads the
 * whole file into a list of lines, finds the section and key in it, and copies the answer out or
 * saves the edited list. Lines keep their own text and line ends, so a write leaves the lines it
 * does not touch as they were. Writers hold one mutex from load to save, while readers take no
 * lock and rely on the file being replaced whole.
 */
#include "shlib/Profile.h"

#include "common/IniLine.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shlib
{
namespace
{
// Writers of one process take turns, so that two read-modify-write cycles never lose a change.
std::mutex& WriteMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Lower-cases one byte without the C locale. The capitals at 0xC0-0xDF lie 32 below their small
// letters, as in ASCII, but 0xA8 does not and needs its own case.
unsigned char Fold(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDF) // Cyrillic capitals of Windows-1251
        return static_cast<unsigned char>(c + 32);
    if (c == 0xA8)
        return 0xB8;
    return c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

using common::IniLine::Kind;

// A caller's section or key name without the blanks around it.
std::string Trim(std::string_view text)
{
    return std::string(common::IniLine::Trim(text, common::IniLine::Profile.blanks));
}

// One line as stored in the file. Views got from Read or SectionName point into text, so they hold
// only until that text changes or the line moves.
struct Line
{
    std::string text; // without its line end
    std::string end;  // "\r\n", "\n" or "" for a last line without one
};

struct Profile
{
    // Kept apart so that the first line can still be read as a header and Save can put the mark
    // back; empty if the file has none.
    std::string bom;
    std::vector<Line> lines;
    // Line end for added lines: the first one found in the file, or this default if it has none.
    std::string newline = "\r\n";
};

// The line as the profile reads it; the views point into the line's text.
common::IniLine::Line Read(const Line& line)
{
    return common::IniLine::Classify<common::IniLine::Profile>(line.text);
}

std::optional<std::string_view> SectionName(const Line& line)
{
    const common::IniLine::Line read = Read(line);
    if (read.kind != Kind::Header)
        return std::nullopt;
    return read.name;
}

// A line of the lists: neither blank nor a comment (a section's lines are never headers).
bool Listed(const common::IniLine::Line& read)
{
    return read.kind == Kind::Entry;
}

// Missing file: an empty profile. Unreadable or too big: nullopt.
std::optional<Profile> Load(const char* file)
{
    Profile profile;
    std::string content;
    // Only a missing file may count as empty: if a failed read did too, the next write would
    // replace the real content with a single entry.
    if (const int error = Platform::ReadWholeFile(file, content, PROFILE_FILE_LIMIT))
    {
        if (error == ENOENT)
            return profile;
        return std::nullopt;
    }
    size_t at = 0;
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
    {
        profile.bom = content.substr(0, 3);
        at = 3;
    }
    bool firstEnd = true;
    // A file ending in a line end gives no extra empty line. "a\r\nb" becomes "a" with "\r\n" and
    // "b" with an empty end, and Save joins them to the same bytes.
    while (at < content.size())
    {
        const size_t feed = content.find('\n', at);
        Line line;
        if (feed == std::string::npos)
        {
            line.text = content.substr(at);
            at = content.size();
        }
        else
        {
            line.text = content.substr(at, feed - at);
            line.end = "\n";
            if (!line.text.empty() && line.text.back() == '\r')
            {
                line.text.pop_back();
                line.end = "\r\n";
            }
            at = feed + 1;
            if (firstEnd)
                profile.newline = line.end;
            firstEnd = false;
        }
        profile.lines.push_back(std::move(line));
    }
    return profile;
}

bool Save(const Profile& profile, const char* file)
{
    std::string content = profile.bom;
    for (const auto& line : profile.lines)
        content += line.text + line.end;
    // Readers see the old or the new file whole.
    return Platform::ReplaceFile(file, content) == 0;
}

// The first section of that name: its header line and the line after its last.
struct SectionSpan
{
    size_t header;
    size_t end;
};

// Keys of a later section with the same name are not reached. The span runs to the next header or
// the end of the file, so blank and comment lines in between belong to it.
std::optional<SectionSpan> FindSection(const Profile& profile, const std::string& name)
{
    const std::string wanted = Trim(name);
    for (size_t i = 0; i < profile.lines.size(); ++i)
    {
        const auto section = SectionName(profile.lines[i]);
        if (!section || !EqualNoCase(*section, wanted))
            continue;
        size_t end = i + 1;
        while (end < profile.lines.size() && !SectionName(profile.lines[end]))
            ++end;
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const Profile& profile, const SectionSpan& span, const std::string& key)
{
    const std::string wanted = Trim(key);
    for (size_t i = span.header + 1; i < span.end; ++i)
    {
        // A comment answers for the key written after its mark.
        const common::IniLine::Line entry = Read(profile.lines[i]);
        // With an empty key, a line having neither name nor value would compare equal; the second
        // test rules it out.
        if (EqualNoCase(entry.name, wanted) && (entry.hasValue || !entry.name.empty()))
            return i;
    }
    return std::nullopt;
}

// Copies a list of terminated strings with one more NUL; cut to the buffer with two NULs at the end.
uint32_t CopyList(const std::vector<std::string>& items, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    std::string list;
    for (const auto& item : items)
        list.append(item).push_back('\0');
    list.push_back('\0');
    // The returned length leaves out the final NUL: "a" and "bc" take 6 bytes and give 5. An empty
    // list is a single NUL and gives 0.
    if (list.size() <= size)
    {
        std::memcpy(buffer, list.data(), list.size());
        return static_cast<uint32_t>(list.size() - 1);
    }
    // With one byte, size - 2 would wrap to a huge count.
    if (size < 2)
    {
        buffer[0] = '\0';
        return 0;
    }
    // A cut may fall inside an item: "a" and "bc" in 5 bytes give "a" and "b" and a length of 3.
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

uint32_t CopyValue(const std::string& value, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    const size_t length = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

std::string Unquote(std::string_view value)
{
    // Takes off one pair of equal quotes; the size test keeps a lone quote from being its own
    // pair.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Inserts a line before index at, which may equal the number of lines. Later lines move up by one,
// so spans and indices past that point no longer fit.
void AppendLine(Profile& profile, size_t at, std::string text)
{
    // A last line without its line end gets one before anything follows it.
    if (at > 0 && at == profile.lines.size() && profile.lines[at - 1].end.empty())
        profile.lines[at - 1].end = profile.newline;
    profile.lines.insert(profile.lines.begin() + static_cast<std::ptrdiff_t>(at),
                         Line{std::move(text), profile.newline});
}

// Where a new key of the section goes: after its last line that is not blank.
size_t InsertPosition(const Profile& profile, const SectionSpan& span)
{
    // Blank lines before the next header stay there: with the header at 3, a key at 4, a blank at
    // 5 and the next header at 6, the new key goes to 5.
    size_t at = span.end;
    while (at > span.header + 1 && Read(profile.lines[at - 1]).kind == Kind::Blank)
        --at;
    return at;
}
} // namespace

// Reports just the size problem, tested against the same limit that Load passes on; a file whose
// size cannot be read gives an empty text.
std::string ProfileFileError(const char* file)
{
    if (file == nullptr)
        return {};
    std::uint64_t size = 0;
    if (Platform::FileSize(file, size) == 0 && size > PROFILE_FILE_LIMIT)
        return common::OversizedSettingsFileMessage(file, size);
    return {};
}

// Works in three modes: without a section it lists the section names, without a key the keys of
// the section, and with both it gives one value without its quotes. The default serves the last
// mode only, when the section or key is not found.
uint32_t ProfileGetString(const char* section, const char* key, const char* defaultValue, char* buffer,
                          uint32_t size, const char* file)
{
    if (buffer == nullptr || size == 0)
        return 0;
    std::optional<Profile> profile = file != nullptr ? Load(file) : std::nullopt;
    // A file that cannot be loaded is read as empty here, so the caller gets the default or an
    // empty list, not an error.
    if (!profile)
        profile.emplace();
    if (section == nullptr)
    {
        std::vector<std::string> names;
        for (const auto& line : profile->lines)
            if (const auto name = SectionName(line))
                names.emplace_back(*name);
        return CopyList(names, buffer, size);
    }
    const auto span = FindSection(*profile, section);
    if (key == nullptr)
    {
        std::vector<std::string> keys;
        if (span)
            for (size_t i = span->header + 1; i < span->end; ++i)
                if (const common::IniLine::Line entry = Read(profile->lines[i]);
                    Listed(entry) && entry.hasValue)
                    keys.emplace_back(entry.name);
        return CopyList(keys, buffer, size);
    }
    if (span)
        if (const auto line = FindKey(*profile, *span, key))
            return CopyValue(Unquote(Read(profile->lines[*line]).value), buffer, size);
    std::string fallback = defaultValue == nullptr ? "" : defaultValue;
    while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t'))
        fallback.pop_back();
    return CopyValue(fallback, buffer, size);
}

// Lists the entries as name=value, rebuilt from the parsed parts. Quotes around a value stay,
// unlike in ProfileGetString; an entry without a value gives its name alone.
uint32_t ProfileGetSection(const char* section, char* buffer, uint32_t size, const char* file)
{
    if (buffer == nullptr || size == 0)
        return 0;
    std::vector<std::string> lines;
    const std::optional<Profile> profile = section != nullptr && file != nullptr ? Load(file) : std::nullopt;
    if (profile)
        if (const auto span = FindSection(*profile, section))
            for (size_t i = span->header + 1; i < span->end; ++i)
                if (const common::IniLine::Line entry = Read(profile->lines[i]); Listed(entry))
                    lines.push_back(std::string(entry.name) +
                                    (entry.hasValue ? "=" + std::string(entry.value) : std::string()));
    return CopyList(lines, buffer, size);
}

int32_t ProfileGetInt(const char* section, const char* key, int32_t defaultValue, const char* file)
{
    char text[1024];
    // The empty default makes a missing key and an empty value both give length 0, and so the
    // caller's number.
    if (ProfileGetString(section, key, "", text, sizeof text, file) == 0)
        return defaultValue;
    const char* p = text;
    while (*p != '\0' && static_cast<unsigned char>(*p) <= ' ')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    uint32_t base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    {
        base = 16;
        p += 2;
    }
    uint32_t value = 0;
    // Stops at the first character that is not a digit: "12ab" gives 12, "-0x10" gives -16, and
    // "ab" gives 0, not the default.
    for (;; ++p)
    {
        const char c = *p;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        value = value * base + digit; // wraps like the 32-bit original
    }
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

// Sets, adds or deletes, depending on which arguments are null: no key removes the whole section,
// no value removes the key's line. Deleting what is not there succeeds without saving the file.
bool ProfileWriteString(const char* section, const char* key, const char* value, const char* file)
{
    if (section == nullptr || file == nullptr || *file == '\0')
        return false;
    std::lock_guard<std::mutex> lock(WriteMutex());
    std::optional<Profile> profile = Load(file);
    if (!profile)
        return false;
    const auto span = FindSection(*profile, section);
    auto& lines = profile->lines;
    if (key == nullptr)
    {
        if (!span)
            return true;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(span->header),
                    lines.begin() + static_cast<std::ptrdiff_t>(span->end));
        return Save(*profile, file);
    }
    const auto line = span ? FindKey(*profile, *span, key) : std::nullopt;
    if (value == nullptr)
    {
        if (!line)
            return true;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*line));
        return Save(*profile, file);
    }
    if (line)
    {
        // The key keeps the spelling it has in the file. The text is built apart because the name
        // is a view into the very string being replaced.
        const std::string text = std::string(Read(lines[*line]).name) + "=" + value;
        if (lines[*line].text == text)
            return true;
        lines[*line].text = text;
    }
    else if (span)
        AppendLine(*profile, InsertPosition(*profile, *span), Trim(key) + "=" + value);
    else
    {
        // The new header becomes the last line, and lines.size() is read again so that the entry
        // lands after it.
        AppendLine(*profile, lines.size(), "[" + Trim(section) + "]");
        AppendLine(*profile, lines.size(), Trim(key) + "=" + value);
    }
    return Save(*profile, file);
}

bool ProfileWriteSection(const char* section, const char* lines, const char* file)
{
    if (section == nullptr || file == nullptr || *file == '\0')
        return false;
    // This call must come before the lock: ProfileWriteString takes the same mutex, which one
    // thread must not lock twice.
    if (lines == nullptr)
        return ProfileWriteString(section, nullptr, nullptr, file);
    std::lock_guard<std::mutex> lock(WriteMutex());
    std::optional<Profile> profile = Load(file);
    if (!profile)
        return false;
    auto span = FindSection(*profile, section);
    if (!span)
    {
        AppendLine(*profile, profile->lines.size(), "[" + Trim(section) + "]");
        span = SectionSpan{profile->lines.size() - 1, profile->lines.size()};
    }
    auto& all = profile->lines;
    // The header line stays; comments and blank lines of the old body go with its entries.
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(span->header + 1),
              all.begin() + static_cast<std::ptrdiff_t>(span->end));
    size_t at = span->header + 1;
    // Each text ends with a NUL and an empty one ends the list: "a=1", "b=2" and a closing NUL
    // give two lines below the header, in that order.
    for (const char* p = lines; *p != '\0'; p += std::strlen(p) + 1)
        AppendLine(*profile, at++, p);
    return Save(*profile, file);
}
} // namespace shlib
