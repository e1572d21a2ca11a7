#pragma once
// Shared steps of the scheme loaders: parsing a text or a mapped file into a document, and the
// parser's report of a syntax error.

#include "foundation/Xml/Node.h"
#include "foundation/Xml/Parser.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace TS::SchemeParsing
{
// Parses size bytes at text into the document; false on a syntax error, with the context's report.
bool ParseBytes(const char* text, std::size_t size, Library::Xml::DocumentNode& document, uint64_t& errorLine,
                std::string& errorText);

// "[Line=<line>, <separator>Error=\"<text>\"]": the tail of every syntax error report.
std::string LineReport(uint64_t line, const std::string& separator, const std::string& errorText);

// The element's name in ASCII lower case.
std::string LowerName(const Library::Xml::ElementNode& element);
// The name of the element's parent element in lower case; empty when the parent is not an element.
std::string LowerParentName(const Library::Xml::ElementNode& element);
} // namespace TS::SchemeParsing
