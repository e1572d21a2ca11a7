/*
 * Reads containers of typed fields: a 32-bit count, then fields that each start with a 16-bit type
 * code, all little-endian. Values are fetched through Take, which checks the bounds and advances
 * this reader together with the readers that enclose it. ReadComposite returns a child that works
 * directly on the parent's bytes and holds a pointer to the parent. The child has to be destroyed
 * before the parent reads on, because its destructor skips the unread fields and so decides where
 * the parent continues. Malformed input is reported by throwing CAlertParseError.
 */
#include "foundation/Utils/AlertParser.h"

#include "foundation/Syslog/SyslogData.h"
#include "foundation/Utils/Format.h"
#include "foundation/Utils/Rounding.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

namespace Library::Utils
{

namespace
{
namespace Text
{
constexpr const char* ReadFieldType = "ReadField: invalid field type [%d]";
// These texts go through C varargs, so the specifiers must match the arguments of the Format calls
// in order and type: here the type code first, then an unsigned size.
constexpr const char* FieldSize = "Invalid field size [type=%d, size=%u]";
constexpr const char* ScaledType = "ReadScaledField: invalid field type [%d]";
constexpr const char* NullableType = "ReadNullableField: invalid field type [%d]";
constexpr const char* NullableScaledType = "ReadNullableScaledField: invalid field type [%d]";
constexpr const char* CompositeType = "Invalid field type [%d], expected [Composite]";
constexpr const char* StringType = "Invalid field type [%d], expected [String]";
constexpr const char* BinaryType = "Invalid field type [%d], expected [Binary]";
constexpr const char* LanguageType = "Unexpected type of language code field [%d].";
constexpr const char* CannotPeek = "Can't peek field type. Count of bytes remaining is exceeded.";
constexpr const char* BytesExceeded =
    "String type field can't be read. Count of bytes remaining is exceeded.";
constexpr const char* InvalidBuffer = "String type field can't be read. Invalid buffer.";
constexpr const char* SkipType = "SkipField: invalid field type [%d]";
} // namespace Text

// The bytes D2 04 give 0x04D2 = 1234. `width` may be at most 8, and a width of 0 gives 0.
uint64_t DecodeLe(const uint8_t* bytes, unsigned width)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

// Widens the low `width` bytes of `value` with their sign.
uint64_t SignExtend(uint64_t value, unsigned width)
{
    // Eight bytes leave nothing to fill, and a shift by 64 bits would be undefined, as would the
    // negative shift for a width of 0.
    if (width == 0 || width >= 8)
        return value;
    const unsigned bits = 8 * width;
    // With width 1, 0xFE has bit 7 set and becomes 0xFFFFFFFFFFFFFFFE, which is -2 as a signed
    // number; 0x7F stays 127.
    if ((value >> (bits - 1)) & 1)
        value |= ~uint64_t(0) << bits;
    return value;
}

// Payload width of the mantissa of the scaled types 9-11; 0 for any other type.
unsigned ScaledWidth(int16_t type)
{
    // ScaledDouble gives 0 as well, because a double and not a mantissa follows its scale byte;
    // ReadDouble deals with it before asking here.
    switch (type)
    {
    case AlertFieldType::Scaled16:
        return 2;
    case AlertFieldType::Scaled32:
        return 4;
    case AlertFieldType::Scaled64:
        return 8;
    default:
        return 0;
    }
}

// Counts the mantissa alone, without the presence and scale bytes. Callers take 0 as a type they
// must reject.
unsigned NullableScaledWidth(int16_t type)
{
    switch (type)
    {
    case AlertFieldType::NullableScaled16:
        return 2;
    case AlertFieldType::NullableScaled32:
        return 4;
    case AlertFieldType::NullableScaled64:
        return 8;
    default:
        return 0;
    }
}

// The payload bytes of the fixed-size types by type code, after the presence byte for a nullable one; 0
// where a type has none of fixed size (a length or a nested container first, or none defined).
constexpr uint8_t FixedPayloads[] = {
    0,             // 0: none
    1, 2, 4, 8, 8, // Int8, Int16, Int32, Int64, Double
    0, 0, 0,       // String, Binary, Composite
    3, 5, 9, 9,    // Scaled16, Scaled32, Scaled64, ScaledDouble
    0,             // SizedComposite
    1, 2, 4, 8,    // NullableBool, NullableInt16, NullableInt32, NullableInt64
    0,             // Undefined18
    3, 5, 9,       // NullableScaled16, NullableScaled32, NullableScaled64
};
// SkipField indexes the table by type code. The assertion catches a missing or surplus entry but
// not two entries in the wrong order.
static_assert(std::size(FixedPayloads) == AlertFieldType::NullableScaled64 + 1);

// The types that ReadNullable accepts. Other nullable codes give 0 and make it throw, though
// SkipField can still step over them.
unsigned NullableWidth(int16_t type)
{
    switch (type)
    {
    case AlertFieldType::NullableInt32:
        return 4;
    case AlertFieldType::NullableInt64:
        return 8;
    default:
        return 0;
    }
}
} // namespace

CAlertParseError::CAlertParseError(const std::string& text) : std::runtime_error(text) {}

CAlertParseError CAlertParseError::Format(const char* format, ...)
{
    // The exception keeps its own copy of the text, so this buffer need not outlive the call.
    char text[FormatBufSize];
    va_list args;
    va_start(args, format);
    FormatBufV(text, format, args);
    va_end(args);
    return CAlertParseError(text);
}

// ---------------------------------------------------------------------------------------------------
// Construction and state

CAlertParserEx::CAlertParserEx() noexcept = default;

CAlertParserEx::CAlertParserEx(uint64_t size, const void* data)
    : m_size(size), m_data(static_cast<const uint8_t*>(data))
{
    // Null data makes a reader without a count to read. Data that is not null but shorter than
    // four bytes throws here.
    if (m_data != nullptr)
        m_fieldCount = static_cast<uint32_t>(ReadLe(4));
}

CAlertParserEx::CAlertParserEx(const Buffer& buffer) : CAlertParserEx(buffer.Size(), buffer.Data()) {}

CAlertParserEx::CAlertParserEx(CAlertParserEx* parent, uint64_t size, const uint8_t* data, bool sized)
    : m_size(size), m_data(data), m_parent(parent), m_depth(parent->m_depth + 1), m_sized(sized)
{
    // Limits how deep readers can nest, and with that the recursion of SkipField through child
    // destructors on deeply nested input.
    if (m_depth > MaxNestingDepth)
        throw CAlertParseError::Format(Text::CompositeType,
                                       sized ? AlertFieldType::SizedComposite : AlertFieldType::Composite);
    // m_parent is already set, so reading the count moves the parent past these four bytes too. If
    // this throws, the child was never constructed and its destructor does not run.
    m_fieldCount = static_cast<uint32_t>(ReadLe(4));
}

CAlertParserEx::~CAlertParserEx()
{
    try
    {
        // Skipping what the caller left unread brings the parent to the end of an unsized
        // composite, whose end is not recorded anywhere else.
        while (HasMoreFields())
            SkipField();
    }
    catch (...)
    {
        // A destructor reports and never throws.
        try
        {
            try
            {
                // Throws the caught exception again to sort it by type, so that the text of a
                // standard exception reaches the log. An exception that left the destructor would
                // end the program.
                throw;
            }
            catch (const std::exception& e)
            {
                LogErrorFormatted(63 /* ErrorFreeText */, "%s", e.what());
            }
            catch (...)
            {
                LogErrorFormatted(63 /* ErrorFreeText */, "%s",
                                  "Unknown exception caught while skipping alert fields");
            }
        }
        catch (...)
        {
            // The report itself failed (out of memory): nothing is left to report with.
        }
    }
    // The declared length of a sized composite says where the parent goes on, even when its fields
    // were malformed and skipping stopped early or ran past that length.
    if (m_sized && m_parent != nullptr)
    {
        // With a declared size of 20, a reader that stopped at 12 moves on by 8, and one that
        // stands at 21 after a skip past the end goes back by 1. The parents move by the same
        // amount and so land right behind the composite.
        if (m_position < m_size)
            Advance(m_size - m_position);
        else if (m_position > m_size)
            StepBack(m_position - m_size);
    }
}

// Does not move the position, so the same bytes can still be read as fields afterwards.
Buffer CAlertParserEx::RestAsBuffer() const
{
    const uint64_t rest = Remaining();
    if (m_data == nullptr || rest == 0)
        return Buffer();
    return Buffer(m_data + m_position, rest);
}

int16_t CAlertParserEx::PeekType() const
{
    // Neither the position nor the number of fields read changes, so the next read meets the same
    // type code. It also throws once the declared fields are used up, even if bytes remain.
    if (!HasMoreFields() || m_data == nullptr || Remaining() < 2)
        throw CAlertParseError(Text::CannotPeek);
    return static_cast<int16_t>(DecodeLe(m_data + m_position, 2));
}

// ---------------------------------------------------------------------------------------------------
// Raw reads

const uint8_t* CAlertParserEx::Take(uint64_t n)
{
    if (m_data == nullptr)
        throw CAlertParseError(Text::InvalidBuffer);
    // Checked before the position moves, so a failed read leaves the reader where it was.
    if (Remaining() < n)
        throw CAlertParseError(Text::BytesExceeded);
    // After a skip past the end the position is one byte behind it, and a request for zero bytes
    // still passes the check above. The minimum keeps the pointer within the data or at its end.
    const uint8_t* bytes = m_data + std::min(m_position, m_size);
    Advance(n);
    return bytes;
}

void CAlertParserEx::RawRead(void* target, uint64_t n)
{
    // A null target is refused before Take, so nothing is consumed.
    if (target == nullptr || m_data == nullptr)
        throw CAlertParseError(Text::InvalidBuffer);
    const uint8_t* bytes = Take(n);
    if (n != 0)
        std::memcpy(target, bytes, n);
}

uint64_t CAlertParserEx::ReadLe(unsigned width)
{
    return DecodeLe(Take(width), width);
}

int16_t CAlertParserEx::ReadType()
{
    return static_cast<int16_t>(ReadLe(2));
}

uint32_t CAlertParserEx::ReadLength()
{
    return static_cast<uint32_t>(ReadLe(4));
}

// Each position is relative to the start of its own reader, so adding the same amount to the whole
// chain keeps them in step. This works upwards only: a parent that reads while a child is alive
// moves away from the child.
void CAlertParserEx::Advance(uint64_t n) noexcept
{
    for (CAlertParserEx* reader = this; reader != nullptr; reader = reader->m_parent)
        reader->m_position += n;
}

// The positions are unsigned, so `n` must not exceed what has been consumed. The destructor, its
// caller, goes back no further than the end of the child's own data.
void CAlertParserEx::StepBack(uint64_t n) noexcept
{
    for (CAlertParserEx* reader = this; reader != nullptr; reader = reader->m_parent)
        reader->m_position -= n;
}

int16_t CAlertParserEx::BeginField()
{
    // The counter stops at its maximum, because a wrap to zero would make the reader appear to
    // have read nothing. A field counts as read even if its type code or payload then fails to
    // decode.
    if (m_fieldsRead != std::numeric_limits<uint32_t>::max())
        ++m_fieldsRead;
    return ReadType();
}

// ---------------------------------------------------------------------------------------------------
// Plain fields

uint32_t CAlertParserEx::BeginPlainField(int16_t& type)
{
    // Returns the payload length and leaves the position on the first payload byte, so the caller
    // has to consume exactly that many bytes. For a text the length includes the terminating zero.
    type = BeginField();
    switch (type)
    {
    case AlertFieldType::Int8:
        return 1;
    case AlertFieldType::Int16:
        return 2;
    case AlertFieldType::Int32:
        return 4;
    case AlertFieldType::Int64:
    case AlertFieldType::Double:
        return 8;
    case AlertFieldType::String:
        return ReadLength();
    case AlertFieldType::Binary:
    {
        const uint32_t length = ReadLength();
        // An empty Binary field is refused here but accepted by ReadBinary. A String of length
        // zero passes and yields no bytes.
        if (length == 0)
            throw CAlertParseError::Format(Text::FieldSize, type, 0u);
        return length;
    }
    default:
        throw CAlertParseError::Format(Text::ReadFieldType, type);
    }
}

uint32_t CAlertParserEx::ReadField(void* target, uint64_t targetSize)
{
    int16_t type = 0;
    const uint32_t length = BeginPlainField(type);
    // Tested before any payload is copied, so the target cannot be overrun. The text "abc" needs a
    // target of four bytes, because its terminating zero is copied too.
    if (length > targetSize)
        throw CAlertParseError::Format(Text::FieldSize, type, length);
    RawRead(target, length);
    return length;
}

// Accepts a plain field whose payload fits into T. The stored width decides and not the value: an
// int64_t can take an Int8 field, but an int16_t refuses an Int32 field that holds 5.
template <typename T> void CAlertParserEx::ReadInteger(T& value)
{
    int16_t type = 0;
    const uint32_t length = BeginPlainField(type);
    if (length > sizeof(T))
        throw CAlertParseError::Format(Text::FieldSize, type, length);
    // Eight bytes are enough, since the check above limits the length to sizeof(T) and the
    // overloads go up to 64 bits.
    uint8_t bytes[8] = {};
    RawRead(bytes, length);
    uint64_t raw = DecodeLe(bytes, length);
    // Only the narrow integer types are widened with their sign, and only for a signed target: an
    // Int8 byte FF becomes -1 in an int32_t and 255 in a uint32_t. The range test needs the codes
    // of Int8, Int16 and Int32 to be consecutive.
    if (std::is_signed_v<T> && type >= AlertFieldType::Int8 && type <= AlertFieldType::Int32)
        raw = SignExtend(raw, length);
    value = static_cast<T>(raw);
}

void CAlertParserEx::ReadField(int8_t& value)
{
    ReadInteger(value);
}
void CAlertParserEx::ReadField(uint8_t& value)
{
    ReadInteger(value);
}
void CAlertParserEx::ReadField(int16_t& value)
{
    ReadInteger(value);
}
void CAlertParserEx::ReadField(uint16_t& value)
{
    ReadInteger(value);
}
void CAlertParserEx::ReadField(int32_t& value)
{
    ReadInteger(value);
}
void CAlertParserEx::ReadField(uint32_t& value)
{
    ReadInteger(value);
}
void CAlertParserEx::ReadField(int64_t& value)
{
    ReadInteger(value);
}
void CAlertParserEx::ReadField(uint64_t& value)
{
    ReadInteger(value);
}

// ---------------------------------------------------------------------------------------------------
// Numbers with a scale

double CAlertParserEx::ReadDouble()
{
    // Takes a Double, a ScaledDouble or a scaled integer, which it converts. Plain integer fields
    // are rejected.
    const int16_t type = BeginField();
    if (type == AlertFieldType::Double)
        return std::bit_cast<double>(ReadLe(8));
    if (type == AlertFieldType::ScaledDouble)
    {
        (void)ReadLe(1); // the scale says nothing about the double that follows
        return std::bit_cast<double>(ReadLe(8));
    }
    const unsigned width = ScaledWidth(type);
    if (width == 0)
        throw CAlertParseError::Format(Text::ReadFieldType, type);
    const auto scale = static_cast<unsigned>(ReadLe(1));
    // The byte can hold up to 255, so it is bounded before it becomes the exponent for Pow10Int.
    if (scale > MaxScale)
        throw CAlertParseError::Format(Text::ReadFieldType, type);
    // The bytes D2 04 with scale 2 give 1234 / 100 = 12.34. A mantissa beyond 2^53 may be rounded
    // when it is converted to double.
    const auto mantissa = static_cast<int64_t>(SignExtend(ReadLe(width), width));
    return static_cast<double>(mantissa) / static_cast<double>(Pow10Int(scale));
}

template <typename T> void CAlertParserEx::ReadScaled(CDecimal<T>& value)
{
    const int16_t type = BeginField();
    const unsigned width = ScaledWidth(type);
    // A narrower stored mantissa is accepted and widened: a CDecimal64 can be read from a Scaled16
    // field. A wider one is refused even if its value would fit.
    if (width == 0 || width > sizeof(T))
        throw CAlertParseError::Format(Text::ScaledType, type);
    const auto scale = static_cast<uint16_t>(ReadLe(1));
    // Checked before `value` is assigned, so the caller's decimal is unchanged on failure.
    if (scale > MaxScale)
        throw CAlertParseError::Format(Text::ScaledType, type);
    // Widened with its sign, so that FB FF stays -5 in a 64-bit mantissa too.
    const uint64_t mantissa = SignExtend(ReadLe(width), width);
    value = CDecimal<T>(static_cast<T>(mantissa), scale);
}

void CAlertParserEx::ReadScaledField(CDecimal16& value)
{
    ReadScaled(value);
}
void CAlertParserEx::ReadScaledField(CDecimal32& value)
{
    ReadScaled(value);
}
void CAlertParserEx::ReadScaledField(CDecimal64& value)
{
    ReadScaled(value);
}

template <typename T> void CAlertParserEx::ReadNullable(CNullableValue<T>& value)
{
    const int16_t type = BeginField();
    const unsigned width = NullableWidth(type);
    if (width == 0 || width > sizeof(T))
        throw CAlertParseError::Format(Text::NullableType, type);
    // Any presence byte other than zero means that a value follows. A null ends here, and the
    // reader already stands at the next field.
    if (ReadLe(1) == 0)
    {
        value.SetNull();
        return;
    }
    // The stored value may be narrower than T, so a negative NullableInt32 keeps its sign when
    // read into an int64_t.
    value.Set(static_cast<T>(SignExtend(ReadLe(width), width)));
}

void CAlertParserEx::ReadNullableField(CNullableValue<int32_t>& value)
{
    ReadNullable(value);
}
void CAlertParserEx::ReadNullableField(CNullableValue<int64_t>& value)
{
    ReadNullable(value);
}

template <typename T> void CAlertParserEx::ReadNullableScaled(CNullableValue<CDecimal<T>>& value)
{
    const int16_t type = BeginField();
    const unsigned width = NullableScaledWidth(type);
    if (width == 0 || width > sizeof(T))
        throw CAlertParseError::Format(Text::NullableScaledType, type);
    // A null has neither scale nor mantissa, so nothing more may be read for it.
    if (ReadLe(1) == 0)
    {
        value.SetNull();
        return;
    }
    // The scale comes before the mantissa: 3.75 with a 16-bit mantissa has the payload 01 02 77
    // 01, which is present, scale 2 and mantissa 375.
    const auto scale = static_cast<uint16_t>(ReadLe(1));
    if (scale > MaxScale)
        throw CAlertParseError::Format(Text::NullableScaledType, type);
    const uint64_t mantissa = SignExtend(ReadLe(width), width);
    value.Set(CDecimal<T>(static_cast<T>(mantissa), scale));
}

void CAlertParserEx::ReadNullableScaledField(CNullableValue<CDecimal16>& value)
{
    ReadNullableScaled(value);
}
void CAlertParserEx::ReadNullableScaledField(CNullableValue<CDecimal32>& value)
{
    ReadNullableScaled(value);
}
void CAlertParserEx::ReadNullableScaledField(CNullableValue<CDecimal64>& value)
{
    ReadNullableScaled(value);
}

// ---------------------------------------------------------------------------------------------------
// Texts, bytes and containers

void CAlertParserEx::ReadString(std::string& value)
{
    const int16_t type = BeginField();
    if (type != AlertFieldType::String)
        throw CAlertParseError::Format(Text::StringType, type);
    uint64_t length = ReadLength();
    // With a length of zero `value` keeps what it held. An empty text from AddString has length 1
    // because of its terminator, and it does reach the assignment below.
    if (length == 0)
        return;
    const uint8_t* bytes = Take(length);
    // Drops the terminator and any further zeros at the end: 61 62 63 00 00 gives "abc". Zeros
    // between other characters are kept.
    while (length > 0 && bytes[length - 1] == 0)
        --length;
    value.assign(reinterpret_cast<const char*>(bytes), length);
}

void CAlertParserEx::ReadBinary(Buffer& value)
{
    const int16_t type = BeginField();
    if (type != AlertFieldType::Binary)
        throw CAlertParseError::Format(Text::BinaryType, type);
    const uint32_t length = ReadLength();
    // The bounds are checked before `value` is cleared, so a truncated field leaves the caller's
    // buffer as it was.
    const uint8_t* bytes = Take(length);
    value.Clear();
    value.Append(bytes, length);
}

CAlertParserEx CAlertParserEx::ReadComposite()
{
    const int16_t type = BeginField();
    // No length is stored, so the child may use the rest of this reader's bytes and finds its end
    // through its field count. The child is built directly in the caller's object; a temporary
    // copy would skip its fields on destruction and move the parent too early.
    if (type == AlertFieldType::Composite)
        return CAlertParserEx(this, Remaining(), m_data + m_position, false);
    if (type == AlertFieldType::SizedComposite)
    {
        const uint32_t length = ReadLength();
        // The nested container must lie inside this one.
        if (length > Remaining())
            throw CAlertParseError(Text::BytesExceeded);
        // The child sees only the declared bytes, and its destructor puts this reader right behind
        // them, however much of the child was read.
        return CAlertParserEx(this, length, m_data + m_position, true);
    }
    throw CAlertParseError::Format(Text::CompositeType, type);
}

void CAlertParserEx::ReadMultiLangString(CMultiLangString& value)
{
    CAlertParserEx entries = ReadComposite();
    while (entries.HasMoreFields())
    {
        // Destroyed at the end of each round, before `entries` is asked for the next field, so
        // further fields after the text are skipped.
        CAlertParserEx entry = entries.ReadComposite();
        uint32_t code = 0;
        // Looked at without consuming it, because the language code may be stored in either of two
        // integer widths.
        const int16_t codeType = entry.PeekType();
        if (codeType == AlertFieldType::Int16)
        {
            int16_t code16 = 0;
            entry.ReadField(code16);
            // Converted through the unsigned type, so a code with the high bit set is not extended
            // with ones.
            code = static_cast<uint16_t>(code16);
        }
        else if (codeType == AlertFieldType::Int32)
        {
            int32_t code32 = 0;
            entry.ReadField(code32);
            code = static_cast<uint32_t>(code32);
        }
        else
        {
            throw CAlertParseError::Format(Text::LanguageType, codeType);
        }
        std::string text;
        entry.ReadString(text);
        // Only the low byte of the code selects the language. `value` is not cleared beforehand,
        // so the entries are added to what it already holds.
        value.Set(static_cast<Library::Lang>(static_cast<uint8_t>(code)), std::move(text));
    }
}

void CAlertParserEx::SkipField()
{
    // Without fields left this does nothing, whereas the read methods throw when their bytes run
    // out.
    if (!HasMoreFields())
        return;
    const int16_t type = BeginField();
    uint64_t length = 0;
    switch (type)
    {
    case AlertFieldType::String:
    case AlertFieldType::Binary:
    case AlertFieldType::SizedComposite:
        // These types state the size of their payload, so it is stepped over undecoded, including
        // the fields inside a sized composite.
        length = ReadLength();
        break;
    case AlertFieldType::Composite:
    {
        // The child reads its count and, when destroyed, skips its fields one by one.
        CAlertParserEx child(this, Remaining(), m_data + m_position, false);
        // Leaving the scope destroys the child, which moves this reader past the nested container.
        // Malformed fields inside it are logged by that destructor and do not throw from here.
        return;
    }
    default:
        // Without a known size the start of the next field cannot be found, so an unknown code
        // ends the skipping with an exception. The code is range-checked before it is used as an
        // index.
        if (type < 0 || static_cast<size_t>(type) >= std::size(FixedPayloads) || FixedPayloads[type] == 0)
            throw CAlertParseError::Format(Text::SkipType, type);
        // An absent nullable value is its presence byte alone.
        if (type >= AlertFieldType::NullableBool && ReadLe(1) == 0)
            return;
        // For a nullable type the presence byte is already consumed and not part of the table
        // value: a present NullableScaled32 has 5 bytes left, the scale and a four-byte mantissa.
        length = FixedPayloads[type];
    }
    // Not checked against the bytes: a skip past the end leaves the reader one byte behind it, so
    // that every following read fails while the position stays bounded.
    const uint64_t rest = Remaining();
    // With a size of 20 and the position at 17, a length of 10 moves the reader to 21 and not to
    // 27. The destructor of a sized child takes that extra byte back.
    Advance(length <= rest ? length : rest + 1);
}

} // namespace Library::Utils
