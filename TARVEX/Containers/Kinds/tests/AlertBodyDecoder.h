#pragma once
// Decodes an alert body with the foundation's alert field reader into one text per field, "type:value":
// integers in decimal, doubles with 17 significant digits, strings as they are, scaled decimals as
// "mantissa@scale". Tests compare whole bodies against tables of such texts.

#include "foundation/Utils/AlertParser.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace alert_test
{
inline std::vector<std::string> DecodeBody(const uint8_t* data, uint64_t size)
{
    using Library::Utils::AlertFieldType::Double;
    using Library::Utils::AlertFieldType::Scaled32;
    using Library::Utils::AlertFieldType::Scaled64;
    using Library::Utils::AlertFieldType::String;
    std::vector<std::string> fields;
    Library::Utils::CAlertParserEx reader(size, data);
    while (reader.HasMoreFields())
    {
        const int16_t type = reader.PeekType();
        std::string value;
        if (type == String)
            reader.ReadString(value);
        else if (type == Double)
        {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", reader.ReadDouble());
            value = text;
        }
        else if (type == Scaled32 || type == Scaled64)
        {
            Library::Utils::CDecimal64 decimal;
            reader.ReadScaledField(decimal);
            value = std::to_string(decimal.Mantissa()) + "@" + std::to_string(decimal.Scale());
        }
        else
        {
            int64_t integer = 0;
            reader.ReadField(integer);
            value = std::to_string(integer);
        }
        fields.push_back(std::to_string(type) + ":" + value);
    }
    return fields;
}

template <typename B> std::vector<std::string> DecodeBody(const B& buffer)
{
    return DecodeBody(buffer.Data(), buffer.Size());
}

} // namespace alert_test
