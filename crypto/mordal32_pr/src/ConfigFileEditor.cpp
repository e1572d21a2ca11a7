// The configuration-file editor: a line scan of the part before the first section heading, then a
// whole-file replacement.

#include "ConfigFileEditor.h"

#include <cerrno>
#include <cstring>

#include "Messages.h"
#include "ProviderResources.h"
#include "mordal32/Mordal32.h"
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "platform/SystemText.h"
#include "platform/WipeFile.h"

namespace mordal32_pr
{
namespace
{

// A configuration file is a few lines; anything this large is not one.
constexpr std::uint64_t CONFIG_FILE_LIMIT = 16u << 20;
// What the replaced file's old bytes become.
constexpr unsigned char WIPE_BYTE = 0xBE;

struct Span
{
    std::size_t begin;
    std::size_t end;
    std::size_t size() const { return end - begin; }
};

bool IsTrailingTrim(char c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '.';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Trailing line breaks, blanks and full stops, then leading blanks.
Span Trimmed(const std::string& text, Span span)
{
    while (span.end > span.begin && IsTrailingTrim(text[span.end - 1]))
    {
        --span.end;
    }
    while (span.begin < span.end && IsBlank(text[span.begin]))
    {
        ++span.begin;
    }
    return span;
}

// The text of a span without the carriage returns, which the scan ignores.
std::string WithoutCarriageReturns(const std::string& text, Span span)
{
    std::string out;
    for (std::size_t i = span.begin; i < span.end; ++i)
    {
        if (text[i] != '\r')
        {
            out += text[i];
        }
    }
    return out;
}

bool SameKey(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const auto lower = [](char c)
        { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
        {
            return false;
        }
    }
    return true;
}

} // namespace

ConfigEdit SetConfigValue(std::string& text, std::string_view key, std::string_view value)
{
    bool opened = false;
    std::size_t position = 0;
    while (position < text.size())
    {
        std::size_t lineEnd = text.find('\n', position);
        if (lineEnd == std::string::npos)
        {
            lineEnd = text.size();
        }
        const std::size_t hash = text.find('#', position);
        const std::size_t contentEnd = hash < lineEnd ? hash : lineEnd;
        std::size_t equals = std::string::npos;
        for (std::size_t i = position; i < contentEnd; ++i)
        {
            const char c = text[i];
            if (c == '[')
            {
                opened = true;
            }
            else if (c == ']')
            {
                if (!opened)
                {
                    return ConfigEdit::WrongFormat;
                }
                // The first section heading ends the part the library reads.
                position = text.size();
                equals = std::string::npos;
                break;
            }
            else if (c == '=' && equals == std::string::npos)
            {
                equals = i;
            }
        }
        if (position < text.size() && equals != std::string::npos)
        {
            const Span keySpan = Trimmed(text, {position, equals});
            const std::string lineKey = WithoutCarriageReturns(text, keySpan);
            const Span valueSpan = Trimmed(text, {equals + 1, contentEnd});
            if (lineKey.empty() || lineKey.size() > CONFIG_TEXT_LENGTH ||
                valueSpan.size() > CONFIG_TEXT_LENGTH)
            {
                return ConfigEdit::WrongFormat;
            }
            if (SameKey(lineKey, key))
            {
                // An empty old value is an empty span right after the equals sign: the new one goes there.
                text.replace(valueSpan.begin, valueSpan.size(), value);
                return ConfigEdit::Replaced;
            }
        }
        if (position < text.size())
        {
            position = lineEnd + 1;
        }
    }
    std::string line;
    line.reserve(key.size() + value.size() + 3);
    line.append(key).append("=").append(value).append("\r\n");
    text.insert(0, line);
    return ConfigEdit::Inserted;
}

namespace
{

// The whole file into `text` (empty when there is none): 0, or the message of the step that failed.
uint32_t ReadConfigFile(const char* file, std::string& text)
{
    Platform::FileHandle handle;
    if (const int error =
            handle.Open(file, Platform::FileAccess::ReadWrite, Platform::FileCreation::MustExist))
    {
        return error == ENOENT ? 0u : static_cast<uint32_t>(MSG_EDIT_OPEN);
    }
    Platform::FileStatus status;
    if (handle.Status(status) != 0)
    {
        return MSG_EDIT_SIZE;
    }
    // A file this large is no configuration file.
    if (status.size > CONFIG_FILE_LIMIT)
    {
        return MSG_EDIT_FORMAT;
    }
    text.resize(static_cast<std::size_t>(status.size));
    int error = 0;
    const std::size_t read = handle.Read(text.data(), text.size(), &error);
    if (error != 0)
    {
        return MSG_EDIT_FAILED;
    }
    text.resize(read);
    return 0;
}

} // namespace

int EditConfigFile(const char* file, const char* key, const char* value, char* errorText, uint32_t errorSize,
                   const shlib::LanguageTriple& language)
{
    const char* shownFile = file != nullptr ? file : "";
    if (file == nullptr || *file == '\0' || key == nullptr || value == nullptr)
    {
        Report(errorText, errorSize, language, MSG_EDIT_OPEN, shownFile);
        return 0;
    }
    std::string text;
    if (const uint32_t failure = ReadConfigFile(file, text); failure != 0)
    {
        Report(errorText, errorSize, language, failure, shownFile);
        return 0;
    }
    if (SetConfigValue(text, key, value) == ConfigEdit::WrongFormat)
    {
        Report(errorText, errorSize, language, MSG_EDIT_FORMAT, shownFile);
        return 0;
    }
    // The old content (it may hold the database password) is overwritten once the new file has taken its
    // name, unless other names of the file (a hard link) still hold it. An overwrite that fails or is left
    // out leaves the edit made, and goes to the library's messages.
    Platform::OldFileOutcome old;
    const int replaced = Platform::ReplaceFileWiping(file, text.data(), text.size(), WIPE_BYTE,
                                                     Platform::ReplacementRights::AsBefore, old);
    std::memset(text.data(), 0, text.size());
    if (replaced != 0)
    {
        Report(errorText, errorSize, language, MSG_EDIT_FAILED, shownFile);
        return 0;
    }
    if (old.wipeError != 0)
    {
        vMessage(0, "Attention", "The old content of %s was not overwritten: %s", file,
                 Platform::SystemErrorText(old.wipeError).c_str());
    }
    else if (old.otherNames != 0)
    {
        vMessage(0, "Attention",
                 "The old content of %s was not overwritten: the file has %llu other name(s), "
                 "which keep it",
                 file, static_cast<unsigned long long>(old.otherNames));
    }
    return 1;
}

} // namespace mordal32_pr
