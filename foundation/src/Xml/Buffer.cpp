#include "foundation/Xml/Buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

template class BasicBuffer<char>;
template class BasicBuffer<char16_t>;
template class BasicXmlFileBuffer<char>;
template class BasicXmlFileBuffer<char16_t>;
} // namespace Library::Xml
