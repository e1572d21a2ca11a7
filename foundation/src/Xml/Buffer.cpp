#include "foundation/Xml/Buffer.h"

#include "foundation/Utils/StringUtils.h"
#include "foundation/Xml/Parser.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Library::Xml
{
template <typename CharT>
BasicBuffer<CharT>::BasicBuffer(const CharT* text)
{
    if (text == nullptr)
        return;
    data = text;
    size = std::char_traits<CharT>::length(text);
    valid = size != 0;
}

template <typename CharT>
BasicXmlFileBuffer<CharT>::BasicXmlFileBuffer(const std::string& path)
{
    // O_NONBLOCK keeps a FIFO given as the path from blocking the open; only regular files are mapped.
    file_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file_ < 0)
        return;
    struct stat st{};
    if (::fstat(file_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
    {
        ::close(file_);
        file_ = -1;
        return;
    }
    const auto bytes = static_cast<uint64_t>(st.st_size);
    void* view = ::mmap(nullptr, static_cast<size_t>(bytes), PROT_READ, MAP_PRIVATE, file_, 0);
    if (view == MAP_FAILED)
    {
        ::close(file_);
        file_ = -1;
        return;
    }
    view_ = view;
    viewBytes_ = bytes;
    this->data = static_cast<const CharT*>(view);
    this->size = bytes / sizeof(CharT);
    this->valid = true;
}

template <typename CharT>
BasicXmlFileBuffer<CharT>::~BasicXmlFileBuffer()
{
    if (view_ != nullptr)
        ::munmap(view_, static_cast<size_t>(viewBytes_));
    if (file_ >= 0)
        ::close(file_);
}

template <typename CharT>
bool BasicXmlFileBuffer<CharT>::Load(ParseContext& context)
    requires std::same_as<CharT, char>
{
    if (context.buffer == nullptr || !context.buffer->valid || context.document == nullptr || !Parse(context))
        return false;
    // The walk keeps its own stack, so a deep tree cannot exhaust the call stack.
    std::vector<Node*> pending{context.document};
    while (!pending.empty())
    {
        Node* node = pending.back();
        pending.pop_back();
        if (auto* text = dynamic_cast<TextNode*>(node))
        {
            if (text->text.find('&') != std::string::npos)
                text->text = Library::Utils::XmlUnescape(text->text);
        }
        else if (auto* element = dynamic_cast<ElementNode*>(node))
        {
            for (const auto& attribute : element->attributes)
                if (attribute->value.find('&') != std::string::npos)
                    attribute->value = Library::Utils::XmlUnescape(attribute->value);
        }
        for (const auto& child : node->children)
            pending.push_back(child.get());
    }
    return true;
}

template class BasicBuffer<char>;
template class BasicBuffer<char16_t>;
template class BasicXmlFileBuffer<char>;
template class BasicXmlFileBuffer<char16_t>;
} // namespace Library::Xml
