#pragma once
// Text stream of the data log: a record's line is its title, ": " and its fields, each written as the
// stream's prefix, the value and the suffix (for example "Security: [key][code]").

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace Library::Utils::DataLogging
{

// Room for the text of a double at a precision of 17 digits or less.
constexpr std::size_t GeneralTextRoom = 32;
// Writes the double to `out` (GeneralTextRoom characters) as printf's "%.*g" does in the C locale, at a
// precision of 1 to 17 digits; answers its length. The streams write their doubles so.
std::size_t FormatGeneral(char* out, double value, int precision);
namespace Detail
{
// The decimal digits of 00 to 99, two by two.
inline constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// WriteWholeNumber for n of 10^8 to 10^16.
char* WriteLongWholeNumber(char* out, uint64_t n);
// Writes the digits of `t`'s upper 32 bits (below 100) as the leading one or two digits of a number
// (one when `single`), then `pairs` pairs, each the upper 32 bits of the fraction in `t`'s lower 32 bits
// times 100; answers their end.
[[gnu::always_inline]] inline char* WriteFixedPointDigits(char* out, uint64_t t, bool single, int pairs)
{
    if (single)
        *out++ = static_cast<char>('0' + (t >> 32));
    else
    {
        std::memcpy(out, DigitPairs + 2 * (t >> 32), 2);
        out += 2;
    }
    for (int pair = 0; pair < pairs; ++pair)
    {
        t = (t & 0xFFFFFFFFu) * 100;
        std::memcpy(out, DigitPairs + 2 * (t >> 32), 2);
        out += 2;
    }
    return out;
}
} // namespace Detail

// Writes the decimal digits of `n` (below 10^16) from `out`; answers their end. Inline: the numbers of
// up to eight digits that amounts and counts have are a few dozen instructions, about twice what a call
// costs. From three digits on, n is turned once into a fixed-point fraction of a power of ten whose
// whole part is its leading pair; each further pair is one multiplication by 100, without divisions.
[[gnu::always_inline]] inline char* WriteWholeNumber(char* out, uint64_t n)
{
    if (n < 10)
    {
        *out = static_cast<char>('0' + n);
        return out + 1;
    }
    if (n < 100)
    {
        std::memcpy(out, Detail::DigitPairs + 2 * n, 2);
        return out + 2;
    }
    // n over the power of ten that leaves its leading pair, in 32.32 fixed point rounded up: the excess
    // stays below one in the last pair's place (checked over every n below 10^8 when this was written).
    if (n < 10000)
        return Detail::WriteFixedPointDigits(out, n * 42949673u, n < 1000, 1); // 2^32 / 10^2
    if (n < 1000000)
        return Detail::WriteFixedPointDigits(out, n * 429497u, n < 100000, 2); // 2^32 / 10^4
    if (n >= 100000000)
        return Detail::WriteLongWholeNumber(out, n);
    return Detail::WriteFixedPointDigits(out, (n * 281474977u) >> 16, n < 10000000, 3); // 2^48 / 10^6
}

namespace Detail
{
// The text of "%.*g" for a magnitude that is not whole, 10^-4 <= magnitude < limit (10^precision, at a
// precision of at most 15), when it has one or two decimals, as most amounts have; null otherwise (with
// up to 16 characters from `out` written over). Written from `out`; answers its end. When the magnitude times
// 10^decimals is a whole number w below limit, the product's rounding error, scaled to the digits "%.*g"
// rounds to, stays below limit * 2^-53, far from a half: the text is w with its decimals. Unless w ends in a
// zero (the text has fewer decimals) or the magnitude is just below a power of ten it rounds to (w is then
// that power, which ends in a zero), or the magnitude is below 10^-decimals (its first digit lies past the
// decimals).
[[gnu::always_inline]] inline char* WriteOneOrTwoDecimals(char* out, double magnitude, double limit)
{
    // Adding and taking away 2^52 rounds a number below 2^52 to the nearest whole one, ties to even.
    constexpr double Rounder = 4503599627370496.0;
    const double tenths = magnitude * 10;
    if (!(tenths < limit))
        return nullptr;
    // The digits of w are written whole and its last ones moved past a point (no division); a last
    // digit 0 leaves what was written for the caller to write over.
    if ((tenths + Rounder) - Rounder == tenths)
    {
        const auto w = static_cast<uint64_t>(static_cast<int64_t>(tenths));
        if (w < 10)
        {
            if (w == 0)
                return nullptr;
            std::memcpy(out, "0.", 2);
            out[2] = static_cast<char>('0' + w);
            return out + 3;
        }
        char* const end = WriteWholeNumber(out, w);
        const char last = end[-1];
        if (last == '0')
            return nullptr;
        end[-1] = '.';
        end[0] = last;
        return end + 1;
    }
    const double hundredths = magnitude * 100;
    if (!(hundredths < limit) || (hundredths + Rounder) - Rounder != hundredths)
        return nullptr;
    const auto w = static_cast<uint64_t>(static_cast<int64_t>(hundredths));
    if (w < 100)
    {
        if (w % 10 == 0)
            return nullptr;
        std::memcpy(out, "0.", 2);
        std::memcpy(out + 2, DigitPairs + 2 * w, 2);
        return out + 4;
    }
    char* const end = WriteWholeNumber(out, w);
    if (end[-1] == '0')
        return nullptr;
    const char tens = end[-2];
    end[-2] = '.';
    end[0] = end[-1];
    end[-1] = tens;
    return end + 1;
}
} // namespace Detail

class CDataOutStream
{
public:
    // Collects its own text, which GetText appends to an output. Doubles are written in general
    // notation with `precision` significant digits (as printf's "%.*g" in the C locale); records use the
    // prefix "[", the suffix "]" and precision 15.
    CDataOutStream(std::string title, std::string prefix, std::string suffix, int precision = 15);
    // The same with the texts copied from C strings (no strings built by the caller).
    CDataOutStream(const char* title, const char* prefix, const char* suffix, int precision = 15);
    // Writes into `output`, where the caller composes the line: the title and ": " first when `output`
    // is empty and the title is not, as GetText would. The three texts must outlive the stream. The
    // fields reach `output` in pieces and at the latest when the stream ends.
    CDataOutStream(std::string& output, std::string_view title, std::string_view prefix = "[",
                   std::string_view suffix = "]", int precision = 15);
    ~CDataOutStream();
    CDataOutStream(const CDataOutStream&) = delete;
    CDataOutStream& operator=(const CDataOutStream&) = delete;

    std::string_view Title() const { return m_title; }
    std::string_view Prefix() const { return m_prefix; }
    std::string_view Suffix() const { return m_suffix; }
    int Precision() const { return m_precision; }
    // The text written so far (without the title).
    std::string_view Text() const
    {
        Drain();
        return std::string_view(*m_out).substr(m_start);
    }

    // Plain writes, without prefix and suffix.
    CDataOutStream& operator<<(std::string_view text)
    {
        Put(text.data(), text.size());
        return *this;
    }
    // Null writes nothing. Inline: the length of a literal is known where it is written.
    CDataOutStream& operator<<(const char* text)
    {
        if (text != nullptr)
            Put(text, std::strlen(text));
        return *this;
    }
    CDataOutStream& operator<<(char c)
    {
        PutChar(c);
        return *this;
    }
    CDataOutStream& operator<<(double value);
    template <std::integral I>
    requires(!std::same_as<I, char> && !std::same_as<I, bool>) CDataOutStream& operator<<(I value)
    {
        // A single digit, the most common value of a record's integers, is one store (a negative value
        // becomes a large one).
        if (static_cast<uint64_t>(value) <= 9)
        {
            PutChar(static_cast<char>('0' + value));
            return *this;
        }
        if constexpr (std::is_signed_v<I>)
            return WriteInt(static_cast<int64_t>(value));
        else
            return WriteUInt(static_cast<uint64_t>(value));
    }

    // One field: prefix, value, suffix.
    template <typename V> CDataOutStream& WriteField(const V& value)
    {
        PutAffix(m_prefix);
        *this << value;
        PutAffix(m_suffix);
        return *this;
    }
    CDataOutStream& WriteField(double value)
    {
        AppendDouble(value, true);
        return *this;
    }
    CDataOutStream& WriteField(std::string_view value)
    {
        PutAffix(m_prefix);
        Put(value.data(), value.size());
        PutAffix(m_suffix);
        return *this;
    }
    CDataOutStream& WriteField(const std::string& value) { return WriteField(std::string_view(value)); }
    // The prefix or the suffix alone, for a field whose value is composed of several writes.
    CDataOutStream& WritePrefix()
    {
        PutAffix(m_prefix);
        return *this;
    }
    CDataOutStream& WriteSuffix()
    {
        PutAffix(m_suffix);
        return *this;
    }

    // Appends the text written to `output`; when `output` is empty and the title is not, the title and
    // ": " come first. Nothing for the output a stream writes into: its text goes there already.
    void GetText(std::string& output) const;

private:
    // Room for the pieces of a line gathered before they go to the output in one append.
    static constexpr std::size_t PendingRoom = 256;

    void Put(const char* text, std::size_t length)
    {
        if (length > PendingRoom - m_pendingLength)
            PutLong(text, length);
        else
        {
            std::memcpy(m_pending + m_pendingLength, text, length);
            m_pendingLength += length;
        }
    }
    void PutChar(char c)
    {
        if (m_pendingLength == PendingRoom)
            Drain();
        m_pending[m_pendingLength++] = c;
    }
    // Records enclose their fields in one character each ("[" and "]"): that case is one store.
    void PutAffix(std::string_view affix)
    {
        if (affix.size() == 1)
            PutChar(affix.front());
        else
            Put(affix.data(), affix.size());
    }
    // Room for `length` characters at the end of the pending ones (at most PendingRoom).
    char* Reserve(std::size_t length)
    {
        if (length > PendingRoom - m_pendingLength)
            Drain();
        return m_pending + m_pendingLength;
    }
    void PutLong(const char* text, std::size_t length);
    struct SpareText;
    static SpareText& Spare();
    // Writes into the thread's spare text buffer when no other stream has it.
    void Borrow();
    // Moves the pending characters to the output.
    void Drain() const;
    // The double as "%.*g" writes it with the stream's precision; `enclosed`: in the prefix and suffix.
    void AppendDouble(double value, bool enclosed);
    CDataOutStream& WriteInt(int64_t value);
    CDataOutStream& WriteUInt(uint64_t value);

    // What a stream that collects its own text keeps: its texts and, unless it writes into the spare
    // buffer, the text. None for a stream that writes into an output, which then makes and ends no
    // strings of its own.
    struct COwn
    {
        std::string title;
        std::string prefix;
        std::string suffix;
        std::string text;
    };
    std::optional<COwn> m_own;
    std::string_view m_title;
    std::string_view m_prefix;
    std::string_view m_suffix;
    int m_precision;
    // Where the text goes (the own text, the spare buffer or the output) and where the stream's own part of
    // it begins.
    std::string* m_out;
    std::size_t m_start = 0;
    // The thread's spare buffer when the text goes there (m_out), given back when the stream ends.
    SpareText* m_spare = nullptr;
    mutable std::size_t m_pendingLength = 0;
    mutable char m_pending[PendingRoom];
};

} // namespace Library::Utils::DataLogging
