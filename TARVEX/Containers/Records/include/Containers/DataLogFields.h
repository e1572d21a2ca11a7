#pragma once
// What every record's data-log text shares: the process-wide data-log level, levelled fields and their
// writers, and fixed-width text fields for codes. A field is written when the level is at most the
// field's level ("LOW" 0 writes everything, "HIGH" 2 only level-2 fields):
//
//   Library::Utils::DataLogging::CDataOutStream out("Firm", "[", "]", 15);
//   out << CDataField(m_code.c_str(), 2) << CDataField(m_name, 0);
//   out.GetText(text);

#include "Containers/Data.h"
#include "Containers/ZeroBytes.h"
#include "foundation/Utils/DataOutStream.h"
#include "foundation/Utils/MultiLangString.h"

#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

namespace TS
{
// The length of the text in a field of N + 1 readable bytes whose last byte is zero: the index of its
// first zero byte, found a word at a time.
template <std::size_t N> std::size_t FixedTextLength(const char* bytes)
{
    if constexpr (std::endian::native != std::endian::little)
        return std::strlen(bytes);
    else if constexpr (N + 1 >= sizeof(uint64_t))
    {
        // Read where it is: whole words from the start, the last one ending at the field's zero byte (it
        // overlaps the word before, whose bytes held no zero).
        constexpr std::size_t Last = N + 1 - sizeof(uint64_t);
        for (std::size_t at = 0;; at += sizeof(uint64_t))
        {
            const std::size_t from = at < Last ? at : Last;
            uint64_t word;
            std::memcpy(&word, bytes + from, sizeof word);
            if (const uint64_t zeros = TS::ZeroBytes::Flags(word))
                return from + TS::ZeroBytes::FirstIndex(zeros);
        }
    }
    else
    {
        // Shorter than a word: its bytes gathered into one word in registers, the bytes past it zero. (A
        // copy into a word in memory read back at once waits for the copy's stores, some fifteen cycles.)
        uint64_t word = 0;
        for (std::size_t at = 0; at <= N; ++at)
            word |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at])) << (8 * at);
        // The lowest flagged byte is the first zero byte (a flag above it may be false); the field's last
        // byte is zero, so one is flagged.
        return TS::ZeroBytes::FirstIndex(TS::ZeroBytes::Flags(word));
    }
}

// N characters and a terminating zero byte, zero-filled when made.
template <std::size_t N> class CFixedText
{
public:
    static constexpr std::size_t Width = N;

    CFixedText() = default;
    explicit CFixedText(std::string_view text) { Assign(text); }

    // Copies at most N characters (up to a zero byte of the text), then a zero byte; the rest of the
    // field keeps what it held.
    void Assign(std::string_view text)
    {
        const std::size_t zero = text.find('\0');
        if (zero != std::string_view::npos)
            text = text.substr(0, zero);
        const std::size_t length = text.size() < N ? text.size() : N;
        std::memcpy(m_text, text.data(), length);
        m_text[length] = '\0';
    }
    CFixedText& operator=(std::string_view text)
    {
        Assign(text);
        return *this;
    }
    // All bytes zero.
    void Clear() { std::memset(m_text, 0, sizeof m_text); }
    // Equal over at most N characters, up to the first zero byte.
    bool operator==(const CFixedText& other) const { return std::strncmp(m_text, other.m_text, N) == 0; }
    bool operator!=(const CFixedText& other) const { return !(*this == other); }
    // The text up to the first zero byte.
    const char* c_str() const { return m_text; }
    std::string Get() const { return std::string(m_text); }
    std::string_view View() const { return std::string_view(m_text, Length()); }
    // The length of the text: the index of the first zero byte, found a word at a time.
    std::size_t Length() const { return FixedTextLength<N>(m_text); }
    // The N + 1 bytes of the field: the text, its zero byte and what follows it.
    const char* Bytes() const { return m_text; }
    bool IsEmpty() const { return m_text[0] == '\0'; }

private:
    char m_text[N + 1] = {};
};

