/*
 * Implements a growable byte buffer that owns one heap array, tracked by a used size, a capacity
 * and a growth step. Appending, extending and reserving check the capacity first and move to a
 * larger array when it falls short, while dropping bytes from the front moves the rest to an
 * exactly fitting one. New storage is allocated before the old is released, so a failed allocation
 * leaves the contents as they were. Such a move invalidates pointers handed out earlier.
 */
#include "foundation/Utils/Buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace Library
{

namespace
{

// size + n, refusing a sum that does not fit 64 bits.
uint64_t CheckedSum(uint64_t size, uint64_t n)
{
    if (n > std::numeric_limits<uint64_t>::max() - size)
        throw std::length_error("Library::Buffer: size overflow");
    return size + n;
}

uint8_t* Allocate(uint64_t capacity)
{
    // Zero capacity is represented by a null pointer, which delete[] accepts.
    if (capacity == 0)
        return nullptr;
    if (capacity > std::numeric_limits<std::size_t>::max())
        throw std::bad_alloc();
    return new uint8_t[static_cast<std::size_t>(capacity)];
}

} // namespace

Buffer::Buffer(uint64_t capacity, uint64_t step)
    : m_data(Allocate(capacity)), m_capacity(capacity), m_step(step)
{
}

Buffer::Buffer(const void* data, uint64_t length)
{
    if (data == nullptr || length == 0)
        return;
    m_data = Allocate(length);
    std::memcpy(m_data, data, static_cast<std::size_t>(length));
    m_size = length;
    m_capacity = length;
}

Buffer::Buffer(const Buffer& other)
    : m_data(Allocate(std::max(other.m_capacity, other.m_size))), m_size(other.m_size),
      m_capacity(std::max(other.m_capacity, other.m_size)), m_step(other.m_step)
{
    if (m_size != 0)
        std::memcpy(m_data, other.m_data, static_cast<std::size_t>(m_size));
}

Buffer& Buffer::operator=(const Buffer& other)
{
    if (this != &other)
    {
        // The copy is made first: if it throws, this buffer still has its old contents.
        Buffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Buffer::Buffer(Buffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)), m_step(std::exchange(other.m_step, 0))
{
}

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    if (this != &other)
    {
        delete[] m_data;
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_step = std::exchange(other.m_step, 0);
    }
    return *this;
}

Buffer::~Buffer()
{
    delete[] m_data;
}

// The caller must pass a capacity of at least m_size, since all used bytes are copied.
void Buffer::Reallocate(uint64_t capacity)
{
    uint8_t* fresh = Allocate(capacity);
    if (m_size != 0)
        std::memcpy(fresh, m_data, static_cast<std::size_t>(m_size));
    delete[] m_data;
    m_data = fresh;
    m_capacity = capacity;
}

void Buffer::Append(const void* data, uint64_t length)
{
    if (data == nullptr || length == 0)
        return;
    const uint64_t needed = CheckedSum(m_size, length);
    if (m_capacity < needed)
    {
        // With capacity 100 and size 90, appending 20 bytes gives a capacity of 200, while
        // appending 150 gives the 240 needed. Doubling saturates rather than wrapping.
        const uint64_t doubled = m_capacity > std::numeric_limits<uint64_t>::max() / 2
                                     ? std::numeric_limits<uint64_t>::max()
                                     : m_capacity * 2;
        // The source may lie inside the old storage, so it is copied before that storage goes.
        uint8_t* fresh = Allocate(std::max(doubled, needed));
        if (m_size != 0)
            std::memcpy(fresh, m_data, static_cast<std::size_t>(m_size));
        std::memcpy(fresh + m_size, data, static_cast<std::size_t>(length));
        delete[] m_data;
        m_data = fresh;
        m_capacity = std::max(doubled, needed);
    }
    else
    {
        std::memmove(m_data + m_size, data, static_cast<std::size_t>(length));
    }
    m_size = needed;
}

void Buffer::AppendByte(uint8_t byte)
{
    // With a step of 16, a full buffer of 32 bytes grows to 48; steps 0 and 1 both grow by one
    // byte.
    if (m_size == m_capacity)
        Reallocate(CheckedSum(m_size, m_step >= 2 ? m_step : 1));
    m_data[m_size++] = byte;
}

uint8_t* Buffer::Extend(uint64_t n)
{
    if (n == 0)
        return nullptr;
    const uint64_t needed = CheckedSum(m_size, n);
    if (m_capacity < needed)
        Reallocate(m_step > n ? CheckedSum(m_size, m_step) : needed);
    // The n new bytes are not cleared; the caller fills them, and the pointer lasts until the
    // storage is next replaced or freed.
    uint8_t* start = m_data + m_size;
    m_size = needed;
    return start;
}

void Buffer::Reserve(uint64_t capacity)
{
    if (capacity > m_capacity)
        Reallocate(capacity);
}

void Buffer::Free() noexcept
{
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void Buffer::DropFront(uint64_t n)
{
    if (n == 0)
        return;
    if (n >= m_size)
    {
        Free();
        return;
    }
    // Dropping 4 of 10 bytes leaves size and capacity both 6, so the next append has to
    // reallocate.
    const uint64_t rest = m_size - n;
    uint8_t* fresh = Allocate(rest);
    std::memcpy(fresh, m_data + n, static_cast<std::size_t>(rest));
    delete[] m_data;
    m_data = fresh;
    m_size = rest;
    m_capacity = rest;
}

} // namespace Library
