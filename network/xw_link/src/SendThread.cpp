// The send thread of a transport connection: it takes the queued frames, coalesces them into socket
// sends as packets-size and packets-tmo say, encrypts the plain frames of block mode into blocks, and
// sends keep-alives for missed receive checks.

#include "Connection.h"
#include "SendFrames.h"

#include "platform/Spin.h"
#include "platform/ThreadName.h"
#include <cerrno>
#include <mutex>
#include <new>
#include <string>
#include <thread>

using xw_shared::XW_ERROR_CRYPTO;
using xw_shared::XW_STATUS_SHUTDOWN;
using namespace xw_link;

bool _vtcp_connection::TakePlainFrames(WireBuffer& out, size_t begin, size_t& current, std::string& error)
{
    const int width = prefixWidth;
    const int32_t packetsSize = settings.packetsSize;
    const bool coalescing = packetsSize > 0;
    const size_t limit = MaxFrame() - 1024;
    current = begin + LastSendStart(out.Data() + begin, out.Size() - begin, width,
                                    coalescing ? static_cast<size_t>(packetsSize) : 0);
    size_t sendUsed = out.Size() - current;
    const unsigned char* plain = queuedPlain.Data();
    const size_t size = queuedPlain.Size();
    size_t start = 0;
    int32_t blocks = 0;
    auto close = [&](size_t end)
    {
        if (!AppendBlock(out, plain + start, end - start, error))
            return false;
        ++blocks;
        start = end;
        return true;
    };
    for (size_t at = 0; at < size;)
    {
        const size_t frame = FrameAt(plain, at, width);
        const size_t block = at - start;
        // A frame that would pass packets-size, or a block that reached its size, ends the socket send
        // here: what lies before leaves now, and the frame starts the next send.
        const size_t used = sendUsed + block;
        const bool full = (coalescing && used > 0 &&
                           used + static_cast<size_t>(width) + frame > static_cast<size_t>(packetsSize)) ||
                          (block != 0 && (block >= blockSize || block + frame > limit));
        if (full)
        {
            if (block != 0 && !close(at))
                return false;
            current = out.Size();
            sendUsed = 0;
            continue;
        }
        at += frame;
        if (!coalescing)
        {
            if (!close(at))
                return false;
            current = out.Size();
        }
    }
    if (start < size && !close(size))
        return false;
    AddSendCount(blocks - static_cast<int32_t>(queuedPlainFrames));
    queuedPlain.Clear();
    queuedPlainFrames = 0;
    return true;
}

namespace xw_link
{
// The send thread's settings and the frames it took from the queue, kept from one round to the next,
// and what the round in progress found.
struct SendLoop
{
    int width = 0;
    int32_t packetsTmo = 0;
    bool coalescing = false;
    size_t limit = 0;
    bool blockMode = false;
    // The look for more frames after a write, kept only while it finds them.
    Platform::AdaptiveSpin spin;
    // The frames taken from the queue, in wire form: swapped with the queue's buffer when it is empty,
    // so that each frame is written once, by its sender, and sent from where it lies.
    WireBuffer out;
    int32_t handledChecks = 0;
    bool flushedNow = false;
    IoResult failure;

    // Frames before current leave now; those after it wait for company while packets-tmo allows.
    size_t current = 0;
    bool currentKnown = false;
    bool flush = false;
    // Bytes at out's front that end a frame a sender began to write.
    size_t begin = 0;
    // Frames are held and a sender holds their lock: they are looked for again at once.
    bool heldLeft = false;
    bool wrote = false;
};
} // namespace xw_link

// Writes whole frames of out, one socket send per packets-size; the queue's counts follow each send.
[[gnu::always_inline]] inline IoResult _vtcp_connection::WriteFrames(SendLoop& loop, size_t from, size_t to)
{
    while (from < to)
    {
        int32_t frames = 0;
        const size_t end = SendEnd(loop.out.Data(), from, to, loop.width, loop.limit, frames);
        const IoResult sent = SocketSend(loop.out.Data() + from, end - from, false);
        if (!sent.Ok())
            return sent;
        lastFlushMs.store(NowMs());
        {
            std::lock_guard<std::mutex> lock(sendMutex);
            SetQueuedBytes(QueuedBytes() - (end - from));
            AddSendCount(-frames);
        }
        room.notify_all();
        from = end;
    }
    return IoResult::Success();
}

