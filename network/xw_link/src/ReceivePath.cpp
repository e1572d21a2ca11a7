// The receive side of a transport connection: the receive thread (supervision, frames, answers,
// decryption, block splitting, heartbeat requests), the receive queue or store, and taking frames.

#include "Connection.h"

#include "shlib/Module.h"
#include "shlib/Text.h"
#include "shlib/UiHost.h"
#include "xw_shared/MessageTexts.h"

#include "platform/Spin.h"
#include "platform/ThreadName.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

using xw_shared::XW_ERROR_APPLICATION;
using xw_shared::XW_ERROR_CRYPTO;
using xw_shared::XW_ERROR_SYSTEM;
using xw_shared::XW_STATUS_CLOSED_BY_PEER;
using xw_shared::XW_STATUS_QUEUE_EMPTY;
using xw_shared::XW_STATUS_SHUTDOWN;
using xw_shared::XW_STATUS_TIMEOUT;
using xw_shared::XW_SUCCESS;
using namespace xw_link;

namespace
{
constexpr int MAX_MISSED_CHECKS = 3;
constexpr Milliseconds RESUME_WAIT{50};
constexpr const char* NEGATIVE_FRAME_ANSWER =
    "When notify about receiving new data from net, TCP callback return negative value.";

// The insufficient-memory text, shown in a message box when the connection has a parent window.
std::string StoreFailure(_vtcp_connection& c)
{
    char text[shlib::FORMAT_SCRATCH_LENGTH + 1];
    if (c.Text(xw_shared::MSG_INSUFFICIENT_MEMORY, text, sizeof text) == nullptr)
        shlib::CopyText(text, sizeof text, "Insufficient memory for complete operation.");
    if (c.parentWindow != nullptr)
        shlib::ThisModule().MessageBox(c.parentWindow, text, "General protection Error",
                                       shlib::MB_OK | shlib::MB_ICONERROR);
    return text;
}
} // namespace

// Event 5 for one frame; a frame left with code 300 is stored and reported with event 6.
static IoResult DeliverFrame(_vtcp_connection& c, const unsigned char* bytes, uint32_t length,
                             std::string& error)
{
    int32_t code = XW_TCP_CODE_KEEP;
    int32_t aux = 0;
    if (c.Notify(XW_TCP_EVENT_FRAME, &code, &aux, const_cast<unsigned char*>(bytes), length) < 0)
    {
        error = NEGATIVE_FRAME_ANSWER;
        return IoResult::Of(XW_ERROR_APPLICATION);
    }
    if (code != XW_TCP_CODE_KEEP)
        return IoResult::Success();

    bool waitForReader = false;
    {
        std::lock_guard<std::mutex> lock(c.receiveMutex);
        const int32_t limit = c.recvQueueSize.load();
        if (limit > 0)
        {
            void* copy = std::malloc(length != 0 ? length : 1);
            if (copy == nullptr)
            {
                error = StoreFailure(c);
                return IoResult::Of(XW_ERROR_APPLICATION);
            }
            if (length != 0)
                std::memcpy(copy, bytes, length);
            try
            {
                c.receiveList.push_back(ReceivedFrame{copy, length});
            }
            catch (const std::bad_alloc&)
            {
                std::free(copy);
                error = StoreFailure(c);
                return IoResult::Of(XW_ERROR_APPLICATION);
            }
        }
        else if (!c.store->Put(bytes, length))
        {
            error = StoreFailure(c);
            return IoResult::Of(XW_ERROR_APPLICATION);
        }
        const int32_t queued = c.receiveQueued.fetch_add(1) + 1;
        c.receiveTotal.fetch_add(1);
        if (limit > 0 && queued > limit)
        {
            c.paused.store(true);
            waitForReader = true;
        }
    }
    // The reader needs the receive mutex to take a frame, so the wait is outside it.
    if (waitForReader)
        c.resume.Wait(RESUME_WAIT);

    code = XW_TCP_CODE_KEEP;
    if (c.Notify(XW_TCP_EVENT_STORED, &code, &aux, nullptr, 0) < 0)
    {
        error = "When notify about storing new data from net, TCP callback return negative value.";
        return IoResult::Of(XW_ERROR_APPLICATION);
    }
    return IoResult::Success();
}

