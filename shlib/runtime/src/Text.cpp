/*
 * Copies, formats, trims and replaces text, mostly in buffers owned by the caller. The formatting
 * functions and SystemErrorText build their text in a local array and hand it to CopyText, which
 * cuts it to the buffer and ends it with NUL. The blank-trimming functions shorten the text in
 * place through two shared helpers that take the test for characters to drop.
 */
#include "shlib/Text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace shlib
{
namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

void TrimTrailing(char* text, bool (*drop)(char))
{
    size_t length = std::strlen(text);
    while (length > 0 && drop(text[length - 1]))
        text[--length] = '\0';
}

void TrimLeading(char* text, bool (*drop)(char))
{
    size_t skip = 0;
    while (text[skip] != '\0' && drop(text[skip]))
        ++skip;
    // The ranges overlap, hence memmove; the added 1 moves the terminator too.
    if (skip > 0)
        std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}
} // namespace

void FormatToBufferV(char* buffer, size_t size, const char* format, va_list args)
{
    if (buffer == nullptr || size == 0 || format == nullptr || *format == '\0')
        return;
    // Formatting apart from buffer lets an argument point into it. Output is cut to
    // FORMAT_SCRATCH_LENGTH characters even if buffer is larger.
    char scratch[FORMAT_SCRATCH_LENGTH + 1];
    const int written = std::vsnprintf(scratch, sizeof scratch, format, args);
    if (written < 0)
        scratch[0] = '\0';
    CopyText(buffer, size, scratch);
}

void FormatToBuffer(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatToBufferV(buffer, size, format, args);
    va_end(args);
}

void CopyText(char* buffer, size_t size, const char* text)
{
    if (buffer == nullptr || size == 0)
        return;
    if (text == nullptr)
        text = "";
    // At most size - 1 bytes are read and one is left for the NUL: "hello" into 4 bytes gives
    // "hel".
    const size_t length = strnlen(text, size - 1);
    std::memmove(buffer, text, length);
    buffer[length] = '\0';
}

bool ReplaceText(char* text, size_t capacity, const char* what, const char* by)
{
    if (text == nullptr || what == nullptr || *what == '\0')
        return false;
    std::string result(text);
    ReplaceText(result, what, by == nullptr ? "" : by);
    // If the new text does not fit, the old one stays unchanged.
    if (result.size() + 1 > capacity)
        return false;
    std::memcpy(text, result.c_str(), result.size() + 1);
    return true;
}

void ReplaceText(std::string& text, const std::string& what, const std::string& by)
{
    if (what.empty())
        return;
    // The search goes on behind the inserted text, so replacing "a" by "aa" in "aba" gives "aabaa"
    // and ends.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
}

void ReplaceChar(char* text, char character, char by)
{
    if (text == nullptr)
        return;
    // The length is taken first, so NUL works as the new character: replacing '|' in "a|b|" then
    // leaves two terminated texts.
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i)
        if (text[i] == character)
            text[i] = by;
}

bool IsEmptyText(const char* text)
{
    return text == nullptr || *text == '\0';
}

bool IsBlankText(const char* text)
{
    if (text == nullptr)
        return true;
    // isspace is undefined for most negative values, which bytes above 127 can have as plain char,
    // hence the cast.
    for (; *text != '\0'; ++text)
        if (!std::isspace(static_cast<unsigned char>(*text)))
            return false;
    return true;
}

void TrimTrailingBlanks(char* text)
{
    if (text != nullptr)
        TrimTrailing(text, IsBlank);
}

void TrimLeadingBlanks(char* text)
{
    if (text != nullptr)
        TrimLeading(text, IsBlank);
}

void TrimMessageEnd(char* text)
{
    if (text == nullptr)
        return;
    // Full stops go too: "Denied.\r\n" becomes "Denied".
    TrimTrailing(text, [](char c) { return c == '\n' || c == '\r' || c == '.' || IsBlank(c); });
    TrimLeading(text, IsBlank);
}

void TrimControlAndBlanks(char* text)
{
    if (text == nullptr)
        return;
    const auto control = [](char c) { return static_cast<unsigned char>(c) <= 32 && c != '\0'; };
    TrimTrailing(text, control);
    TrimLeading(text, control);
}

void DropLineEnd(char* text)
{
    if (text == nullptr)
        return;
    // Drops one line end at most: "a\r\n\n" becomes "a\r\n".
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n')
        text[--length] = '\0';
    if (length > 0 && text[length - 1] == '\r')
        text[--length] = '\0';
}

void DropLineEnd(std::string& text)
{
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
}

// Returns 1 if the code has a text of its own and 0 for the generic one; the buffer is filled
// either way. Codes above 0x7FFFFFFF would turn negative as int, so they go straight to the
// generic text.
int SystemErrorText(uint32_t code, char* buffer, size_t size, uint16_t /*languageId*/)
{
    // Only codes the C library names have a text; strerror_r would invent "Unknown error N".
    const char* known = code <= 0x7FFFFFFFu ? strerrordesc_np(static_cast<int>(code)) : nullptr;
    char text[FORMAT_SCRATCH_LENGTH + 1];
    if (known != nullptr)
        std::snprintf(text, sizeof text, "%s", known);
    else
        std::snprintf(text, sizeof text, "System error 0x%04x", code);
    DropLineEnd(text);
    CopyText(buffer, size, text);
    return known != nullptr ? 1 : 0;
}
} // namespace shlib
