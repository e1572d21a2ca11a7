#pragma once
// Reader of the alert field stream (the format of AlertFieldStream.h): the bodies of alert records
// from the trading server's data files and the ones the gateway built itself.
//
// Fields are read strictly in order. Every type code and every length is checked against the bytes
// that remain, and any violation throws CAlertParseError. Nested containers are read by child readers
// that share the parent's bytes and move the parent forward as they go; a reader that is destroyed
// skips the fields it did not read, so its parent always ends up behind the nested container.
//
// The bytes are not owned: they must outlive the reader and stay unchanged meanwhile. A child reader
// must be destroyed before its parent reads its next field, and before the parent is destroyed.

#include "foundation/Utils/AlertFieldStream.h"
#include "foundation/Utils/Buffer.h"
#include "foundation/Utils/Decimal.h"
#include "foundation/Utils/MultiLangString.h"
#include "foundation/Utils/NullableValue.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Library::Utils
{

// Thrown for every malformed or unexpected field; the text says what was wrong.
class CAlertParseError : public std::runtime_error
{
public:
    explicit CAlertParseError(const std::string& text);
    // printf-style formatting into a 2048-byte text.
    static CAlertParseError Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

class CAlertParserEx
{
public:
    // Deepest nesting of child readers below a top-level reader. Deeper input is refused, so that
    // malformed bodies cannot exhaust the stack through recursive skipping.
    static constexpr unsigned MaxNestingDepth = 64;
    // Largest decimal scale accepted from the stream: 10^19 is the largest power of ten that exists
    // as an exact 64-bit number.
    static constexpr unsigned MaxScale = 19;

    // No bytes, no fields.
    CAlertParserEx() noexcept;
    // Reads the field count from the first four bytes; with a null pointer the count is 0.
    CAlertParserEx(uint64_t size, const void* data);
    // Over the buffer's bytes, which must outlive the reader.
    explicit CAlertParserEx(const Buffer& buffer);
    CAlertParserEx(Buffer&&) = delete;
    CAlertParserEx(const CAlertParserEx&) = delete;
    CAlertParserEx& operator=(const CAlertParserEx&) = delete;
    // Skips the fields not read yet. A failure meanwhile abandons them and is logged as Error 63.
    virtual ~CAlertParserEx();

    // Leaves the fields not read yet unread: the destructor skips none of them. For a caller that found
    // the stream malformed and reported it, whose reader stands at no field boundary any more.
    void Abandon() noexcept { m_fieldsRead = m_fieldCount; }
    bool HasMoreFields() const noexcept { return m_fieldsRead < m_fieldCount; }
    uint32_t FieldCount() const noexcept { return m_fieldCount; }
    uint32_t FieldsLeft() const noexcept { return HasMoreFields() ? m_fieldCount - m_fieldsRead : 0; }
    // Size of the range and the offset of the next byte within it.
    uint64_t Size() const noexcept { return m_size; }
    uint64_t Position() const noexcept { return m_position; }
    // A copy of the unread bytes.
    Buffer RestAsBuffer() const;
    // Type code of the next field, which stays unread.
    int16_t PeekType() const;

    // Types 1-7: copies the payload as it is into `target` of `targetSize` bytes and returns its
    // length. A payload longer than the target is refused ("Invalid field size"), as is a binary
    // value (type 7) of length 0.
    uint32_t ReadField(void* target, uint64_t targetSize);
    // Types 1-7 as integers: a payload narrower than the target is widened (with its sign into a
    // signed target), a wider one refused. Type 5 gives the double's bits.
    void ReadField(int8_t& value);
    void ReadField(uint8_t& value);
    void ReadField(int16_t& value);
    void ReadField(uint16_t& value);
    void ReadField(int32_t& value);
    void ReadField(uint32_t& value);
    void ReadField(int64_t& value);
    void ReadField(uint64_t& value);
    // Types 5 (the double), 9-11 (mantissa / 10^scale) and 12 (the double after the scale byte).
    double ReadDouble();
    // Types 9-11 of at most the target's width.
    void ReadScaledField(CDecimal16& value);
    void ReadScaledField(CDecimal32& value);
    void ReadScaledField(CDecimal64& value);
    // Types 16 and 17 of at most the target's width; null when the presence byte is 0.
    void ReadNullableField(CNullableValue<int32_t>& value);
    void ReadNullableField(CNullableValue<int64_t>& value);
    // Types 19-21 of at most the target's width; null when the presence byte is 0.
    void ReadNullableScaledField(CNullableValue<CDecimal16>& value);
    void ReadNullableScaledField(CNullableValue<CDecimal32>& value);
    void ReadNullableScaledField(CNullableValue<CDecimal64>& value);
    // Type 6: the bytes without trailing zero bytes; the target is left as it was for length 0.
    void ReadString(std::string& value);
    // Type 7: the target emptied, then filled with the bytes.
    void ReadBinary(Buffer& value);
    // Types 8 and 13: a child reader over the nested container. Keep it only while this reader waits.
    CAlertParserEx ReadComposite();
    // A composite of (language code, text) composites; each entry is stored with Set, so a later
    // entry of a language replaces an earlier one. Other languages of the target are kept.
    void ReadMultiLangString(CMultiLangString& value);
    // Moves past the next field of any defined type (nothing when no field is left). The lengths are
    // not checked here: a skip past the end makes the next read fail.
    void SkipField();

private:
    CAlertParserEx(CAlertParserEx* parent, uint64_t size, const uint8_t* data, bool sized);

    uint64_t Remaining() const noexcept { return m_position < m_size ? m_size - m_position : 0; }
    // Checks that `n` bytes remain and returns them, moving this reader and its ancestors past them.
    const uint8_t* Take(uint64_t n);
    void RawRead(void* target, uint64_t n);
    uint64_t ReadLe(unsigned width);
    int16_t ReadType();
    uint32_t ReadLength();
    void Advance(uint64_t n) noexcept;
    void StepBack(uint64_t n) noexcept;
    // Counts the field and reads its type code.
    int16_t BeginField();
    // Reads the header of a ReadField field (type checked; length for 6 and 7) and returns the
    // payload length.
    uint32_t BeginPlainField(int16_t& type);
    template <typename T> void ReadInteger(T& value);
    template <typename T> void ReadScaled(CDecimal<T>& value);
    template <typename T> void ReadNullable(CNullableValue<T>& value);
    template <typename T> void ReadNullableScaled(CNullableValue<CDecimal<T>>& value);

    uint64_t m_size = 0;
    uint64_t m_position = 0;
    uint32_t m_fieldCount = 0;
    uint32_t m_fieldsRead = 0;
    const uint8_t* m_data = nullptr;
    CAlertParserEx* m_parent = nullptr;
    unsigned m_depth = 0;
    // A sized composite (type 13): its parent goes on exactly at the end of its declared length.
    bool m_sized = false;
};

} // namespace Library::Utils
