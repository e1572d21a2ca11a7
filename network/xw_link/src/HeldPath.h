#pragma once
// The held path of a connection's send queue: a frame queued without flush through the pass-through
// provider is copied, prefixed, behind the frames held before it, under the senders' lock alone. The
// send thread is not told about each one: it takes the held frames when it wakes (a flush, a batch of
// them, its poll), and every frame queued with flush takes them into the queue ahead of itself. Each
// frame is decided in its own call, as the full path (QueueFrame) would decide it: whatever could be
// refused or treated otherwise is left to that path.

#include "Connection.h"

#include <mutex>
#include <new>

[[gnu::always_inline]] inline int32_t _vtcp_connection::TryHoldFrame(const void* bytes, uint32_t length)
{
    if (!heldPath.load(std::memory_order_acquire) || !sendAllowed.load() || !connected.load() ||
        (bytes == nullptr && length != 0) || length > MaxFrame())
        return -1;
    // The provider's copy, as long as the dispatcher has not unloaded a provider since it was looked up.
    // Asked before the lock: the lock does not order it with an unload, and the queue's room below
    // refuses with the same answer.
    if (CPDAPI_AreCryptoDataEntriesValid(&passThroughEntries) == 0)
        return -1;
    bool wakeSender = false;
    {
        const std::lock_guard<Platform::WordLock> hold(holdMutex);
        // The room as the full path would find it (the held frames joined): sendQueuedBytes only falls
        // meanwhile, so a frame that fits here fits there.
        const uint64_t held = heldBytes.load(std::memory_order_relaxed);
        const uint64_t size = static_cast<uint64_t>(prefixWidth) + length;
        const uint64_t queued = QueuedBytes() + held;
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
        heldBytes.store(held + size, std::memory_order_relaxed);
        heldCount.store(heldCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        const uint64_t total = queued + size;
        RaisePeak(total);
        // As for frames queued without flush on the full path: a sleeping send thread is woken once a
        // batch of them waits, not for each one.
        if (total >= BATCH_WAKE_BYTES && !heldWoken && !senderBusy.load(std::memory_order_relaxed))
        {
            heldWoken = true;
            wakeSender = true;
        }
    }
    // Once the lock is given back: the woken thread takes it first.
    if (wakeSender)
        wake.Set();
    return 1;
}
