#include "foundation/Utils/DataOutStream.h"

#include <algorithm>
#include <bit>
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

// Room for the text of a number of up to 15 significant digits without an exponent: a sign, "0." and 4
// zeros, the digits and a point.
constexpr std::size_t ShortGeneralRoom = 32;

using Detail::DigitPairs;

// Writes the two digits of `pair` (below 100) just before `end`; answers where they begin.
char* WritePairBefore(char* end, uint32_t pair)
{
    end -= 2;
    std::memcpy(end, DigitPairs + 2 * pair, 2);
    return end;
}

// Writes the decimal digits of `n` so that they end just before `end`; answers where they begin.
char* WriteDigitsBefore(char* end, uint64_t n)
{
    // Eight digits at a time while the number is wider than 32 bits, then in 32-bit arithmetic.
    while (n > 0xffffffffu)
    {
        auto eight = static_cast<uint32_t>(n % 100000000);
        n /= 100000000;
        for (int pair = 0; pair < 4; ++pair)
        {
            end = WritePairBefore(end, eight % 100);
            eight /= 100;
        }
    }
    auto rest = static_cast<uint32_t>(n);
    while (rest >= 100)
    {
        end = WritePairBefore(end, rest % 100);
        rest /= 100;
    }
    if (rest >= 10)
        return WritePairBefore(end, rest);
    *--end = static_cast<char>('0' + rest);
    return end;
}

// Writes the last `count` decimal digits of `n` (zero-padded) to out[0, count).
void WriteDigits(char* out, uint64_t n, int count)
{
    for (char* start = WriteDigitsBefore(out + count, n); start != out;)
        *--start = '0';
}

// The number of decimal digits of `n` once its trailing zeros are taken away (n has `digits` digits and
// is not 0); `n` becomes the number without them.
int StripTrailingZeros(uint64_t& n, int digits)
{
    // At most 14 zeros: by halves.
    if (n % 100000000 == 0)
    {
        n /= 100000000;
        digits -= 8;
    }
    if (n % 10000 == 0)
    {
        n /= 10000;
        digits -= 4;
    }
    if (n % 100 == 0)
    {
        n /= 100;
        digits -= 2;
    }
    if (n % 10 == 0)
    {
        n /= 10;
        digits -= 1;
    }
    return digits;
}

// 10^0 ... 10^16 as whole numbers (DigitCount's estimate reaches 16 from 2^53 on).
constexpr uint64_t WholePowers[] = {1,
                                    10,
                                    100,
                                    1000,
                                    10000,
                                    100000,
                                    1000000,
                                    10000000,
                                    100000000,
                                    1000000000,
                                    10000000000,
                                    100000000000,
                                    1000000000000,
                                    10000000000000,
                                    100000000000000,
                                    1000000000000000,
                                    10000000000000000};

// Writes the `digits` significant digits of `n` (no trailing zero) whose first one stands for
// 10^exponent (-4 <= exponent < 15) in positional notation, as "%g" does, from `out`; answers the end.
char* WritePositional(char* out, uint64_t n, int digits, int exponent)
{
    if (exponent < 0)
    {
        *out++ = '0';
        *out++ = '.';
        for (int zero = -1; zero > exponent; --zero)
            *out++ = '0';
        WriteDigitsBefore(out + digits, n);
        return out + digits;
    }
    const int whole = exponent + 1;
    if (digits <= whole)
    {
        WriteDigitsBefore(out + digits, n);
        for (int zero = digits; zero < whole; ++zero)
            out[zero] = '0';
        return out + whole;
    }
    // The whole part, the point and the decimals (one or two in most amounts: divided by a constant).
    const int decimals = digits - whole;
    uint64_t wholePart;
    uint64_t decimalPart;
    if (decimals == 1)
    {
        wholePart = n / 10;
        decimalPart = n % 10;
    }
    else if (decimals == 2)
    {
        wholePart = n / 100;
        decimalPart = n % 100;
    }
    else
    {
        wholePart = n / WholePowers[decimals];
        decimalPart = n % WholePowers[decimals];
    }
    WriteDigitsBefore(out + whole, wholePart);
    out[whole] = '.';
    WriteDigits(out + whole + 1, decimalPart, decimals);
    return out + digits + 1;
}

