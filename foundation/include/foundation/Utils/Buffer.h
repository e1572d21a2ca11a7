#pragma once
// Growable owned byte buffer: the storage of alert field streams, binary file contents and socket data.

#include <concepts>
#include <cstdint>

namespace Library
{

class Buffer
{
public:
    // No storage; size, capacity and step 0.
    Buffer() noexcept = default;
    // Allocates `capacity` bytes (none when 0); size 0. `step` is the growth step of AppendByte/Extend.
    Buffer(uint64_t capacity, uint64_t step);
    // Integer literals (Buffer(0, 16)) would otherwise be ambiguous with the range constructor.
    template <std::integral C, std::integral S>
    Buffer(C capacity, S step) : Buffer(static_cast<uint64_t>(capacity), static_cast<uint64_t>(step))
    {
    }
    // Copies the range; size and capacity equal `length`, step 0. A null pointer gives an empty buffer.
    Buffer(const void* data, uint64_t length);

    // A copy allocates the larger of the source's capacity and size and copies the used bytes.
    Buffer(const Buffer& other);
    Buffer& operator=(const Buffer& other);
    // A move leaves the source empty.
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    virtual ~Buffer();

    // Appends `length` bytes; nothing when the length is 0 or the pointer null. Grows to the larger of
    // twice the capacity and the needed size. The range may lie inside this buffer.
    void Append(const void* data, uint64_t length);
    // Appends one byte; when full the capacity becomes size + step (step >= 2) or size + 1.
    void AppendByte(uint8_t byte);
    // Returns a pointer to `n` new bytes at the end, contents unset. When they do not fit, the capacity
    // becomes size + step when the step is greater than n, else size + n. n = 0 returns null.
    uint8_t* Extend(uint64_t n);
    // Reallocates to exactly `capacity` when it is larger than the current capacity.
    void Reserve(uint64_t capacity);
    // Size 0, storage kept.
    void Clear() noexcept { m_size = 0; }
    // Storage released; size and capacity 0.
    void Free() noexcept;
    // Removes the first `n` bytes (all of them when n >= size); the rest moves into an allocation of
    // exactly the remaining size.
    void DropFront(uint64_t n);
    // Shrinks the used size to `size` when it is smaller (storage kept); used to give back bytes that
    // Extend reserved but that were never filled.
    void Truncate(uint64_t size) noexcept
    {
        if (size < m_size)
            m_size = size;
    }

    uint8_t* Data() noexcept { return m_data; }
    const uint8_t* Data() const noexcept { return m_data; }
    uint64_t Size() const noexcept { return m_size; }
    uint64_t Capacity() const noexcept { return m_capacity; }
    uint64_t Step() const noexcept { return m_step; }
    bool Empty() const noexcept { return m_size == 0; }

private:
    // Moves the used bytes into a new allocation of exactly `capacity` bytes (capacity >= size).
    void Reallocate(uint64_t capacity);

    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
    uint64_t m_step = 0;
};

} // namespace Library
