// The send side of a transport connection: queueing frames (encrypted one by one, or plain for block
// encryption) and handing them to the send thread (SendThread.cpp).

#include "HeldPath.h"
#include "SendFrames.h"

#include "shlib/Text.h"

#include "platform/Environment.h"
#include "platform/EventLog.h"
#include "platform/Spin.h"
#include "platform/ThreadName.h"
#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

using xw_shared::XW_ERROR_APPLICATION;
using xw_shared::XW_ERROR_CRYPTO;
using xw_shared::XW_STATUS_SHUTDOWN;
using namespace xw_link;

namespace
{
// Tells the system's event log once per value that XW_SEND_QUEUE_LIMIT was not taken (every connection
// reads it; a gateway that reconnects would repeat the same line).
void WarnIgnoredQueueLimit(const std::string& value, uint64_t least)
{
    static std::mutex lock;
    static std::string warned;
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (warned == value)
            return;
        warned = value;
    }
    Platform::ReportEvent("xw_link",
                          {"Warning: XW_SEND_QUEUE_LIMIT=\"" + value + "\" is not a number of bytes from " +
                           std::to_string(least) + " to " + std::to_string(XW_SEND_QUEUE_LIMIT) +
                           "; the send queue limit stays " + std::to_string(XW_SEND_QUEUE_LIMIT) + " bytes"});
}
} // namespace

uint64_t xw_link::SendQueueLimit()
{
    constexpr uint64_t least = 64 * 1024;
    const std::optional<std::string> text = Platform::EnvironmentValue("XW_SEND_QUEUE_LIMIT");
    if (!text || text->empty())
        return XW_SEND_QUEUE_LIMIT;
    uint64_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, failure] = std::from_chars(text->data(), end, value);
    if (failure != std::errc() || stop != end || value < least || value > XW_SEND_QUEUE_LIMIT)
    {
        WarnIgnoredQueueLimit(*text, least);
        return XW_SEND_QUEUE_LIMIT;
    }
    return value;
}

int32_t _vtcp_connection::FailQueue(int32_t category, const std::string& message, char* errorText,
                                    size_t errorSize)
{
    SetError(category, 0, "%s", message.c_str());
    lastError.Copy(errorText, errorSize);
    return 0;
}

int32_t _vtcp_connection::SendBeforeHandshake(const void* bytes, uint32_t length, char* errorText,
                                              size_t errorSize)
{
    const IoResult result = SocketSend(bytes, length, true);
    if (result.Ok())
        return 1;
    if (result.status != XW_STATUS_SHUTDOWN)
    {
        SetStatus(result);
        lastError.Copy(errorText, errorSize);
    }
    return 0;
}

[[gnu::always_inline]] inline bool _vtcp_connection::JoinHeldFramesOrFail(char* errorText, size_t errorSize)
{
    try
    {
        JoinHeldFrames();
    }
    catch (const std::bad_alloc&)
    {
        FailQueue(XW_ERROR_APPLICATION, "Can't create net data object", errorText, errorSize);
        return false;
    }
    return true;
}

[[gnu::always_inline]] inline int32_t _vtcp_connection::FindRoom(std::unique_lock<std::mutex>& lock,
                                                                 const void* bytes, uint32_t length,
                                                                 bool holdable, char* errorText,
                                                                 size_t errorSize)
{
    // Otherwise the held frames go first: they were accepted before this one, and the room counts them.
    if (!holdable && !JoinHeldFramesOrFail(errorText, errorSize))
        return 0;
    // Room is found before the frame is encrypted: a stateful cipher must see the frames in queue order,
    // and the lock is given up while waiting.
    const uint64_t reserve =
        static_cast<uint64_t>(length) + static_cast<uint64_t>(prefixWidth) + CIPHER_GROWTH;
    heldLent = holdable;
    const bool fits = WaitForRoom(lock, reserve);
    heldLent = false;
    if (!fits)
    {
        if (stopSending.load())
            return 0;
        return FailQueue(XW_ERROR_APPLICATION,
                         Format("Send queue is full: %llu bytes wait for the server, the limit is %u bytes",
                                static_cast<unsigned long long>(WaitingBytes()),
                                static_cast<unsigned>(sendQueueLimit)),
                         errorText, errorSize);
    }
    if (holdable)
    {
        if (stopSending.load())
            return 0;
        if (HoldAfterRoom(lock, bytes, length))
            return 1;
        // No room to hold it: it joins the queue as any frame, behind the held ones.
        if (!JoinHeldFramesOrFail(errorText, errorSize))
            return 0;
    }
    return -1;
}

