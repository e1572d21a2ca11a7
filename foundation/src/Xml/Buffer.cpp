#include "foundation/Xml/Buffer.h"

#include "foundation/Utils/StringUtils.h"
#include "foundation/Xml/Parser.h"

#include <vector>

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
    // The parse lists the texts that hold a "&"; only those are decoded, once the whole document parsed.
    // Entities are decoded over the texts themselves: a parsed node's texts lie in the document's own
    // copy of the input, and decoding never makes a text longer.
    std::vector<NodeText*> texts;
    std::vector<NodeText*>* const given = context.textsWithAmpersand;
    context.textsWithAmpersand = &texts;
    const bool parsed = Parse(context);
    context.textsWithAmpersand = given;
    if (!parsed)
        return false;
    for (NodeText* text : texts)
        *text = {text->data(),
                 Library::Utils::XmlUnescapeInPlace(const_cast<char*>(text->data()), text->size())};
    return true;
}

template class BasicBuffer<char>;
template class BasicBuffer<char16_t>;
template class BasicXmlFileBuffer<char>;
template class BasicXmlFileBuffer<char16_t>;
} // namespace Library::Xml
