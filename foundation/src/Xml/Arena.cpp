/*
 * Gives out memory in blocks chained from the newest to the oldest: small requests share the
 * current page, large ones get a block each, and the destructor frees the whole chain.
 */
#include "foundation/Xml/Arena.h"

#include <cstdint>
#include <cstring>

namespace Library::Xml
{
Arena::~Arena()
{
    while (blocks_ != nullptr)
    {
        Block* previous = blocks_->previous;
        ::operator delete(blocks_);
        blocks_ = previous;
    }
}

char* Arena::NewBlock(size_t bytes)
{
    // Rounds the header up to the strictest ordinary alignment, so the bytes after it suit such
    // types: with an alignment of 16, a header of 8 bytes takes 16.
    constexpr size_t header =
        (sizeof(Block) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    auto* block = static_cast<Block*>(::operator new(header + bytes));
    block->previous = blocks_;
    blocks_ = block;
    held_ += header + bytes;
    return reinterpret_cast<char*>(block) + header;
}

void* Arena::AllocateSlowly(size_t size)
{
    if (size > PageSize / 4)
    {
        // A large request gets a block of its own; the current page goes on serving small ones.
        return NewBlock(size);
    }
    char* page = NewBlock(PageSize);
    page_ = page;
    cursor_ = page + size;
    end_ = page + PageSize;
    return page;
}

std::string_view Arena::Copy(std::string_view text)
{
    if (text.empty())
        return {};
    auto* copy = static_cast<char*>(Allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
}
} // namespace Library::Xml
