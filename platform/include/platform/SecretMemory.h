#pragma once
// A growable byte buffer for secrets (passwords, key bases): its block is whole pages of its own, kept out
// of the process's core files, and zeroed whole (every byte of its capacity) before the block is given
// back, also when it grows into a bigger one.

#include <cstddef>
#include <string_view>

namespace Platform
{
class SecretMemory
{
public:
    SecretMemory() noexcept = default;
    ~SecretMemory();
    SecretMemory(const SecretMemory&) = delete;
    SecretMemory& operator=(const SecretMemory&) = delete;
    SecretMemory(SecretMemory&& other) noexcept;
    SecretMemory& operator=(SecretMemory&& other) noexcept;

    unsigned char* Data() noexcept { return block_; }
    const unsigned char* Data() const noexcept { return block_; }
    std::size_t Size() const noexcept { return size_; }
    std::size_t Capacity() const noexcept { return capacity_; }
    std::string_view View() const noexcept { return {reinterpret_cast<const char*>(block_), size_}; }

    // Makes room for at least `capacity` bytes (rounded up to whole pages): the bytes move into a new
    // block and the old one is zeroed and given back. False, with nothing changed, when memory is short.
    bool Reserve(std::size_t capacity) noexcept;
    // Sets the size to `size` bytes, at most the capacity; bytes past a smaller size are zeroed.
    void Resize(std::size_t size) noexcept;
    // Appends `n` bytes, growing the block (at least doubling it); false when memory is short.
    bool Append(const void* data, std::size_t n) noexcept;
    // Zeroes the whole block and empties the buffer; the block stays.
    void Clear() noexcept;
    // Zeroes and gives back the block.
    void Release() noexcept;

private:
    unsigned char* block_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
} // namespace Platform
