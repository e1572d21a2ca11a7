// Feeds arbitrary bytes to the XML document parser: it must answer true or false, never crash,
// never read outside the buffer, and leave a tree that walks and destroys cleanly.
#include "foundation/Xml/Parser.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
struct CountingVisitor : Library::Xml::XmlVisitor
{
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parser reads exactly `size` bytes; a copy without a terminator lets the sanitizer see overreads.
    std::vector<char> bytes(data, data + size);
    Library::Xml::Buffer buffer;
    buffer.data = bytes.data();
    buffer.size = size;
    buffer.valid = size != 0;
    if (!buffer.valid)
        return 0;
    Library::Xml::DocumentNode document;
    Library::Xml::ParseContext context(buffer, document);
    if (Library::Xml::Parse(context))
    {
        CountingVisitor visitor;
        document.Accept(visitor);
    }
    else
    {
        (void)Library::Xml::ParseErrorText(context);
    }
    return 0;
}
