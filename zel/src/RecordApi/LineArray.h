#pragma once
// A growing array of book lines whose storage carries its own length in front of the first line, so
// that a line setter given only the address of the first line can refuse an index beyond the end.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#pragma GCC visibility push(hidden)

namespace zel::recordapi
{
template <typename Line> class LineArray
{
public:
    LineArray() { Reserve(0); }
    ~LineArray() { std::free(block_); }
    LineArray(const LineArray&) = delete;
    LineArray& operator=(const LineArray&) = delete;

    Line* data() const { return reinterpret_cast<Line*>(block_ + HEADER); }
    uint32_t size() const { return Header(block_).length; }

    // Grows or shrinks to `count` lines; new lines are copies of `fresh`. Keeps the storage when shrinking.
    void Resize(uint32_t count, const Line& fresh)
    {
        if (count > Header(block_).capacity)
            Reserve(count);
        for (uint32_t i = size(); i < count; ++i)
            std::memcpy(static_cast<void*>(data() + i), &fresh, sizeof(Line));
        Header(block_).length = count;
    }

    // The line [index] of the array whose first line is `first`, or null when it has no such line.
    static Line* At(Line* first, uint32_t index)
    {
        if (first == nullptr)
            return nullptr;
        const char* block = reinterpret_cast<const char*>(first) - HEADER;
        return index < Header(block).length ? first + index : nullptr;
    }

private:
    struct Head
    {
        uint32_t length;
        uint32_t capacity;
    };
    static constexpr size_t HEADER = alignof(Line) > sizeof(Head) ? alignof(Line) : 16;

    static Head& Header(char* block) { return *reinterpret_cast<Head*>(block); }
    static const Head& Header(const char* block) { return *reinterpret_cast<const Head*>(block); }

    void Reserve(uint32_t count)
    {
        char* grown = static_cast<char*>(std::malloc(HEADER + size_t{count} * sizeof(Line) + 1));
        if (grown == nullptr)
            throw std::bad_alloc();
        Head head{0, count};
        if (block_ != nullptr)
        {
            head.length = Header(block_).length;
            std::memcpy(grown + HEADER, block_ + HEADER, size_t{head.length} * sizeof(Line));
            std::free(block_);
        }
        std::memcpy(grown, &head, sizeof head);
        block_ = grown;
    }

    char* block_ = nullptr;
};
} // namespace zel::recordapi

#pragma GCC visibility pop
