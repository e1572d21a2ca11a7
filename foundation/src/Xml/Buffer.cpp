#include "foundation/Xml/Buffer.h"

#include "foundation/Xml/Parser.h"

namespace Library::Xml
{
template <typename CharT> BasicBuffer<CharT>::BasicBuffer(const CharT* text)
{
    if (text == nullptr)
        return;
    data = text;
    size = std::char_traits<CharT>::length(text);
    valid = size != 0;
}

template <typename CharT> BasicXmlFileBuffer<CharT>::BasicXmlFileBuffer(const std::string& path)
{
    // Only a regular, non-empty file is mapped; a pipe given as the path does not block.
    if (file_.Map(path) != 0)
        return;
    this->data = static_cast<const CharT*>(file_.Data());
    this->size = file_.Size() / sizeof(CharT);
    this->valid = true;
}

template <typename CharT> BasicXmlFileBuffer<CharT>::~BasicXmlFileBuffer() = default;

template <typename CharT>
bool BasicXmlFileBuffer<CharT>::Load(ParseContext& context) requires std::same_as<CharT, char>
{
    if (context.buffer == nullptr || !context.buffer->valid || context.document == nullptr)
        return false;
    // Entities are decoded over the texts themselves as the parse makes them: a parsed node's texts lie in
    // the document's own copy of the input, and decoding never makes a text longer.
    const bool given = context.decodeEntities;
    context.decodeEntities = true;
    const bool parsed = Parse(context);
    context.decodeEntities = given;
    return parsed;
}

template class BasicBuffer<char>;
template class BasicBuffer<char16_t>;
template class BasicXmlFileBuffer<char>;
template class BasicXmlFileBuffer<char16_t>;
} // namespace Library::Xml