// Takes the queued frames (and the held ones, when their lock is free) behind those out still has, and
// finds where the frames that may wait for company start.
[[gnu::always_inline]] inline SendStep _vtcp_connection::TakeQueuedFrames(SendLoop& loop)
{
    loop.current = 0;
    loop.currentKnown = false;
    loop.flush = false;
    loop.begin = 0;
    loop.heldLeft = false;
    WireBuffer& out = loop.out;
    {
        std::unique_lock<Platform::WordLock> hold(holdMutex, std::defer_lock);
        if (heldBytes.load(std::memory_order_relaxed) != 0)
            loop.heldLeft = !hold.try_lock();
        std::lock_guard<std::mutex> lock(sendMutex);
        if (stopSending.load())
            return SendStep::STOP;
        senderBusy = true;
        loop.flushedNow = loop.flushedNow || flushedBySender;
        flushedBySender = false;
        // A sender that waits for room lends the held frames, whose lock it keeps.
        if (loop.heldLeft && heldLent)
            loop.heldLeft = false;
        try
        {
            if (hold.owns_lock() || heldLent)
                JoinHeldFrames();
            if (out.Empty())
            {
                out.Swap(queuedCipher);
                loop.begin = queuedPartial;
                queuedPartial = 0;
            }
            else if (!queuedCipher.Empty())
            {
                out.Append(queuedCipher.Data(), queuedCipher.Size());
                queuedCipher.Clear();
            }
            // The blocks are encrypted while the queue is held, so that frames are encrypted in the
            // order in which they reach the socket.
            if (loop.blockMode && !queuedPlain.Empty())
            {
                std::string error;
                if (!TakePlainFrames(out, loop.begin, loop.current, error))
                {
                    SetError(XW_ERROR_CRYPTO, 0, "%s", error.c_str());
                    loop.failure = IoResult::Of(XW_ERROR_CRYPTO);
                    return SendStep::FAIL;
                }
                loop.currentKnown = true;
            }
        }
        catch (const std::bad_alloc&)
        {
            loop.failure = IoResult::Of(xw_shared::XW_ERROR_SYSTEM, ENOMEM);
            return SendStep::FAIL;
        }
        // A frame queued with flush leaves as soon as the queue ahead of it is taken, even when
        // packets-tmo has not passed since the last flush: packets-tmo only bounds how long frames
        // queued without flush wait for company. Holding a flushed frame for packets-tmo as well would
        // make xw_sendmsg and xw_sendmsg_no_flush the same call and delay every transaction by up to
        // packets-tmo, where the flush is the caller's request to send now.
        loop.flush = flushRequested.exchange(false);
        // A flush covers the frames held before it: those not taken now keep it for the next look.
        if (loop.flush && loop.heldLeft)
            flushRequested.store(true);
    }
    if (!loop.currentKnown)
        loop.current = loop.begin + LastSendStart(out.Data() + loop.begin, out.Size() - loop.begin,
                                                  loop.width, loop.limit);
    return SendStep::NEXT;
}

// Writes the end of a frame a sender began, the frames before current, and the rest too when a flush
// asks for it or packets-tmo has passed; drops what was written from out.
[[gnu::always_inline]] inline SendStep _vtcp_connection::WriteTakenFrames(SendLoop& loop)
{
    WireBuffer& out = loop.out;
    IoResult sent = IoResult::Success();
    if (loop.begin != 0)
    {
        sent = SocketSend(out.Data(), loop.begin, false);
        if (sent.Ok())
        {
            lastFlushMs.store(NowMs());
            {
                std::lock_guard<std::mutex> lock(sendMutex);
                SetQueuedBytes(QueuedBytes() - loop.begin);
                AddSendCount(-1);
            }
            room.notify_all();
        }
    }
    if (sent.Ok())
        sent = WriteFrames(loop, loop.begin, loop.current);
    loop.wrote = loop.current > 0;
    if (sent.Ok() && out.Size() > loop.current)
    {
        const bool timeUp = loop.packetsTmo == 0 || NowMs() - lastFlushMs.load() >= loop.packetsTmo;
        if (loop.flush || timeUp)
        {
            sent = WriteFrames(loop, loop.current, out.Size());
            loop.current = out.Size();
            loop.wrote = true;
            loop.flushedNow = true;
        }
    }
    if (sent.status == XW_STATUS_SHUTDOWN)
        return SendStep::STOP;
    if (!sent.Ok())
    {
        loop.failure = sent;
        return SendStep::FAIL;
    }
    // A flush is written whole: it leaves now, not when the peer acknowledges what went before.
    if (loop.flush && loop.current == out.Size())
        PushWritten();
    out.DropFront(loop.current);
    return SendStep::NEXT;
}

