#pragma once
// Names of parameter flags, transaction field flags and types, transaction flags, security kinds and
// description languages, and the conversions between names and values. Flag words are written as
// names joined by '|' without blanks; names compare exactly, except security kinds and languages,
// which ignore ASCII letter case. The rows are in NameTables.def.

#include "foundation/Utils/MultiLangString.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Library::Xml
{
class ElementNode;
}

namespace TS
{
// The flag and type values as named constants: TS::PAR_F_DOUBLE, TS::FF_SECCODE, TS::TF_NEW_ORDER, ...
#define PAR_FLAG(name, value) inline constexpr uint16_t name = value;
#define FIELD_FLAG(name, value) inline constexpr uint32_t name = value;
#define FIELD_FLAG_EX(name, value) inline constexpr uint32_t name = value;
#define TRANS_FLAG(name, value) inline constexpr uint32_t name = value;
#define TRANS_FLAG_EX(name, value) inline constexpr uint32_t name = value;
#define FIELD_TYPE(name, value) inline constexpr uint32_t name = value;
#include "NameTables/NameTables.def"

// One row of a name table.
template <class T> struct NameValue
{
    std::string_view name;
    T value;
};

// The tables themselves, in row order.
namespace NameTables
{
inline constexpr NameValue<uint16_t> ParFlags[] = {
#define PAR_FLAG(name, value) {#name, value},
#include "NameTables/NameTables.def"
};
inline constexpr NameValue<uint32_t> FieldFlags[] = {
#define FIELD_FLAG(name, value) {#name, value},
#include "NameTables/NameTables.def"
};
inline constexpr NameValue<uint32_t> FieldFlagsEx[] = {
#define FIELD_FLAG_EX(name, value) {#name, value},
#include "NameTables/NameTables.def"
};
inline constexpr NameValue<uint32_t> TransFlags[] = {
#define TRANS_FLAG(name, value) {#name, value},
#include "NameTables/NameTables.def"
};
inline constexpr NameValue<uint32_t> TransFlagsEx[] = {
#define TRANS_FLAG_EX(name, value) {#name, value},
#include "NameTables/NameTables.def"
};
inline constexpr NameValue<uint32_t> FieldTypes[] = {
#define FIELD_TYPE(name, value) {#name, value},
#include "NameTables/NameTables.def"
};
inline constexpr NameValue<uint16_t> SecurityKinds[] = {
#define SECURITY_KIND(text, value) {text, value},
#include "NameTables/NameTables.def"
};
inline constexpr NameValue<uint8_t> Languages[] = {
#define LANGUAGE(text, value) {text, value},
#include "NameTables/NameTables.def"
};

// The row of a name (exact bytes, or ASCII case ignored); null when none.
template <class T>
constexpr const NameValue<T>* FindName(std::span<const NameValue<T>> table, std::string_view name,
                                       bool ignoreCase = false)
{
    for (const NameValue<T>& row : table)
    {
        if (row.name.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < name.size(); ++i)
        {
            char a = row.name[i];
            char b = name[i];
            if (ignoreCase)
            {
                a = (a >= 'a' && a <= 'z') ? static_cast<char>(a - 'a' + 'A') : a;
                b = (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : b;
            }
            same = a == b;
        }
        if (same)
            return &row;
    }
    return nullptr;
}

// The first row of a value; null when no row has it.
template <class T> constexpr const NameValue<T>* FindValue(std::span<const NameValue<T>> table, T value)
{
    for (const NameValue<T>& row : table)
        if (row.value == value)
            return &row;
    return nullptr;
}

// The value of a name compared exactly; an unknown name throws TS::Exception::ExLogParser of kind
// "Parsing error" with the pieces: prefix, '"', name, '"'.
uint32_t ValueOfName(std::span<const NameValue<uint32_t>> table, std::string_view name, const char* prefix);
uint16_t ValueOfName(std::span<const NameValue<uint16_t>> table, std::string_view name, const char* prefix);
} // namespace NameTables

// Name to value; an unknown name throws TS::Exception::ExLogParser ("Parsing error. Unknown ... \"x\"").
uint16_t ParFlagFromName(std::string_view name);
uint32_t FieldFlagFromName(std::string_view name);
uint32_t FieldFlagExFromName(std::string_view name);
uint32_t TransFlagFromName(std::string_view name);
uint32_t TransFlagExFromName(std::string_view name);
uint32_t FieldTypeFromName(std::string_view name);

// The or of the converter's values of the '|'-separated pieces of the text. An empty piece before a
// '|' is converted too (so it fails with the converters above); an empty last piece is not. Errors of
// the converter pass unchanged.
template <class Word, class Converter> Word ParseFlagList(std::string_view text, Converter&& converter)
{
    Word word = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '|')
            continue;
        word = static_cast<Word>(word | converter(text.substr(start, i - start)));
        start = i + 1;
    }
    if (start < text.size())
        word = static_cast<Word>(word | converter(text.substr(start)));
    return word;
}
template <class Converter> uint16_t ParseFlagList16(std::string_view text, Converter&& converter)
{
    return ParseFlagList<uint16_t>(text, converter);
}
template <class Converter> uint32_t ParseFlagList32(std::string_view text, Converter&& converter)
{
    return ParseFlagList<uint32_t>(text, converter);
}

// Flag words of '|'-joined names.
uint16_t ParFlagsFromText(std::string_view text);
uint32_t FieldFlagsFromText(std::string_view text);
uint32_t FieldFlagsExFromText(std::string_view text);
uint32_t TransFlagsFromText(std::string_view text);
uint32_t TransFlagsExFromText(std::string_view text);

// Security kind of a name, ASCII case ignored; 0 for any other text, the empty one included.
uint16_t SecurityKindFromName(std::string_view name);
// A new text with the kind's name; empty for a code without a name.
std::string SecurityKindName(uint16_t code);
// The kind's name as a constant text that lives until the program ends; empty for a code without one.
const std::string& SecTypeName(uint16_t code);

// "ENG" for English, "RUS" for Russian, the empty text for every other value; lives until the end.
const std::string& LanguageName(Library::Lang language);
// English for "ENG", Russian for "RUS" (ASCII case ignored), None for anything else.
Library::Lang LanguageFromName(std::string_view text);
// Language of a description element: its attribute "ID", or "Lang" when "ID" is missing or empty, read
// as LanguageFromName. Throws TS::Exception::ExLogParser ("Descriptions for element \"<name>\" is not
// specified for any languages.") when neither has a value; `name` only goes into that text.
Library::Lang LanguageOfElement(const std::string& name, Library::Xml::ElementNode& element);
} // namespace TS
