#pragma once
// The held path of a connection's send queue: a frame queued without flush through the pass-through
// provider is copied, prefixed, behind the frames held before it, under the senders' lock alone. The
// send thread is not told about each one: it takes the held frames when it wakes (a flush, a batch of
// them, its poll), and every frame queued with flush takes them into the queue ahead of itself. Each
// frame is decided in its own call, as the full path (QueueFrame) would decide it: whatever could be
// refused or treated otherwise is left to that path. Several frames of one caller may be decided one
// after another under one hold of the lock (TryHoldFrames), each as its own call would decide it.

#include "Connection.h"
#include "SendFrames.h"

#include <cstring>
#include <mutex>
#include <new>

// What every frame of the held path needs before the lock: the path is open, sending is allowed, the
// connection stands and the provider's copy is still valid. Asked once per call, before the lock: the
// lock does not order these with a disconnect or an unload, and the queue's room, asked under it,
// refuses with the same answer.
[[gnu::always_inline]] inline bool _vtcp_connection::HeldPathOpen()
{
    return heldPath.load(std::memory_order_acquire) && sendAllowed.load() && connected.load() &&
           CPDAPI_AreCryptoDataEntriesValid(&passThroughEntries) != 0;
}

[[gnu::always_inline]] inline int32_t _vtcp_connection::HoldLocked(const void* bytes, uint32_t length,
                                                                   HeldTally& tally)
{
    if ((bytes == nullptr && length != 0) || length > MaxFrame())
        return -1;
    // The room as the full path would find it (the held frames joined): sendQueuedBytes only falls
    // meanwhile, so a frame that fits here fits there.
    const uint64_t size = static_cast<uint64_t>(prefixWidth) + length;
    const uint64_t queued = QueuedBytes() + tally.bytes;
    if (queued != 0 && queued + size + xw_link::CIPHER_GROWTH > sendQueueLimit)
        return -1;
    if (stopSending.load())
        return 0;
    try
    {
        heldFrames.AppendFrame(prefixWidth, bytes, length);
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }
    heldFrames.PrefetchTail<HELD_PREFETCH_AHEAD, HELD_PREFETCH_LINES>();
    tally.bytes += size;
    ++tally.count;
    const uint64_t total = queued + size;
    RaisePeak(total);
    // As for frames queued without flush on the full path: a sleeping send thread is woken once a
    // batch of them waits, not for each one.
    if (total >= BATCH_WAKE_BYTES && !heldWoken && !senderBusy.load(std::memory_order_relaxed))
    {
        heldWoken = true;
        tally.wake = true;
    }
    return 1;
}

[[gnu::always_inline]] inline bool _vtcp_connection::HoldAllLocked(const xw_tcp_frame* frames, uint32_t count,
                                                                   HeldTally& tally)
{
    const uint32_t most = MaxFrame();
    uint64_t size = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if ((frames[i].bytes == nullptr && frames[i].length != 0) || frames[i].length > most)
            return false;
        size += static_cast<uint64_t>(prefixWidth) + frames[i].length;
    }
    // Each frame's room counts the frames before it, so the last one asks for the most: when it fits,
    // every one before it does (sendQueuedBytes only falls meanwhile).
    uint64_t queued = 0;
    unsigned char* at = ReserveHeldBatch(size, tally, queued);
    if (at == nullptr)
        return false;
    const int width = prefixWidth;
    for (uint32_t i = 0; i < count; ++i)
        at = xw_link::WireBuffer::PutFrame(at, width, frames[i].bytes, frames[i].length);
    CountHeldBatch(size, count, queued, tally);
    return true;
}