// The text-field accessors of a record, one row a field: `std::string Class::GetName() const` answers the
// field's text up to its first zero byte and `void Class::SetName(const std::string&)` assigns it (cut
// to the field's width). Written in the record's source file, one row a CFixedText member.
#define TS_FIXED_TEXT_ACCESSORS(Class, Name, member)                                                         \
    std::string Class::Get##Name() const                                                                     \
    {                                                                                                        \
        return member.Get();                                                                                 \
    }                                                                                                        \
    void Class::Set##Name(const std::string& text)                                                           \
    {                                                                                                        \
        member.Assign(text);                                                                                 \
    }
} // namespace TS

namespace Library::Utils::DataLogging
{
// The data-log level: 0 until the settings set it; written at start, read by every record.
inline std::atomic<uint16_t> DataLogLevel{0};

// True when a field of `level` is written at the current data-log level.
inline bool IsWritten(uint16_t level)
{
    return DataLogLevel.load(std::memory_order_relaxed) <= level;
}

// A value and the lowest level at which it is written. T: double, const char* (not owned),
// std::string (owned), uint32_t.
template <typename T> struct CDataField
{
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, const char*> ||
                      std::is_same_v<T, std::string> || std::is_same_v<T, uint32_t>,
                  "data-log fields hold a double, a C string, a text or an unsigned 32-bit integer");
    CDataField(T v, uint16_t l) : value(std::move(v)), level(l) {}
    T value;
    uint16_t level;
};

// Field writers: prefix, value, suffix when the level allows; nothing otherwise.
inline CDataOutStream& operator<<(CDataOutStream& stream, const CDataField<double>& field)
{
    return IsWritten(field.level) ? stream.WriteField(field.value) : stream;
}
inline CDataOutStream& operator<<(CDataOutStream& stream, const CDataField<const char*>& field)
{
    return IsWritten(field.level) ? stream.WriteField(field.value) : stream;
}
inline CDataOutStream& operator<<(CDataOutStream& stream, const CDataField<std::string>& field)
{
    return IsWritten(field.level) ? stream.WriteField(std::string_view(field.value)) : stream;
}
inline CDataOutStream& operator<<(CDataOutStream& stream, const CDataField<uint32_t>& field)
{
    return IsWritten(field.level) ? stream.WriteField(field.value) : stream;
}

// A record's line written as a stream with prefix "[", suffix "]" and precision 15 writes it, for the
// records whose fields are few and plain: the fields are composed in a local buffer and reach the text in
// one append when the buffer fills and when the line ends. The title and ": " come first when the text is
// empty and the title is not. Level tests are the caller's.
class CFieldLine
{
public:
    CFieldLine(std::string& text, std::string_view title) : m_text(text)
    {
        if (text.empty() && !title.empty())
        {
            if (title.size() + 2 > BufferSize)
            {
                Put(title);
                Put(": ");
                return;
            }
            std::memcpy(m_end, title.data(), title.size());
            m_end += title.size();
            *m_end++ = ':';
            *m_end++ = ' ';
        }
    }
    ~CFieldLine() { Flush(); }
    CFieldLine(const CFieldLine&) = delete;
    CFieldLine& operator=(const CFieldLine&) = delete;

