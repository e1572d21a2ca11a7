/*
 * Splits a transaction's raw bytes into fields by the field list of its description, and writes a
 * readable form of them to the log text on the way. ParseFields walks the list and ReadField picks
 * the reader for each field. The readers share one cursor that moves only forward, so the order of
 * the fields decides which bytes each one sees. A reader reports failure by a value without a
 * buffer, which ParseFields turns into an exception; the log text gathered up to then stays in the
 * stream.
 */
#include "Vesk/TransactionFields.h"

#include "NameTables/NameTables.h"
#include "Vesk/TransactError.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Utils/Format.h"
#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace TS::Vesk
{
namespace
{
std::unique_ptr<uint8_t[]> ZeroedBuffer(std::size_t size)
{
    return std::make_unique<uint8_t[]>(size); // value-initialised: all zero
}

// The buffer's text up to its first zero byte, at most `size` bytes.
std::string TextOf(const uint8_t* buffer, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*>(buffer);
    return std::string(text, strnlen(text, size));
}

// The missing buffer is the mark of failure. An empty but readable value has a buffer of one zero
// byte and size 0.
CFieldValue Unreadable()
{
    return {};
}

CFieldValue ReadField(const CTransaction::CField& field, Kernel::CTransData& transaction,
                      CTransCursor& cursor, std::string& stream, bool masked,
                      const FixedFieldReader& fixedReader)
{
    // The rest field is recognised by its field info before the type is looked at, so its type
    // plays no part. The caller's reader replaces only the reading of fixed fields.
    if (field.GetFieldInfo() == RestFieldInfo)
        return ReadRestField(field, cursor, stream);
    if (field.GetType() == FT_DYNAMIC_CHAR)
        return ReadDynamicCharField(field, cursor, stream, masked);
    if (fixedReader)
        return fixedReader(field, transaction, cursor, stream);
    return ReadFixedField(field, cursor, stream, masked);
}

// The dynamic field's value after "[name=": the length component, the value and its log text; "]"
// follows in the caller on every path.
CFieldValue ReadDynamicValue(const CTransaction::CField& field, CTransCursor& cursor, std::string& stream,
                             bool masked)
{
    const char* name = field.GetName().c_str();
    const std::size_t r = cursor.Remaining();
    // Only the final byte is left, which stands for an empty value and needs no length component.
    // The byte itself is not taken.
    if (r == 1)
        return CFieldValue{ZeroedBuffer(1), 0};

    char lengthText[DynamicLengthDigits + 1] = {};
    const std::size_t read =
        cursor.Take(reinterpret_cast<uint8_t*>(lengthText), std::min(r, DynamicLengthDigits));
    // No data at all ends here too, with r at 0; the message guards its subtraction so that the
    // shown size does not wrap round.
    if (read < DynamicLengthDigits)
    {
        LogErrorFormatted(
            Syslog::Error::ErrorFreeText,
            "Couldn't read DataSize component of DynamicChar field [FieldName=%s][FieldSize=%zu]"
            "[BytesRead=%zu]",
            name, r > 0 ? r - 1 : 0, read);
        return Unreadable();
    }
    // A zero byte inside the length component ends the digits early.
    const std::string_view length(lengthText, strnlen(lengthText, DynamicLengthDigits));
    uint64_t declared = 0;
    const bool numeric = Library::Utils::IsNumeric(length, 0);
    if (numeric)
    {
        // Ten digits always fit in 64 bits.
        std::from_chars(length.data(), length.data() + length.size(), declared);
    }
    else
    {
        const std::string shown(length);
        LogErrorFormatted(
            Syslog::Error::ErrorFreeText,
            "DataSize component of DynamicChar field isn't valid unsigned integer [FieldName=%s]"
            "[DataSizeStr=%s]",
            name, shown.c_str());
        return Unreadable();
    }
    // The value is followed by exactly one final byte; with nothing after the length even that is missing.
    const std::size_t after = cursor.Remaining();
    // With 25 bytes left at the start, 10 are length digits and 15 remain, so s is 14 and the
    // declared length must be 14. The value takes all the data but the final byte, so no readable
    // field can follow it.
    const std::size_t s = after > 0 ? after - 1 : 0;
    // When nothing follows the length, the comparison is skipped and the field fails below as
    // unreadable, whatever length was declared.
    if (after > 0 && declared != s)
    {
        LogErrorFormatted(
            Syslog::Error::ErrorFreeText,
            "Declared DataSize doesn't match submitted DataSize [FieldName=%s][DeclaredDataSize=%zu]"
            "[SubmittedDataSize=%zu]",
            name, static_cast<std::size_t>(declared), s);
        return Unreadable();
    }
    // The extra byte stays zero, so the value can be read as text without running past the buffer.
    CFieldValue value{ZeroedBuffer(s + 1), s};
    const std::size_t copied = s > 0 ? cursor.Take(value.buffer.get(), s) : 0;
    // A declared length of 0 followed by the final byte is also refused here; an empty value has
    // to come as the final byte alone.
    if (s == 0 || copied == 0)
    {
        LogErrorFormatted(Syslog::Error::ErrorFreeText,
                          "Couldn't read DynamicChar field [FieldName=%s][SubmittedDataSize=%zu]", name, s);
        return Unreadable();
    }
    // A hidden value still shows its length. An open one is cut to DynamicLogChars in the log
    // only, while the returned value stays whole.
    char text[Library::Utils::FormatBufSize];
    if (masked)
        Library::Utils::FormatBuf(text, "({%zu}%s)", s, Library::Utils::MaskedValue().c_str());
    else
        Library::Utils::FormatBuf(text, "({%zu}%.*s)", s, static_cast<int>(std::min(s, DynamicLogChars)),
                                  reinterpret_cast<const char*>(value.buffer.get()));
    stream += text;
    return value;
}
} // namespace

std::size_t CTransCursor::Take(uint8_t* out, std::size_t count)
{
    // A request beyond the end is served in part, so callers have to look at the returned count.
    // For 10 bytes with 4 left, 4 are copied and the cursor stands at the end.
    const std::size_t n = std::min(count, Remaining());
    if (n > 0)
        std::memcpy(out, data + position, n);
    position += n;
    return n;
}

CFieldValue ReadFixedField(const CTransaction::CField& field, CTransCursor& cursor, std::string& stream,
                           bool hidden)
{
    const std::size_t n = field.GetSize();
    CFieldValue value{ZeroedBuffer(n + 1), n};
    // Only a read of nothing is a failure. A 10-byte field with 4 bytes left keeps those 4, is
    // filled up with zeros and still reports size 10.
    const std::size_t copied = cursor.HasData() ? cursor.Take(value.buffer.get(), n) : 0;
    if (copied == 0)
        return Unreadable();
    if (field.GetTrim())
    {
        const std::string trimmed = Library::Utils::Trim(TextOf(value.buffer.get(), n), ' ');
        // The buffer is cleared first because the trimmed text may be shorter and would leave its
        // old tail behind. Bytes after the first zero byte are lost as well, since the trimming
        // works on the text before it.
        std::memset(value.buffer.get(), 0, n + 1);
        std::memcpy(value.buffer.get(), trimmed.data(), std::min(trimmed.size(), n));
    }
    stream += "[" + field.GetName() + "=" +
              (hidden ? Library::Utils::MaskedValue() : TextOf(value.buffer.get(), n)) + "]";
    return value;
}

CFieldValue ReadRestField(const CTransaction::CField& field, CTransCursor& cursor, std::string& stream)
{
    const std::size_t m = cursor.Remaining();
    if (m == 0)
        return Unreadable();
    // Of 8 bytes left, 7 are taken and the buffer's eighth stays zero as the terminator; the
    // data's last byte is left unread. With 1 byte left nothing is taken and the field is
    // unreadable. The log gets the number of bytes, not their content.
    CFieldValue value{ZeroedBuffer(m), m - 1};
    if (cursor.Take(value.buffer.get(), m - 1) == 0)
        return Unreadable();
    stream += "[" + field.GetName() + "=(" + std::to_string(m - 1) + " bytes)]";
    return value;
}

CFieldValue ReadDynamicCharField(const CTransaction::CField& field, CTransCursor& cursor, std::string& stream,
                                 bool hidden)
{
    stream += "[" + field.GetName() + "=";
    CFieldValue value = ReadDynamicValue(field, cursor, stream, hidden);
    stream += "]";
    return value;
}

void ParseFields(Kernel::CTransData& transaction, const std::string& classCode,
                 const CTransaction& description, CTransCursor& cursor, std::string& stream,
                 const HiddenFieldQuery& hidden, const FixedFieldReader& fixedReader)
{
    // One character less than the size leaves room for the terminating zero.
    transaction.SetClassCode(classCode.substr(0, Kernel::CTransData::ClassCodeSize - 1));
    // The description's properties are set before any field is read, because the hidden-field
    // query receives the transaction and may decide by them.
    transaction.SetTransName(description.GetTransName());
    transaction.SetTransFlag(description.GetTransFlag());
    transaction.SetTransFlagEx(description.GetTransFlagEx());
    transaction.SetTransInfo(description.GetTransInfo());
    transaction.SetTransInfoEx(description.GetTransInfoEx());

    stream += "<" + classCode + "." + transaction.GetTransName() + "(" +
              std::to_string(static_cast<int32_t>(description.GetTransInfo())) + ":" +
              std::to_string(description.GetTransInfoEx()) + ")>\n";

    auto& fields = transaction.GetFields();
    fields.reserve(fields.size() + description.GetFields().size());
    for (const CTransaction::CField& field : description.GetFields())
    {
        // Asked before the read, as the reader writes the value to the log text at once.
        const bool masked = hidden && hidden(transaction, field);
        CFieldValue value = ReadField(field, transaction, cursor, stream, masked, fixedReader);
        if (!value.buffer)
            throw Exception::CExTransact::TransactionNotSupported();
        // The text is copied out before the next statement moves the buffer into the field list;
        // the check of the permitted values still needs it.
        const std::string text = TextOf(value.buffer.get(), value.size);
        fields.emplace_back(field.GetName(), std::move(value.buffer), value.size, field.GetFieldInfo());
        const auto& enumValues = field.GetEnumValues();
        // The field has been stored and logged by now, so the entry of a refused transaction shows
        // the offending value, masked if it is hidden.
        if (!enumValues.Empty() && description.GetCheckEnumValues() && !enumValues.Has(text))
            throw Exception::CExTransact::EnumValueNotDeclared(text, field.GetName());
    }
    stream += "\n";
}
} // namespace TS::Vesk