[[gnu::always_inline]] inline unsigned char*
_vtcp_connection::ReserveHeldBatch(uint64_t size, const HeldTally& tally, uint64_t& queued)
{
    queued = QueuedBytes() + tally.bytes;
    if (queued + size + xw_link::CIPHER_GROWTH > sendQueueLimit || stopSending.load())
        return nullptr;
    try
    {
        return heldFrames.Extend(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

[[gnu::always_inline]] inline void _vtcp_connection::CountHeldBatch(uint64_t size, uint32_t count,
                                                                    uint64_t queued, HeldTally& tally)
{
    heldFrames.PrefetchTail<HELD_PREFETCH_AHEAD, HELD_PREFETCH_LINES>();
    tally.bytes += size;
    tally.count += static_cast<int32_t>(count);
    // The totals only grow frame by frame: the last one is the peak, and it reaches the batch's wake
    // when any of them does.
    const uint64_t total = queued + size;
    RaisePeak(total);
    if (total >= BATCH_WAKE_BYTES && !heldWoken && !senderBusy.load(std::memory_order_relaxed))
    {
        heldWoken = true;
        tally.wake = true;
    }
}

[[gnu::always_inline]] inline bool _vtcp_connection::HoldWireLocked(const unsigned char* bytes, size_t size,
                                                                    uint32_t count, HeldTally& tally)
{
    // The run is the frames' wire form as the queue keeps it: room, then one copy.
    uint64_t queued = 0;
    unsigned char* const at = ReserveHeldBatch(size, tally, queued);
    if (at == nullptr)
        return false;
    std::memcpy(at, bytes, size);
    CountHeldBatch(size, count, queued, tally);
    return true;
}

template <typename Hold> [[gnu::always_inline]] inline void _vtcp_connection::HoldUnderLock(Hold&& hold)
{
    HeldTally tally;
    {
        const std::lock_guard<Platform::WordLock> guard(holdMutex);
        tally.bytes = heldBytes.load(std::memory_order_relaxed);
        tally.count = heldCount.load(std::memory_order_relaxed);
        if (hold(tally))
        {
            heldBytes.store(tally.bytes, std::memory_order_relaxed);
            heldCount.store(tally.count, std::memory_order_relaxed);
        }
    }
    // Once the lock is given back: the woken thread takes it first.
    if (tally.wake)
        wake.Set();
}

[[gnu::always_inline]] inline int32_t _vtcp_connection::TryHoldFrame(const void* bytes, uint32_t length)
{
    if (!HeldPathOpen())
        return -1;
    int32_t held = 0;
    HoldUnderLock([&](HeldTally & tally) __attribute__((always_inline)) {
        held = HoldLocked(bytes, length, tally);
        return held == 1;
    });
    return held;
}

[[gnu::always_inline]] inline bool _vtcp_connection::TryHoldAllFrames(const xw_tcp_frame* frames,
                                                                      uint32_t count)
{
    if (!HeldPathOpen())
        return false;
    bool held = false;
    HoldUnderLock([&](HeldTally & tally)
                      __attribute__((always_inline)) { return held = HoldAllLocked(frames, count, tally); });
    return held;
}

[[gnu::always_inline]] inline bool _vtcp_connection::TryHoldWire(const unsigned char* bytes, size_t size,
                                                                 uint32_t count)
{
    if (!HeldPathOpen() || !xw_link::IsWireRun(bytes, size, count, prefixWidth, MaxFrame()))
        return false;
    bool held = false;
    HoldUnderLock([&](HeldTally & tally) __attribute__((always_inline)) {
        return held = HoldWireLocked(bytes, size, count, tally);
    });
    return held;
}

[[gnu::always_inline]] inline uint32_t _vtcp_connection::TryHoldFrames(const xw_tcp_frame* frames,
                                                                       uint32_t count, int32_t& stop)
{
    stop = -1;
    if (!HeldPathOpen())
        return 0;
    uint32_t held = 0;
    HoldUnderLock([&](HeldTally & tally) __attribute__((always_inline)) {
        if (HoldAllLocked(frames, count, tally))
            held = count;
        for (; held < count; ++held)
        {
            const int32_t answer = HoldLocked(frames[held].bytes, frames[held].length, tally);
            if (answer != 1)
            {
                stop = answer;
                break;
            }
        }
        return true;
    });
    return held;
}
