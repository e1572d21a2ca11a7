/*
 * Gives the scheme loaders one way to parse bytes, word a syntax error and read lower-case element
 * names for matching.
 */
#include "SchemeParsing.h"

#include "foundation/Utils/StringUtils.h"
#include "foundation/Xml/Buffer.h"

namespace TS::SchemeParsing
{
bool ParseBytes(const char* text, std::size_t size, Library::Xml::DocumentNode& document, uint64_t& errorLine,
                std::string& errorText)
{
    Library::Xml::Buffer buffer;
    buffer.data = text;
    buffer.size = size;
    // A zero size marks the buffer invalid, so Parse is skipped and the call ends in the error
    // branch.
    buffer.valid = size != 0;
    Library::Xml::ParseContext context(buffer, document);
    if (buffer.valid && Library::Xml::Parse(context))
        return true;
    // UINT64_MAX stands for no recorded error line; the line the context had reached is reported
    // instead.
    errorLine = context.errorLine == UINT64_MAX ? context.line : context.errorLine;
    errorText = Library::Xml::ParseErrorText(context);
    return false;
}

std::string LineReport(uint64_t line, const std::string& separator, const std::string& errorText)
{
    return "[Line=" + std::to_string(line) + ", " + separator + "Error=\"" + errorText + "\"]";
}

std::string LowerName(const Library::Xml::ElementNode& element)
{
    return Library::Utils::ToLower(std::string(element.name));
}

std::string LowerParentName(const Library::Xml::ElementNode& element)
{
    const auto* parent = Library::Xml::NodeCast<Library::Xml::ElementNode>(element.parent);
    return parent ? Library::Utils::ToLower(std::string(parent->name)) : std::string();
}
} // namespace TS::SchemeParsing
