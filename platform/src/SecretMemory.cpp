#include "platform/SecretMemory.h"

#include "platform/SecureWipe.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace Platform
{
namespace
{
std::size_t PageSize() noexcept
{
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

// A block of whole pages that no other block shares, so that leaving it out of core files leaves out
// nothing else. A kernel that refuses the advice keeps the block in them: the block still works, and
// the README tells the operator to turn core files off.
unsigned char* NewBlock(std::size_t capacity) noexcept
{
    void* block = ::aligned_alloc(PageSize(), capacity);
    if (block != nullptr)
        ::madvise(block, capacity, MADV_DONTDUMP);
    return static_cast<unsigned char*>(block);
}

void FreeBlock(unsigned char* block, std::size_t capacity) noexcept
{
    if (block == nullptr)
        return;
    SecureWipe(block, capacity);
    // The pages go back to the heap, whose other blocks belong in core files.
    ::madvise(block, capacity, MADV_DODUMP);
    std::free(block);
}
} // namespace

SecretMemory::~SecretMemory()
{
    Release();
}

SecretMemory::SecretMemory(SecretMemory&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

SecretMemory& SecretMemory::operator=(SecretMemory&& other) noexcept
{
    if (this != &other)
    {
        Release();
        block_ = std::exchange(other.block_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

bool SecretMemory::Reserve(std::size_t capacity) noexcept
{
    if (capacity <= capacity_)
        return true;
    const std::size_t page = PageSize();
    if (capacity > std::numeric_limits<std::size_t>::max() - page)
        return false;
    const std::size_t rounded = (capacity + page - 1) / page * page;
    unsigned char* grown = NewBlock(rounded);
    if (grown == nullptr)
        return false;
    if (size_ != 0)
        std::memcpy(grown, block_, size_);
    std::memset(grown + size_, 0, rounded - size_);
    FreeBlock(block_, capacity_);
    block_ = grown;
    capacity_ = rounded;
    return true;
}

void SecretMemory::Resize(std::size_t size) noexcept
{
    if (size > capacity_)
        size = capacity_;
    if (size < size_)
        SecureWipe(block_ + size, size_ - size);
    size_ = size;
}

bool SecretMemory::Append(const void* data, std::size_t n) noexcept
{
    if (n == 0)
        return true;
    if (n > capacity_ - size_)
    {
        const std::size_t wanted = size_ + n;
        if (wanted < size_) // the sum wrapped around
            return false;
        const std::size_t doubled =
            capacity_ > std::numeric_limits<std::size_t>::max() / 2 ? wanted : capacity_ * 2;
        if (!Reserve(doubled > wanted ? doubled : wanted))
            return false;
    }
    std::memcpy(block_ + size_, data, n);
    size_ += n;
    return true;
}

void SecretMemory::Clear() noexcept
{
    SecureWipe(block_, capacity_);
    size_ = 0;
}

void SecretMemory::Release() noexcept
{
    FreeBlock(block_, capacity_);
    block_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}
} // namespace Platform