    // "[" text "]".
    CFieldLine& Field(std::string_view value)
    {
        if (value.size() + 2 > Room())
        {
            Put("[");
            Put(value);
            Put("]");
            return *this;
        }
        m_end = PutField(m_end, value);
        return *this;
    }
    // "[" the text of the field "]".
    template <std::size_t N> CFieldLine& Field(const TS::CFixedText<N>& value)
    {
        m_end = PutField(Reserve(FieldRoom(value)), value);
        return *this;
    }
    // "[" the double in 15 significant digits "]".
    CFieldLine& Field(double value)
    {
        m_end = PutField(Reserve(FieldRoom(value)), value);
        return *this;
    }
    // Field(value) for each of the doubles, in order.
    template <std::size_t N> CFieldLine& Fields(const double (&values)[N])
    {
        constexpr std::size_t Needed = N * FieldRoom(0.0);
        static_assert(Needed <= BufferSize, "the fields fit in the buffer");
        char* end = Reserve(Needed);
        for (const double value : values)
            end = PutField(end, value);
        m_end = end;
        return *this;
    }
    // "[" the integer in decimal "]".
    template <std::integral I>
    requires(!std::same_as<I, char> && !std::same_as<I, bool>) CFieldLine& Field(I value)
    {
        m_end = PutField(Reserve(FieldRoom(value)), value);
        return *this;
    }

    // A run of fields of bounded length composed in place, through an end that stays in a register:
    //   char* end = line.Reserve(FieldRoom(a) + FieldRoom(b));
    //   end = CFieldLine::PutField(end, a);
    //   line.Commit(CFieldLine::PutField(end, b));
    // Room for `count` characters (at most BufferSize) at the end of the line.
    char* Reserve(std::size_t count)
    {
        if (count > Room())
            Flush();
        return m_end;
    }
    // The line goes on at `end`, the end of the fields written since Reserve.
    void Commit(char* end) { m_end = end; }
    // The most a field of the value takes.
    template <std::size_t N> static constexpr std::size_t FieldRoom(const TS::CFixedText<N>&)
    {
        return N + 3;
    }
    static constexpr std::size_t FieldRoom(double) { return GeneralTextRoom + 2; }
    template <std::integral I> static constexpr std::size_t FieldRoom(I) { return IntegerRoom + 2; }
    // Writes the field at `at`, which has the room for it; answers its end.
    static char* PutField(char* at, std::string_view value)
    {
        *at++ = '[';
        if (!value.empty())
            std::memcpy(at, value.data(), value.size());
        at += value.size();
        *at++ = ']';
        return at;
    }
    // The field's bytes are copied whole; the line goes on after its text.
    template <std::size_t N> static char* PutField(char* at, const TS::CFixedText<N>& value)
    {
        return PutFixedField<N>(at, value.Bytes());
    }
    // The same for the N + 1 bytes of any field whose last byte is zero (at most N characters), which
    // has the room of a CFixedText<N>.
    template <std::size_t N> static char* PutFixedField(char* at, const char* bytes)
    {
        *at = '[';
        std::memcpy(at + 1, bytes, N + 1);
        at += 1 + TS::FixedTextLength<N>(bytes);
        *at++ = ']';
        return at;
    }
    [[gnu::always_inline]] static char* PutField(char* at, double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (bits == 0)
        {
            // Most amounts: "[0]" in one store (the fourth byte is room the field may take).
            std::memcpy(at, "[0]", 4);
            return at + 3;
        }
        *at++ = '[';
        // A whole magnitude below 2^32 (below 10^15) is its own text in 15 significant digits.
        const double magnitude = std::fabs(value);
        if (magnitude < 4294967296.0 && static_cast<double>(static_cast<uint32_t>(magnitude)) == magnitude)
        {
            // The sign's place: the first digit of a positive number is written over it.
            *at = '-';
            at = WriteWholeNumber(at + std::signbit(value), static_cast<uint32_t>(magnitude));
        }
        else
            at = PutOtherNumber(at, value);
        *at++ = ']';
        return at;
    }
    // Integers below 10^16 in magnitude, every one of 32 bits, through the inline digit writer.
    template <std::integral I>
    requires(!std::same_as<I, char> && !std::same_as<I, bool>)
        [[gnu::always_inline]] static char* PutField(char* at, I value)
    {
        *at++ = '[';
        using U = std::make_unsigned_t<I>;
        auto magnitude = static_cast<U>(value);
        if constexpr (std::is_signed_v<I>)
        {
            if (value < 0)
            {
                *at++ = '-';
                magnitude = static_cast<U>(U(0) - magnitude);
            }
        }
        if (sizeof(U) <= sizeof(uint32_t) || magnitude < 10000000000000000u)
            at = WriteWholeNumber(at, static_cast<uint64_t>(magnitude));
        else
            at = std::to_chars(at, at + IntegerRoom, magnitude).ptr;
        *at++ = ']';
        return at;
    }

private:
    // The text of a double that is not a whole number below 2^32, in 15 significant digits, from `at`
    // (GeneralTextRoom characters); answers its end. Amounts of one or two decimals are written without
    // FormatGeneral's call and its tests.
    static char* PutOtherNumber(char* at, double value);

