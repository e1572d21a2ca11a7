#include "foundation/Utils/DataOutStream.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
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
// Significant digits of the decimal digits of a whole number: without its trailing zeros.
int SignificantDigits(const char* digits, const char* end)
{
    while (end != digits && end[-1] == '0')
        --end;
    return static_cast<int>(end - digits);
}

// Room for the text of a whole or decimal number of up to 15 digits: a sign, "0." and 4 zeros, the
// digits and a point.
constexpr std::size_t ShortGeneralRoom = 32;

// Most logged amounts are whole or have a few decimals ("1000", "900.5"). When the value is exactly the
// double nearest to n / 10^k for a whole n and k of at most MaxDecimals, and that decimal has at most
// `precision` significant digits (15 at most: such a decimal survives the trip through a double, so
// "%.*g" rounds the value back to its digits) and "%.*g" writes it without an exponent, writes the
// decimal to `out` (ShortGeneralRoom characters) and answers its length; otherwise answers 0.
std::size_t FormatShortGeneral(char* out, double value, int precision)
{
    constexpr int MaxExactDigits = 15;
    constexpr int MaxDecimals = 6;
    static constexpr double Powers[MaxExactDigits + 1] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Adding and taking away 2^52 rounds a number below 2^52 to the nearest whole one.
    constexpr double Rounder = 4503599627370496.0;
    if (precision < 1 || precision > MaxExactDigits)
        return 0;
    char* p = out;
    if (std::signbit(value))
        *p++ = '-';
    if (value == 0)
    {
        *p++ = '0';
        return static_cast<std::size_t>(p - out);
    }
    const double magnitude = std::fabs(value);
    // Below 1e-4 and from 10^precision on "%.*g" writes an exponent; the NaNs fail both tests.
    if (!(magnitude >= 1e-4 && magnitude < 1e15))
        return 0;
    for (int k = 0; k <= MaxDecimals; ++k)
    {
        const double product = magnitude * Powers[k];
        if (product >= 1e15)
            return 0;
        const double scaled = (product + Rounder) - Rounder;
        if (scaled / Powers[k] != magnitude)
            continue;
        const auto whole = static_cast<uint64_t>(scaled);
        if (k == 0 && magnitude >= Powers[precision])
            return 0;
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
        if (SignificantDigits(digits, end) > precision)
            return 0;
        const auto length = static_cast<int>(end - digits);
        if (length <= k)
        {
            *p++ = '0';
            *p++ = '.';
            for (int zero = length; zero < k; ++zero)
                *p++ = '0';
            p = std::copy(digits, end, p);
        }
        else
        {
            p = std::copy(digits, end - k, p);
            if (k != 0)
            {
                *p++ = '.';
                p = std::copy(end - k, end, p);
            }
        }
        return static_cast<std::size_t>(p - out);
    }
    return 0;
}
} // namespace

std::size_t FormatGeneral(char* out, double value, int precision)
{
    if (const std::size_t length = FormatShortGeneral(out, value, precision))
        return length;
    const auto result =
        std::to_chars(out, out + GeneralTextRoom, value, std::chars_format::general, precision);
    return static_cast<std::size_t>(result.ptr - out);
}

CDataOutStream::CDataOutStream(std::string title, std::string prefix, std::string suffix, int precision)
    : m_ownTitle(std::move(title)), m_ownPrefix(std::move(prefix)), m_ownSuffix(std::move(suffix)),
      m_title(m_ownTitle), m_prefix(m_ownPrefix), m_suffix(m_ownSuffix),
      m_precision(std::clamp(precision, 0, MaxPrecision)), m_out(&m_text)
{
    m_text.swap(SpareText());
    m_text.clear();
}

CDataOutStream::CDataOutStream(std::string& output, std::string_view title, std::string_view prefix,
                               std::string_view suffix, int precision)
    : m_title(title), m_prefix(prefix), m_suffix(suffix), m_precision(std::clamp(precision, 0, MaxPrecision)),
      m_out(&output)
{
    m_start = output.size();
    if (output.empty() && !title.empty())
    {
        Put(title.data(), title.size());
        Put(": ", 2);
        m_start += title.size() + 2;
    }
}

CDataOutStream::~CDataOutStream()
{
    Drain();
    if (m_out != &m_text)
        return;
    std::string& spare = SpareText();
    if (m_text.capacity() > spare.capacity() && m_text.capacity() <= KeptCapacity)
    {
        m_text.clear();
        m_text.swap(spare);
    }
}

void CDataOutStream::Drain() const
{
    if (m_pendingLength != 0)
        m_out->append(m_pending, m_pendingLength);
    m_pendingLength = 0;
}

void CDataOutStream::PutLong(const char* text, std::size_t length)
{
    Drain();
    if (length > PendingRoom)
        m_out->append(text, length);
    else
    {
        std::memcpy(m_pending, text, length);
        m_pendingLength = length;
    }
}

CDataOutStream& CDataOutStream::operator<<(const char* text)
{
    if (text != nullptr)
        Put(text, std::strlen(text));
    return *this;
}

CDataOutStream& CDataOutStream::operator<<(double value)
{
    AppendDouble(value, false);
    return *this;
}

void CDataOutStream::AppendDouble(double value, bool enclosed)
{
    // A short number in one-character affixes, the usual field, is composed in place.
    if (enclosed && m_prefix.size() == 1 && m_suffix.size() == 1)
    {
        char* field = Reserve(ShortGeneralRoom + 2);
        field[0] = m_prefix.front();
        // Amounts are often zero.
        if (value == 0 && !std::signbit(value))
        {
            field[1] = '0';
            field[2] = m_suffix.front();
            m_pendingLength += 3;
            return;
        }
        if (const std::size_t length = FormatShortGeneral(field + 1, value, m_precision))
        {
            field[length + 1] = m_suffix.front();
            m_pendingLength += length + 2;
            return;
        }
    }
    if (enclosed)
        PutAffix(m_prefix);
    char* text = Reserve(ShortGeneralRoom);
    if (const std::size_t length = FormatShortGeneral(text, value, m_precision))
        m_pendingLength += length;
    else
    {
        // to_chars with a precision formats exactly as printf's "%.*g" in the C locale.
        char buffer[MaxPrecision + 32];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, m_precision);
        Put(buffer, static_cast<std::size_t>(result.ptr - buffer));
    }
    if (enclosed)
        PutAffix(m_suffix);
}

CDataOutStream& CDataOutStream::WriteInt(int64_t value)
{
    char* text = Reserve(24);
    m_pendingLength += static_cast<std::size_t>(std::to_chars(text, text + 24, value).ptr - text);
    return *this;
}

CDataOutStream& CDataOutStream::WriteUInt(uint64_t value)
{
    char* text = Reserve(24);
    m_pendingLength += static_cast<std::size_t>(std::to_chars(text, text + 24, value).ptr - text);
    return *this;
}

void CDataOutStream::GetText(std::string& output) const
{
    Drain();
    if (&output == m_out)
        return;
    if (output.empty() && !m_title.empty())
    {
        output.append(m_title);
        output.append(": ");
    }
    output.append(Text());
}

} // namespace Library::Utils::DataLogging
