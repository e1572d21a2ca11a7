/*
 * Edits an ini file on disk and logs what it does. Sections, values and key removals go through
 * the writes inherited from CIniFile, while comments and renames work on the text itself:
 * ReadLines loads it into Lines, one place is changed, and WriteLines replaces the whole file.
 * Classify decides what a line is, both for the renames and for CheckSyntax, which reads without
 * writing. The edits other than AddComment post an info message before they act.
 */
#include "foundation/IniFile/IniFileUpdater.h"

#include "IniText.h"
#include "Updater/UpdaterLog.h"
#include "common/IniLine.h"
#include "foundation/Files/TextFile.h"
#include "foundation/Thread/ReportAssertion.h"
#include "foundation/Utils/LastError.h"
#include "foundation/Utils/StringUtils.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

namespace Library::Ini
{
namespace
{
using Detail::SameName;
using Detail::Utf8Bom;

using common::IniLine::Kind;

// One line as the updater reads it; `name` (section or key) points into the line as written. What is
// no header and no "name=value" (a header without its ']', a line without '=', '=' without a name) is
// Kind::Other.
common::IniLine::Line Classify(std::string_view line)
{
    // The renames subtract line.data() from the returned name to find where to replace, so this
    // must classify the caller's own characters and not a copy of them.
    return common::IniLine::Classify<common::IniLine::GatewayUpdater>(line);
}

// The file's text as lines (trailing blanks, tabs and carriage returns cut), with what a rewrite keeps.
struct Lines
{
    // Held without their line ends; WriteLines adds `eol` back after each.
    std::vector<std::string> lines;
    // Stays CR LF when the text holds no line feed to judge by.
    std::string eol = "\r\n";
    bool bom = false;
};

// Reads the file; Error 67 and false when it cannot be read.
bool ReadLines(const std::string& path, Lines& out)
{
    std::string text;
    if (const int error = Platform::ReadWholeFile(path, text))
    {
        // GetLastErrorText takes no argument, so the code returned by the read is handed to it
        // through errno.
        errno = error;
        const std::string reason = Utils::GetLastErrorText();
        LogErrorFormatted(Syslog::Error::FreeUpdaterErr, "Unable to open file [%s] for reading. [%s]",
                          path.c_str(), reason.c_str());
        return false;
    }
    std::size_t pos = 0;
    // The mark is stepped over, or its three bytes would become part of the first line and hide a
    // header there.
    if (text.starts_with(Utf8Bom))
    {
        out.bom = true;
        pos = Utf8Bom.size();
    }
    // The first line feed decides for the whole file: "a\nb\r\n" is written back with "\n" after
    // both lines. The test for 0 comes first because a leading line feed has no character before
    // it.
    if (const std::size_t nl = text.find('\n'); nl != std::string::npos && (nl == 0 || text[nl - 1] != '\r'))
        out.eol = "\n";
    // "a\n\nb" gives "a", "" and "b". A line feed at the very end adds no empty line, since `pos`
    // then equals the size and the loop stops.
    while (pos < text.size())
    {
        const std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        FileUtils::TrimLineEnd(line);
        out.lines.push_back(std::move(line));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return true;
}

// Replaces the file with the lines, each followed by the file's line end; Error 67 and false when the
// file could not be replaced (it then keeps its old text).
bool WriteLines(const std::string& path, const Lines& in)
{
    std::string text = in.bom ? std::string(Utf8Bom) : std::string();
    // The last line gets a line end too, even if it had none: "a\nb" is written back as "a\nb\n".
    for (const std::string& line : in.lines)
        text.append(line).append(in.eol);
    if (const int error = Platform::ReplaceFile(path, text))
    {
        errno = error;
        const std::string reason = Utils::GetLastErrorText();
        LogErrorFormatted(Syslog::Error::FreeUpdaterErr, "Unable to write file [%s]. [%s]", path.c_str(),
                          reason.c_str());
        return false;
    }
    return true;
}

using Updater::Log::Post;
using Updater::Log::WithTexts;

// Builds the message without sending it; the caller hands it to Post, and may append a parameter
// that is not text before that, as the numeric SetValue does.
SyslogDataPtr Info(uint32_t code, std::initializer_list<std::string> parameters)
{
    return WithTexts(NewSyslogInfo(code, g_Syslog), parameters);
}

SyslogDataPtr Error(uint32_t code, std::initializer_list<std::string> parameters)
{
    return WithTexts(NewSyslogError(code, g_Syslog), parameters);
}

// The two names of a rename are usable: neither empty, not the same. Reports the failed check.
bool CheckRenameNames(const std::string& current, const std::string& next, const char* equalText)
{
    if (current.empty() || next.empty())
    {
        Thread::ReportAssertion("New key name or current key name is empty", __FILE__, __LINE__);
        return false;
    }
    // SameName ignores case, so a rename that changes nothing but case, such as "Logs" to "LOGS",
    // is refused here as equal.
    if (SameName(current, next))
    {
        Thread::ReportAssertion(equalText, __FILE__, __LINE__);
        return false;
    }
    return true;
}
} // namespace

CIniFileUpdater::CIniFileUpdater(const std::string& fileName, bool exclusiveAccess)
    : CIniFile(fileName, exclusiveAccess)
{
}

CIniFileUpdater::~CIniFileUpdater() = default;

bool CIniFileUpdater::AddComment(const std::string& text, const std::string& replacing)
{
    Lines file;
    if (!ReadLines(Path(), file))
        return false;
    // A file without lines is left as it is, and that counts as success.
    if (file.lines.empty())
        return true;
    // The old comment must match the whole line exactly, case included, and the first match alone
    // goes: "v1" removes ";v1" but not "; v1". Erasing comes before inserting because, with `text`
    // equal to `replacing`, the search would otherwise meet the new line first.
    if (!replacing.empty())
        if (const auto old = std::find(file.lines.begin(), file.lines.end(), ";" + replacing);
            old != file.lines.end())
            file.lines.erase(old);
    file.lines.insert(file.lines.begin(), ";" + text);
    return WriteLines(Path(), file);
}

bool CIniFileUpdater::AddSection(const std::string& section)
{
    Post(Info(Syslog::Info::AddRemoveSection, {Path(), "Adding", section}));
    // A section that is already there is a failure, reported with its own reason, and the file is
    // not touched.
    if (HasSection(section))
    {
        Post(Error(Syslog::Error::ModifyingSection, {Path(), "add", section, "Section already exists"}));
        return false;
    }
    if (!WriteEmptySection(section, Path()))
    {
        Post(Error(Syslog::Error::ModifyingSection, {Path(), "add", section}));
        return false;
    }
    return true;
}

bool CIniFileUpdater::RemoveSection(const std::string& section)
{
    Post(Info(Syslog::Info::AddRemoveSection, {Path(), "Removing", section}));
    // A null key together with a null value asks for the whole section to go; RemoveKey passes the
    // key and leaves just the value null.
    if (!WriteValue(section, Utils::CNullableValue<std::string>(), Utils::CNullableValue<std::string>()))
    {
        Post(Error(Syslog::Error::ModifyingSection, {Path(), "remove", section}));
        return false;
    }
    return true;
}

bool CIniFileUpdater::RemoveKey(const std::string& section, const std::string& key)
{
    Post(Info(Syslog::Info::RemovingKey, {Path(), section, key}));
    if (!WriteValue(section, key, Utils::CNullableValue<std::string>()))
    {
        Post(Error(Syslog::Error::RemovingKey, {Path(), section, key}));
        return false;
    }
    return true;
}

bool CIniFileUpdater::ClearKeyValue(const std::string& section, const std::string& key)
{
    Post(Info(Syslog::Info::ClearingKeyValue, {Path(), section, key}));
    if (!ClearValue(section, key))
    {
        Post(Error(Syslog::Error::ClearingKeyValue, {section, key}));
        return false;
    }
    return true;
}

bool CIniFileUpdater::SetValue(const std::string& section, const std::string& key, const std::string& value)
{
    // The value goes into the message as it stands. A password or the like must be written through
    // SetSecretValue.
    Post(Info(Syslog::Info::SettingKeyValue, {Path(), section, key, value}));
    if (!SetString(section, key, value))
    {
        Post(Error(Syslog::Error::SettingKeyValue, {section, key}));
        return false;
    }
    return true;
}

bool CIniFileUpdater::SetValue(const std::string& section, const std::string& key, uint32_t value)
{
    // The number is appended as a number after the three texts, so it takes the same last place
    // that the value has in the text overload.
    Post(AppendSyslogParam(Info(Syslog::Info::SettingKeyValue, {Path(), section, key}), value));
    if (!SetUInt32(section, key, value))
    {
        Post(Error(Syslog::Error::SettingKeyValue, {section, key}));
        return false;
    }
    return true;
}

bool CIniFileUpdater::SetSecretValue(const std::string& section, const std::string& key,
                                     const std::string& value)
{
    // The fixed text stands in the value's place, which keeps the message at four parameters. The
    // error below names section and key alone, so this method puts the value into neither message.
    Post(Info(Syslog::Info::SettingKeyValue,
              {Path(), section, key, "{Logging the value of this key is prohibited}"}));
    if (!SetString(section, key, value))
    {
        Post(Error(Syslog::Error::SettingKeyValue, {section, key}));
        return false;
    }
    return true;
}

// A missing section or a missing current key counts as success, because there is nothing to
// rename; unusable names, a new key that already exists and a failed read or write return false.
bool CIniFileUpdater::RenameKey(const std::string& section, const std::string& currentKey,
                                const std::string& newKey)
{
    Post(Info(Syslog::Info::RenamingKey, {Path(), section, currentKey, newKey}));
    if (!HasSection(section))
    {
        LogInfoFormatted(Syslog::Info::RenamingKeyNotRequired, "Section [%s] doesn't exist.",
                         section.c_str());
        return true;
    }
    if (!CheckRenameNames(currentKey, newKey, "New key name is equal current key name"))
        return false;
    if (!HasKey(section, currentKey))
    {
        LogInfoFormatted(Syslog::Info::RenamingKeyNotRequired, "Key [%s].%s doesn't exist.", section.c_str(),
                         currentKey.c_str());
        return true;
    }
    // Without this check the section could end up with two keys of one name.
    if (HasKey(section, newKey))
    {
        LogErrorFormatted(Syslog::Error::RenamingKey, "New key [%s].%s already exists.", section.c_str(),
                          newKey.c_str());
        return false;
    }
    Lines file;
    if (!ReadLines(Path(), file))
        return false;
    // Only the key of exactly that name in the first section of that name: a key that merely begins
    // with the name (LogsDir beside Logs) is another key.
    bool inSection = false;
    for (std::string& line : file.lines)
    {
        const common::IniLine::Line view = Classify(line);
        if (view.kind == Kind::Header)
        {
            // The next header ends the search, even one that repeats the section's name, so keys
            // of a later section stay as they are.
            if (inSection)
                break;
            inSection = SameName(view.name, section);
        }
        else if (inSection && view.kind == Kind::Entry && SameName(view.name, currentKey))
        {
            // Replaces the name alone: for "Logs=on" the offset is 0 and the length 4, and the new
            // key "Trace" gives "Trace=on". The replace may move the string's storage and leave
            // `view` dangling, so nothing reads `view` afterwards.
            line.replace(static_cast<std::size_t>(view.name.data() - line.data()), view.name.size(), newKey);
            return WriteLines(Path(), file);
        }
    }
    return true;
}

// Unlike RenameKey, returns false when the section to rename is missing.
bool CIniFileUpdater::RenameSection(const std::string& currentSection, const std::string& newSection)
{
    Post(Info(Syslog::Info::RenamingSection, {Path(), currentSection, newSection}));
    if (!CheckRenameNames(currentSection, newSection, "New key name and current key name is equal"))
        return false;
    if (!HasSection(currentSection))
    {
        LogInfoFormatted(Syslog::Info::RenamingSectionNotRequired, "Section [%s] doesn't exist",
                         currentSection.c_str());
        return false;
    }
    // Refused because the rename would leave two sections under one name.
    if (HasSection(newSection))
    {
        Post(Error(Syslog::Error::ModifyingSection,
                   {Path(), "rename", currentSection, "New section already exists."}));
        return false;
    }
    Lines file;
    if (!ReadLines(Path(), file))
        return false;
    for (std::string& line : file.lines)
    {
        const common::IniLine::Line view = Classify(line);
        if (view.kind == Kind::Header && SameName(view.name, currentSection))
        {
            // The brackets stay, since the name lies between them: in "[Main]" it starts at offset
            // 1 and is 4 long, so the new name "Base" gives "[Base]". Returning at once leaves a
            // later header of the same name unchanged.
            line.replace(static_cast<std::size_t>(view.name.data() - line.data()), view.name.size(),
                         newSection);
            return WriteLines(Path(), file);
        }
    }
    return true;
}

// Stops at the first line it cannot accept, so one call reports one line at most.
bool CIniFileUpdater::CheckSyntax() const
{
    Lines file;
    if (!ReadLines(Path(), file))
        return false;
    for (std::size_t i = 0; i < file.lines.size(); ++i)
    {
        const std::string& line = file.lines[i];
        // A zero byte is refused whatever kind of line holds it, a comment included.
        if (line.find('\0') != std::string::npos || Classify(line).kind == Kind::Other)
        {
            LogErrorFormatted(Syslog::Error::FreeUpdaterErr,
                              "File [%s] line %zu is neither a section header, a key with '=' nor a comment. "
                              "Couldn't convert settings.",
                              Path().c_str(), i + 1);
            return false;
        }
    }
    return true;
}

} // namespace Library::Ini
