#include "foundation/Utils/DataOutStream.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace Library::Utils::DataLogging
{

namespace
{
// Precision bound that keeps the formatted double within the local buffer.
constexpr int MaxPrecision = 64;
} // namespace

CDataOutStream::CDataOutStream(std::string title, std::string prefix, std::string suffix, int precision)
    : m_title(std::move(title)), m_prefix(std::move(prefix)), m_suffix(std::move(suffix)),
      m_precision(std::clamp(precision, 0, MaxPrecision))
{
}

CDataOutStream::~CDataOutStream() = default;

CDataOutStream& CDataOutStream::operator<<(std::string_view text)
{
    m_text.append(text);
    return *this;
}

CDataOutStream& CDataOutStream::operator<<(const char* text)
{
    if (text != nullptr)
        m_text.append(text);
    return *this;
}

CDataOutStream& CDataOutStream::operator<<(char c)
{
    m_text.push_back(c);
    return *this;
}

CDataOutStream& CDataOutStream::operator<<(double value)
{
    // to_chars with a precision formats exactly as printf's "%.*g" in the C locale.
    char buffer[MaxPrecision + 32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, m_precision);
    m_text.append(buffer, result.ptr);
    return *this;
}

CDataOutStream& CDataOutStream::WriteInt(int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_text.append(buffer, result.ptr);
    return *this;
}

CDataOutStream& CDataOutStream::WriteUInt(uint64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_text.append(buffer, result.ptr);
    return *this;
}

void CDataOutStream::GetText(std::string& output) const
{
    if (output.empty() && !m_title.empty())
    {
        output.append(m_title);
        output.append(": ");
    }
    output.append(m_text);
}

} // namespace Library::Utils::DataLogging
