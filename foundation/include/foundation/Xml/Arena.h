#pragma once
// Bump allocator of an XML document: nodes and texts come from pages of 64 KiB that are freed together
// when the arena goes; nothing is freed one by one.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

namespace Library::Xml
{
class Arena
{
public:
    static constexpr size_t PageSize = 64 * 1024;

    Arena() = default;
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Memory for size bytes at the alignment (a power of two, at most alignof(std::max_align_t)); a
    // request above a quarter of a page gets a block of its own. Throws std::bad_alloc.
    void* Allocate(size_t size, size_t alignment)
    {
        const auto at = reinterpret_cast<uintptr_t>(cursor_);
        const uintptr_t aligned = (at + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
        if (cursor_ != nullptr && aligned + size <= reinterpret_cast<uintptr_t>(end_))
        {
            cursor_ = reinterpret_cast<char*>(aligned + size);
            return reinterpret_cast<void*>(aligned);
        }
        return AllocateSlowly(size);
    }
    // A T made in the arena. Its destructor is never called by the arena.
    template <typename T, typename... Args> T* New(Args&&... args)
    {
        return ::new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    }
    // Where the next allocation of the current page goes, to come back to with Rewind.
    uintptr_t Mark() const { return reinterpret_cast<uintptr_t>(cursor_); }
    // Gives back what was allocated since the mark, when all of it came from the page the mark is on;
    // otherwise nothing is given back. Nothing made since the mark may be used again.
    void Rewind(uintptr_t mark)
    {
        if (mark >= reinterpret_cast<uintptr_t>(page_) && mark <= reinterpret_cast<uintptr_t>(cursor_))
            cursor_ = reinterpret_cast<char*>(mark);
    }
    // A copy of the text in the arena (not zero-terminated).
    std::string_view Copy(std::string_view text);
    // Bytes obtained from the heap so far.
    size_t BytesHeld() const { return held_; }

private:
    struct Block
    {
        Block* previous;
    };
    char* NewBlock(size_t bytes);
    // Memory from a new page, or from a block of its own for a large request.
    void* AllocateSlowly(size_t size);

    Block* blocks_ = nullptr;
    char* page_ = nullptr; // the start of the current page
    char* cursor_ = nullptr;
    char* end_ = nullptr;
    size_t held_ = 0;
};
} // namespace Library::Xml
