// The receive side of a transport connection: the receive thread (supervision, frames, answers,
// decryption, block splitting, heartbeat requests), the receive queue or store, and taking frames.

#include "Connection.h"

#include "crypto_ui/Module.h"
#include "crypto_ui/Text.h"
#include "crypto_ui/UiHost.h"
#include "xw_common/MessageTexts.h"

#include "platform/Spin.h"
#include "platform/ThreadName.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

using xw_common::XW_ERROR_APPLICATION;
using xw_common::XW_ERROR_CRYPTO;
using xw_common::XW_ERROR_SYSTEM;
using xw_common::XW_STATUS_CLOSED_BY_PEER;
using xw_common::XW_STATUS_QUEUE_EMPTY;
using xw_common::XW_STATUS_SHUTDOWN;
using xw_common::XW_STATUS_TIMEOUT;
using xw_common::XW_SUCCESS;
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
    char text[crypto_ui::FORMAT_SCRATCH_LENGTH + 1];
    if (c.Text(xw_common::MSG_INSUFFICIENT_MEMORY, text, sizeof text) == nullptr)
        crypto_ui::CopyText(text, sizeof text, "Insufficient memory for complete operation.");
    if (c.parentWindow != nullptr)
        crypto_ui::ThisModule().MessageBox(c.parentWindow, text, "General protection Error",
                                           crypto_ui::MB_OK | crypto_ui::MB_ICONERROR);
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

