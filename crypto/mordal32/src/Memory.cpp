// Counted allocation: every block the library hands out or takes back, and the memory total.

#include "Internal.h"

#include "platform/HeapBlock.h"

#include <atomic>

#include <cstdlib>
#include <cstring>

namespace
{
// Wraps the C heap so that one atomic total follows the bytes in use, measured by HeapSize.
// vMalloc, vCalloc and vFree adjust it themselves, while vMemAdd and vMemDec adjust it for a block
// without allocating or freeing. vRealloc and the text helpers are built on these functions.
std::atomic<int32_t> g_memTotal{0};

std::size_t HeapSize(void* block, std::size_t requested)
{
    const std::size_t size = Platform::UsableSize(block);
    return size != 0 ? size : requested;
}
} // namespace

extern "C"
{

    void* vMalloc(size_t size)
    {
        // A size of 0 still asks for one byte, so null means failure.
        void* block = std::malloc(size == 0 ? 1 : size);
        if (block != nullptr)
            g_memTotal += static_cast<int32_t>(HeapSize(block, size));
        return block;
    }

    void* vCalloc(size_t count, size_t size)
    {
        // Refuses a product that would overflow size_t and yield too small a block.
        if (size != 0 && count > SIZE_MAX / size)
            return nullptr;
        void* block = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
        if (block != nullptr)
            g_memTotal += static_cast<int32_t>(HeapSize(block, count * size));
        return block;
    }

    void vFree(void* block)
    {
        if (block == nullptr)
            return;
        // Measured before the free, after which the block may not be examined.
        g_memTotal -= static_cast<int32_t>(HeapSize(block, 0));
        std::free(block);
    }

    void* vRealloc(void* block, size_t new_size, size_t old_size)
    {
        // Here null means the block was freed, not that the call failed.
        if (new_size == 0)
        {
            vFree(block);
            return nullptr;
        }
        // The content always moves to a new zeroed block, so the added bytes read as 0. On failure
        // the old block is untouched, which lets GrowBlock retry with less.
        void* fresh = vCalloc(1, new_size);
        if (fresh == nullptr)
            return nullptr;
        if (block != nullptr && old_size != 0)
        {
            // old_size must not exceed the real block, as the copy and the wipe both rely on it.
            std::memcpy(fresh, block, new_size < old_size ? new_size : old_size);
            mordal::Wipe(block, old_size); // the old block may have held keys or plaintext
        }
        vFree(block);
        return fresh;
    }

    // Refuses every request, which fixes a memory stream at its initial capacity.
    void* vDummyRealloc(void*, size_t, size_t)
    {
        return nullptr;
    }

    void* vMemAdd(void* block, size_t size)
    {
        if (block != nullptr)
            g_memTotal += static_cast<int32_t>(HeapSize(block, size));
        return block;
    }

    // Has to be called while the block is still allocated, because its size is looked up.
    void* vMemDec(void* block)
    {
        if (block != nullptr)
            g_memTotal -= static_cast<int32_t>(HeapSize(block, 0));
        return block;
    }

    int32_t vGetMemTotal(void)
    {
        return g_memTotal.load(std::memory_order_relaxed);
    }

} // extern "C"

namespace mordal
{
char* CopyText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const std::size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(vMalloc(length + 1));
    if (copy != nullptr)
        std::memcpy(copy, text, length + 1);
    return copy;
}

void ReplaceText(char** field, const char* value)
{
    // The copy is made before the old text is wiped, so value may point into *field. If the
    // allocation fails, the field ends up null.
    char* copy = CopyText(value);
    if (*field != nullptr)
    {
        Wipe(*field, std::strlen(*field));
        vFree(*field);
    }
    *field = copy;
}
} // namespace mordal