namespace xw_link
{
// The receive thread's state from one frame to the next.
struct ReceiveLoop
{
    int64_t step = 0; // the interval of the heartbeats and of the receive checks
    int64_t lastHeartbeat = 0;
    int64_t lastCheck = 0;
    IoResult status;
    std::string error;
    // When the last frame came (the receive spin counts from it); the spin is kept only while it finds
    // the next bytes.
    Clock::time_point lastArrival{};
    Platform::AdaptiveSpin spin;
};

// What one look at the socket read.
struct ReceiveRound
{
    bool isMarker = false;
    bool haveFrame = false;
    ServerAnswer answer;
    uint32_t plainLength = 0;
};
} // namespace xw_link

// The application's heartbeat event, once per interval while it asks for it; false when it refuses.
[[gnu::always_inline]] inline bool _vtcp_connection::RunAutoHeartbeat(ReceiveLoop& loop, int64_t now)
{
    if (autoHeartbeat.load() != 0 && now - loop.lastHeartbeat >= loop.step)
    {
        int32_t code = 0;
        const int32_t reply = Notify(XW_TCP_EVENT_AUTO_HEARTBEAT, &code, nullptr, nullptr, 0);
        if (reply < 0)
        {
            loop.status = IoResult::Of(reply);
            return false;
        }
        loop.lastHeartbeat = NowMs();
    }
    return true;
}

// Nothing came for an interval: a receive check, which the send thread answers with a keep-alive; false
// once too many went unanswered.
[[gnu::always_inline]] inline bool _vtcp_connection::RunReceiveCheck(ReceiveLoop& loop, int64_t now)
{
    if (settings.checkTmo == 0)
        return true;
    const int32_t missed = missedChecks.load();
    const bool due =
        now - lastReceivedMs.load() >= loop.step && (missed == 0 || now - loop.lastCheck >= loop.step);
    if (!due)
        return true;
    int32_t code = 0;
    if (missed >= MAX_MISSED_CHECKS)
    {
        Notify(XW_TCP_EVENT_TIMEOUT, &code, nullptr, nullptr, 0);
        loop.status = IoResult::Of(XW_STATUS_TIMEOUT);
        return false;
    }
    missedChecks.store(missed + 1);
    loop.lastCheck = now;
    wake.Set(); // the send thread answers with a keep-alive
    Notify(XW_TCP_EVENT_CHECK, &code, nullptr, nullptr, 0);
    return true;
}

// Waits (without the reader's lock) until the socket has bytes to read: a look again for none, the end
// for a failed poll.
[[gnu::always_inline]] inline ReceiveStep _vtcp_connection::WaitForBytes(ReceiveLoop& loop)
{
    // Shortly after a frame the next is looked for without sleeping: the wake from poll would
    // cost more than the wait. The look is a poll, not a read: a read takes the socket's lock,
    // and a sender on the same socket would sleep on it.
    IoResult polled = IoResult::Of(XW_STATUS_QUEUE_EMPTY);
    loop.spin.Until(
        [&]
        {
            polled = PollReadable(0);
            return polled.status != XW_STATUS_QUEUE_EMPTY;
        },
        RECEIVE_SPIN - (Clock::now() - loop.lastArrival));
    if (polled.status == XW_STATUS_QUEUE_EMPTY)
        polled = PollReadable(POLL_SLICE_MS);
    if (polled.status == XW_STATUS_QUEUE_EMPTY)
        return ReceiveStep::AGAIN;
    if (!polled.Ok())
    {
        loop.status = polled;
        return ReceiveStep::END;
    }
    return ReceiveStep::NEXT;
}

// Decrypts the frame read (the caller holds the reader's lock, let go while the frame waits for the
// negotiation's end); false when the thread ends.
[[gnu::always_inline]] inline bool
_vtcp_connection::DecryptReceivedFrame(ReceiveLoop& loop, ReceiveRound& round,
                                       std::unique_lock<std::mutex>& reader)
{
    reader.unlock();
    // Frames wait until the application's part of the negotiation is over, so that the
    // provider context has its final parameters before the first one is decrypted.
    {
        std::unique_lock<std::mutex> gate(gateMutex);
        gateCondition.wait(gate, [this] { return gateOpen || stopReceiving.load() || disconnecting.load(); });
        if (!gateOpen)
        {
            loop.status = IoResult::Of(XW_STATUS_SHUTDOWN);
            return false;
        }
    }
    reader.lock();
    if (!Decrypt(frameBuffer.data(), static_cast<uint32_t>(frameBuffer.size()), round.plainLength,
                 loop.error))
    {
        loop.status = IoResult::Of(XW_ERROR_CRYPTO);
        return false;
    }
    round.haveFrame = true;
    return true;
}