[[gnu::always_inline]] inline int32_t _vtcp_connection::AddToQueue(const void* bytes, uint32_t length,
                                                                   bool alone, uint64_t& added,
                                                                   char* errorText, size_t errorSize)
{
    try
    {
        // In block mode an alone frame is encrypted now, so the plain frames queued before it are
        // encrypted first: a stateful cipher must see frames in the order of the socket.
        if (alone && cryptoMode.load() == 1)
        {
            std::string error;
            if (!CloseQueuedBlocks(error))
                return FailQueue(XW_ERROR_CRYPTO, error, errorText, errorSize);
        }
        if (alone || cryptoMode.load() != 1)
        {
            uint32_t encrypted = 0;
            std::string error;
            if (!Encrypt(bytes, length, encrypted, error))
                return FailQueue(XW_ERROR_CRYPTO, error, errorText, errorSize);
            // A length the prefix cannot carry is never written cut.
            if (encrypted > MaxFrame())
                return FailQueue(XW_ERROR_CRYPTO,
                                 Format("Encrypted frame of %u bytes exceeds the limit of %u bytes",
                                        encrypted, MaxFrame()),
                                 errorText, errorSize);
            if (stopSending.load())
                return 0;
            queuedCipher.AppendFrame(prefixWidth, encryptOutput, encrypted);
            added = static_cast<uint64_t>(prefixWidth) + encrypted;
        }
        else
        {
            const uint32_t limit = MaxFrame() - 1024;
            if (static_cast<uint64_t>(length) + static_cast<uint64_t>(prefixWidth) > limit)
                return FailQueue(
                    XW_ERROR_APPLICATION,
                    Format("Frame of %u bytes exceeds the limit of %u bytes", length, limit - prefixWidth),
                    errorText, errorSize);
            if (stopSending.load())
                return 0;
            queuedPlain.AppendFrame(prefixWidth, bytes, length);
            ++queuedPlainFrames;
            added = static_cast<uint64_t>(prefixWidth) + length;
        }
    }
    catch (const std::bad_alloc&)
    {
        return FailQueue(XW_ERROR_APPLICATION, "Can't create net data object", errorText, errorSize);
    }
    return -1;
}

int32_t _vtcp_connection::QueueFrame(const void* bytes, uint32_t length, bool flush, bool alone,
                                     char* errorText, size_t errorSize)
{
    if (!sendAllowed.load())
        return 0;
    if (bytes == nullptr && length != 0)
        return FailQueue(XW_ERROR_APPLICATION, "Wrong input params was set.", errorText, errorSize);

    // Held through the call: the frames of concurrent senders enter the queue one call after the other.
    const std::lock_guard<Platform::WordLock> hold(holdMutex);
    std::unique_lock<std::mutex> lock(sendMutex);
    if (!connected.load())
        return FailQueue(XW_ERROR_APPLICATION, "Connection not established", errorText, errorSize);
    // Before the provider handshake the bytes go out as they are.
    if (!handshakeDone.load())
        return SendBeforeHandshake(bytes, length, errorText, errorSize);
    if (length > MaxFrame())
        return FailQueue(XW_ERROR_APPLICATION,
                         Format("Frame of %u bytes exceeds the limit of %u bytes", length, MaxFrame()),
                         errorText, errorSize);

    // A frame the held path would have held but for the room waits for it with the held frames lent
    // to the send thread, and is then held behind them: frames that wait for room one after another
    // (a server slower than its sender) need not copy the held ones into the queue each time.
    const bool holdable = !flush && !alone && HeldPathOpen();
    const int32_t room = FindRoom(lock, bytes, length, holdable, errorText, errorSize);
    if (room >= 0)
        return room;
    uint64_t added = 0;
    const int32_t queued = AddToQueue(bytes, length, alone, added, errorText, errorSize);
    if (queued >= 0)
        return queued;
    SetQueuedBytes(QueuedBytes() + added);
    RaisePeak(QueuedBytes());
    AddSendCount(1);
    sendIdle = false;
    HandOver(lock, flush);
    return 1;
}

