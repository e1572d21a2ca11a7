#pragma once
// Writer of the alert field stream: the self-describing body of alert records exchanged with the
// trading server, and its 64-bit body hash.
//
// A container is a little-endian unsigned 32-bit field count followed by that many fields, each a
// signed 16-bit type code and its payload, with no padding. A nested container counts as one field.

#include "foundation/Utils/Buffer.h"
#include "foundation/Utils/DateTime.h"
#include "foundation/Utils/Decimal.h"
#include "foundation/Utils/MultiLangString.h"
#include "foundation/Utils/NullableValue.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Library::Utils
{

// Type codes of the alert field stream.
namespace AlertFieldType
{
constexpr int16_t Int8 = 1;
constexpr int16_t Int16 = 2;
constexpr int16_t Int32 = 3;
constexpr int16_t Int64 = 4; // also a date and time, as a Windows file-time count
constexpr int16_t Double = 5;
constexpr int16_t String = 6;          // 32-bit length (text + zero byte), text, zero byte
constexpr int16_t Binary = 7;          // 32-bit length, bytes
constexpr int16_t Composite = 8;       // nested container in place
constexpr int16_t Scaled16 = 9;        // scale byte, 16-bit mantissa
constexpr int16_t Scaled32 = 10;       // scale byte, 32-bit mantissa
constexpr int16_t Scaled64 = 11;       // scale byte, 64-bit mantissa
constexpr int16_t ScaledDouble = 12;   // scale byte, the double value itself
constexpr int16_t SizedComposite = 13; // 32-bit length, nested container
constexpr int16_t NullableBool = 14;   // presence byte, then a value byte when present
constexpr int16_t NullableInt16 = 15;
constexpr int16_t NullableInt32 = 16;
constexpr int16_t NullableInt64 = 17;
constexpr int16_t Undefined18 = 18;      // no payload defined: always invalid
constexpr int16_t NullableScaled16 = 19; // presence byte, then scale byte and mantissa when present
constexpr int16_t NullableScaled32 = 20;
constexpr int16_t NullableScaled64 = 21;
} // namespace AlertFieldType

class CLegacyAlertFieldContainer;

class CAlertFieldContainerEx
{
public:
    // Capacity and growth step 1024; the four count bytes (0) written.
    CAlertFieldContainerEx();
    // `capacity` is both the capacity and the growth step.
    explicit CAlertFieldContainerEx(uint64_t capacity);
    // An encoding and its field count, both taken as they are.
    CAlertFieldContainerEx(Buffer&& buffer, uint32_t count);
    CAlertFieldContainerEx(const CAlertFieldContainerEx&) = default;
    CAlertFieldContainerEx& operator=(const CAlertFieldContainerEx&) = default;
    CAlertFieldContainerEx(CAlertFieldContainerEx&& other) noexcept;
    CAlertFieldContainerEx& operator=(CAlertFieldContainerEx&& other) noexcept;
    virtual ~CAlertFieldContainerEx();

    void AddInt8(int8_t value);
    void AddInt16(int16_t value); // a language code uses the same form
    void AddInt32(int32_t value);
    void AddInt32(uint32_t value);
    void AddInt64(int64_t value);
    // Type 4 holding the Windows file-time count of the value (0 when unset).
    void AddDateTime(const CDateTime& value);
    void AddDouble(double value);
    // Type 6: length counting the terminating zero byte, the text, the zero byte. Null is the empty text.
    void AddString(std::string_view text);
    void AddString(const char* text);
    // Type 7: the length (0 written as it is), then the bytes. Null data with a non-zero length throws
    // std::invalid_argument.
    void AddBinary(const void* data, uint32_t length);
    // Type 8: the nested container's whole encoding (count and fields).
    void AddComposite(const CAlertFieldContainerEx& nested);
    // Type 13: the byte length of the nested encoding (its count bytes included), then the encoding.
    void AddSizedComposite(const CAlertFieldContainerEx& nested);
    // Types 9, 10, 11: the decimal's scale as one byte, then its mantissa. A scale above 255 cannot be
    // written and throws std::out_of_range.
    void AddDecimal16(const CDecimal16& value);
    void AddDecimal32(const CDecimal32& value);
    void AddDecimal64(const CDecimal64& value);
    // The given type code, the scale byte, then the mantissa.
    void AddScaled(int16_t mantissa, uint8_t scale, int16_t type);
    void AddScaled(int32_t mantissa, uint8_t scale, int16_t type);
    void AddScaled(int64_t mantissa, uint8_t scale, int16_t type);

    // Type 14: presence byte (0 when null, nothing follows), then 1 for true or 0 for false.
    void AddNullableBool(const CNullableValue<bool>& value);
    // The given type code: presence byte, then the value when present.
    void AddNullable(const CNullableValue<int16_t>& value, int16_t type);
    void AddNullable(const CNullableValue<int32_t>& value, int16_t type);
    void AddNullable(const CNullableValue<int64_t>& value, int16_t type);
    // The given type code: presence byte, then the scale byte and the mantissa when present.
    void AddNullableScaled(const CNullableValue<CDecimal16>& value, int16_t type);
    void AddNullableScaled(const CNullableValue<CDecimal64>& value, int16_t type);
    // Type 13 holding, per language in ascending order, a type-13 composite of the language code (type 2)
    // and the text (type 6). A non-zero `filter` writes only that language's entry (none when missing).
    void AddMultiLangString(const CMultiLangString& text, Library::Lang filter = Library::Lang::None);

    // Adds the legacy container's count to this count and appends its bytes.
    void Append(const CLegacyAlertFieldContainer& legacy);

    uint32_t Count() const { return m_count; }
    const uint8_t* Data() const { return m_buffer.Data(); }
    // Length of the encoding; an encoding beyond 32 bits throws std::length_error.
    uint32_t Size() const;
    const Buffer& GetBuffer() const { return m_buffer; }
    // Moves the encoding out; the container is left empty with count 0.
    Buffer TakeBuffer();
    // Appends the encoding to `target`.
    void WriteTo(Buffer& target) const;

private:
    // Adds `fields` to the count and rewrites the count bytes (writes them into an emptied buffer).
    void AddToCount(uint32_t fields);
    // Counts one field and appends its type code.
    void BeginField(int16_t type);
    void AppendNested(int16_t type, const CAlertFieldContainerEx& nested, bool sized);
    void AppendScaled(int16_t type, uint16_t scale, uint64_t mantissa, unsigned width);
    void AppendNullable(int16_t type, bool present, uint64_t value, unsigned width);
    void AppendNullableScaled(int16_t type, bool present, uint16_t scale, uint64_t mantissa, unsigned width);

    Buffer m_buffer;
    uint32_t m_count = 0;
};

// Older container with 16-bit lengths and counts; its buffer holds the fields only.
class CLegacyAlertFieldContainer
{
public:
    // Capacity and growth step 1024, count 0, nothing written.
    CLegacyAlertFieldContainer();
    CLegacyAlertFieldContainer(const CLegacyAlertFieldContainer&) = default;
    CLegacyAlertFieldContainer& operator=(const CLegacyAlertFieldContainer&) = default;
    CLegacyAlertFieldContainer(CLegacyAlertFieldContainer&&) noexcept = default;
    CLegacyAlertFieldContainer& operator=(CLegacyAlertFieldContainer&&) noexcept = default;
    virtual ~CLegacyAlertFieldContainer();

    // A raw field: 16-bit length, then the bytes.
    void AddField(const void* data, uint16_t length);
    // A nested container: 16-bit (its byte length + 2), its count as 16 bits, its bytes. A nested
    // container too large or with too many fields for 16 bits throws std::length_error.
    void AddContainer(const CLegacyAlertFieldContainer& nested);
    // Appends the count as 16 bits, then the bytes; a count beyond 16 bits throws std::length_error.
    void WriteTo(Buffer& target) const;

    uint32_t Count() const { return m_count; }
    const uint8_t* Data() const { return m_buffer.Data(); }
    uint64_t Size() const { return m_buffer.Size(); }
    const Buffer& GetBuffer() const { return m_buffer; }

private:
    Buffer m_buffer;
    uint32_t m_count = 0;
};

// MurmurHash64A with the seed 0x1234ABCD over the bytes (the whole encoded body, count included).
uint64_t AlertBodyHash(const void* data, uint64_t length);
uint64_t AlertBodyHash(std::string_view text);
uint64_t AlertBodyHash(const Buffer& buffer);
// The same hash of a text's characters.
inline uint64_t HashText(std::string_view text)
{
    return AlertBodyHash(text);
}

} // namespace Library::Utils
