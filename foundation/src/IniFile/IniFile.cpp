#include "foundation/IniFile/IniFile.h"

#include "IniText.h"
#include "common/IniLine.h"
#include "common/LogText.h"
#include "common/SettingsFileLimit.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Utils/Format.h"
#include "foundation/Utils/StringUtils.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"
#include "platform/SystemText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace Library::Ini
{
namespace
{
constexpr int AccessTries = 10;
constexpr uint32_t AccessPauseMs = 1000;
using Detail::IsBlank;
using Detail::SameName;
using Detail::Trim;
using Detail::Utf8Bom;

using Kind = common::IniLine::Kind;

// A line as the gateway's dialect reads it, and where it stands in the text.
struct Line : common::IniLine::Line
{
    std::size_t begin = 0; // first byte
    std::size_t end = 0;   // end of the content, before "\r\n" or "\n"
    std::size_t next = 0;  // first byte of the following line
};

// The file as lines, for the writers. The views of the lines point into `text`, so a document is never
// copied.
struct Document
{
    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    bool exists = false;
    std::string text;
    std::string eol = "\r\n"; // of the first line break; a new file gets Windows line ends
    std::vector<Line> lines;

    // Index of the first header of the section, or lines.size().
    std::size_t FindSection(std::string_view section) const
    {
        const std::string_view wanted = Trim(section);
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == Kind::Header && SameName(lines[i].name, wanted))
                return i;
        return lines.size();
    }
    // Index of the header that ends the body starting after `header`, or lines.size().
    std::size_t BodyEnd(std::size_t header) const
    {
        std::size_t i = header + 1;
        while (i < lines.size() && lines[i].kind != Kind::Header)
            ++i;
        return i;
    }
    // Index of the first entry of the section with the key, or lines.size().
    std::size_t FindKey(std::size_t header, std::string_view key) const
    {
        if (header >= lines.size())
            return lines.size();
        const std::string_view wanted = Trim(key);
        const std::size_t end = BodyEnd(header);
        for (std::size_t i = header + 1; i < end; ++i)
            if (lines[i].kind == Kind::Entry && SameName(lines[i].name, wanted))
                return i;
        return lines.size();
    }
};

// Error 63 ErrorFreeText for a settings file over the limit, once for each file and size: every read of
// the file meets it again. A read before the log runs (the service name, read to name the log's lock)
// reports nothing and so counts as no report: the next read after the log's start reports it.
void ReportOversized(const std::string& path)
{
    std::uint64_t size = 0;
    if (Platform::FileSize(path, size) != 0 || size <= common::SettingsFileLimit)
        return;
    if (g_Syslog.GetScheme() == nullptr)
        return;
    static std::mutex lock;
    static std::map<std::string, std::uint64_t> reported;
    {
        const std::lock_guard<std::mutex> guard(lock);
        const auto [at, added] = reported.try_emplace(path, size);
        if (!added && at->second == size)
            return;
        at->second = size;
    }
    SyslogDataPtr message = NewSyslogError(Syslog::Error::ErrorFreeText, g_Syslog);
    CSyslog::Submit(AppendSyslogParam(std::move(message), common::OversizedSettingsFileMessage(path, size)),
                    g_Syslog);
}

// The file's bytes; false (with nothing read) when it cannot be read, `error` telling why. A file over
// the limit of every settings reader is not read, and reported.
bool ReadWholeFile(const std::string& path, std::string& text, int& error)
{
    error = Platform::ReadWholeFile(path, text, common::SettingsFileLimit);
    if (error == EFBIG)
        ReportOversized(path);
    return error == 0;
}

bool ReadWholeFile(const std::string& path, std::string& text)
{
    int error = 0;
    return ReadWholeFile(path, text, error);
}

// Calls f(line) for every line in order until it answers false. The views of a line point into `text`.
template <typename F> void ForEachLine(const std::string& text, F&& f, std::size_t from = std::string::npos)
{
    std::size_t pos = from != std::string::npos ? from : text.starts_with(Utf8Bom) ? Utf8Bom.size() : 0;
    while (pos < text.size())
    {
        Line line;
        line.begin = pos;
        const std::size_t nl = text.find('\n', pos);
        line.next = nl == std::string::npos ? text.size() : nl + 1;
        line.end = nl == std::string::npos ? text.size() : nl;
        if (line.end > pos && text[line.end - 1] == '\r')
            --line.end;
        static_cast<common::IniLine::Line&>(line) = common::IniLine::Classify<common::IniLine::Gateway>(
            std::string_view(text).substr(pos, line.end - pos));
        if (!f(static_cast<const Line&>(line)))
            return;
        pos = line.next;
    }
}

// Calls f(line) for the lines of the first section of that name until it answers false; false when
// the file has no such section.
template <typename F> bool ForEachInSection(const std::string& text, std::string_view section, F&& f)
{
    const std::string_view wanted = Trim(section);
    bool found = false;
    ForEachLine(text,
                [&](const Line& line)
                {
                    if (line.kind == Kind::Header)
                    {
                        if (found)
                            return false;
                        found = SameName(line.name, wanted);
                        return true;
                    }
                    return !found || f(line);
                });
    return found;
}

// Calls f(line) for the lines from `from` up to the next section line until it answers false.
template <typename F> void ForEachUntilSection(const std::string& text, std::size_t from, F&& f)
{
    ForEachLine(
        text, [&](const Line& line) { return line.kind != Kind::Header && f(line); }, from);
}

// A section name as the held contents' index keys it: compared the way SameName compares.
std::string IndexKey(std::string_view name)
{
    std::string key(name);
    for (char& c : key)
        c = Utils::Cp1251ToUpper(c);
    return key;
}

// The whole file as lines, for the writers; false when the file exists but cannot be read, so that a
// writer never replaces a file it could not read.
bool Load(const std::string& path, Document& doc)
{
    int error = 0;
    doc.exists = ReadWholeFile(path, doc.text, error);
    if (!doc.exists && error != ENOENT)
        return false;
    const std::string& text = doc.text;
    const std::size_t start = text.starts_with(Utf8Bom) ? Utf8Bom.size() : 0;
    const std::size_t firstBreak = text.find('\n', start);
    if (firstBreak != std::string::npos)
        doc.eol = (firstBreak > start && text[firstBreak - 1] == '\r') ? "\r\n" : "\n";
    ForEachLine(text,
                [&doc](const Line& line)
                {
                    doc.lines.push_back(line);
                    return true;
                });
    return true;
}

// The first entry with that key among the lines `walk` gives (a walk over one section); false when there
// is none.
template <typename Walk> bool FindEntry(Walk&& walk, std::string_view key, Line& entry)
{
    const std::string_view wanted = Trim(key);
    bool found = false;
    walk(
        [&](const Line& line)
        {
            if (line.kind != Kind::Entry || !SameName(line.name, wanted))
                return true;
            entry = line;
            found = true;
            return false;
        });
    return found;
}

// The value as GetPrivateProfileString answers it: one pair of matching quotes removed.
std::string_view Unquote(std::string_view v) noexcept
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

std::string CutAtZero(std::string_view v)
{
    return std::string(v.substr(0, v.find('\0')));
}

// Moves `i` past the blanks and the sign that begin a number; whether the sign is a minus.
bool SkipBlanksAndSign(std::string_view s, std::size_t& i) noexcept
{
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        return s[i++] == '-';
    return false;
}

// Windows' reading of an integer (RtlCharToInteger with base 0).
uint32_t ParseProfileInt(std::string_view s) noexcept
{
    std::size_t i = 0;
    const bool negative = SkipBlanksAndSign(s, i);
    uint32_t base = 10;
    if (i + 1 < s.size() && s[i] == '0')
    {
        const char p = s[i + 1];
        if (p == 'x' || p == 'X')
            base = 16;
        else if (p == 'o' || p == 'O')
            base = 8;
        else if (p == 'b' || p == 'B')
            base = 2;
        if (base != 10)
            i += 2;
    }
    uint32_t result = 0;
    for (; i < s.size(); ++i)
    {
        const char c = s[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        if (digit >= base)
            break;
        result = result * base + digit; // wraps modulo 2^32 as Windows does
    }
    return negative ? 0u - result : result;
}

// Signed decimal reading of leading digits; nullopt-like false on overflow.
bool ParseInt64(std::string_view s, int64_t& value) noexcept
{
    std::size_t i = 0;
    const bool negative = SkipBlanksAndSign(s, i);
    // Accumulated as a negative number, whose range holds the smallest value too.
    int64_t result = 0;
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    {
        const int digit = s[i] - '0';
        if (result < (min + digit) / 10)
            return false;
        result = result * 10 - digit;
    }
    if (!negative)
    {
        if (result == min)
            return false;
        result = -result;
    }
    value = result;
    return true;
}

bool HasLineBreakOrZero(std::string_view s) noexcept
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool ValidSection(std::string_view section) noexcept
{
    const std::string_view t = Trim(section);
    return !t.empty() && !HasLineBreakOrZero(section) && t.find(']') == std::string_view::npos;
}

bool ValidKey(std::string_view key) noexcept
{
    const std::string_view t = Trim(key);
    return !t.empty() && !HasLineBreakOrZero(key) && t.find('=') == std::string_view::npos &&
           t.front() != ';' && t.front() != '[';
}

struct Edit
{
    std::size_t begin;
    std::size_t end;
    std::string replacement;
};

// Applies non-overlapping edits given in ascending order.
std::string ApplyEdits(const std::string& text, const std::vector<Edit>& edits)
{
    std::string out;
    out.reserve(text.size() + 128);
    std::size_t pos = 0;
    for (const Edit& e : edits)
    {
        out.append(text, pos, e.begin - pos);
        out += e.replacement;
        pos = e.end;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// The edit that puts a new line after line `index` (at the start of the file when there are no lines).
Edit InsertAfter(const Document& doc, std::size_t index, const std::string& content)
{
    if (doc.lines.empty())
        return Edit{doc.text.size(), doc.text.size(), content + doc.eol};
    const Line& line = doc.lines[index];
    if (line.next == line.end) // the last line, without a line break
        return Edit{line.next, line.next, doc.eol + content + doc.eol};
    return Edit{line.next, line.next, content + doc.eol};
}

// The edit that appends a new section with the given lines at the end of the file.
Edit AppendSection(const Document& doc, std::string_view section, const std::vector<std::string>& body)
{
    std::string add;
    if (!doc.text.empty() && doc.text.back() != '\n')
        add += doc.eol;
    add += '[';
    add += Trim(section);
    add += ']';
    add += doc.eol;
    for (const std::string& line : body)
        add += line + doc.eol;
    return Edit{doc.text.size(), doc.text.size(), add};
}

// Serialises read-modify-write cycles of this process on any file.
std::mutex& WriteLock()
{
    static std::mutex lock;
    return lock;
}

// One edit of a file: load, compute the edits, write when anything changed. A missing file is only
// created when an edit adds to it.
template <typename Change> bool EditFile(const std::string& path, Change&& change)
{
    std::lock_guard<std::mutex> guard(WriteLock());
    Document doc;
    if (!Load(path, doc))
        return false;
    std::vector<Edit> edits;
    change(doc, edits);
    if (edits.empty())
        return true;
    const std::string text = ApplyEdits(doc.text, edits);
    if (doc.exists && text == doc.text)
        return true;
    return Platform::ReplaceFile(path, text) == 0;
}

bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value)
{
    if (!ValidSection(section) || !ValidKey(key) || HasLineBreakOrZero(value))
        return false;
    return EditFile(
        path,
        [&](const Document& doc, std::vector<Edit>& edits)
        {
            const std::size_t header = doc.FindSection(section);
            if (header == doc.lines.size())
            {
                edits.push_back(AppendSection(doc, section, {std::string(Trim(key)) + '=' + value}));
                return;
            }
            const std::size_t k = doc.FindKey(header, key);
            if (k < doc.lines.size())
            {
                // The key keeps its spelling and indentation; the rest of the line is replaced.
                const Line& line = doc.lines[k];
                const auto keyStart = static_cast<std::size_t>(line.name.data() - doc.text.data());
                edits.push_back(Edit{keyStart, line.end, std::string(line.name) + '=' + value});
                return;
            }
            // A new key goes after the last non-blank line of the section.
            std::size_t last = header;
            for (std::size_t i = header + 1; i < doc.BodyEnd(header); ++i)
                if (doc.lines[i].kind != Kind::Blank)
                    last = i;
            edits.push_back(InsertAfter(doc, last, std::string(Trim(key)) + '=' + value));
        });
}

bool DeleteKey(const std::string& path, const std::string& section, const std::string& key)
{
    return EditFile(path,
                    [&](const Document& doc, std::vector<Edit>& edits)
                    {
                        const std::size_t k = doc.FindKey(doc.FindSection(section), key);
                        if (k < doc.lines.size())
                            edits.push_back(Edit{doc.lines[k].begin, doc.lines[k].next, {}});
                    });
}

// Removes every section of that name: with its header, or only its body.
bool ClearSections(const std::string& path, const std::string& section, bool withHeader,
                   bool createWhenAbsent)
{
    return EditFile(path,
                    [&](const Document& doc, std::vector<Edit>& edits)
                    {
                        const std::string_view wanted = Trim(section);
                        for (std::size_t i = 0; i < doc.lines.size(); ++i)
                        {
                            if (doc.lines[i].kind != Kind::Header || !SameName(doc.lines[i].name, wanted))
                                continue;
                            const std::size_t end = doc.BodyEnd(i);
                            const std::size_t from = withHeader ? doc.lines[i].begin : doc.lines[i].next;
                            const std::size_t to =
                                end < doc.lines.size() ? doc.lines[end].begin : doc.text.size();
                            if (from < to)
                                edits.push_back(Edit{from, to, {}});
                            i = end - 1;
                        }
                        if (createWhenAbsent && doc.FindSection(section) == doc.lines.size())
                            edits.push_back(AppendSection(doc, section, {}));
                    });
}

// Warning 22 SettingValueOverriden with section, key, value and replacement.
void ReportOverride(const std::string& section, const std::string& key, uint32_t value, uint32_t replacement)
{
    SyslogDataPtr message = NewSyslogWarning(Syslog::Warning::SettingValueOverriden, g_Syslog);
    message = AppendSyslogParam(std::move(message), section);
    message = AppendSyslogParam(std::move(message), key);
    message = AppendSyslogParam(std::move(message), value);
    message = AppendSyslogParam(std::move(message), replacement);
    CSyslog::Submit(std::move(message), g_Syslog);
}
} // namespace

// The file's text and, for each section name, where the lines of its first section begin.
struct CIniFile::HeldContents
{
    std::string text;
    std::unordered_map<std::string, std::size_t> firstSections;
};

void CIniFile::HoldContents()
{
    auto held = std::make_unique<HeldContents>();
    ReadWholeFile(m_path, held->text);
    ForEachLine(held->text,
                [&held](const Line& line)
                {
                    if (line.kind == Kind::Header)
                        held->firstSections.try_emplace(IndexKey(line.name), line.next);
                    return true;
                });
    m_held = std::move(held);
}

void CIniFile::ReleaseContents()
{
    m_held.reset();
}

const std::string& CIniFile::Contents(std::string& scratch) const
{
    if (m_held)
        return m_held->text;
    ReadWholeFile(m_path, scratch);
    return scratch;
}

template <typename F>
bool CIniFile::ForEachOfSection(const std::string& text, std::string_view section, F&& f) const
{
    if (!m_held || &text != &m_held->text)
        return ForEachInSection(text, section, std::forward<F>(f));
    const auto found = m_held->firstSections.find(IndexKey(Trim(section)));
    if (found == m_held->firstSections.end())
        return false;
    ForEachUntilSection(text, found->second, std::forward<F>(f));
    return true;
}

CIniFile::CIniFile(const std::string& fileName, bool exclusiveAccess)
    : m_path(FileUtils::GetFullPath(fileName))
{
    if (exclusiveAccess)
    {
        m_access = std::make_unique<AccessRecord>();
        m_access->path = m_path;
    }
}

CIniFile::~CIniFile()
{
    ReleaseAccess();
}

std::string CIniFile::GetString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const
{
    std::string scratch;
    const std::string& text = Contents(scratch);
    Line entry;
    if (FindEntry([&](auto&& f) { ForEachOfSection(text, section, f); }, key, entry) && entry.hasValue)
        return CutAtZero(Unquote(entry.value));
    // Windows drops the trailing blanks of the default.
    std::string_view def(defaultValue);
    while (!def.empty() && def.back() == ' ')
        def.remove_suffix(1);
    return CutAtZero(def);
}

uint32_t CIniFile::GetInt(const std::string& section, const std::string& key, int defaultValue) const
{
    const std::string value = GetString(section, key, std::string());
    return value.empty() ? static_cast<uint32_t>(defaultValue) : ParseProfileInt(value);
}

bool CIniFile::GetBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    return GetInt(section, key, defaultValue ? 1 : 0) != 0;
}

int64_t CIniFile::GetInt64(const std::string& section, const std::string& key, int64_t defaultValue) const
{
    const std::string value = GetString(section, key, std::string());
    if (value.empty())
        return defaultValue;
    int64_t result = 0;
    if (!ParseInt64(value, result) || result == std::numeric_limits<int64_t>::max())
        throw std::out_of_range(value);
    return result;
}

uint32_t CIniFile::GetIntChecked(const std::string& section, const std::string& key, int defaultValue,
                                 const Validator& validator, bool log) const
{
    const uint32_t value = GetInt(section, key, defaultValue);
    if (!validator)
        return value;
    const Utils::CNullableValue<uint32_t> replacement = validator(value);
    if (replacement.IsNull() || replacement.Value() == value)
        return value;
    if (log)
        ReportOverride(section, key, value, replacement.Value());
    return replacement.Value();
}

std::optional<int64_t> CIniFile::GetRanged(const std::string& section, const std::string& key,
                                           int64_t defaultValue, common::Range range,
                                           std::string& message) const
{
    const std::string value = GetString(section, key, std::string());
    const common::RangedText read = common::ReadRanged(value, range);
    if (read.status == common::RangedStatus::Absent)
        return defaultValue;
    if (read.status == common::RangedStatus::Taken)
        return read.value;
    message = common::RangeMessage(m_path, section, key, value, range, read.status);
    return std::nullopt;
}

int64_t CIniFile::GetRangedOrDefault(const std::string& section, const std::string& key, int64_t defaultValue,
                                     common::Range range) const
{
    std::string message;
    if (const std::optional<int64_t> value = GetRanged(section, key, defaultValue, range, message))
        return *value;
    SyslogDataPtr warning = NewSyslogWarning(Syslog::Warning::WarningFreeText, g_Syslog);
    warning = AppendSyslogParam(std::move(warning), message + "; " + std::to_string(defaultValue) + " used");
    CSyslog::Submit(std::move(warning), g_Syslog);
    return defaultValue;
}

bool CIniFile::IsValueCommented(const std::string& section, const std::string& key) const
{
    return GetString(section, key, std::string()).starts_with('#');
}

CIniFile::KeyValues CIniFile::GetSection(const std::string& section) const
{
    std::string scratch;
    const std::string& text = Contents(scratch);
    KeyValues pairs;
    ForEachOfSection(text, section,
                     [&pairs](const Line& line)
                     {
                         if (line.kind == Kind::Entry)
                             pairs.emplace_back(std::string(line.name), CutAtZero(line.value));
                         return true;
                     });
    return pairs;
}

std::vector<std::string> CIniFile::GetSectionKeys(const std::string& section) const
{
    std::vector<std::string> keys;
    for (KeyValue& pair : GetSection(section))
        keys.push_back(std::move(pair.first));
    return keys;
}

void CIniFile::ForEachKey(const std::string& section, const Visitor& visitor) const
{
    if (!visitor)
        return;
    for (const KeyValue& pair : GetSection(section))
        visitor(pair.first, pair.second);
}

bool CIniFile::ForEachKeyWhile(const std::string& section, const Predicate& predicate) const
{
    if (!predicate)
        return true;
    for (const KeyValue& pair : GetSection(section))
        if (!predicate(pair.first, pair.second))
            return false;
    return true;
}

std::vector<std::string> CIniFile::GetSectionNames() const
{
    std::string scratch;
    const std::string& text = Contents(scratch);
    std::vector<std::string> names;
    ForEachLine(text,
                [&names](const Line& line)
                {
                    if (line.kind == Kind::Header && !line.name.empty())
                        names.emplace_back(line.name);
                    return true;
                });
    return names;
}

std::vector<std::string> CIniFile::FindSections(const std::string& prefix) const
{
    const std::string lowerPrefix = Utils::ToLower(prefix);
    std::vector<std::string> found;
    for (std::string& name : GetSectionNames())
        if (Utils::ToLower(name).starts_with(lowerPrefix))
            found.push_back(std::move(name));
    return found;
}

std::vector<std::string> CIniFile::FindSectionsRegex(const std::string& prefix,
                                                     const std::string& pattern) const
{
    const std::regex expression(pattern, std::regex::ECMAScript);
    std::vector<std::string> found;
    for (std::string& name : FindSections(prefix))
        if (std::regex_match(name.begin() + static_cast<std::ptrdiff_t>(std::min(prefix.size(), name.size())),
                             name.end(), expression))
            found.push_back(std::move(name));
    return found;
}

std::vector<std::string> CIniFile::FindSectionsMatching(const std::string& pattern) const
{
    const std::regex expression(pattern, std::regex::ECMAScript);
    std::vector<std::string> found;
    for (std::string& name : GetSectionNames())
        if (std::regex_match(name, expression))
            found.push_back(std::move(name));
    return found;
}

// The existence tests compare names as the string utilities do (EqualsNoCase): Latin letters without
// regard to case, every other byte exactly, and the argument as given, without trimming.
bool CIniFile::HasKey(const std::string& section, const std::string& key) const
{
    for (const KeyValue& pair : GetSection(section))
        if (Utils::EqualsNoCase(pair.first, key))
            return true;
    return false;
}

bool CIniFile::HasSection(const std::string& section) const
{
    for (const std::string& name : GetSectionNames())
        if (Utils::EqualsNoCase(name, section))
            return true;
    return false;
}

bool CIniFile::SetString(const std::string& section, const std::string& key, const std::string& value)
{
    m_held.reset();
    return WriteString(m_path, section, key, value);
}

bool CIniFile::SetUInt32(const std::string& section, const std::string& key, uint32_t value)
{
    return SetString(section, key, Utils::UInt32ToString(value));
}

bool CIniFile::ClearValue(const std::string& section, const std::string& key)
{
    return SetString(section, key, std::string());
}

bool CIniFile::WriteValue(const std::string& section, const Utils::CNullableValue<std::string>& key,
                          const Utils::CNullableValue<std::string>& value)
{
    m_held.reset();
    if (!ValidSection(section))
        return false;
    if (key.IsNull())
        return ClearSections(m_path, section, true, false);
    if (!ValidKey(key.Value()))
        return false;
    if (value.IsNull())
        return DeleteKey(m_path, section, key.Value());
    return SetString(section, key.Value(), value.Value());
}

bool CIniFile::WriteEmptySection(const std::string& section, const std::string& filePath)
{
    m_held.reset();
    if (!ValidSection(section))
        return false;
    return ClearSections(FileUtils::GetFullPath(filePath), section, false, true);
}

bool CIniFile::WaitForAccess(bool forWrite)
{
    if (!m_access)
        return true;
    ReleaseAccess();
    m_accessFailure.clear();
    bool waitReported = false;
    for (int attempt = 0; attempt < AccessTries; ++attempt)
    {
        Platform::FileHandle& file = m_access->handle;
        Platform::FileStatus status;
        int error =
            file.Open(m_access->path, forWrite ? Platform::FileAccess::ReadWrite : Platform::FileAccess::Read,
                      Platform::FileCreation::MustExist);
        if (error == 0)
            error = file.Status(status);
        if (error == 0 && status.type == Platform::FileType::Regular && status.size > 0)
            return true;
        file.Close();
        // Only a file that is missing or still empty may be on its way (an editor or a deployment
        // writing it); one the process may not open, or that is no file, stays so: no wait.
        if (error != 0 && error != ENOENT)
        {
            ReportAccessFailure("cannot be opened: " + Platform::SystemErrorText(error));
            return false;
        }
        if (error == 0 && status.type != Platform::FileType::Regular)
        {
            ReportAccessFailure("is no regular file");
            return false;
        }
        if (!waitReported)
        {
            waitReported = true;
            ReportAccessWait(error == 0 ? "is empty" : "does not exist");
        }
        if (m_stopWait)
        {
            if (m_stopWait(AccessPauseMs))
                return false;
        }
        else if (m_pause)
            m_pause(AccessPauseMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(AccessPauseMs));
    }
    ReportAccessFailure("is still empty (or missing) after " + std::to_string(AccessTries) +
                        " tries a second apart");
    return false;
}

void CIniFile::ReportAccessWait(const std::string& what) const
{
    SyslogDataPtr message = NewSyslogInfo(Syslog::Info::InfoFreeText, g_Syslog);
    CSyslog::Submit(
        AppendSyslogParam(std::move(message), "Settings file '" + common::EscapeForLog(m_access->path) +
                                                  "' " + what + ": waiting up to " +
                                                  std::to_string(AccessTries) + " s for it to be written"),
        g_Syslog);
}

void CIniFile::ReportAccessFailure(const std::string& why)
{
    m_accessFailure = "Settings file '" + common::EscapeForLog(m_access->path) + "' " + why;
    SyslogDataPtr message = NewSyslogWarning(Syslog::Warning::WarningFreeText, g_Syslog);
    CSyslog::Submit(AppendSyslogParam(std::move(message), m_accessFailure), g_Syslog);
}

void CIniFile::ReleaseAccess()
{
    if (m_access)
        m_access->handle.Close();
}

void CIniFile::SetAccessPause(Pause pause)
{
    m_pause = std::move(pause);
}

void CIniFile::SetAccessStopWait(StopWait wait)
{
    m_stopWait = std::move(wait);
}

} // namespace Library::Ini
