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
    if (context.buffer == nullptr || !context.buffer->valid || context.document == nullptr || !Parse(context))
        return false;
    // The walk keeps its own stack, so a deep tree cannot exhaust the call stack. Entities are decoded
    // over the texts themselves: a parsed node's texts lie in the document's own copy of the input, and
    // decoding never makes a text longer.
    const auto decode = [](NodeText& text)
    {
        if (std::string_view(text).find('&') != std::string_view::npos)
            text = {text.data(),
                    Library::Utils::XmlUnescapeInPlace(const_cast<char*>(text.data()), text.size())};
    };
    std::vector<Node*> pending{context.document};
    while (!pending.empty())
    {
        Node* node = pending.back();
        pending.pop_back();
        if (auto* text = NodeCast<TextNode>(node))
            decode(text->text);
        else if (auto* element = NodeCast<ElementNode>(node))
            for (AttributeNode* attribute : element->attributes)
                decode(attribute->value);
        for (Node* child : node->GetChildren())
            pending.push_back(child);
    }
    return true;
}

template class BasicBuffer<char>;
template class BasicBuffer<char16_t>;
template class BasicXmlFileBuffer<char>;
template class BasicXmlFileBuffer<char16_t>;
} // namespace Library::Xml