bool _vtcp_connection::HoldAfterRoom(std::unique_lock<std::mutex>& lock, const void* bytes, uint32_t length)
{
    try
    {
        heldFrames.AppendFrame(prefixWidth, bytes, length);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(prefixWidth) + length;
    heldBytes.store(heldBytes.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
    heldCount.store(heldCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    RaisePeak(WaitingBytes());
    sendIdle = false;
    // As for any frame without flush: a sleeping send thread is woken once a batch of them waits.
    const bool batch = !senderBusy && !heldWoken && WaitingBytes() >= BATCH_WAKE_BYTES;
    if (batch)
        heldWoken = true;
    lock.unlock();
    if (batch)
        wake.Set();
    return true;
}

void _vtcp_connection::JoinHeldFrames()
{
    if (heldFrames.Empty())
        return;
    if (queuedCipher.Empty())
        queuedCipher.Swap(heldFrames);
    else
        queuedCipher.Append(heldFrames.Data(), heldFrames.Size());
    heldFrames.Clear();
    SetQueuedBytes(QueuedBytes() + heldBytes.load(std::memory_order_relaxed));
    AddSendCount(heldCount.load(std::memory_order_relaxed));
    heldBytes.store(0, std::memory_order_relaxed);
    heldCount.store(0, std::memory_order_relaxed);
    heldWoken = false;
    sendIdle = false;
}

void _vtcp_connection::FlushQueued()
{
    const std::lock_guard<Platform::WordLock> hold(holdMutex);
    std::unique_lock<std::mutex> lock(sendMutex);
    if (!connected.load() || !handshakeDone.load())
        return;
    try
    {
        JoinHeldFrames();
    }
    catch (const std::bad_alloc&)
    {
        // The send thread takes them with the flush.
        flushRequested.store(true);
        lock.unlock();
        wake.Set();
        return;
    }
    if (queuedCipher.Empty() && queuedPlain.Empty())
    {
        // The send thread may keep frames it took for company (the rest of a batch after its whole
        // packets): the flush is theirs.
        if (senderBusy.load())
        {
            flushRequested.store(true);
            lock.unlock();
            wake.Set();
        }
        return;
    }
    HandOver(lock, true);
}

void _vtcp_connection::HandOver(std::unique_lock<std::mutex>& lock, bool flush)
{
    // With the send thread holding nothing, a flushed frame (and what was queued before it) goes to the
    // socket from here: no hand-over to the send thread when the socket takes it at once. A sender that
    // flushes frames closer together than DIRECT_WRITE_GAP (from the end of the last such write) hands them
    // to the send thread, which gathers them into fewer socket sends (one send and one wake of the server per
    // frame would cost more).
    bool quiet = false;
    if (flush)
    {
        const Clock::time_point now = Clock::now();
        quiet = now - lastFlushQueued >= DIRECT_WRITE_GAP;
        lastFlushQueued = now;
    }
    if (quiet && !senderBusy && queuedPlain.Empty() && WriteQueueNow())
    {
        // The gap counts from the end of the write: the next frame, queued at once, is not quiet.
        lastFlushQueued = Clock::now();
        lock.unlock();
        PushWritten();
        room.notify_all();
        return;
    }
    // Frames queued without flush wake a sleeping send thread once a batch of them is waiting, not one
    // by one: it would otherwise find them only at its next poll.
    const bool batch = !flush && !senderBusy && QueuedBytes() >= BATCH_WAKE_BYTES;
    if (flush)
        flushRequested.store(true);
    lock.unlock();
    if (flush || batch)
        wake.Set();
}

bool _vtcp_connection::WriteQueueNow()
{
    if (queuedPartial != 0 || stopSending.load())
        return false;
    const int width = prefixWidth;
    const size_t limit = settings.packetsSize > 0 ? static_cast<size_t>(settings.packetsSize) : 0;
    const unsigned char* data = queuedCipher.Data();
    const size_t size = queuedCipher.Size();
    size_t at = 0;
    int32_t written = 0;
    while (at < size)
    {
        int32_t frames = 0;
        const size_t end = SendEnd(data, at, size, width, limit, frames);
        const size_t sent = SocketSendNow(data + at, end - at);
        if (sent == end - at)
        {
            at = end;
            written += frames;
            continue;
        }
        // The socket took part of this send: the whole frames in it are written, the rest of the frame
        // it ends in is left at the queue's front for the send thread.
        const size_t stop = at + sent;
        while (at + FrameAt(data, at, width) <= stop)
        {
            at += FrameAt(data, at, width);
            ++written;
        }
        if (at < stop)
            queuedPartial = at + FrameAt(data, at, width) - stop;
        at = stop;
        break;
    }
    if (at == 0)
        return false;
    SetQueuedBytes(QueuedBytes() - at);
    AddSendCount(-written);
    queuedCipher.DropFront(at);
    lastFlushMs.store(NowMs());
    flushedBySender = true;
    if (!queuedCipher.Empty())
        return false;
    sendIdle = true;
    drained.notify_all();
    return true;
}

bool _vtcp_connection::WaitForRoom(std::unique_lock<std::mutex>& lock, uint64_t size)
{
    // The held frames count: lent to the send thread, they are still waiting.
    const auto fits = [&] { return WaitingBytes() == 0 || WaitingBytes() + size <= sendQueueLimit; };
    if (fits())
        return true;
    // A wake is only due when room came; each wait starts over while the send thread makes progress.
    flushRequested.store(true);
    wake.Set();
    const bool woken = room.wait_for(lock, Milliseconds(XW_SEND_QUEUE_WAIT_MS),
                                     [&] { return stopSending.load() || !connected.load() || fits(); });
    return woken && !stopSending.load() && connected.load() && fits();
}

void _vtcp_connection::WakeRoomWaiters()
{
    {
        const std::lock_guard<std::mutex> lock(sendMutex);
    }
    room.notify_all();
}

bool _vtcp_connection::AppendBlock(WireBuffer& to, const unsigned char* plain, size_t length,
                                   std::string& error)
{
    uint32_t encrypted = 0;
    if (!Encrypt(plain, static_cast<uint32_t>(length), encrypted, error))
        return false;
    if (encrypted > MaxFrame())
    {
        error = Format("Encrypted block of %u bytes exceeds the limit of %u bytes", encrypted, MaxFrame());
        return false;
    }
    to.AppendFrame(prefixWidth, encryptOutput, encrypted);
    // The plain frames were counted with their prefixes; the block counts as it goes to the socket.
    SetQueuedBytes(QueuedBytes() + static_cast<uint64_t>(prefixWidth) + encrypted - length);
    RaisePeak(QueuedBytes());
    return true;
}

bool _vtcp_connection::CloseQueuedBlocks(std::string& error)
{
    if (queuedPlain.Empty())
        return true;
    const size_t limit = MaxFrame() - 1024;
    const unsigned char* plain = queuedPlain.Data();
    const size_t size = queuedPlain.Size();
    const size_t before = queuedCipher.Size();
    const uint64_t queuedBefore = QueuedBytes();
    size_t start = 0;
    int32_t blocks = 0;
    auto close = [&](size_t end)
    {
        if (!AppendBlock(queuedCipher, plain + start, end - start, error))
        {
            // Nothing half done stays queued.
            queuedCipher.Truncate(before);
            SetQueuedBytes(queuedBefore);
            return false;
        }
        ++blocks;
        start = end;
        return true;
    };
    for (size_t at = 0; at < size;)
    {
        const size_t frame = FrameAt(plain, at, prefixWidth);
        const size_t block = at - start;
        if (block != 0 && (block >= blockSize || block + frame > limit) && !close(at))
            return false;
        at += frame;
    }
    if (start < size && !close(size))
        return false;
    AddSendCount(blocks - static_cast<int32_t>(queuedPlainFrames));
    queuedPlain.Clear();
    queuedPlainFrames = 0;
    return true;
}