// Exact powers of ten as doubles (every one up to 10^22 is).
constexpr double Powers[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// The doubles nearest to 10^-5 ... 10^16, the bounds of the decimal exponents in reach.
constexpr int LowestBound = -5;
constexpr double Bounds[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1,    1e1,  1e2,  1e3,  1e4,  1e5,
                             1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

// The decimal exponent of a magnitude in [1e-4, 1e15): the x with Bounds[x] <= magnitude < Bounds[x + 1].
int DecimalExponent(double magnitude)
{
    uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int binary = static_cast<int>(bits >> 52) - 1023;
    // floor(binary * log10(2)) for the binary exponents in reach; the decimal exponent is it or one more.
    int exponent = (binary * 1233) >> 12;
    if (magnitude >= Bounds[exponent + 1 - LowestBound])
        ++exponent;
    return exponent;
}

// The number of decimal digits of `n` (below 10^16).
int DigitCount(uint64_t n)
{
    // n | 1 has the digits of n (an odd number is no power of ten) and is not 0. floor(bits * log10(2))
    // is the count or one less.
    const uint64_t odd = n | 1;
    const int estimate = (static_cast<int>(std::bit_width(odd)) * 1233) >> 12;
    return estimate + (odd >= WholePowers[estimate] ? 1 : 0);
}

// The rest of FormatShortGeneral: the magnitude (10^-4 <= magnitude < 10^precision, neither whole nor
// of one or two decimals) scaled to `precision` digits and written from `p`, after the sign written from
// `out`; answers the length from `out`, or 0 when the general formatter decides. Kept out of the fast
// paths so that they do not pay for its registers.
[[gnu::noinline]] std::size_t FormatScaled(char* out, char* p, double magnitude, int precision)
{
    // Adding and taking away 2^52 rounds a number below 2^52 to the nearest whole one, ties to even.
    constexpr double Rounder = 4503599627370496.0;
    const double limit = Powers[precision];
    const int exponent = DecimalExponent(magnitude);
    const double scale = Powers[precision - 1 - exponent];
    const double scaled = magnitude * scale;
    // Out of [10^(precision-1), 10^precision) only next to a bound, where the general formatter decides.
    if (!(scaled >= Powers[precision - 1] && scaled < limit))
        return 0;
    double rounded = (scaled + Rounder) - Rounder;
    const double fraction = scaled - rounded;
    if (fraction == 0.5 || fraction == -0.5)
    {
        const double error = std::fma(magnitude, scale, -scaled);
        if (error != 0 && (error > 0) == (fraction > 0))
            rounded += fraction > 0 ? 1 : -1;
    }
    auto digits = static_cast<uint64_t>(static_cast<int64_t>(rounded));
    // Rounded up to 10^precision, the text has the next exponent: the general formatter writes it.
    if (static_cast<double>(digits) >= limit)
        return 0;
    const int count = StripTrailingZeros(digits, precision);
    return static_cast<std::size_t>(WritePositional(p, digits, count, exponent) - out);
}

// The text of "%.*g" for the values it writes without an exponent (10^-4 <= |value| < 10^precision
// once rounded) at a precision of 1 to 15, written to `out` (ShortGeneralRoom characters); answers its
// length, or 0 for every other value and precision, which the general formatter writes.
//
// A whole magnitude below 10^precision is its own text. Any other is scaled by the exact power of ten
// 10^k that brings its first digit to 10^(precision-1); the rounded product is correctly rounded, so
// rounding it to a whole number gives the digits of "%.*g" except when the product is halfway between
// two whole numbers: then the product's rounding error, found exactly by a fused multiply-add, tells
// which way the exact product lies, and an exact tie goes to the even number, as printf rounds.
// Inlined into its callers: the fast paths are a few dozen instructions, about what a call costs.
[[gnu::always_inline]] inline std::size_t FormatShortGeneral(char* out, double value, int precision)
{
    constexpr int MaxExactDigits = 15;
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
    const double limit = Powers[precision];
    // Below 1e-4 and from 10^precision on "%.*g" writes an exponent; the NaNs fail both tests.
    if (!(magnitude >= 1e-4 && magnitude < limit))
        return 0;
    const auto whole = static_cast<int64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude)
        return static_cast<std::size_t>(WriteWholeNumber(p, static_cast<uint64_t>(whole)) - out);
    if (char* end = Detail::WriteOneOrTwoDecimals(p, magnitude, limit))
        return static_cast<std::size_t>(end - out);
    return FormatScaled(out, p, magnitude, precision);
}
} // namespace

// The text buffer a thread lends to one stream at a time: a stream is made for every record that is
// logged, and each writes into the buffer instead of growing one of its own. A stream made while the
// buffer is lent (a record's line made while another is being made) uses a buffer of its own.
struct CDataOutStream::SpareText
{
    std::string text;
    bool lent = false;
};

CDataOutStream::SpareText& CDataOutStream::Spare()
{
    thread_local SpareText spare;
    return spare;
}

char* Detail::WriteLongWholeNumber(char* out, uint64_t n)
{
    char* const end = out + DigitCount(n);
    WriteDigitsBefore(end, n);
    return end;
}

std::size_t FormatGeneral(char* out, double value, int precision)
{
    if (const std::size_t length = FormatShortGeneral(out, value, precision))
        return length;
    const auto result =
        std::to_chars(out, out + GeneralTextRoom, value, std::chars_format::general, precision);
    return static_cast<std::size_t>(result.ptr - out);
}

CDataOutStream::CDataOutStream(std::string title, std::string prefix, std::string suffix, int precision)
    : m_own(COwn{std::move(title), std::move(prefix), std::move(suffix), std::string()}),
      m_title(m_own->title), m_prefix(m_own->prefix), m_suffix(m_own->suffix),
      m_precision(std::clamp(precision, 0, MaxPrecision)), m_out(&m_own->text)
{
    Borrow();
}

CDataOutStream::CDataOutStream(const char* title, const char* prefix, const char* suffix, int precision)
    : CDataOutStream(std::string(title), std::string(prefix), std::string(suffix), precision)
{
}

void CDataOutStream::Borrow()
{
    SpareText& spare = Spare();
    if (spare.lent)
        return;
    spare.lent = true;
    spare.text.clear();
    m_out = &spare.text;
    m_spare = &spare;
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
    // Only the caller's output keeps the text: a stream's own text or the spare buffer's goes with it.
    if (m_spare == nullptr)
    {
        if (!m_own)
            Drain();
        return;
    }
    if (m_spare->text.capacity() > KeptCapacity)
        std::string().swap(m_spare->text);
    m_spare->lent = false;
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
    if (&output == m_out)
    {
        Drain();
        return;
    }
    // The text is what went to m_out and the pending characters: both are appended as they are, in one
    // growth of the output, instead of the pending ones moved to m_out first.
    const std::string_view drained = std::string_view(*m_out).substr(m_start);
    const bool titled = output.empty() && !m_title.empty();
    output.reserve(output.size() + (titled ? m_title.size() + 2 : 0) + drained.size() + m_pendingLength);
    if (titled)
    {
        output.append(m_title);
        output.append(": ");
    }
    output.append(drained);
    output.append(m_pending, m_pendingLength);
}

} // namespace Library::Utils::DataLogging
