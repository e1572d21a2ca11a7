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
// The largest text buffer a thread keeps for its next stream.
constexpr std::size_t KeptCapacity = 64 * 1024;

// The text buffer of the thread's last stream: a stream is made for every record that is logged, and
// each takes the buffer over instead of growing one of its own.
std::string& SpareText()
{
    thread_local std::string spare;
    return spare;
}
} // namespace

CDataOutStream::CDataOutStream(std::string title, std::string prefix, std::string suffix, int precision)
    : m_title(std::move(title)), m_prefix(std::move(prefix)), m_suffix(std::move(suffix)),
      m_precision(std::clamp(precision, 0, MaxPrecision))
{
    m_text.swap(SpareText());
    m_text.clear();
}

CDataOutStream::~CDataOutStream()
{
    std::string& spare = SpareText();
    if (m_text.capacity() > spare.capacity() && m_text.capacity() <= KeptCapacity)
    {
        m_text.clear();
        m_text.swap(spare);
    }
}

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
