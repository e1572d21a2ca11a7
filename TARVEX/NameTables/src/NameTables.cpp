/*
 * Converts between names and values over the constant tables of the header. Flag and type names go
 * through ValueOfName, which throws on an unknown name, and the flag-list functions feed the
 * single-name functions to the list parser. Security kinds and languages are looked up without
 * regard to letter case and answer 0 or None instead of throwing. Names handed out by reference
 * come from statics filled on first use.
 */
#include "NameTables/NameTables.h"

#include "NameTables/ParserErrors.h"

#include "foundation/Xml/Node.h"
#include "foundation/Xml/XmlValue.h"

namespace TS
{
namespace NameTables
{
namespace
{
template <class T>
T ValueOrThrow(std::span<const NameValue<T>> table, std::string_view name, const char* prefix)
{
    if (const NameValue<T>* row = FindName(table, name))
        return row->value;
    // Append answers a reference, so the throw copies the finished temporary, with all pieces
    // already in its message.
    throw Exception::ExLogParser(Exception::ParsingError)
        .Append(prefix)
        .Append("\"")
        .Append(std::string(name))
        .Append("\"");
}
} // namespace

// The two overloads let callers pass a table array directly: the array's row type picks the
// overload and converts to the span, which the template above could not deduce.
uint32_t ValueOfName(std::span<const NameValue<uint32_t>> table, std::string_view name, const char* prefix)
{
    return ValueOrThrow(table, name, prefix);
}

uint16_t ValueOfName(std::span<const NameValue<uint16_t>> table, std::string_view name, const char* prefix)
{
    return ValueOrThrow(table, name, prefix);
}
} // namespace NameTables

uint16_t ParFlagFromName(std::string_view name)
{
    return NameTables::ValueOfName(NameTables::ParFlags, name, "Unknown parameter flag ");
}

uint32_t FieldFlagFromName(std::string_view name)
{
    return NameTables::ValueOfName(NameTables::FieldFlags, name, "Unknown transaction field flag ");
}

uint32_t FieldFlagExFromName(std::string_view name)
{
    return NameTables::ValueOfName(NameTables::FieldFlagsEx, name, "Unknown transaction field flag_ex ");
}

uint32_t TransFlagFromName(std::string_view name)
{
    return NameTables::ValueOfName(NameTables::TransFlags, name, "Unknown transaction flag ");
}

uint32_t TransFlagExFromName(std::string_view name)
{
    return NameTables::ValueOfName(NameTables::TransFlagsEx, name, "Unknown transaction flag_ex ");
}

uint32_t FieldTypeFromName(std::string_view name)
{
    return NameTables::ValueOfName(NameTables::FieldTypes, name, "Unknown transaction field type ");
}

// Pieces are matched as written, so a blank next to '|' makes the name unknown and throws. Names
// with the values 1 and 4 give 5, a repeated name changes nothing, and an empty text gives 0.
uint16_t ParFlagsFromText(std::string_view text)
{
    return ParseFlagList16(text, ParFlagFromName);
}

uint32_t FieldFlagsFromText(std::string_view text)
{
    return ParseFlagList32(text, FieldFlagFromName);
}

uint32_t FieldFlagsExFromText(std::string_view text)
{
    return ParseFlagList32(text, FieldFlagExFromName);
}

uint32_t TransFlagsFromText(std::string_view text)
{
    return ParseFlagList32(text, TransFlagFromName);
}

uint32_t TransFlagsExFromText(std::string_view text)
{
    return ParseFlagList32(text, TransFlagExFromName);
}

uint16_t SecurityKindFromName(std::string_view name)
{
    // The type is given explicitly because it cannot be deduced through the conversion from array
    // to span.
    const NameValue<uint16_t>* row = NameTables::FindName<uint16_t>(NameTables::SecurityKinds, name, true);
    return row ? row->value : 0;
}

std::string SecurityKindName(uint16_t code)
{
    return SecTypeName(code);
}

const std::string& SecTypeName(uint16_t code)
{
    // One text per code 0..max, empty where the code has no name.
    static const std::vector<std::string> names = []
    {
        uint16_t top = 0;
        for (const NameValue<uint16_t>& row : NameTables::SecurityKinds)
            top = row.value > top ? row.value : top;
        // Sized by the highest code so that a code is its own index: rows with codes 1 and 4 would
        // give five texts, with 0, 2 and 3 empty.
        std::vector<std::string> texts(top + 1u);
        // If two rows share a code, the later one supplies the name.
        for (const NameValue<uint16_t>& row : NameTables::SecurityKinds)
            texts[row.value] = std::string(row.name);
        return texts;
    }();
    static const std::string none;
    // Codes above the highest one get the separate empty text, so a reference is returned in every
    // case.
    return code < names.size() ? names[code] : none;
}

const std::string& LanguageName(Library::Lang language)
{
    // Languages must hold a row for 9 and one for 25, since the name is read straight from the row
    // found.
    static const std::string english(NameTables::FindValue<uint8_t>(NameTables::Languages, 9)->name);
    static const std::string russian(NameTables::FindValue<uint8_t>(NameTables::Languages, 25)->name);
    static const std::string none;
    switch (language)
    {
    case Library::Lang::English:
        return english;
    case Library::Lang::Russian:
        return russian;
    default:
        return none;
    }
}

Library::Lang LanguageFromName(std::string_view text)
{
    const NameValue<uint8_t>* row = NameTables::FindName<uint8_t>(NameTables::Languages, text, true);
    // The row's value is cast directly, so the numbers in the table must agree with those of
    // Library::Lang.
    return row ? static_cast<Library::Lang>(row->value) : Library::Lang::None;
}

Library::Lang LanguageOfElement(const std::string& name, Library::Xml::ElementNode& element)
{
    CXMLValue reader;
    reader.SetName("ID");
    element.Accept(reader);
    // "Lang" is read only when "ID" gives no text; an "ID" with an unknown language is not retried
    // and ends as None.
    if (reader.value.empty())
    {
        CXMLValue lang;
        lang.SetName("Lang");
        element.Accept(lang);
        reader.value = lang.value;
    }
    // Only missing text throws here; text that names no known language passes and yields None.
    if (reader.value.empty())
        throw Exception::ExLogParser(Exception::ParsingError)
            .Append("Descriptions for element ")
            .Append("\"")
            .Append(name)
            .Append("\"")
            .Append(" is not specified for any languages.");
    return LanguageFromName(reader.value);
}
} // namespace TS
