#pragma once
// First-in, first-out store of received frames that the application keeps when a transport
// connection's RecvQueueSize is 0. Records (u32 length in the machine's byte order, then the bytes)
// follow each other in anonymous memory segments of 100 MiB (memfd, so only written pages take memory),
// each accessed through one 1 MiB view for writing and one for reading. A reader can fall far behind
// the server without growing the process heap; a segment is closed when the reader leaves it.
//
// Not locked: the owning connection calls it under its receive mutex. Only the message count is atomic,
// so that it can be read without that lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace xw_shared
{
class ReceiveStore
{
public:
    static constexpr uint64_t SEGMENT_SIZE = 0x6400000; // 100 MiB
    static constexpr uint64_t SEGMENT_LIMIT = 0x63FFFFF;
    static constexpr uint64_t VIEW_SIZE = 0x100000; // 1 MiB

    ReceiveStore();
    ~ReceiveStore();
    ReceiveStore(const ReceiveStore&) = delete;
    ReceiveStore& operator=(const ReceiveStore&) = delete;

    // The largest record: its length plus 4 bytes must stay below one view less the granularity.
    size_t MaxRecordLength() const;

    // Appends one record. False when the record is too long, memory for a segment or view cannot be had,
    // or an earlier put failed (the store then takes no more records until Reset).
    bool Put(const void* bytes, uint32_t length);
    // Removes the oldest record into a fresh buffer (std::malloc; free it with std::free). With no record
    // stored: true, a null buffer and length 0. False when a view cannot be mapped or the buffer not
    // allocated (the reading side then takes no more records until Reset).
    bool Take(void** bytes, uint32_t* length);
    // The number of stored records; the number of open segments when asked for.
    uint64_t Count(size_t* segments = nullptr) const;
    // Unmaps both views, closes every segment, and sets positions and count to 0.
    void Reset();

private:
    struct Side
    {
        uint64_t position = 0;
        uint64_t viewBase = 0;
        unsigned char* view = nullptr;
    };
    // The address of n bytes at the side's position, switching view and segment as needed; null on failure.
    unsigned char* Access(Side& side, bool write, size_t n);
    void Unmap(Side& side);
    bool AddSegment();
    void CloseOldestSegment();

    uint64_t m_granularity;
    std::deque<int> m_segments; // memory-file descriptors, oldest first
    Side m_write;
    Side m_read;
    std::atomic<uint64_t> m_count{0};
    // A failed put or take leaves its side's position inside a record: that side stops until Reset.
    bool m_writeBroken = false;
    bool m_readBroken = false;
};
} // namespace xw_shared
