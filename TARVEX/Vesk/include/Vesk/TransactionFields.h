#pragma once
// Cutting the raw data of one incoming transaction into the fields of its description: the reading
// cursor, the three field readers (fixed size, the rest of the data, the length-prefixed dynamic text)
// and the walk over a description's fields, which also writes the transaction's text form for the
// transaction log. A field that the caller's hidden-field decision names is written as "***".

#include "Containers/TransData.h"
#include "Containers/TransactionContainer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace TS::Vesk
{
// The field_info of a field that takes the rest of the data.
inline constexpr uint32_t RestFieldInfo = 6;
// Digits of the length component of a dynamic text field.
inline constexpr std::size_t DynamicLengthDigits = 10;
// Characters of a dynamic text field's value that the log shows at most.
inline constexpr std::size_t DynamicLogChars = 1024;

// The reading position over a transaction's data; the position only grows.
struct CTransCursor
{
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;

    bool HasData() const { return data != nullptr; }
    std::size_t Remaining() const { return data != nullptr && position < size ? size - position : 0; }
    // Copies at most `count` bytes to `out` and advances; the number copied.
    std::size_t Take(uint8_t* out, std::size_t count);
};

// A reader's result: an owned buffer and its size; a null buffer means the field is unreadable.
struct CFieldValue
{
    std::unique_ptr<uint8_t[]> buffer;
    std::size_t size = 0;
};

// Whether the log masks a field of the transaction; the field's own flags play no part (FF_HIDDEN has
// the value of FF_EXTREF, a visible external reference).
using HiddenFieldQuery = std::function<bool(const Kernel::CTransData&, const CTransaction::CField&)>;

// The readers. `hidden` tells whether the value goes to the stream as "***".
CFieldValue ReadFixedField(const CTransaction::CField& field, CTransCursor& cursor, std::string& stream,
                           bool hidden);
CFieldValue ReadRestField(const CTransaction::CField& field, CTransCursor& cursor, std::string& stream);
CFieldValue ReadDynamicCharField(const CTransaction::CField& field, CTransCursor& cursor, std::string& stream,
                                 bool hidden);

// The reader of a plain (fixed-size) field, replaceable by a derived portal.
using FixedFieldReader =
    std::function<CFieldValue(const CTransaction::CField&, Kernel::CTransData&, CTransCursor&, std::string&)>;

// Reads every field of the description from the cursor into the transaction (class code, name and
// words first) and appends its text form to the stream; throws TransactionNotSupported for an unreadable
// field and EnumValueNotDeclared for an undeclared enumerated value.
void ParseFields(Kernel::CTransData& transaction, const std::string& classCode,
                 const CTransaction& description, CTransCursor& cursor, std::string& stream,
                 const HiddenFieldQuery& hidden, const FixedFieldReader& fixedReader);
} // namespace TS::Vesk
