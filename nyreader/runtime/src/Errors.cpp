/*
 * Carries error text inside exception objects whose copying does not throw. vesk::Exception points
 * at its description, either borrowed or a heap copy it owns, while CEmptyError and the classes
 * derived from it keep their text in a fixed array in the object. CError adds the source and line,
 * and COSError and CSocError append the system's text for the last error code.
 */
#include "runtime/Errors.h"

#include "runtime/CommonRoutines.h"

#include "platform/SystemText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vesk
{
namespace
{
// A literal, so reporting a failed copy needs no memory itself.
constexpr const char* CopyFailedText = "Memory allocation for exception description has been failed";

// A heap copy of the text, or null when memory is exhausted.
char* Duplicate(const char* text) noexcept
{
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}
} // namespace

Exception::Exception(const char* description, bool copy)
{
    if (description == nullptr)
        return;
    if (!copy)
    {
        // The borrowed text must outlive this object and its copies, because CopyFrom shares the
        // pointer.
        m_description = description;
        return;
    }
    char* owned = Duplicate(description);
    m_description = owned != nullptr ? owned : CopyFailedText;
    // Stays false for the fallback literal, which must never reach free.
    m_owned = owned != nullptr;
}

Exception::Exception(const Exception& other) noexcept : std::exception(other)
{
    CopyFrom(other);
}

Exception& Exception::operator=(const Exception& other) noexcept
{
    // On self-assignment, Release would drop the text before CopyFrom could read it.
    if (this != &other)
    {
        Release();
        CopyFrom(other);
    }
    return *this;
}

Exception::~Exception()
{
    Release();
}

const char* Exception::what() const noexcept
{
    return m_description;
}

void Exception::CopyFrom(const Exception& other) noexcept
{
    if (!other.m_owned)
    {
        m_description = other.m_description;
        m_owned = false;
        return;
    }
    // Owned text is duplicated for each copy, so that two objects never free the same block.
    char* owned = Duplicate(other.m_description);
    m_description = owned != nullptr ? owned : CopyFailedText;
    m_owned = owned != nullptr;
}

void Exception::Release() noexcept
{
    if (m_owned)
        std::free(const_cast<char*>(m_description));
    // Resetting both members leaves what() a valid empty string and makes a second Release
    // harmless.
    m_description = "";
    m_owned = false;
}
} // namespace vesk

// ---- CEmptyError --------------------------------------------------------------------------------------

CEmptyError::CEmptyError() noexcept = default;

CEmptyError::CEmptyError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Format(format, args);
    va_end(args);
}

// The base is default-constructed because the text to carry over is in m_text, copied below.
CEmptyError::CEmptyError(const CEmptyError& other) noexcept : vesk::Exception(), m_code(other.m_code)
{
    SetText(other.m_text);
}

CEmptyError& CEmptyError::operator=(const CEmptyError& other) noexcept
{
    m_code = other.m_code;
    // Copying m_text onto itself would give snprintf overlapping buffers, which is undefined.
    if (this != &other)
        SetText(other.m_text);
    return *this;
}

void CEmptyError::Format(const char* format, va_list args) noexcept
{
    // Emptied first, so that a null format gives an empty text.
    m_text[0] = '\0';
    if (format == nullptr)
        return;
    // At most 4094 characters and the terminator.
    std::vsnprintf(m_text, FormattedLimit + 1, format, args);
}

void CEmptyError::SetText(const char* text) noexcept
{
    std::snprintf(m_text, FormattedLimit + 1, "%s", text != nullptr ? text : "");
}

// ---- CError and its subclasses -----------------------------------------------------------------------

CError::CError(int line, const char* source) noexcept : m_line(static_cast<uint32_t>(line))
{
    if (source != nullptr)
        std::snprintf(m_source, sizeof m_source, "%s", source);
}

CError::CError(int line, const char* source, const char* format, va_list args) noexcept : CError(line, source)
{
    Format(format, args);
}

CError::CError(uint32_t code, int line, const char* source, const char* format, va_list args) noexcept
    : CError(line, source)
{
    SetCode(code);
    Format(format, args);
}

CError::CError(const CError& other) noexcept : CEmptyError(other), m_line(other.m_line)
{
    std::snprintf(m_source, sizeof m_source, "%s", other.m_source);
}

CError& CError::operator=(const CError& other) noexcept
{
    CEmptyError::operator=(other);
    m_line = other.m_line;
    if (this != &other)
        std::snprintf(m_source, sizeof m_source, "%s", other.m_source);
    return *this;
}

namespace
{
// "(source at line): message <middle><system text><end>", the message and the whole cut to 4094
// characters.
std::string SystemErrorMessage(int line, const char* source, const char* format, va_list args, int code,
                               const char* middle, const char* end)
{
    // Zero-filled, so a null format leaves an empty message between the position and the system
    // text.
    char message[CEmptyError::FormattedLimit + 1] = {};
    if (format != nullptr)
        std::vsnprintf(message, sizeof message, format, args);
    return std::string("(") + (source != nullptr ? source : "") + " at " + std::to_string(line) +
           "): " + message + middle + Platform::SystemErrorText(code) + end;
}
} // namespace

COSError::COSError(int line, const char* source, const char* format, va_list args) noexcept
    : CError(line, source)
{
    // The last system error is taken before anything else can change it.
    const int code = Platform::LastSystemError();
    // Building the std::string may throw, and an exception leaving this noexcept constructor would
    // terminate the process; the fallback is written straight into the fixed array.
    try
    {
        SetText(
            SystemErrorMessage(line, source, format, args, code, " OS error description is '", "'.").c_str());
    }
    catch (...)
    {
        SetText("OS error description is not available: out of memory.");
    }
}

CSocError::CSocError(int line, const char* source, const char* format, va_list args) noexcept
    : CError(line, source)
{
    // Sockets report their errors through errno on Linux.
    const int code = Platform::LastSystemError();
    // Caught here for the same reason as in COSError; the system text follows the message after a
    // space, without quotes.
    try
    {
        SetText(SystemErrorMessage(line, source, format, args, code, " ", ".").c_str());
    }
    catch (...)
    {
        SetText("Socket error description is not available: out of memory.");
    }
}
