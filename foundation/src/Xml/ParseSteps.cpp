// The primitive steps of the parser on their own: each moves the context's position, line and column
// over the bytes it consumes. Parse itself scans with a cursor and sets those fields once at its end.

#include "ByteClasses.h"
#include "foundation/Xml/Parser.h"

#include <algorithm>
#include <cstring>

namespace Library::Xml
{
namespace
{
const char* Here(const ParseContext& c)
{
    return c.buffer->data + c.position;
}

uint64_t Remaining(const ParseContext& c)
{
    return c.buffer->size - c.position;
}

// Consumes n bytes: each line feed starts a new line, and the column of the last one is kept as the
// previous column. A carriage return is an ordinary byte.
void Consume(ParseContext& c, uint64_t n)
{
    const char* first = Here(c);
    for (uint64_t i = 0; i < n; ++i)
    {
        if (first[i] == '\n')
        {
            ++c.line;
            c.previousColumn = c.column;
            c.column = 1;
        }
        else
        {
            ++c.column;
        }
    }
    c.position += n;
}

// Length of the run of bytes of the class at the position.
uint64_t RunOf(const ParseContext& c, Detail::ByteClass byteClass)
{
    const char* first = Here(c);
    const char* const end = first + Remaining(c);
    const char* p = first;
    while (p != end && Detail::Is(*p, byteClass))
        ++p;
    return static_cast<uint64_t>(p - first);
}
} // namespace

bool MatchLiteral(ParseContext& c, std::string_view literal)
{
    c.error = ParseErrorPattern;
    if (Remaining(c) < literal.size() || std::memcmp(Here(c), literal.data(), literal.size()) != 0)
        return false;
    Consume(c, literal.size());
    return true;
}

bool ReadUntil(ParseContext& c, std::string_view terminator, std::string* output)
{
    c.error = ParseErrorPattern;
    if (output != nullptr)
        output->clear();
    if (Remaining(c) < terminator.size())
        return false;
    const std::string_view rest(Here(c), static_cast<size_t>(Remaining(c)));
    const size_t at = rest.find(terminator);
    if (at == std::string_view::npos)
        return false;
    if (output != nullptr)
        output->assign(Here(c), at);
    Consume(c, at + terminator.size());
    return true;
}

bool ParseName(ParseContext& c, std::string& output)
{
    if (Remaining(c) == 0 || !Detail::Is(*Here(c), Detail::NameStartByte))
        return false;
    const uint64_t size = RunOf(c, Detail::NameByte);
    output.assign(Here(c), static_cast<size_t>(size));
    Consume(c, size);
    return true;
}

bool ParseWhitespace(ParseContext& c, std::unique_ptr<TextNode>* node)
{
    const uint64_t size = RunOf(c, Detail::SpaceByte);
    if (size == 0)
        return false;
    if (node != nullptr)
        *node = std::make_unique<TextNode>(std::string_view(Here(c), static_cast<size_t>(size)));
    Consume(c, size);
    return true;
}
} // namespace Library::Xml