// Reads the next frame, or the server's answer, under the reader's lock.
[[gnu::always_inline]] inline ReceiveStep _vtcp_connection::ReadNextFrame(ReceiveLoop& loop,
                                                                          ReceiveRound& round)
{
    std::unique_lock<std::mutex> reader(readerMutex);
    if (!HasUnreadBytes())
    {
        // A disconnect under way ends the thread quietly; the disconnect records its own cause.
        if (disconnecting.load())
        {
            loop.status = IoResult::Of(XW_STATUS_SHUTDOWN);
            return ReceiveStep::END;
        }
        reader.unlock();
        const ReceiveStep waited = WaitForBytes(loop);
        if (waited != ReceiveStep::NEXT)
            return waited;
        reader.lock();
    }
    loop.status = ReadFrame(round.isMarker, Watch::StopReceiving, loop.error);
    if (!loop.status.Ok())
        return ReceiveStep::END;
    loop.lastArrival = Clock::now();
    if (round.isMarker)
    {
        loop.status = ReadServerAnswer(Watch::StopReceiving, round.answer, loop.error);
        if (!loop.status.Ok())
            return ReceiveStep::END;
    }
    else if (!frameBuffer.empty())
    {
        if (!DecryptReceivedFrame(loop, round, reader))
            return ReceiveStep::END;
    }
    return ReceiveStep::NEXT;
}

// A block: prefixed frames one after another; a length never reaches past the block.
[[gnu::always_inline]] inline void
_vtcp_connection::DeliverBlockFrames(ReceiveLoop& loop, const unsigned char* plain, uint32_t plainLength)
{
    const size_t width = static_cast<size_t>(prefixWidth);
    size_t position = 0;
    while (loop.status.Ok() && plainLength - position >= width)
    {
        const uint32_t inner = GetPrefix(plain + position, prefixWidth);
        if (inner > plainLength - position - width)
        {
            loop.error = Format("Wrong frame length %u in a received block of %u bytes", inner, plainLength);
            loop.status = IoResult::Of(XW_ERROR_APPLICATION);
            break;
        }
        loop.status = DeliverFrame(*this, plain + position + width, inner, loop.error);
        position += width + inner;
        if (plainLength - position <= width)
            break;
    }
}

// Hands on what was read: the server's answer, a heartbeat request, the frame or the frames of a block.
[[gnu::always_inline]] inline void _vtcp_connection::HandleReceived(ReceiveLoop& loop, ReceiveRound& round)
{
    if (round.isMarker)
    {
        loop.status = DeliverServerAnswer(round.answer, loop.error);
        return;
    }
    if (!round.haveFrame)
        return; // an empty frame: a keep-alive

    // Only this thread decrypts once the handshake is done, so the plain bytes stay as they are.
    const auto* plain = static_cast<const unsigned char*>(decryptOutput);
    if (round.plainLength >= 2 && GetU16(plain) == HEARTBEAT_REQUEST_ID)
    {
        int32_t code = XW_TCP_CODE_KEEP;
        if (Notify(XW_TCP_EVENT_HEARTBEAT_REQUEST, &code, nullptr, nullptr, 0) < 0)
        {
            loop.error = NEGATIVE_FRAME_ANSWER;
            loop.status = IoResult::Of(XW_ERROR_APPLICATION);
        }
        return;
    }
    if (cryptoMode.load() != 1)
    {
        loop.status = DeliverFrame(*this, plain, round.plainLength, loop.error);
        return;
    }
    DeliverBlockFrames(loop, plain, round.plainLength);
}

// The thread's end: the failure recorded, unless the thread was stopped or the peer closed, and the
// disconnect started unless one is under way.
void _vtcp_connection::EndReceiving(const ReceiveLoop& loop)
{
    const IoResult& status = loop.status;
    receiveEnded.Set();
    if (status.status != XW_STATUS_SHUTDOWN && status.status != XW_STATUS_CLOSED_BY_PEER &&
        status.status != XW_SUCCESS)
    {
        if (loop.error.empty())
            SetStatus(status);
        else
            SetError(status.status, status.sysError, "%s", loop.error.c_str());
    }
    if (status.status != XW_STATUS_SHUTDOWN)
        StartDisconnect(false, false, 0);
}

