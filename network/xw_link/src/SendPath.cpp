// The send side of a transport connection: queueing frames (encrypted one by one, or plain for block
// encryption) and the send thread, which coalesces queued frames into socket sends and sends keep-alives.

#include "Connection.h"

#include "crypto_ui/Text.h"

#include "platform/ThreadName.h"
#include <algorithm>
#include <cstring>
#include <new>

using xw_common::XW_ERROR_APPLICATION;
using xw_common::XW_ERROR_CRYPTO;
using xw_common::XW_STATUS_SHUTDOWN;
using namespace xw_link;

namespace
{
void AppendPrefixed(std::vector<unsigned char>& buffer, int width, const unsigned char* bytes, size_t length)
{
    const size_t at = buffer.size();
    const size_t needed = at + static_cast<size_t>(width) + length;
    if (needed > buffer.capacity())
        buffer.reserve(std::max(buffer.capacity() * 2, needed));
    buffer.resize(needed);
    PutPrefix(buffer.data() + at, width, static_cast<uint32_t>(length));
    if (length != 0)
        std::memcpy(buffer.data() + at + width, bytes, length);
}
} // namespace

int32_t _vtcp_connection::QueueFrame(const void* bytes, uint32_t length, bool flush, bool alone,
                                     char* errorText, size_t errorSize)
{
    if (!sendAllowed.load())
        return 0;
    auto fail = [&](int32_t category, const std::string& message)
    {
        SetError(category, 0, "%s", message.c_str());
        lastError.Copy(errorText, errorSize);
        return 0;
    };
    if (bytes == nullptr && length != 0)
        return fail(XW_ERROR_APPLICATION, "Wrong input params was set.");

    std::unique_lock<std::mutex> lock(sendMutex);
    if (!connected.load())
        return fail(XW_ERROR_APPLICATION, "Connection not established");
    if (!handshakeDone.load())
    {
        // Before the provider handshake the bytes go out as they are.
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
    if (length > MaxFrame())
        return fail(XW_ERROR_APPLICATION,
                    Format("Frame of %u bytes exceeds the limit of %u bytes", length, MaxFrame()));

    // Room is found before the frame is encrypted: a stateful cipher must see the frames in queue order,
    // and the lock is given up while waiting.
    const uint64_t reserve =
        static_cast<uint64_t>(length) + static_cast<uint64_t>(prefixWidth) + CIPHER_GROWTH;
    if (!WaitForRoom(lock, reserve))
    {
        if (stopSending.load())
            return 0;
        return fail(XW_ERROR_APPLICATION,
                    Format("Send queue is full: %llu bytes wait for the server, the limit is %u bytes",
                           static_cast<unsigned long long>(sendQueuedBytes),
                           static_cast<unsigned>(XW_SEND_QUEUE_LIMIT)));
    }

    SendNode node;
    try
    {
        // In block mode an alone frame is encrypted now, so the plain frames queued before it are
        // encrypted first: a stateful cipher must see frames in the order of the socket.
        if (alone && cryptoMode.load() == 1)
        {
            std::string error;
            if (!CloseQueuedBlocks(error))
                return fail(XW_ERROR_CRYPTO, error);
        }
        if (alone || cryptoMode.load() != 1)
        {
            uint32_t encrypted = 0;
            std::string error;
            if (!Encrypt(bytes, length, encrypted, error))
                return fail(XW_ERROR_CRYPTO, error);
            // A length the prefix cannot carry is never written cut.
            if (encrypted > MaxFrame())
                return fail(XW_ERROR_CRYPTO,
                            Format("Encrypted frame of %u bytes exceeds the limit of %u bytes", encrypted,
                                   MaxFrame()));
            const auto* cipher = static_cast<const unsigned char*>(encryptOutput);
            node.bytes.assign(cipher, cipher + encrypted);
            node.mark = 1;
        }
        else
        {
            const uint32_t limit = MaxFrame() - 1024;
            if (static_cast<uint64_t>(length) + static_cast<uint64_t>(prefixWidth) > limit)
                return fail(XW_ERROR_APPLICATION, Format("Frame of %u bytes exceeds the limit of %u bytes",
                                                         length, limit - prefixWidth));
            AppendPrefixed(node.bytes, prefixWidth, static_cast<const unsigned char*>(bytes), length);
            node.mark = 0;
        }
        if (stopSending.load())
            return 0;
        sendQueuedBytes += node.bytes.size();
        sendQueuedPeak = std::max(sendQueuedPeak, sendQueuedBytes);
        sendQueue.push_back(std::move(node));
    }
    catch (const std::bad_alloc&)
    {
        return fail(XW_ERROR_APPLICATION, "Can't create net data object");
    }
    sendCount.fetch_add(1);
    sendIdle = false;
    if (flush)
        flushRequested.store(true);
    lock.unlock();
    if (flush)
        wake.Set();
    return 1;
}

bool _vtcp_connection::WaitForRoom(std::unique_lock<std::mutex>& lock, uint64_t size)
{
    const auto fits = [&]
    { return sendQueuedBytes == 0 || sendQueuedBytes + size <= static_cast<uint64_t>(XW_SEND_QUEUE_LIMIT); };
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

bool _vtcp_connection::CloseQueuedBlocks(std::string& error)
{
    // Plain frames are only ever queued after the last encrypted one, so they form the queue's tail.
    auto first =
        std::find_if(sendQueue.begin(), sendQueue.end(), [](const SendNode& node) { return node.mark == 0; });
    if (first == sendQueue.end())
        return true;
    const size_t plainNodes = static_cast<size_t>(std::distance(first, sendQueue.end()));
    const uint32_t limit = MaxFrame() - 1024;
    std::vector<SendNode> closed;
    std::vector<unsigned char> block;
    auto close = [&]()
    {
        uint32_t encrypted = 0;
        if (!Encrypt(block.data(), static_cast<uint32_t>(block.size()), encrypted, error))
            return false;
        if (encrypted > MaxFrame())
        {
            error =
                Format("Encrypted block of %u bytes exceeds the limit of %u bytes", encrypted, MaxFrame());
            return false;
        }
        const auto* cipher = static_cast<const unsigned char*>(encryptOutput);
        closed.push_back(SendNode{std::vector<unsigned char>(cipher, cipher + encrypted), 1});
        block.clear();
        return true;
    };
    for (auto it = first; it != sendQueue.end(); ++it)
    {
        if (!block.empty() && (block.size() >= blockSize || block.size() + it->bytes.size() > limit) &&
            !close())
            return false;
        block.insert(block.end(), it->bytes.begin(), it->bytes.end());
    }
    if (!block.empty() && !close())
        return false;
    for (auto it = first; it != sendQueue.end(); ++it)
        sendQueuedBytes -= it->bytes.size();
    sendQueue.erase(first, sendQueue.end());
    for (SendNode& node : closed)
    {
        sendQueuedBytes += node.bytes.size();
        sendQueue.push_back(std::move(node));
    }
    sendQueuedPeak = std::max(sendQueuedPeak, sendQueuedBytes);
    sendCount.fetch_sub(static_cast<int32_t>(plainNodes - closed.size()));
    return true;
}

void _vtcp_connection::SendThreadMain()
{
    Platform::SetCurrentThreadName("SendToNetThread");
    const int width = prefixWidth;
    const int32_t packetsSize = settings.packetsSize;
    const int32_t packetsTmo = settings.packetsTmo;
    const bool coalescing = packetsSize > 0;
    const bool blockMode = cryptoMode.load() == 1;
    const uint32_t blockLimit = MaxFrame() - 1024;
    std::vector<unsigned char> buffer;
    std::vector<unsigned char> block;
    try
    {
        buffer.reserve(coalescing ? static_cast<size_t>(packetsSize) : 4096);
        if (blockMode)
            block.reserve(blockSize);
    }
    catch (const std::bad_alloc&)
    {
        // Only a head start: the buffers grow when frames arrive, and a failure then ends the thread
        // with a recorded error.
    }
    int64_t lastFlush = NowMs();
    int32_t handledChecks = 0;
    IoResult failure;

    for (;;)
    {
        bool full = false;
        bool sendNow = false;
        bool tookNodes = false;
        {
            std::lock_guard<std::mutex> lock(sendMutex);
            if (stopSending.load())
                return;
            try
            {
                while (!sendQueue.empty())
                {
                    SendNode& node = sendQueue.front();
                    if (coalescing)
                    {
                        // A frame that would pass the limit waits for the next send (unless it is alone).
                        const size_t used = buffer.size() + block.size();
                        if (used > 0 && used + static_cast<size_t>(width) + node.bytes.size() >
                                            static_cast<size_t>(packetsSize))
                        {
                            full = true;
                            break;
                        }
                    }
                    if (blockMode && node.mark == 0 && !block.empty() &&
                        (block.size() >= blockSize || block.size() + node.bytes.size() > blockLimit))
                    {
                        full = true;
                        break;
                    }
                    if (node.mark == 1)
                        AppendPrefixed(buffer, width, node.bytes.data(), node.bytes.size());
                    else
                        block.insert(block.end(), node.bytes.begin(), node.bytes.end());
                    sendQueuedBytes -= node.bytes.size();
                    sendQueue.pop_front();
                    sendCount.fetch_sub(1);
                    tookNodes = true;
                    if (!coalescing)
                    {
                        full = true;
                        break;
                    }
                }
                // The block is encrypted while the queue is held, so that frames are encrypted in the
                // order in which they reach the socket.
                if (!block.empty())
                {
                    uint32_t encrypted = 0;
                    std::string error;
                    if (!Encrypt(block.data(), static_cast<uint32_t>(block.size()), encrypted, error))
                    {
                        SetError(XW_ERROR_CRYPTO, 0, "%s", error.c_str());
                        failure = IoResult::Of(XW_ERROR_CRYPTO);
                        break;
                    }
                    if (encrypted > MaxFrame())
                    {
                        failure = IoResult::Of(XW_ERROR_CRYPTO);
                        break;
                    }
                    AppendPrefixed(buffer, width, static_cast<const unsigned char*>(encryptOutput),
                                   encrypted);
                    block.clear();
                }
            }
            catch (const std::bad_alloc&)
            {
                failure = IoResult::Of(xw_common::XW_ERROR_SYSTEM, ENOMEM);
                break;
            }
            // A frame queued with flush leaves as soon as the queue ahead of it is taken, even when
            // packets-tmo has not passed since the last flush: packets-tmo only bounds how long frames
            // queued without flush wait for company. Holding a flushed frame for packets-tmo as well would
            // make xw_sendmsg and xw_sendmsg_no_flush the same call and delay every transaction by up to
            // packets-tmo, where the flush is the caller's request to send now.
            const bool queueEmpty = sendQueue.empty();
            const bool timeUp = packetsTmo == 0 || NowMs() - lastFlush >= packetsTmo;
            sendNow = !buffer.empty() && (full || (queueEmpty && (timeUp || flushRequested.load())));
            if (queueEmpty)
                flushRequested.store(false);
        }
        if (tookNodes)
            room.notify_all();

        bool flushedNow = false;
        if (sendNow)
        {
            const IoResult sent = SocketSend(buffer.data(), buffer.size(), false);
            if (sent.status == XW_STATUS_SHUTDOWN)
                return;
            if (!sent.Ok())
            {
                failure = sent;
                break;
            }
            buffer.clear();
            lastFlush = NowMs();
            flushedNow = true;
        }
        if (full)
            continue;

        // A receive check went unanswered: tell the server we are alive.
        const int32_t checks = missedChecks.load();
        if (checks > 0 && checks != handledChecks)
        {
            int32_t code = 0;
            if (flushedNow)
            {
                Notify(XW_TCP_EVENT_KEEPALIVE_SKIPPED, &code, nullptr, nullptr, 0);
            }
            else
            {
                Notify(XW_TCP_EVENT_KEEPALIVE_SENT, &code, nullptr, nullptr, 0);
                const unsigned char empty[4] = {0, 0, 0, 0};
                const IoResult sent = SocketSend(empty, static_cast<size_t>(width), false);
                if (sent.status == XW_STATUS_SHUTDOWN)
                    return;
                if (!sent.Ok())
                {
                    failure = sent;
                    break;
                }
            }
        }
        handledChecks = checks;

        {
            std::lock_guard<std::mutex> lock(sendMutex);
            if (sendQueue.empty() && buffer.empty())
            {
                sendIdle = true;
                drained.notify_all();
            }
        }

        int64_t waitMs = POLL_SLICE_MS;
        if (coalescing && packetsTmo > 0)
        {
            const int64_t left = packetsTmo - (NowMs() - lastFlush);
            waitMs = left > 0 ? left : POLL_SLICE_MS;
        }
        wake.Wait(Milliseconds(waitMs));
        if (stopSending.load())
            return;
    }

    // The last error names the failure's status; the disconnect follows.
    SetStatus(failure);
    StartDisconnect(false, false, 0);
}
