/*
 * Builds containers of typed fields as little-endian bytes that begin with a 32-bit field count.
 * The Add methods of CAlertFieldContainerEx pass through BeginField, which raises the count,
 * rewrites the four count bytes in place and appends the type code; the payload follows. Length
 * and scale checks run before that, so a rejected value leaves the container unchanged. Nesting
 * copies the finished bytes of one container into another. The legacy container writes untyped
 * fields with 16-bit lengths and keeps its count outside the buffer until WriteTo. A separate hash
 * works on finished body bytes.
 */
#include "foundation/Utils/AlertFieldStream.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Library::Utils
{

namespace
{

constexpr uint64_t DefaultCapacity = 1024;

// Little-endian bytes of the low `width` bytes of `value` (width <= 8).
struct LeBytes
{
    // Entries from `width` on stay zero and are not appended.
    uint8_t bytes[8];
    unsigned width;
};

// Shifting instead of copying memory makes the result independent of the host's byte order: 0x1234
// with width 2 gives 34 12.
LeBytes ToLe(uint64_t value, unsigned width)
{
    LeBytes out{};
    out.width = width;
    for (unsigned i = 0; i < width; ++i)
        out.bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

// Bits above `width` bytes are dropped. Signed callers cast to the unsigned type of the same size
// first, so an int16_t of -2 arrives as 0xFFFE and is written as FE FF.
void PutLe(Buffer& buffer, uint64_t value, unsigned width)
{
    const LeBytes le = ToLe(value, width);
    buffer.Append(le.bytes, le.width);
}

void PutU8(Buffer& buffer, uint8_t value)
{
    buffer.Append(&value, 1);
}

// Lengths written into 32-bit length fields.
uint32_t CheckedLength32(uint64_t length)
{
    // A plain narrowing would write a length that disagrees with the bytes after it. 4294967295 is
    // the largest length accepted.
    if (length > std::numeric_limits<uint32_t>::max())
        throw std::length_error("alert field stream: length does not fit 32 bits");
    return static_cast<uint32_t>(length);
}

// A decimal holds its scale in 16 bits, the stream in one byte: 255 passes, 256 throws. The parser
// applies its own bound, MaxScale, when it reads the byte back.
uint8_t CheckedScale(uint16_t scale)
{
    if (scale > std::numeric_limits<uint8_t>::max())
        throw std::out_of_range("alert field stream: decimal scale does not fit one byte");
    return static_cast<uint8_t>(scale);
}

// The bit pattern is kept as it is, so negative zero and NaN survive the trip.
uint64_t DoubleBits(double value)
{
    return std::bit_cast<uint64_t>(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// CAlertFieldContainerEx

CAlertFieldContainerEx::CAlertFieldContainerEx() : CAlertFieldContainerEx(DefaultCapacity) {}

// The zero count is written at once, which makes an empty container a valid encoding of four zero
// bytes.
CAlertFieldContainerEx::CAlertFieldContainerEx(uint64_t capacity) : m_buffer(capacity, capacity)
{
    PutLe(m_buffer, 0, 4);
}

// Adopts bytes that are already encoded. `count` has to agree with the four count bytes at their
// front, because the next added field overwrites those bytes from m_count.
CAlertFieldContainerEx::CAlertFieldContainerEx(Buffer&& buffer, uint32_t count)
    : m_buffer(std::move(buffer)), m_count(count)
{
}

// The source's count is zeroed along with the loss of its bytes, so that it can be filled again:
// AddToCount then writes a new header starting from zero.
CAlertFieldContainerEx::CAlertFieldContainerEx(CAlertFieldContainerEx&& other) noexcept
    : m_buffer(std::move(other.m_buffer)), m_count(std::exchange(other.m_count, 0))
{
}

CAlertFieldContainerEx& CAlertFieldContainerEx::operator=(CAlertFieldContainerEx&& other) noexcept
{
    // Moving the buffer onto itself must not happen, as the bytes have to survive a
    // self-assignment.
    if (this != &other)
    {
        m_buffer = std::move(other.m_buffer);
        m_count = std::exchange(other.m_count, 0);
    }
    return *this;
}

CAlertFieldContainerEx::~CAlertFieldContainerEx() = default;

// Keeps m_count and the first four bytes of the buffer equal. It must run before anything is
// appended, since an emptied buffer gets its header here.
void CAlertFieldContainerEx::AddToCount(uint32_t fields)
{
    m_count += fields;
    if (m_buffer.Size() < 4)
    {
        // Only an emptied buffer (after TakeBuffer or a move) lacks the count bytes.
        m_buffer.Clear();
        PutLe(m_buffer, m_count, 4);
    }
    else
    {
        // Overwritten in place: the size and the offsets of the fields already written do not
        // change. A third field turns 02 00 00 00 into 03 00 00 00.
        const LeBytes le = ToLe(m_count, 4);
        std::memcpy(m_buffer.Data(), le.bytes, 4);
    }
}

// The caller must append a payload that fits `type` right after this call, because the count
// already promises a complete field.
void CAlertFieldContainerEx::BeginField(int16_t type)
{
    AddToCount(1);
    PutLe(m_buffer, static_cast<uint16_t>(type), 2);
}

void CAlertFieldContainerEx::AddInt8(int8_t value)
{
    BeginField(AlertFieldType::Int8);
    PutU8(m_buffer, static_cast<uint8_t>(value));
}

void CAlertFieldContainerEx::AddInt16(int16_t value)
{
    BeginField(AlertFieldType::Int16);
    PutLe(m_buffer, static_cast<uint16_t>(value), 2);
}

// Signed and unsigned values share one type code, and the stream does not say which it was: -1 and
// 4294967295 are both FF FF FF FF. The type of the reader's variable decides.
void CAlertFieldContainerEx::AddInt32(int32_t value)
{
    AddInt32(static_cast<uint32_t>(value));
}

void CAlertFieldContainerEx::AddInt32(uint32_t value)
{
    BeginField(AlertFieldType::Int32);
    PutLe(m_buffer, value, 4);
}

void CAlertFieldContainerEx::AddInt64(int64_t value)
{
    BeginField(AlertFieldType::Int64);
    PutLe(m_buffer, static_cast<uint64_t>(value), 8);
}

// Stored as an ordinary Int64 field with nothing to mark it as a time, so the reader has to know
// which field holds one.
void CAlertFieldContainerEx::AddDateTime(const CDateTime& value)
{
    AddInt64(value.ToFileTime());
}

void CAlertFieldContainerEx::AddDouble(double value)
{
    BeginField(AlertFieldType::Double);
    PutLe(m_buffer, DoubleBits(value), 8);
}

void CAlertFieldContainerEx::AddString(std::string_view text)
{
    // The length includes the terminating zero: "abc" is written as 04 00 00 00 61 62 63 00 and an
    // empty text as length 1 with a single zero. The sum is made in 64 bits so that it cannot wrap
    // before the check.
    const uint32_t length = CheckedLength32(uint64_t(text.size()) + 1);
    BeginField(AlertFieldType::String);
    PutLe(m_buffer, length, 4);
    m_buffer.Append(text.data(), text.size());
    PutU8(m_buffer, 0);
}

void CAlertFieldContainerEx::AddString(const char* text)
{
    // A null pointer is written like an empty text, and a reader cannot tell the two apart.
    // Building a string_view from null directly would be undefined.
    AddString(text == nullptr ? std::string_view() : std::string_view(text));
}

void CAlertFieldContainerEx::AddBinary(const void* data, uint32_t length)
{
    // Null data is accepted with a zero length. Such an empty field can be read back with
    // ReadBinary, whereas the parser's ReadField throws on it.
    if (data == nullptr && length != 0)
        throw std::invalid_argument("CAlertFieldContainerEx::AddBinary: null data with a non-zero length");
    BeginField(AlertFieldType::Binary);
    PutLe(m_buffer, length, 4);
    m_buffer.Append(data, length);
}

// A sized nested container carries its byte length, so a reader can step over it without decoding
// it; the end of an unsized one is found only by going through its fields. An empty nested
// container, when sized, has the payload 04 00 00 00 00 00 00 00.
void CAlertFieldContainerEx::AppendNested(int16_t type, const CAlertFieldContainerEx& nested, bool sized)
{
    if (&nested == this)
    {
        // The count bytes change before the nested bytes are copied: take a snapshot first.
        const CAlertFieldContainerEx snapshot(*this);
        // The snapshot is a different object, so this recursion goes one level deep.
        AppendNested(type, snapshot, sized);
        return;
    }
    // An emptied container still encodes as a valid container: its four count bytes.
    const bool hasEncoding = nested.m_buffer.Size() >= 4;
    const uint64_t size = hasEncoding ? nested.m_buffer.Size() : 4;
    // Checked for the unsized form too, and before BeginField touches the count.
    const uint32_t length = CheckedLength32(size);
    BeginField(type);
    if (sized)
        PutLe(m_buffer, length, 4);
    if (hasEncoding)
        m_buffer.Append(nested.m_buffer.Data(), nested.m_buffer.Size());
    else
        PutLe(m_buffer, nested.m_count, 4);
}

void CAlertFieldContainerEx::AddComposite(const CAlertFieldContainerEx& nested)
{
    AppendNested(AlertFieldType::Composite, nested, false);
}

void CAlertFieldContainerEx::AddSizedComposite(const CAlertFieldContainerEx& nested)
{
    AppendNested(AlertFieldType::SizedComposite, nested, true);
}

// The payload is one scale byte and then the mantissa: 12.34 with a 16-bit mantissa has scale 2
// and mantissa 1234, written as 02 D2 04.
void CAlertFieldContainerEx::AppendScaled(int16_t type, uint16_t scale, uint64_t mantissa, unsigned width)
{
    const uint8_t scaleByte = CheckedScale(scale);
    BeginField(type);
    PutU8(m_buffer, scaleByte);
    PutLe(m_buffer, mantissa, width);
}

void CAlertFieldContainerEx::AddDecimal16(const CDecimal16& value)
{
    AppendScaled(AlertFieldType::Scaled16, value.Scale(), static_cast<uint16_t>(value.Mantissa()), 2);
}

void CAlertFieldContainerEx::AddDecimal32(const CDecimal32& value)
{
    AppendScaled(AlertFieldType::Scaled32, value.Scale(), static_cast<uint32_t>(value.Mantissa()), 4);
}

void CAlertFieldContainerEx::AddDecimal64(const CDecimal64& value)
{
    AppendScaled(AlertFieldType::Scaled64, value.Scale(), static_cast<uint64_t>(value.Mantissa()), 8);
}

// `type` is written as given, so it has to be a code whose payload is a scale byte and a two-byte
// mantissa. The 32-bit and 64-bit overloads need codes of their own widths.
void CAlertFieldContainerEx::AddScaled(int16_t mantissa, uint8_t scale, int16_t type)
{
    AppendScaled(type, scale, static_cast<uint16_t>(mantissa), 2);
}

void CAlertFieldContainerEx::AddScaled(int32_t mantissa, uint8_t scale, int16_t type)
{
    AppendScaled(type, scale, static_cast<uint32_t>(mantissa), 4);
}

void CAlertFieldContainerEx::AddScaled(int64_t mantissa, uint8_t scale, int16_t type)
{
    AppendScaled(type, scale, static_cast<uint64_t>(mantissa), 8);
}

// A null ends after its presence byte, without value bytes: a 32-bit 7 has the payload 01 07 00 00
// 00, a null just 00.
void CAlertFieldContainerEx::AppendNullable(int16_t type, bool present, uint64_t value, unsigned width)
{
    BeginField(type);
    PutU8(m_buffer, present ? 1 : 0);
    if (present)
        PutLe(m_buffer, value, width);
}

void CAlertFieldContainerEx::AppendNullableScaled(int16_t type, bool present, uint16_t scale,
                                                  uint64_t mantissa, unsigned width)
{
    // A null has no scale byte either, and its scale is not checked, so whatever an unset decimal
    // holds cannot cause a throw.
    if (!present)
    {
        AppendNullable(type, false, 0, 0);
        return;
    }
    const uint8_t scaleByte = CheckedScale(scale);
    BeginField(type);
    PutU8(m_buffer, 1);
    PutU8(m_buffer, scaleByte);
    PutLe(m_buffer, mantissa, width);
}

void CAlertFieldContainerEx::AddNullableBool(const CNullableValue<bool>& value)
{
    // Value() is called for a null as well, so it has to be callable then; AppendNullable drops
    // the result. The other nullable overloads rely on the same.
    AppendNullable(AlertFieldType::NullableBool, value.HasValue(), value.Value() ? 1 : 0, 1);
}

void CAlertFieldContainerEx::AddNullable(const CNullableValue<int16_t>& value, int16_t type)
{
    AppendNullable(type, value.HasValue(), static_cast<uint16_t>(value.Value()), 2);
}

void CAlertFieldContainerEx::AddNullable(const CNullableValue<int32_t>& value, int16_t type)
{
    AppendNullable(type, value.HasValue(), static_cast<uint32_t>(value.Value()), 4);
}

void CAlertFieldContainerEx::AddNullable(const CNullableValue<int64_t>& value, int16_t type)
{
    AppendNullable(type, value.HasValue(), static_cast<uint64_t>(value.Value()), 8);
}

void CAlertFieldContainerEx::AddNullableScaled(const CNullableValue<CDecimal16>& value, int16_t type)
{
    const CDecimal16& d = value.Value();
    AppendNullableScaled(type, value.HasValue(), d.Scale(), static_cast<uint16_t>(d.Mantissa()), 2);
}

void CAlertFieldContainerEx::AddNullableScaled(const CNullableValue<CDecimal64>& value, int16_t type)
{
    const CDecimal64& d = value.Value();
    AppendNullableScaled(type, value.HasValue(), d.Scale(), static_cast<uint64_t>(d.Mantissa()), 8);
}

// Writes a sized composite with one sized composite per language, each an Int16 language code
// followed by the text, which is the layout ReadMultiLangString expects. A filter that matches no
// entry still adds the field, with an empty outer container.
void CAlertFieldContainerEx::AddMultiLangString(const CMultiLangString& text, Library::Lang filter)
{
    CAlertFieldContainerEx outer;
    text.ForEach(
        [&](Library::Lang lang, const std::string& entry)
        {
            if (filter != Library::Lang::None && lang != filter)
                return;
            // Each entry needs a container of its own, because its count has to start at zero.
            CAlertFieldContainerEx inner(64);
            inner.AddInt16(static_cast<int16_t>(lang));
            inner.AddString(entry);
            outer.AddSizedComposite(inner);
        });
    AddSizedComposite(outer);
}

void CAlertFieldContainerEx::Append(const CLegacyAlertFieldContainer& legacy)
{
    // Raised by the number of legacy fields, since their bytes are joined directly and not wrapped
    // as one field. This comes before the copy so that an emptied buffer has its count bytes in
    // front.
    AddToCount(legacy.Count());
    m_buffer.Append(legacy.Data(), legacy.Size());
}

// Includes the four count bytes: a container with one Int8 field has size 4 + 2 + 1 = 7.
uint32_t CAlertFieldContainerEx::Size() const
{
    return CheckedLength32(m_buffer.Size());
}

Buffer CAlertFieldContainerEx::TakeBuffer()
{
    // The returned bytes keep their own count; only this object starts again from zero.
    m_count = 0;
    return std::move(m_buffer);
}

void CAlertFieldContainerEx::WriteTo(Buffer& target) const
{
    target.Append(m_buffer.Data(), m_buffer.Size());
}

// ---------------------------------------------------------------------------------------------------
// CLegacyAlertFieldContainer

CLegacyAlertFieldContainer::CLegacyAlertFieldContainer() : m_buffer(DefaultCapacity, DefaultCapacity) {}

CLegacyAlertFieldContainer::~CLegacyAlertFieldContainer() = default;

// A field is a 16-bit length and the raw bytes, with no type code: three bytes of data take five
// in the buffer. The count lives in m_count alone.
void CLegacyAlertFieldContainer::AddField(const void* data, uint16_t length)
{
    if (data == nullptr && length != 0)
        throw std::invalid_argument("CLegacyAlertFieldContainer::AddField: null data with a non-zero length");
    PutLe(m_buffer, length, 2);
    m_buffer.Append(data, length);
    ++m_count;
}

void CLegacyAlertFieldContainer::AddContainer(const CLegacyAlertFieldContainer& nested)
{
    // The nested container becomes a single field holding its 16-bit count and its bytes, so the
    // length is its size plus 2. Ten bytes with two fields start with 0C 00 02 00, and 65533 bytes
    // are the most that fit.
    constexpr uint64_t limit = std::numeric_limits<uint16_t>::max();
    if (nested.Size() > limit - 2 || nested.Count() > limit)
        throw std::length_error("CLegacyAlertFieldContainer::AddContainer: nested container exceeds 16 bits");
    // Read before writing: `nested` may be this container. Its first bytes stay in place while the
    // header is appended, and Append copes with a source inside the buffer.
    const uint64_t nestedSize = nested.Size();
    const uint32_t nestedCount = nested.Count();
    PutLe(m_buffer, nestedSize + 2, 2);
    PutLe(m_buffer, nestedCount, 2);
    m_buffer.Append(nested.Data(), nestedSize);
    ++m_count;
}

void CLegacyAlertFieldContainer::WriteTo(Buffer& target) const
{
    // Adding fields does not limit the count, so it is checked here, before anything reaches
    // `target`.
    if (m_count > std::numeric_limits<uint16_t>::max())
        throw std::length_error("CLegacyAlertFieldContainer::WriteTo: field count exceeds 16 bits");
    PutLe(target, m_count, 2);
    target.Append(m_buffer.Data(), m_buffer.Size());
}

// ---------------------------------------------------------------------------------------------------
// Body hash

uint64_t AlertBodyHash(const void* data, uint64_t length)
{
    // The multiplier, the shift and the mixing steps are those of MurmurHash64A. A change to any
    // constant changes the resulting hashes, which then no longer match values computed earlier.
    constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
    constexpr int r = 47;
    constexpr uint64_t seed = 0x1234ABCD;
    if (data == nullptr)
        length = 0;

    // The length enters the hash as a signed 32-bit number.
    const auto length32 = static_cast<int32_t>(static_cast<uint32_t>(length));
    // Lengths below 2^31 enter unchanged, while 0x80000000 enters as 0xFFFFFFFF80000000. The loops
    // below still cover the full 64-bit length.
    uint64_t h = seed ^ (static_cast<uint64_t>(static_cast<int64_t>(length32)) * m);

    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint64_t words = length / 8;
    for (uint64_t i = 0; i < words; ++i)
    {
        // Assembled byte by byte, so the data needs no alignment and the hash is the same on hosts
        // of either byte order.
        uint64_t k = 0;
        for (unsigned b = 0; b < 8; ++b)
            k |= uint64_t(bytes[i * 8 + b]) << (8 * b);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }

    // The last one to seven bytes: a length of 13 gives one full word and a tail of five bytes,
    // placed at shifts 0 to 32. With no tail the extra multiplication is left out too.
    const uint64_t tail = length & 7;
    if (tail != 0)
    {
        const uint8_t* rest = bytes + words * 8;
        for (uint64_t i = 0; i < tail; ++i)
            h ^= uint64_t(rest[i]) << (8 * i);
        h *= m;
    }

    // The final steps carry the high bits down into the low ones.
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

// Hashes the characters alone; no terminating zero is included.
uint64_t AlertBodyHash(std::string_view text)
{
    return AlertBodyHash(text.data(), text.size());
}

uint64_t AlertBodyHash(const Buffer& buffer)
{
    return AlertBodyHash(buffer.Data(), buffer.Size());
}

} // namespace Library::Utils
