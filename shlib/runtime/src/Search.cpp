/*
 * Searches sorted arrays of any element size and tests whether pointers can be used. BinarySearch
 * walks raw bytes and leaves the order to the caller's compare function. The two memory tests copy
 * through the platform layer and do not dereference the address themselves, so a bad one shows as
 * a failed copy.
 */
#include "shlib/Search.h"

#include "platform/OwnMemory.h"

#include <cstdint>
#include <cstring>

namespace shlib
{
long BinarySearch(const void* key, const void* array, size_t count, size_t elementSize,
                  CompareFunction compare, size_t* insertPosition)
{
    size_t low = 0;
    size_t high = count;
    if (key != nullptr && array != nullptr && compare != nullptr && elementSize != 0)
    {
        const auto* base = static_cast<const unsigned char*>(array);
        // Elements before low sort before the key and those from high on sort after it, so low
        // ends as the insert position: key 25 in 10, 20, 30, 40 meets 30, then 20, and ends at 2.
        // Among equal elements, the one met first is returned, which need not be the lowest.
        while (low < high)
        {
            const size_t middle = low + (high - low) / 2;
            const int order = compare(key, base + middle * elementSize);
            if (order == 0)
            {
                if (insertPosition != nullptr)
                    *insertPosition = middle;
                return static_cast<long>(middle);
            }
            if (order < 0)
                high = middle;
            else
                low = middle + 1;
        }
    }
    if (insertPosition != nullptr)
        *insertPosition = low;
    return -1;
}

// A size of 0 gives true for any address but null.
bool IsReadableMemory(const void* address, size_t size)
{
    if (address == nullptr)
        return false;
    unsigned char sink[256];
    auto from = reinterpret_cast<uintptr_t>(address);
    while (size > 0)
    {
        const size_t chunk = size < sizeof sink ? size : sizeof sink;
        if (!Platform::CopyFromOwnMemory(from, sink, chunk))
            return false;
        from += chunk;
        size -= chunk;
    }
    return true;
}

bool IsBadTextPointer(const char* text)
{
    if (text == nullptr)
        return true;
    // Up to 8 characters, stopping at the terminator; read page by page so that a short text at the end
    // of a page is not taken for a bad one.
    const auto page = Platform::MemoryPageSize();
    auto at = reinterpret_cast<uintptr_t>(text);
    size_t left = 8;
    while (left > 0)
    {
        // With 4096-byte pages and 3 bytes left in the page, 3 bytes are copied first, and the
        // next 5 only if no terminator was among them.
        const size_t toPageEnd = page - at % page;
        const size_t chunk = left < toPageEnd ? left : toPageEnd;
        char copy[8];
        if (!Platform::CopyFromOwnMemory(at, copy, chunk))
            return true;
        if (std::memchr(copy, '\0', chunk) != nullptr)
            return false;
        at += chunk;
        left -= chunk;
    }
    return false;
}

bool IsBadFunctionPointer(AnyFunction function)
{
    if (function == nullptr)
        return true;
    // Without a map to check against only the null test applies.
    return Platform::RightsOfAddress(reinterpret_cast<uintptr_t>(function)) ==
           Platform::AddressRights::NotExecutable;
}
} // namespace shlib