    static constexpr std::size_t BufferSize = 512;
    // The most characters of an integer of up to 64 bits.
    static constexpr std::size_t IntegerRoom = 20;

    std::size_t Room() const { return static_cast<std::size_t>(m_buffer + BufferSize - m_end); }
    void Put(std::string_view piece)
    {
        if (piece.size() > Room())
        {
            Flush();
            m_text.append(piece);
            return;
        }
        std::memcpy(m_end, piece.data(), piece.size());
        m_end += piece.size();
    }
    void Flush()
    {
        m_text.append(m_buffer, static_cast<std::size_t>(m_end - m_buffer));
        m_end = m_buffer;
    }

    std::string& m_text;
    char m_buffer[BufferSize];
    char* m_end = m_buffer;
};

// Prefix, the text up to its zero byte (null: nothing), suffix; no level test.
void WriteText(CDataOutStream& stream, const char* text);
// Prefix, every entry as <id>=<text> in ascending language id, suffix; no level test.
void WriteMultiLang(CDataOutStream& stream, const Library::Utils::CMultiLangString& text);
} // namespace Library::Utils::DataLogging

namespace TS
{
// Room in a data-log line offered, on this thread, to the text form of the record being logged, so that the
// record writes its text there rather than into the text it is given. The writer of the line offers the
// room with the empty text it passes to ToDataLogFor. A text form that can write in place claims the room
// for the very text it was given while that text is empty, writes at most DataLogTextRoom characters and
// ends them; it then leaves the text as it is. A derived text form that adds to the text after its base
// wrote in place leaves a text that lacks the base's part: the writer then makes the text again without
// the offer.
class CDataLogRoom
{
public:
    // Offers `room` (DataLogTextRoom characters) with `text` until the offer ends; an offer made during
    // another one stands in for it until it ends.
    CDataLogRoom(const std::string& text, char* room) : m_before(Offer())
    {
        Offer() = Offered{&text, room, nullptr};
    }
    ~CDataLogRoom() { Offer() = m_before; }
    CDataLogRoom(const CDataLogRoom&) = delete;
    CDataLogRoom& operator=(const CDataLogRoom&) = delete;

    // The end of the text written in place, or null when the room was not claimed.
    char* End() const { return Offer().end; }
    // For a text form given `text`: the room when it is offered with this text, the text is empty and the
    // room is not claimed yet; null otherwise. The claim is ended with Written.
    static char* Claim(const std::string& text)
    {
        Offered& offer = Offer();
        if (offer.text != &text || offer.end != nullptr || !text.empty())
            return nullptr;
        return offer.room;
    }
    // The claimed room holds the text up to `end`.
    static void Written(char* end) { Offer().end = end; }

private:
    struct Offered
    {
        const std::string* text = nullptr;
        char* room = nullptr;
        char* end = nullptr;
    };
    static Offered& Offer()
    {
        thread_local Offered offer;
        return offer;
    }

    Offered m_before;
};

// The data-log level of a setting's text: "LOW" 0, "NORMAL" 1, "HIGH" 2, anything else 0.
uint16_t ParseDataLogLevel(std::string_view text);
// Sets the process-wide data-log level.
void SetDataLogLevel(uint16_t level);

} // namespace TS
