#pragma once
// A block of bytes for the queued file writer that grows without filling the room it makes: callers
// compose their bytes in its room and commit them, so a block is written once, where it is kept.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace Library::BinaryFile
{
class CWriteBlock
{
public:
    CWriteBlock() = default;
    CWriteBlock(CWriteBlock&& other) noexcept { Swap(other); }
    CWriteBlock& operator=(CWriteBlock&& other) noexcept
    {
        CWriteBlock taken(std::move(other));
        Swap(taken);
        return *this;
    }
    CWriteBlock(const CWriteBlock&) = delete;
    CWriteBlock& operator=(const CWriteBlock&) = delete;

    // The committed bytes.
    const char* Data() const { return m_data.get(); }
    std::size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    std::string_view View() const { return std::string_view(m_data.get(), m_size); }
    // Room for at least `count` bytes after the committed ones (kept as they are); its bytes are
    // undefined until written.
    char* Room(std::size_t count)
    {
        if (count > m_capacity - m_size)
            Grow(count);
        return m_data.get() + m_size;
    }
    // The first `count` bytes of the room are part of the block.
    void Commit(std::size_t count) { m_size += count; }
    // Appends the bytes.
    void Append(std::string_view bytes)
    {
        if (!bytes.empty())
            std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
        Commit(bytes.size());
    }
    // Appends the bytes past this processor's caches: a large block handed to another thread neither
    // takes the cache lines of its room into them nor pushes out what this thread works on.
    void AppendStreamed(std::string_view bytes);
    // Keeps the first `size` bytes (at most Size()).
    void Truncate(std::size_t size) { m_size = size < m_size ? size : m_size; }
    // Drops the first `count` bytes (at most Size()), moving the rest to the front.
    void DropFront(std::size_t count)
    {
        const std::size_t dropped = count < m_size ? count : m_size;
        if (dropped != m_size)
            std::memmove(m_data.get(), m_data.get() + dropped, m_size - dropped);
        m_size -= dropped;
    }
    // No bytes; the buffer stays for the next ones.
    void Clear() { m_size = 0; }
    // Room for `capacity` bytes in all without growing.
    void Reserve(std::size_t capacity)
    {
        if (capacity > m_capacity)
            Grow(capacity - m_size);
    }
    std::size_t Capacity() const { return m_capacity; }

private:
    // Room for `count` bytes after the committed ones: at least doubled, the committed bytes moved over.
    void Grow(std::size_t count)
    {
        std::size_t capacity = m_capacity * 2;
        if (capacity < m_size + count)
            capacity = m_size + count;
        std::unique_ptr<char[]> data(new char[capacity]);
        if (m_size != 0)
            std::memcpy(data.get(), m_data.get(), m_size);
        m_data = std::move(data);
        m_capacity = capacity;
    }
    void Swap(CWriteBlock& other) noexcept
    {
        m_data.swap(other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
} // namespace Library::BinaryFile
