#pragma once
// Input buffers of the XML document parser: a view over text in memory or over a read-only file mapping.

#include "platform/MappedFile.h"

#include <concepts>
#include <cstdint>
#include <string>

namespace Library::Xml
{
struct ParseContext;

// A view over text that is not owned. A buffer that is not valid must not be parsed.
template <typename CharT> class BasicBuffer
{
public:
    // An empty buffer that is not valid.
    BasicBuffer() = default;
    // A view over a zero-terminated text in memory: size is its length up to the first zero unit,
    // valid is true when that length is not 0. A null text gives an invalid buffer.
    explicit BasicBuffer(const CharT* text);
    virtual ~BasicBuffer() = default;

    const CharT* data = nullptr; // first unit of the text
    uint64_t size = 0;           // count of units (bytes for the 8-bit buffer)
    bool valid = false;          // false: the text could not be obtained
};

// A read-only mapping of a whole file. The path is used as given. valid is true only when the file was
// opened, its size taken and all of it mapped; an empty file cannot be mapped and gives an invalid
// buffer. The mapping lives as long as the buffer.
template <typename CharT> class BasicXmlFileBuffer : public BasicBuffer<CharT>
{
public:
    explicit BasicXmlFileBuffer(const std::string& path);
    ~BasicXmlFileBuffer() override;

    // Parses the context's buffer into its document, decoding the entities &amp; &lt; &gt; &quot;
    // &apos; in every text and attribute value (CDATA sections and comments stay as they are), so that
    // what the document writer escaped reads back as it was. False for an invalid buffer or a syntax
    // error; the document, with what was added before the failure, stays the caller's.
    static bool Load(ParseContext& context) requires std::same_as<CharT, char>;

    BasicXmlFileBuffer(const BasicXmlFileBuffer&) = delete;
    BasicXmlFileBuffer& operator=(const BasicXmlFileBuffer&) = delete;

private:
    Platform::MappedFile file_; // the mapped view, empty when not held
};

using Buffer = BasicBuffer<char>;
using Buffer16 = BasicBuffer<char16_t>;
using XmlFileBuffer = BasicXmlFileBuffer<char>;
// Gives a view of a UTF-16 file; size counts 16-bit units (an odd last byte is not counted).
using XmlFileBuffer16 = BasicXmlFileBuffer<char16_t>;

extern template class BasicBuffer<char>;
extern template class BasicBuffer<char16_t>;
extern template class BasicXmlFileBuffer<char>;
extern template class BasicXmlFileBuffer<char16_t>;
} // namespace Library::Xml