void _vtcp_connection::ReceiveThreadMain()
{
    Platform::SetCurrentThreadName("RecvFromNetThre");
    const int64_t step = settings.checkTmo != 0 ? static_cast<int64_t>(settings.checkTmo) * 1000 / 3 : 30000;
    int64_t lastHeartbeat = NowMs();
    int64_t lastCheck = NowMs();
    IoResult status;
    std::string error;
    // When the last frame came (the receive spin counts from it); the spin is kept only while it finds
    // the next bytes.
    Clock::time_point lastArrival{};
    Platform::AdaptiveSpin spin;

    while (status.Ok())
    {
        if (stopReceiving.load())
        {
            status = IoResult::Of(XW_STATUS_SHUTDOWN);
            break;
        }
        const int64_t now = NowMs();
        if (autoHeartbeat.load() != 0 && now - lastHeartbeat >= step)
        {
            int32_t code = 0;
            const int32_t reply = Notify(XW_TCP_EVENT_AUTO_HEARTBEAT, &code, nullptr, nullptr, 0);
            if (reply < 0)
            {
                status = IoResult::Of(reply);
                break;
            }
            lastHeartbeat = NowMs();
        }
        if (settings.checkTmo != 0)
        {
            const int32_t missed = missedChecks.load();
            const bool due = now - lastReceivedMs.load() >= step && (missed == 0 || now - lastCheck >= step);
            if (due)
            {
                int32_t code = 0;
                if (missed >= MAX_MISSED_CHECKS)
                {
                    Notify(XW_TCP_EVENT_TIMEOUT, &code, nullptr, nullptr, 0);
                    status = IoResult::Of(XW_STATUS_TIMEOUT);
                    break;
                }
                missedChecks.store(missed + 1);
                lastCheck = now;
                wake.Set(); // the send thread answers with a keep-alive
                Notify(XW_TCP_EVENT_CHECK, &code, nullptr, nullptr, 0);
            }
        }

        bool isMarker = false;
        bool haveFrame = false;
        ServerAnswer answer;
        uint32_t plainLength = 0;
        {
            std::unique_lock<std::mutex> reader(readerMutex);
            if (!HasUnreadBytes())
            {
                // A disconnect under way ends the thread quietly; the disconnect records its own cause.
                if (disconnecting.load())
                {
                    status = IoResult::Of(XW_STATUS_SHUTDOWN);
                    break;
                }
                reader.unlock();
                // Shortly after a frame the next is looked for without sleeping: the wake from poll would
                // cost more than the wait. The look is a poll, not a read: a read takes the socket's lock,
                // and a sender on the same socket would sleep on it.
                IoResult polled = IoResult::Of(XW_STATUS_QUEUE_EMPTY);
                spin.Until(
                    [&]
                    {
                        polled = PollReadable(0);
                        return polled.status != XW_STATUS_QUEUE_EMPTY;
                    },
                    RECEIVE_SPIN - (Clock::now() - lastArrival));
                if (polled.status == XW_STATUS_QUEUE_EMPTY)
                    polled = PollReadable(POLL_SLICE_MS);
                if (polled.status == XW_STATUS_QUEUE_EMPTY)
                    continue;
                if (!polled.Ok())
                {
                    status = polled;
                    break;
                }
                reader.lock();
            }
            status = ReadFrame(isMarker, Watch::StopReceiving, error);
            if (!status.Ok())
                break;
            lastArrival = Clock::now();
            if (isMarker)
            {
                status = ReadServerAnswer(Watch::StopReceiving, answer, error);
                if (!status.Ok())
                    break;
            }
            else if (!frameBuffer.empty())
            {
                reader.unlock();
                // Frames wait until the application's part of the negotiation is over, so that the
                // provider context has its final parameters before the first one is decrypted.
                {
                    std::unique_lock<std::mutex> gate(gateMutex);
                    gateCondition.wait(gate, [this]
                                       { return gateOpen || stopReceiving.load() || disconnecting.load(); });
                    if (!gateOpen)
                    {
                        status = IoResult::Of(XW_STATUS_SHUTDOWN);
                        break;
                    }
                }
                reader.lock();
                if (!Decrypt(frameBuffer.data(), static_cast<uint32_t>(frameBuffer.size()), plainLength,
                             error))
                {
                    status = IoResult::Of(XW_ERROR_CRYPTO);
                    break;
                }
                haveFrame = true;
            }
        }
        if (isMarker)
        {
            status = DeliverServerAnswer(answer, error);
            continue;
        }
        if (!haveFrame)
            continue; // an empty frame: a keep-alive

        // Only this thread decrypts once the handshake is done, so the plain bytes stay as they are.
        const auto* plain = static_cast<const unsigned char*>(decryptOutput);
        if (plainLength >= 2 && GetU16(plain) == HEARTBEAT_REQUEST_ID)
        {
            int32_t code = XW_TCP_CODE_KEEP;
            if (Notify(XW_TCP_EVENT_HEARTBEAT_REQUEST, &code, nullptr, nullptr, 0) < 0)
            {
                error = NEGATIVE_FRAME_ANSWER;
                status = IoResult::Of(XW_ERROR_APPLICATION);
            }
            continue;
        }
        if (cryptoMode.load() != 1)
        {
            status = DeliverFrame(*this, plain, plainLength, error);
            continue;
        }
        // A block: prefixed frames one after another; a length never reaches past the block.
        const size_t width = static_cast<size_t>(prefixWidth);
        size_t position = 0;
        while (status.Ok() && plainLength - position >= width)
        {
            const uint32_t inner = GetPrefix(plain + position, prefixWidth);
            if (inner > plainLength - position - width)
            {
                error = Format("Wrong frame length %u in a received block of %u bytes", inner, plainLength);
                status = IoResult::Of(XW_ERROR_APPLICATION);
                break;
            }
            status = DeliverFrame(*this, plain + position + width, inner, error);
            position += width + inner;
            if (plainLength - position <= width)
                break;
        }
    }

    receiveEnded.Set();
    if (status.status != XW_STATUS_SHUTDOWN && status.status != XW_STATUS_CLOSED_BY_PEER &&
        status.status != XW_SUCCESS)
    {
        if (error.empty())
            SetStatus(status);
        else
            SetError(status.status, status.sysError, "%s", error.c_str());
    }
    if (status.status != XW_STATUS_SHUTDOWN)
        StartDisconnect(false, false, 0);
}

int32_t _vtcp_connection::TakeFrame(void** bytes, uint32_t* length, char* errorText, size_t errorSize)
{
    if (!receiveAllowed.load())
        return 0;
    if (bytes == nullptr || length == nullptr)
    {
        crypto_ui::CopyText(errorText, errorSize, "Wrong input params was set.");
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