// A receive check went unanswered: tell the server we are alive.
[[gnu::always_inline]] inline SendStep _vtcp_connection::AnswerMissedChecks(SendLoop& loop)
{
    const int32_t checks = missedChecks.load();
    if (checks > 0 && checks != loop.handledChecks)
    {
        int32_t code = 0;
        if (loop.flushedNow)
        {
            Notify(XW_TCP_EVENT_KEEPALIVE_SKIPPED, &code, nullptr, nullptr, 0);
        }
        else
        {
            Notify(XW_TCP_EVENT_KEEPALIVE_SENT, &code, nullptr, nullptr, 0);
            const unsigned char empty[4] = {0, 0, 0, 0};
            const IoResult keepAlive = SocketSend(empty, static_cast<size_t>(loop.width), false);
            if (keepAlive.status == XW_STATUS_SHUTDOWN)
                return SendStep::STOP;
            if (!keepAlive.Ok())
            {
                loop.failure = keepAlive;
                return SendStep::FAIL;
            }
        }
    }
    loop.handledChecks = checks;
    loop.flushedNow = false;
    return SendStep::NEXT;
}

// Whether frames wait to be taken at once, without a wait; tells those who wait for the queue to
// drain when it has.
[[gnu::always_inline]] inline bool _vtcp_connection::MoreFramesWaiting(const SendLoop& loop)
{
    std::lock_guard<std::mutex> lock(sendMutex);
    const bool queueEmpty =
        queuedCipher.Empty() && queuedPlain.Empty() && heldBytes.load(std::memory_order_relaxed) == 0;
    if (loop.out.Empty())
        senderBusy = false;
    if (queueEmpty && loop.out.Empty())
    {
        sendIdle = true;
        drained.notify_all();
    }
    // Frames that came while this thread was writing are taken at once, as when the queue had
    // been taken frame by frame; frames held without flush only once a batch of them waits (or a
    // flush asks for them), as they would wake this thread asleep: taken a few at a time, their
    // buffer and lock would go back and forth between the senders' core and this one. While this
    // thread keeps frames for company (senders do not wake it then), or a sender held the held
    // frames' lock (its wake may be spent), it looks again as before.
    return (loop.wrote || loop.heldLeft) && !queueEmpty &&
           (loop.heldLeft || !loop.out.Empty() || HeldBatchDue() || !queuedCipher.Empty() ||
            !queuedPlain.Empty());
}

// The sender holding the held frames' lock lets it go within a frame's copy: the thread looks again
// at once where a spin may pay (Platform::SpinAllowed), else after a short wait.
[[gnu::always_inline]] inline void _vtcp_connection::WaitForHeldFramesLock(const SendLoop& loop)
{
    if (loop.heldLeft && !loop.wrote)
    {
        if (Platform::SpinAllowed())
            std::this_thread::yield();
        else
            wake.Wait(HELD_RETRY);
    }
}

// Sleeps until a sender wakes the thread, packets-tmo runs out for the frames kept for company, or a
// poll slice has passed.
[[gnu::always_inline]] inline void _vtcp_connection::WaitForFrames(SendLoop& loop)
{
    int64_t waitMs = POLL_SLICE_MS;
    if (loop.coalescing && loop.packetsTmo > 0)
    {
        const int64_t left = loop.packetsTmo - (NowMs() - lastFlushMs.load());
        waitMs = left > 0 ? left : POLL_SLICE_MS;
    }
    // After a write the next frames usually follow at once: the thread looks for them a while, so
    // that their senders need not wake it.
    wake.Wait(Milliseconds(waitMs),
              loop.wrote ? std::chrono::nanoseconds(SEND_SPIN) : std::chrono::nanoseconds{}, loop.spin);
}

void _vtcp_connection::SendThreadMain()
{
    Platform::SetCurrentThreadName("SendToNetThread");
    SendLoop loop;
    loop.width = prefixWidth;
    const int32_t packetsSize = settings.packetsSize;
    loop.packetsTmo = settings.packetsTmo;
    loop.coalescing = packetsSize > 0;
    loop.limit = loop.coalescing ? static_cast<size_t>(packetsSize) : 0;
    loop.blockMode = cryptoMode.load() == 1;
    try
    {
        loop.out.Reserve(loop.coalescing ? static_cast<size_t>(packetsSize) : 4096);
    }
    catch (const std::bad_alloc&)
    {
        // Only a head start: the buffer grows when frames arrive, and a failure then ends the thread
        // with a recorded error.
    }
    lastFlushMs.store(NowMs());

    for (;;)
    {
        SendStep step = TakeQueuedFrames(loop);
        if (step == SendStep::NEXT)
            step = WriteTakenFrames(loop);
        if (step == SendStep::NEXT)
            step = AnswerMissedChecks(loop);
        if (step == SendStep::STOP)
            return;
        if (step == SendStep::FAIL)
            break;
        if (MoreFramesWaiting(loop))
        {
            WaitForHeldFramesLock(loop);
            continue;
        }
        WaitForFrames(loop);
        if (stopSending.load())
            return;
    }

    // The last error names the failure's status; the disconnect follows.
    SetStatus(loop.failure);
    StartDisconnect(false, false, 0);
}
