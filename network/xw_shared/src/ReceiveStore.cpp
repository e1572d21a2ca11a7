/*
 * Implements the queue as a write cursor and a read cursor over a chain of memory files. Put and
 * Take call Access twice per record, for the length and then for the bytes, and Access remaps the
 * view or changes segment when needed. A segment change is not marked in the data: it follows from
 * position and size alone, so both sides must request the same sizes in the same order.
 */
#include "xw_shared/ReceiveStore.h"

#include "platform/SharedView.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace xw_shared
{
ReceiveStore::ReceiveStore() : m_granularity(Platform::ViewGranularity()) {}

ReceiveStore::~ReceiveStore()
{
    Reset();
}

// A fresh view may begin up to one granule less a byte before the position, and the record must
// still end inside it. With a granularity of 4096 the limit is 1044475, and 4095 + 1044475 stays
// below 1048576.
size_t ReceiveStore::MaxRecordLength() const
{
    return static_cast<size_t>(VIEW_SIZE - m_granularity - 5);
}

void ReceiveStore::Unmap(Side& side)
{
    if (side.view != nullptr)
        Platform::UnmapSharedView(side.view, VIEW_SIZE);
    side.view = nullptr;
}

bool ReceiveStore::AddSegment()
{
    int fd = -1;
    if (Platform::CreateMemoryFile("xw_receive_store", SEGMENT_SIZE, fd) != 0)
        return false;
    try
    {
        m_segments.push_back(fd);
    }
    catch (const std::bad_alloc&)
    {
        // The only failure of the list; the caller reports insufficient memory.
        Platform::CloseMemoryFile(fd);
        errno = ENOMEM;
        return false;
    }
    return true;
}

void ReceiveStore::CloseOldestSegment()
{
    if (m_segments.empty())
        return;
    Platform::CloseMemoryFile(m_segments.front());
    m_segments.pop_front();
}

// Does not advance the position; the caller does. The address holds only until the next Access on
// the same side, which may unmap it.
unsigned char* ReceiveStore::Access(Side& side, bool write, size_t n)
{
    if (side.view != nullptr && side.position < side.viewBase + VIEW_SIZE &&
        side.position + n < side.viewBase + VIEW_SIZE)
        return side.view + (side.position - side.viewBase);
    Unmap(side);
    if (m_segments.empty())
    {
        if (!write || !AddSegment())
            return nullptr;
        side.position = 0;
    }
    else if (side.position + VIEW_SIZE > SEGMENT_LIMIT || side.position + n + VIEW_SIZE > SEGMENT_LIMIT)
    {
        // Both sides switch at the same record, because they meet the same sequence of sizes.
        if (write)
        {
            if (!AddSegment())
                return nullptr;
        }
        else
        {
            if (m_segments.size() < 2)
                return nullptr; // the writer never left this segment: the store is inconsistent
            CloseOldestSegment();
        }
        // The tail of the old segment stays unused. Switching once the position passes
        // SEGMENT_LIMIT - VIEW_SIZE ensures that a newly mapped view never reaches beyond its
        // segment.
        side.position = 0;
    }
    const int fd = write ? m_segments.back() : m_segments.front();
    // A mapping must start at a multiple of the granularity: with 4096, position 5000 maps from
    // 4096 and the result is view + 904.
    side.viewBase = side.position / m_granularity * m_granularity;
    void* view = nullptr;
    if (Platform::MapSharedView(fd, side.viewBase, VIEW_SIZE, write, view) != 0)
        return nullptr;
    side.view = static_cast<unsigned char*>(view);
    return side.view + (side.position - side.viewBase);
}

bool ReceiveStore::Put(const void* bytes, uint32_t length)
{
    // These refusals happen before anything moves, so they do not break the write side.
    if (m_writeBroken || length > MaxRecordLength() || (bytes == nullptr && length > 0))
        return false;
    unsigned char* at = Access(m_write, true, sizeof length);
    if (at == nullptr)
    {
        m_writeBroken = true;
        return false;
    }
    std::memcpy(at, &length, sizeof length);
    m_write.position += sizeof length;
    if (length > 0)
    {
        // The bytes may lie in another view or segment than their length, so the earlier address
        // must not be reused.
        if ((at = Access(m_write, true, length)) == nullptr)
        {
            m_writeBroken = true;
            return false;
        }
        std::memcpy(at, bytes, length);
    }
    m_write.position += length;
    // Counted last, so a Count made without the lock does not include a half-written record.
    m_count.fetch_add(1);
    return true;
}

bool ReceiveStore::Take(void** bytes, uint32_t* length)
{
    if (bytes == nullptr || length == nullptr)
        return false;
    *bytes = nullptr;
    *length = 0;
    if (m_count.load() == 0)
        return true;
    if (m_readBroken)
        return false;
    const unsigned char* at = Access(m_read, false, sizeof(uint32_t));
    uint32_t size = 0;
    if (at != nullptr)
        std::memcpy(&size, at, sizeof size);
    if (at == nullptr || size > MaxRecordLength())
    {
        m_readBroken = true;
        return false;
    }
    // Allocated before the position moves, so that a short heap only fails this take.
    void* copy = std::malloc(size == 0 ? 1 : size);
    // A record of length 0 still gets a one-byte buffer, so its non-null pointer tells it apart
    // from an empty store.
    if (copy == nullptr)
        return false;
    m_read.position += sizeof size;
    if (size > 0 && (at = Access(m_read, false, size)) == nullptr)
    {
        std::free(copy);
        m_readBroken = true;
        return false;
    }
    if (size > 0)
        std::memcpy(copy, at, size);
    m_read.position += size;
    m_count.fetch_sub(1);
    *bytes = copy;
    *length = size;
    return true;
}

uint64_t ReceiveStore::Count(size_t* segments) const
{
    if (segments != nullptr)
        *segments = m_segments.size();
    return m_count.load();
}

// Also does the destructor's work. Clearing the broken flags makes a store usable again after a
// failed Put or Take.
void ReceiveStore::Reset()
{
    Unmap(m_write);
    Unmap(m_read);
    while (!m_segments.empty())
        CloseOldestSegment();
    m_write = {};
    m_read = {};
    m_count.store(0);
    m_writeBroken = false;
    m_readBroken = false;
}
} // namespace xw_shared
