/*
 * Reads a dictionary alert body strictly front to back: name, key, stamp, the declared kinds and
 * then the records. The small readers check the type of the next field before they consume it, and
 * nested composites are walked with readers of their own. A mismatch is recorded as a test failure
 * but does not stop decoding. At the end the whole buffer must have been used, so surplus bytes
 * are noticed as well.
 */
#pragma once
// Decodes a dictionary alert body with the foundation's alert field reader into plain values, field by
// field as the writer put them, so that tests compare whole bodies. The decoder checks the field types
// itself; a value is written "s:<text>" for a string and "i:<number>" for a 32-bit integer.

#include "foundation/Utils/AlertParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace dictionary_test
{
namespace FieldType = Library::Utils::AlertFieldType;

// The members follow the order of the four fields on the wire. The two byte-sized numbers are
// widened to int, so a failed comparison prints them as numbers.
struct DecodedKind
{
    int valueType;
    std::string shortName;
    int kind;
    std::string englishName;
    bool operator==(const DecodedKind&) const = default;
};

// Bit i of the mask stands for the i-th declared kind, and values holds entries only for the bits
// that are set, in the same order.
struct DecodedRecord
{
    std::string code;
    uint16_t mask;
    std::vector<std::string> values;
    bool operator==(const DecodedRecord&) const = default;
};

struct DecodedBody
{
    std::string name;
    std::string key;
    uint64_t stamp = 0;
    std::vector<DecodedKind> kinds;
    std::vector<DecodedRecord> records;
};

inline std::string ReadString(Library::Utils::CAlertParserEx& reader)
{
    EXPECT_EQ(reader.PeekType(), FieldType::String);
    std::string text;
    reader.ReadString(text);
    return text;
}

// T and type must describe the same width, for example uint16_t with Int16; only the wire type is
// checked here.
template <typename T> T ReadNumber(Library::Utils::CAlertParserEx& reader, int16_t type)
{
    EXPECT_EQ(reader.PeekType(), type);
    T value{};
    reader.ReadField(value);
    return value;
}

// Reading the composite also moves the outer reader past it, which is what ends the loops below.
inline Library::Utils::CAlertParserEx ReadNested(Library::Utils::CAlertParserEx& reader)
{
    EXPECT_EQ(reader.PeekType(), FieldType::Composite);
    return reader.ReadComposite();
}

inline DecodedBody DecodeDictionaryBody(const uint8_t* data, uint64_t size)
{
    DecodedBody body;
    Library::Utils::CAlertParserEx reader(size, data);
    EXPECT_EQ(reader.FieldCount(), 5u);
    body.name = ReadString(reader);
    body.key = ReadString(reader);
    body.stamp = ReadNumber<uint64_t>(reader, FieldType::Int64);
    {
        auto kinds = ReadNested(reader);
        while (kinds.HasMoreFields())
        {
            auto entry = ReadNested(kinds);
            EXPECT_EQ(entry.FieldCount(), 4u);
            DecodedKind kind;
            kind.valueType = ReadNumber<uint8_t>(entry, FieldType::Int8);
            kind.shortName = ReadString(entry);
            kind.kind = ReadNumber<uint8_t>(entry, FieldType::Int8);
            kind.englishName = ReadString(entry);
            body.kinds.push_back(kind);
        }
    }
    {
        auto securities = ReadNested(reader);
        while (securities.HasMoreFields())
        {
            auto composite = ReadNested(securities);
            EXPECT_EQ(composite.FieldCount(), 3u);
            DecodedRecord record;
            record.code = ReadString(composite);
            record.mask = ReadNumber<uint16_t>(composite, FieldType::Int16);
            auto values = ReadNested(composite);
            while (values.HasMoreFields())
            {
                // The type of a value is not known in advance, so it is peeked; anything but a
                // string must be a 32-bit integer.
                if (values.PeekType() == FieldType::String)
                    record.values.push_back("s:" + ReadString(values));
                else
                    record.values.push_back("i:" +
                                            std::to_string(ReadNumber<uint32_t>(values, FieldType::Int32)));
            }
            body.records.push_back(record);
        }
    }
    EXPECT_FALSE(reader.HasMoreFields());
    EXPECT_EQ(reader.Position(), size);
    return body;
}

template <typename B> DecodedBody DecodeDictionaryBody(const B& buffer)
{
    return DecodeDictionaryBody(buffer.Data(), buffer.Size());
}
} // namespace dictionary_test
