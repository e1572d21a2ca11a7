// The frame path of one simulated server connection: bytes from the socket into one buffer of the
// session, frames cut where they lie and handed on as views; frames to the client written once into one
// buffer of the session. No frame allocates once the buffers have their room.

#include "SessionState.h"

#include "platform/Spin.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace tsim
{
using namespace xw_link;

int Session::State::Wait(int events, int timeoutMs)
{
    pollfd entries[2] = {{socket, static_cast<short>(events), 0}, {stopFd, POLLIN, 0}};
    for (;;)
    {
        const int ready = ::poll(entries, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        if (entries[1].revents != 0)
            return -1;
        return 1;
    }
}

bool Session::State::Pause(int timeoutMs)
{
    pollfd entry{stopFd, POLLIN, 0};
    for (;;)
    {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready == 0;
    }
}

int Session::State::Fill()
{
    if (inboxBegin == inboxEnd)
    {
        inboxBegin = 0;
        inboxEnd = 0;
    }
    else if (inboxBegin > 0 && inbox.size() - inboxEnd < inbox.size() / 2)
    {
        // Little room behind the bytes kept: they move to the front (at most a frame's start).
        std::memmove(inbox.data(), inbox.data() + inboxBegin, Buffered());
        inboxEnd -= inboxBegin;
        inboxBegin = 0;
    }
    if (inboxEnd == inbox.size())
        return 1;
    for (;;)
    {
        const ssize_t n = ::recv(socket, inbox.data() + inboxEnd, inbox.size() - inboxEnd, MSG_DONTWAIT);
        if (n > 0)
        {
            inboxEnd += static_cast<size_t>(n);
            lastArrival = std::chrono::steady_clock::now();
            return 1;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        SetClosedByPeer();
        return -1;
    }
}

int Session::State::SpinForBytes()
{
    // Shortly after bytes came the next are looked for without sleeping: a wake from poll costs more. The
    // look is a poll, not a read: a read takes the socket's lock, and a sender on the same socket (the
    // simulator's own requests go out from other threads) would sleep on it.
    pollfd entry{socket, POLLIN, 0};
    const bool ready = Platform::SpinUntil([&] { return ::poll(&entry, 1, 0) != 0; },
                                           RECEIVE_SPIN - (std::chrono::steady_clock::now() - lastArrival));
    return ready ? Fill() : 0;
}

bool Session::State::FillOrWait(int timeoutMs)
{
    const int got = Fill();
    if (got < 0)
        return false;
    return got > 0 || Wait(POLLIN, timeoutMs) > 0;
}

bool Session::State::Gather(size_t length, int timeoutMs)
{
    if (inbox.size() - inboxBegin < length)
    {
        // The frame does not fit behind its start: the bytes kept go to the front, and the inbox grows
        // when the frame is longer than it (the caller has checked the length against the limit).
        std::memmove(inbox.data(), inbox.data() + inboxBegin, Buffered());
        inboxEnd -= inboxBegin;
        inboxBegin = 0;
        if (inbox.size() < length)
            inbox.resize(length);
    }
    while (Buffered() < length)
    {
        if (!FillOrWait(timeoutMs))
            return false;
    }
    return true;
}

bool Session::State::ReadExact(void* out, size_t length, int timeoutMs)
{
    auto* at = static_cast<unsigned char*>(out);
    while (length > 0)
    {
        if (Buffered() > 0)
        {
            const size_t take = std::min(length, Buffered());
            std::memcpy(at, inbox.data() + inboxBegin, take);
            inboxBegin += take;
            at += take;
            length -= take;
            continue;
        }
        if (!FillOrWait(timeoutMs))
            return false;
    }
    return true;
}

bool Session::State::TakeFrame(const unsigned char*& frame, uint32_t& length, int timeoutMs)
{
    const int width = options.prefixWidth;
    const auto prefixSize = static_cast<size_t>(width);
    if (!Gather(prefixSize, timeoutMs))
        return false;
    length = GetPrefix(inbox.data() + inboxBegin, width);
    if (length == MarkerFor(width) || length > MaxFrameFor(width))
    {
        SetFailure("the client sent a request after the negotiation");
        return false;
    }
    if (!Gather(prefixSize + length, timeoutMs))
        return false;
    frame = inbox.data() + inboxBegin + prefixSize;
    inboxBegin += prefixSize + length;
    return true;
}

bool Session::State::Deliver(const unsigned char* cipher, size_t length)
{
    const unsigned char* plain = cipher;
    size_t plainLength = length;
    if (!passThrough)
    {
        cipherIn.assign(cipher, cipher + length);
        plainIn.clear();
        if (!crypto->Decrypt(cipherIn, plainIn))
        {
            SetFailure("a frame did not decrypt");
            return false;
        }
        plain = plainIn.data();
        plainLength = plainIn.size();
    }
    if (peer != nullptr)
    {
        ToPeer(plain, plainLength);
        return true;
    }
    if (options.onFrame)
    {
        if (passThrough)
            plainIn.assign(plain, plain + plainLength);
        options.onFrame(*owner, plainIn);
        return true;
    }
    std::lock_guard<std::mutex> lock(mutex);
    frames.emplace_back(plain, plain + plainLength);
    changed.notify_all();
    return true;
}

void Session::State::ToPeer(const unsigned char* plain, size_t length)
{
    // NET_NEGOT is encrypted by itself; in block mode every later frame of the client is a block.
    // negotiated is written by this thread alone, so it is read here without the lock.
    const bool block = negotiationFrameSeen && negotiated.blockMode;
    negotiationFrameSeen = true;
    if (!block)
    {
        peer->OnFrame(plain, length);
        return;
    }
    // A block whose lengths pass its end hands on none of its frames.
    const int width = options.prefixWidth;
    const auto prefixSize = static_cast<size_t>(width);
    size_t count = 0;
    for (size_t at = 0; length - at >= prefixSize; ++count)
    {
        const uint32_t inner = GetPrefix(plain + at, width);
        if (inner > length - at - prefixSize)
        {
            SetFailure("a block with a wrong frame length");
            return;
        }
        at += prefixSize + inner;
    }
    if (count == 0 && length > 0)
        SetFailure("a block with a wrong frame length");
    for (size_t at = 0; count > 0; --count)
    {
        const uint32_t inner = GetPrefix(plain + at, width);
        peer->OnFrame(plain + at + prefixSize, inner);
        at += prefixSize + inner;
    }
}

void Session::State::Receive()
{
    const auto interval = std::chrono::duration_cast<Milliseconds>(options.keepAliveInterval);
    const int frameTimeout = static_cast<int>(options.setupTimeout.count());
    // Keep-alives go out every interval, also while the client keeps the simulator busy reading. While
    // frames lie in the inbox, the time is that of the read that brought the last bytes (Fill takes it):
    // a clock read per frame would cost the reading about as much as the frame's decoding.
    auto nextKeepAlive = std::chrono::steady_clock::now() + interval;
    for (;;)
    {
        if (stopping.load(std::memory_order_relaxed))
            return;
        const bool sendsKeepAlives = interval.count() > 0 && !silent.load();
        const bool buffered = Buffered() > 0;
        int timeout = -1;
        if (sendsKeepAlives && !buffered)
        {
            const auto left =
                std::chrono::duration_cast<Milliseconds>(nextKeepAlive - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        int ready = buffered ? 1 : SpinForBytes();
        if (ready == 0)
            ready = Wait(POLLIN, timeout);
        if (ready < 0)
            return;
        if (stopReading.load())
        {
            // Nothing more is read until the session stops; with keep-alives on, they still go out, as
            // from a server whose reader is stuck while its connection lives.
            while (sendsKeepAlives && Pause(static_cast<int>(interval.count())))
                if (!SendKeepAlive())
                    return;
            if (!sendsKeepAlives)
                Pause(-1);
            return;
        }
        if (sendsKeepAlives && (buffered ? lastArrival : std::chrono::steady_clock::now()) >= nextKeepAlive)
        {
            if (!SendKeepAlive())
                return;
            nextKeepAlive = std::chrono::steady_clock::now() + interval;
        }
        if (ready == 0)
            continue;
        const unsigned char* frame = nullptr;
        uint32_t length = 0;
        if (!TakeFrame(frame, length, frameTimeout))
            return;
        if (length == 0)
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++keepAlives;
            changed.notify_all();
            continue;
        }
        if (!Deliver(frame, length))
            return;
    }
}

bool Session::State::WriteAll(const void* bytes, size_t length)
{
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (length > 0)
    {
        const ssize_t n = ::send(socket, at, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            at += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (Wait(POLLOUT, static_cast<int>(options.setupTimeout.count())) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool Session::State::SendLocked(const void* bytes, size_t length)
{
    std::lock_guard<std::mutex> lock(sendMutex);
    return WriteAll(bytes, length);
}

bool Session::State::SendEncrypted(const unsigned char* bytes, size_t length, bool asBlock)
{
    const int width = options.prefixWidth;
    const size_t inner = asBlock ? static_cast<size_t>(width) : 0;
    std::lock_guard<std::mutex> lock(sendMutex);
    outbox.clear();
    if (passThrough)
    {
        AppendPrefix(outbox, width, static_cast<uint32_t>(inner + length));
        if (asBlock)
            AppendPrefix(outbox, width, static_cast<uint32_t>(length));
        AppendBytes(outbox, bytes, length);
        return WriteAll(outbox.data(), outbox.size());
    }
    plainOut.clear();
    if (asBlock)
        AppendPrefix(plainOut, width, static_cast<uint32_t>(length));
    AppendBytes(plainOut, bytes, length);
    cipherOut.clear();
    if (!crypto->Encrypt(plainOut, cipherOut))
        return false;
    AppendPrefix(outbox, width, static_cast<uint32_t>(cipherOut.size()));
    AppendBytes(outbox, cipherOut.data(), cipherOut.size());
    return WriteAll(outbox.data(), outbox.size());
}

bool Session::State::SendKeepAlive()
{
    static constexpr unsigned char EMPTY_FRAME[4] = {0, 0, 0, 0};
    return SendLocked(EMPTY_FRAME, static_cast<size_t>(options.prefixWidth));
}
} // namespace tsim
