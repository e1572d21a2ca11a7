/*
 * Builds the text of a parser exception: a kind number selects an opening phrase, later pieces are
 * appended behind it, and what() hands out the result.
 */
#include "NameTables/ParserErrors.h"

#include <iterator>

namespace TS::Exception
{
namespace
{
// Texts of the error kinds, by kind.
constexpr const char* KindTexts[] = {
    "Unexpected error",      "Parsing error",    "Loading scheme error",
    "XML interpreter error", "Validation error", "Error while loading client's specific scheme",
};
} // namespace

const char* ParserErrorKindText(uint32_t kind) noexcept
{
    return kind < std::size(KindTexts) ? KindTexts[kind] : nullptr;
}

ExLogParser::ExLogParser(uint32_t kind) : m_kind(kind)
{
    // A kind past the table gives null, so 6 becomes "Unknown error code [6]. ".
    if (const char* text = ParserErrorKindText(kind))
        m_text = text;
    else
        m_text = "Unknown error code [" + std::to_string(kind) + "]";
    m_text += ". ";
}

ExLogParser::~ExLogParser() = default;

ExLogParser& ExLogParser::Append(const std::string& piece)
{
    m_text += piece;
    return *this;
}

ExLogParser& ExLogParser::Append(const char* piece)
{
    // Adding a null pointer to a std::string is undefined, so a null piece leaves the text
    // unchanged.
    if (piece)
        m_text += piece;
    return *this;
}

const char* ExLogParser::what() const noexcept
{
    return m_text.c_str();
}
} // namespace TS::Exception