void _vtcp_connection::ReceiveThreadMain()
{
    Platform::SetCurrentThreadName("RecvFromNetThread");
    ReceiveLoop loop;
    loop.step = settings.checkTmo != 0 ? static_cast<int64_t>(settings.checkTmo) * 1000 / 3 : 30000;
    loop.lastHeartbeat = NowMs();
    loop.lastCheck = NowMs();

    while (loop.status.Ok())
    {
        if (stopReceiving.load())
        {
            loop.status = IoResult::Of(XW_STATUS_SHUTDOWN);
            break;
        }
        const int64_t now = NowMs();
        if (!RunAutoHeartbeat(loop, now) || !RunReceiveCheck(loop, now))
            break;
        ReceiveRound round;
        const ReceiveStep read = ReadNextFrame(loop, round);
        if (read == ReceiveStep::END)
            break;
        if (read == ReceiveStep::AGAIN)
            continue;
        HandleReceived(loop, round);
    }
    EndReceiving(loop);
}

int32_t _vtcp_connection::TakeFrame(void** bytes, uint32_t* length, char* errorText, size_t errorSize)
{
    if (!receiveAllowed.load())
        return 0;
    if (bytes == nullptr || length == nullptr)
    {
        shlib::CopyText(errorText, errorSize, "Wrong input params was set.");
        return 0;
    }
    *bytes = nullptr;
    *length = 0;

    if (!handshakeDone.load())
    {
        // Before the provider handshake a frame is read straight from the socket.
        std::string error;
        ServerAnswer answer;
        bool isMarker = false;
        IoResult result;
        {
            std::lock_guard<std::mutex> reader(readerMutex);
            result = ReadFrame(isMarker, Watch::Disconnecting, error);
            if (result.Ok() && isMarker)
                result = ReadServerAnswer(Watch::Disconnecting, answer, error);
            if (result.Ok() && !isMarker && !frameBuffer.empty())
            {
                void* copy = std::malloc(frameBuffer.size());
                if (copy == nullptr)
                {
                    result = IoResult::Of(XW_ERROR_SYSTEM, ENOMEM);
                    error = "Memory allocation error";
                }
                else
                {
                    std::memcpy(copy, frameBuffer.data(), frameBuffer.size());
                    *bytes = copy;
                    *length = static_cast<uint32_t>(frameBuffer.size());
                }
            }
        }
        if (result.Ok() && isMarker)
            result = DeliverServerAnswer(answer, error);
        if (result.Ok())
            return 1;
        if (result.status != XW_STATUS_SHUTDOWN)
        {
            if (error.empty())
                SetStatus(result);
            else
                SetError(result.status, result.sysError, "%s", error.c_str());
            lastError.Copy(errorText, errorSize);
        }
        return 0;
    }

    ReceivedFrame frame;
    {
        std::lock_guard<std::mutex> lock(receiveMutex);
        if (disconnecting.load())
            return 0;
        if (!receiveList.empty())
        {
            frame = receiveList.front();
            receiveList.pop_front();
        }
        else if (store->Count() != 0)
        {
            if (!store->Take(&frame.bytes, &frame.length))
            {
                const std::string text = StoreFailure(*this);
                SetError(XW_ERROR_SYSTEM, ENOMEM, "%s", text.c_str());
                lastError.Copy(errorText, errorSize);
                StartDisconnect(false, false, 1);
                return 0;
            }
        }
        else
        {
            return 1; // the queue is empty
        }
        const int32_t queued = receiveQueued.fetch_sub(1) - 1;
        if (queued <= recvQueueSize.load() && paused.exchange(false))
            resume.Set();
    }
    *bytes = frame.bytes;
    *length = frame.length;
    return 1;
}

void _vtcp_connection::FreeQueues()
{
    {
        std::lock_guard<std::mutex> lock(receiveMutex);
        for (const ReceivedFrame& frame : receiveList)
            std::free(frame.bytes);
        receiveList.clear();
        if (store)
            store->Reset();
        receiveQueued.store(0);
    }
    const std::lock_guard<Platform::WordLock> hold(holdMutex);
    std::lock_guard<std::mutex> lock(sendMutex);
    heldFrames.Clear();
    heldBytes.store(0);
    heldCount.store(0);
    heldWoken = false;
    queuedCipher.Clear();
    queuedPlain.Clear();
    queuedPlainFrames = 0;
    queuedPartial = 0;
    SetQueuedBytes(0);
    sendCount.store(0);
}
