/*
 * Composes error texts from a category name, the system's text and the caller's message, and keeps
 * the latest error in LastError behind a mutex. SetF formats the message, derives the system code
 * from errno through the given rules and passes both to Set, which composes, stores and copies the
 * text out. Store takes a finished text instead, and the readers use the same lock.
 * CopyProtocolLastError chooses between an object's own error and that of its transport.
 */
#include "xw_shared/ErrorModel.h"

#include "shlib/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace xw_shared
{
namespace
{
constexpr CategoryName Names[] = {
    {XW_ERROR_NONE, ""},
    {XW_ERROR_APPLICATION, "Application error"},
    {XW_ERROR_SYSTEM, "System error"},
    {XW_ERROR_TRANSPORT, "Net error"},
    {XW_ERROR_REFUSED, "Unknown error"},
    {XW_ERROR_CRYPTO, "Crypto error"},
    {XW_ERROR_NEGOTIATION, ""},
    {XW_STATUS_CLOSED, "Connection was closed"},
    {XW_STATUS_SHUTDOWN, "Connection shutdown"},
    {XW_STATUS_TIMEOUT, "Timeout has expired. Connection with server was lost."},
    {XW_STATUS_QUEUE_EMPTY, "Receiving queue is empty"},
    {XW_STATUS_CLOSED_BY_PEER, "Connection was closed by peer"},
};
} // namespace

std::optional<std::string> SystemText(uint32_t systemCode, uint16_t languageId)
{
    char buffer[shlib::FORMAT_SCRATCH_LENGTH + 1];
    if (shlib::SystemErrorText(systemCode, buffer, sizeof buffer, languageId) != 1)
        return std::nullopt;
    return std::string(buffer);
}

// The first match wins. A category with no entry gives "Unknown error", whereas an entry with an
// empty name gives an empty string, which ComposeLinkErrorText treats as having no prefix.
const char* CategoryNameIn(std::span<const CategoryName> names, xw_error_category category)
{
    for (const auto& entry : names)
        if (entry.category == category)
            return entry.name;
    return "Unknown error";
}

const char* LinkCategoryName(xw_error_category category)
{
    return CategoryNameIn(Names, category);
}

// errno has a meaning only for these two categories; for others 0 keeps an unrelated system text
// out of the message.
uint32_t LinkSystemCode(xw_error_category category, int threadError)
{
    const bool keeps = category == XW_ERROR_SYSTEM || category == XW_ERROR_TRANSPORT;
    return keeps ? static_cast<uint32_t>(threadError) : 0;
}

// Joins the parts as "name: system", line feed, "message", leaving out the separators next to
// empty parts. A transport error with code 0 and message "x" gives "Net error: x". The result is
// empty (nullopt) when a nonzero code has no system text.
std::optional<std::string> ComposeLinkErrorText(xw_error_category category, uint32_t systemCode,
                                                const char* message, uint16_t languageId)
{
    const std::string text = message == nullptr ? "" : message;
    const std::string name = LinkCategoryName(category);
    std::string system;
    if (systemCode != 0)
    {
        std::optional<std::string> known = SystemText(systemCode, languageId);
        if (!known)
            return std::nullopt;
        system = std::move(*known);
    }
    // A message that already begins with the category name is returned as it is, so that a
    // composed text passed in again does not get a second prefix.
    if (!text.empty() && !name.empty() && text.compare(0, name.size(), name) == 0)
        return text;
    std::string composed = name;
    if (!name.empty() && (!system.empty() || !text.empty()))
        composed += ": ";
    composed += system;
    if (!system.empty() && !text.empty())
        composed += '\n';
    composed += text;
    return composed;
}

void LastError::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_category = XW_ERROR_NONE;
    m_code = 0;
    m_cleared = true;
    m_text[0] = '\0';
}

// XW_SUCCESS leaves the stored error as it was, while XW_ERROR_NONE clears it; neither writes to
// errorBuffer.
void LastError::Set(const ErrorRules& rules, xw_error_category category, uint32_t systemCode,
                    const char* message, uint16_t languageId, char* errorBuffer, size_t errorSize)
{
    if (category == XW_SUCCESS)
        return;
    if (category == XW_ERROR_NONE)
    {
        Clear();
        return;
    }
    // Composed before the lock is taken, so readers do not wait for the text lookup.
    const std::optional<std::string> composed = rules.compose(category, systemCode, message, languageId);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_category = category;
        m_code = systemCode;
        m_cleared = false;
        if (composed)
            shlib::CopyText(m_text, sizeof m_text, composed->c_str());
    }
    shlib::CopyText(errorBuffer, errorSize, composed ? composed->c_str() : "");
}

void LastError::SetF(const ErrorRules& rules, xw_error_category category, uint16_t languageId,
                     char* errorBuffer, size_t errorSize, const char* format, ...)
{
    // Read before anything else, because the formatting calls below may change errno.
    const int threadError = errno;
    // Zeroed so that a null or empty format passes on an empty message.
    char message[shlib::FORMAT_SCRATCH_LENGTH + 1] = {};
    if (format != nullptr && *format != '\0')
    {
        va_list args;
        va_start(args, format);
        shlib::FormatToBufferV(message, sizeof message, format, args);
        va_end(args);
    }
    Set(rules, category, rules.systemCode(category, threadError), message, languageId, errorBuffer,
        errorSize);
}

void LastError::Store(xw_error_category category, uint32_t systemCode, const char* text, size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_category = category;
    m_code = systemCode;
    m_cleared = false;
    // Keeps one byte for the terminator. strnlen then stops at an earlier NUL, so the text needs
    // no terminator of its own within length.
    const size_t limit = length < sizeof m_text - 1 ? length : sizeof m_text - 1;
    const size_t kept = text == nullptr ? 0 : strnlen(text, limit);
    if (kept > 0)
        std::memcpy(m_text, text, kept);
    m_text[kept] = '\0';
}

xw_error_category LastError::Category() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_category;
}

uint32_t LastError::SystemCode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_code;
}

std::string LastError::Text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

bool LastError::IsCleared() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cleared;
}

// Code and text are read under one lock and so belong to the same error. Returns the length that
// reached the buffer, after any truncation, or 0 without a buffer.
size_t LastError::Copy(char* buffer, size_t size, uint32_t* systemCode) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (systemCode != nullptr)
        *systemCode = m_code;
    shlib::CopyText(buffer, size, m_text);
    return buffer == nullptr || size == 0 ? 0 : std::strlen(buffer);
}

// The own error wins whenever it is not cleared, even if its text is empty. The result is 1 in
// each case.
int CopyProtocolLastError(const LastError& own, const LastError* transport, char* buffer, size_t size)
{
    if (!own.IsCleared())
        own.Copy(buffer, size);
    else if (transport != nullptr)
        transport->Copy(buffer, size);
    else
        shlib::CopyText(buffer, size, "");
    return 1;
}
} // namespace xw_shared
