// The exported functions of libxw_link.so. Each checks its handle, then hands the work to the connection.

#include "HeldPath.h"
#include "Library.h"

#include "shlib/CaughtText.h"
#include "shlib/Module.h"
#include "shlib/Text.h"
#include "tessan/Tessan.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <strings.h>

using namespace xw_link;
using xw_shared::XW_ERROR_TRANSPORT;

namespace
{
// The three parts are accepted or replaced together, so a triple that fails the check never ends
// up half default. Only xw_tcp_init uses this; xw_tcp_connect passes its triple on as it came.
shlib::LanguageTriple AcceptedLanguage(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId)
{
    if (shlib::ThisModule().CheckLanguage(languageId, subLanguageId, dialectId) != 0)
        return shlib::LanguageTriple{languageId, subLanguageId, dialectId};
    return shlib::DEFAULT_LANGUAGE;
}

// Saturates instead of cutting off the upper bits. A plain cast would turn 4294967296 into 0,
// which as a receive queue size has a meaning of its own; here it becomes INT32_MAX.
int32_t ClampToInt32(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// xw_do_tcp_send of a frame without flush that the held path left to the full path.
[[gnu::noinline]] int32_t QueueUnheld(_vtcp_connection* connection, const void* bytes, uint32_t length,
                                      char* errorText, int32_t errorSize)
{
    // Does not check the handle: the caller still holds the reference from UseHintedSlot while
    // this runs. The buffer size is worked out only here, so the held path doesn't pay for it.
    return connection->QueueFrame(bytes, length, false, false, errorText, BufferSize(errorText, errorSize));
}

// xw_do_tcp_send past the hinted held path: checks the handle, then holds or queues the frame.
[[gnu::noinline]] int32_t SendAnyFrame(_vtcp_connection* handle, const void* bytes, uint32_t length,
                                       int32_t flush, int32_t alone, char* errorText, int32_t errorSize)
{
    const size_t size = BufferSize(errorText, errorSize);
    ConnectionRef c = AcquireConnection(handle, errorText, size);
    if (!c)
        return 0;
    // Only a frame with neither flag may be held. One with flush or alone goes straight to
    // QueueFrame, which gets both flags.
    if (flush == 0 && alone == 0)
    {
        // An answer of 0 or more is final and goes to the caller as it is; a negative one means
        // the held path did not decide the frame, and QueueFrame has to.
        const int32_t held = c->TryHoldFrame(bytes, length);
        if (held >= 0)
            return held;
    }
    return c->QueueFrame(bytes, length, flush != 0, alone != 0, errorText, size);
}

// xw_do_tcp_send_frames past its held path: checks the handle, then holds or queues frame by frame.
[[gnu::noinline]] int32_t SendFramesAny(_vtcp_connection* handle, const xw_tcp_frame* frames, uint32_t count,
                                        char* errorText, int32_t errorSize)
{
    const size_t size = BufferSize(errorText, errorSize);
    ConnectionRef c = AcquireConnection(handle, errorText, size);
    if (!c)
        return 0;
    // A null array counts as no frames: the loop is skipped and the answer is 0.
    if (frames == nullptr)
        count = 0;
    // The answer is a signed 32-bit count, so a larger number of frames could not be reported
    // without turning negative.
    count = std::min<uint32_t>(count, INT32_MAX);
    uint32_t done = 0;
    while (done < count)
    {
        // Adds the frames the held path took in one go. stop starts at -1 for each round, and 0 in
        // it afterwards means a frame was refused, which ends the run. With 5 frames, the held
        // path may take 2, QueueFrame the third, and the next round starts at frames + 3 with 2 to
        // go.
        int32_t stop = -1;
        done += c->TryHoldFrames(frames + done, count - done, stop);
        // Has to stand before QueueFrame: once done equals count, frames[done] lies past the end
        // of the array.
        if (done == count || stop == 0)
            break;
        // The frame the held path left: the full path decides it, then the held path goes on.
        if (c->QueueFrame(frames[done].bytes, frames[done].length, false, false, errorText, size) == 0)
            break;
        // Counted only after QueueFrame took the frame, so done is always the number of frames
        // accepted in order from the start.
        ++done;
    }
    return static_cast<int32_t>(done);
}
// xw_do_tcp_send_wire past its held path: the frames one by one through xw_do_tcp_send_frames's path, a
// batch at a time; a run that is not whole frames stops at the first that is not.
[[gnu::noinline]] int32_t SendWireAny(_vtcp_connection* handle, const unsigned char* bytes, size_t size,
                                      uint32_t count, char* errorText, int32_t errorSize)
{
    // Bounds the array of frame records on the stack, so a run of any count is sent without
    // allocating for the records.
    constexpr uint32_t BATCH = 64;
    int width = 0;
    {
        // The reference is needed only to read the prefix width and ends with this block. Each
        // batch checks the handle again in SendFramesAny, so a handle that is no longer accepted
        // between two batches ends the run there.
        const ConnectionRef c = AcquireConnection(handle, errorText, BufferSize(errorText, errorSize));
        if (!c)
            return 0;
        width = c->prefixWidth;
    }
    uint32_t done = 0;
    size_t at = 0;
    while (done < count)
    {
        xw_tcp_frame frames[BATCH];
        uint32_t n = 0;
        for (; n < BATCH && done + n < count; ++n)
        {
            // The order of the tests matters: the prefix is read only when its bytes are there,
            // and the length is compared only after the width was taken off. at never passes size,
            // so no subtraction wraps. With width 2 and 7 bytes, a first frame of 3 bytes moves at
            // to 5; if the last two bytes announce 5 more, 0 are left and the scan stops.
            if (bytes == nullptr || size - at < static_cast<size_t>(width) ||
                size - at - width < GetPrefix(bytes + at, width))
                break;
            const uint32_t length = GetPrefix(bytes + at, width);
            // The record points into the caller's run; nothing is copied here, so the run must
            // stay unchanged until the call returns.
            frames[n] = {bytes + at + width, length};
            at += static_cast<size_t>(width) + length;
        }
        // An empty batch is not sent; the 0 leads to the cut-short text below.
        const int32_t sent = n != 0 ? SendFramesAny(handle, frames, n, errorText, errorSize) : 0;
        done += static_cast<uint32_t>(sent);
        // Fewer sent than collected means a frame was refused, and the text, if any, is already in
        // the buffer. An empty batch means no whole frame starts here. Whole frames before a cut
        // are still sent first: with count 3 and two whole frames, the first round sends 2, the
        // second finds none, writes the text, and the answer is 2.
        if (static_cast<uint32_t>(sent) != n || n == 0)
        {
            if (n == 0)
                shlib::CopyText(errorText, BufferSize(errorText, errorSize), "Frames cut short");
            break;
        }
    }
    return static_cast<int32_t>(done);
}
} // namespace

extern "C"
{

    int32_t xw_tcp_init(const char* settingsFile, uint16_t languageId, uint16_t subLanguageId,
                        uint16_t dialectId, void* parentWindow, void*, void*, void*, void*, char* errorText,
                        int32_t errorSize)
    {
        const size_t size = BufferSize(errorText, errorSize);
        // The language actually used, either the caller's or the default, goes to the module, the
        // library record and the dispatcher alike, so the three agree.
        const shlib::LanguageTriple language = AcceptedLanguage(languageId, subLanguageId, dialectId);
        shlib::ThisModule().SetLanguage(language.languageId, language.subLanguageId, language.dialectId);
        // A private copy of the path, so that the dispatcher starts without the library lock and
        // is not affected when xw_tcp_set_param changes the stored text meanwhile.
        std::string path;
        {
            Library& library = TheLibrary();
            std::unique_lock<std::shared_mutex> lock(library.lock);
            shlib::CopyText(library.settingsFile, sizeof library.settingsFile, settingsFile);
            library.language = language;
            library.parentWindow = parentWindow;
            // Taken from the stored array, not from the argument, so the dispatcher gets the same,
            // possibly shortened, path that the library keeps.
            path = library.settingsFile;
        }
        // The dispatcher's own text stays in the buffer when it cannot start.
        return CPDAPI_InitializeLib(language.languageId, language.subLanguageId, language.dialectId,
                                    parentWindow, TESSAN_INIT_MODE_SETTINGS_FILE, nullptr, nullptr,
                                    path.c_str(), nullptr, 0, nullptr, nullptr, errorText,
                                    static_cast<uint32_t>(size)) != 0
                   ? 1
                   : 0;
    }

    void xw_tcp_fin(void)
    {
        FinishLibrary();
    }

    int32_t xw_tcp_set_param(int32_t id, void* value)
    {
        Library& library = TheLibrary();
        // Exclusive, because the cases below write fields that other threads may be reading under
        // the same lock.
        std::unique_lock<std::shared_mutex> lock(library.lock);
        switch (id)
        {
        case XW_TCP_LIB_PARAM_PARENT_WINDOW:
            // Keeps the pointer itself, while the settings file below is copied as text. Neither
            // change is passed on to the dispatcher from here.
            library.parentWindow = value;
            return 1;
        case XW_TCP_LIB_PARAM_SETTINGS_FILE:
            shlib::CopyText(library.settingsFile, sizeof library.settingsFile,
                            static_cast<const char*>(value));
            return 1;
        case 3:
        case 4:
        case 5:
            return 1;
        default:
            return 0;
        }
    }

    int32_t xw_tcp_get_version(void)
    {
        return 1;
    }

    _vtcp_connection* xw_tcp_connect(const char* name, int32_t* number, uint16_t languageId,
                                     uint16_t subLanguageId, uint16_t dialectId,
                                     const xw_crypto_params* crypto, void* parentWindow, int32_t prefixWidth,
                                     int32_t negotiationMode, xw_connection_params* connection,
                                     xw_tcp_event_callback callback, void* userData, void*, void*, void*,
                                     void*, char* errorText, int32_t errorSize)
    {
        // An exception must not leave a function with a C interface, so whatever creation throws
        // becomes a text and a null handle.
        try
        {
            return CreateConnection(name, number, shlib::LanguageTriple{languageId, subLanguageId, dialectId},
                                    crypto, parentWindow, prefixWidth, negotiationMode, connection, callback,
                                    userData, errorText, BufferSize(errorText, errorSize));
        }
        catch (...)
        {
            // CaughtText has to be called inside the handler, while the exception is still the
            // current one.
            shlib::CopyText(errorText, BufferSize(errorText, errorSize), shlib::CaughtText());
            return nullptr;
        }
    }

    int32_t xw_tcp_disconnect(_vtcp_connection* handle, int32_t synchronous, char* errorText,
                              int32_t errorSize)
    {
        ConnectionRef c = AcquireConnection(handle, errorText, BufferSize(errorText, errorSize));
        if (!c)
            return 0;
        bool destroyed = false;
        // destroyed comes back true when the connection object went away inside the call. c still
        // refers to it then, so it is released by hand before it goes out of scope.
        c->StartDisconnect(true, synchronous != 0, 1, &destroyed);
        if (destroyed)
            c.Release();
        return 1;
    }

    int32_t xw_do_tcp_send(_vtcp_connection* handle, const void* bytes, uint32_t length, int32_t flush,
                           int32_t alone, char* errorText, int32_t errorSize)
    {
        // A frame without flush on the connection found last: the held path, with nothing else in reach.
        // Everything else is in SendAnyFrame, so that this path keeps a small frame.
        if ((flush | alone) == 0)
        {
            // An empty reference means the handle is not the one the hint covers, and SendAnyFrame
            // does the full check. The handle is used directly below only while this reference is
            // held.
            if (const ConnectionRef use = UseHintedSlot(handle))
            {
                // The same convention as in SendAnyFrame: 0 or more is the final answer, and a
                // negative one sends the frame to QueueFrame under the reference already held.
                const int32_t held = handle->TryHoldFrame(bytes, length);
                if (held >= 0)
                    return held;
                return QueueUnheld(handle, bytes, length, errorText, errorSize);
            }
        }
        return SendAnyFrame(handle, bytes, length, flush, alone, errorText, errorSize);
    }

    int32_t xw_do_tcp_send_frames(_vtcp_connection* handle, const xw_tcp_frame* frames, uint32_t count,
                                  char* errorText, int32_t errorSize)
    {
        // Frames on the connection found last that the held path takes all at once: nothing else in
        // reach. Everything else is in SendFramesAny, so that this path keeps a small frame.
        if (frames != nullptr && count - 1 < INT32_MAX)
        {
            // All or nothing: after a false answer SendFramesAny starts again at the first frame,
            // so TryHoldAllFrames must not have kept any of them, or they would go out twice.
            if (const ConnectionRef use = UseHintedSlot(handle);
                use && handle->TryHoldAllFrames(frames, count))
                return static_cast<int32_t>(count);
        }
        return SendFramesAny(handle, frames, count, errorText, errorSize);
    }

    int32_t xw_do_tcp_send_wire(_vtcp_connection* handle, const void* bytes, size_t size, uint32_t count,
                                char* errorText, int32_t errorSize)
    {
        // The whole run at once on the connection found last: one copy. Everything else, frame by frame.
        const auto* run = static_cast<const unsigned char*>(bytes);
        // One unsigned test for 1 to INT32_MAX: a count of 0 wraps to 4294967295 and fails, as
        // does anything above INT32_MAX. A count of 0 then passes through SendWireAny, which still
        // checks the handle and answers 0.
        if (count - 1 < INT32_MAX)
        {
            // The run arrives here unchecked, possibly null or cut short, so TryHoldWire has to
            // judge it itself. A false answer must mean nothing was held, since SendWireAny starts
            // over at the first byte.
            if (const ConnectionRef use = UseHintedSlot(handle); use && handle->TryHoldWire(run, size, count))
                return static_cast<int32_t>(count);
        }
        // The limit keeps the sum of all batches within the signed answer.
        return SendWireAny(handle, run, size, std::min<uint32_t>(count, INT32_MAX), errorText, errorSize);
    }

    int32_t xw_tcp_send(_vtcp_connection* handle, const void* bytes, uint32_t length, char* errorText,
                        int32_t errorSize)
    {
        // With both flags set the held path is never tried; the frame goes through SendAnyFrame to
        // QueueFrame.
        return xw_do_tcp_send(handle, bytes, length, 1, 1, errorText, errorSize);
    }

    int32_t xw_tcp_recv(_vtcp_connection* handle, void** bytes, uint32_t* length, char* errorText,
                        int32_t errorSize)
    {
        const size_t size = BufferSize(errorText, errorSize);
        ConnectionRef c = AcquireConnection(handle, errorText, size);
        if (!c)
            return 0;
        return c->TakeFrame(bytes, length, errorText, size);
    }

    void xw_tcp_free_mem(void* bytes)
    {
        // Frames handed out by xw_tcp_recv must therefore come from the malloc family. Null is
        // allowed and does nothing.
        std::free(bytes);
    }

    int32_t xw_tcp_get_buffered_send_msg_count(_vtcp_connection* handle, int32_t* count, char* errorText,
                                               int32_t errorSize)
    {
        ConnectionRef c = AcquireConnection(handle, errorText, BufferSize(errorText, errorSize));
        if (!c)
            return 0;
        // The held frames join the queue under sendMutex: both counts are read together.
        const std::lock_guard<std::mutex> lock(c->sendMutex);
        // A null count is not an error; the call then only confirms the handle.
        if (count != nullptr)
            *count = c->sendCount.load() + c->heldCount.load();
        return 1;
    }

    int32_t xw_tcp_get_buffered_send_bytes(_vtcp_connection* handle, uint64_t* bytes, uint64_t* peak,
                                           char* errorText, int32_t errorSize)
    {
        ConnectionRef c = AcquireConnection(handle, errorText, BufferSize(errorText, errorSize));
        if (!c)
            return 0;
        // Holds off the move of held frames into the queue between the two reads below; otherwise
        // such a frame could be counted twice or not at all.
        const std::lock_guard<std::mutex> lock(c->sendMutex);
        if (bytes != nullptr)
            *bytes = c->QueuedBytes() + c->heldBytes.load();
        if (peak != nullptr)
            *peak = c->sendQueuedPeak.load();
        return 1;
    }

    int32_t xw_tcp_get_last_error(_vtcp_connection* handle, uint32_t* systemCode, char* errorText,
                                  int32_t errorSize)
    {
        const size_t size = BufferSize(errorText, errorSize);
        ConnectionRef c = AcquireConnection(handle, errorText, size);
        if (!c)
            return 0;
        // The buffer receives the connection's stored error here, but a failure to acquire the
        // handle uses it too; only the return value tells the two apart.
        c->lastError.Copy(errorText, size, systemCode);
        return 1;
    }

    int32_t xw_tcp_get_local_address(_vtcp_connection* handle, char* address, int32_t addressSize,
                                     int32_t* port, char* errorText, int32_t errorSize)
    {
        ConnectionRef c = AcquireConnection(handle, errorText, BufferSize(errorText, errorSize));
        if (!c)
            return 0;
        // true selects the socket's own address, false, as in the function below, the peer's.
        return c->Address(true, address, addressSize, port);
    }

    int32_t xw_tcp_get_remote_address(_vtcp_connection* handle, char* address, int32_t addressSize,
                                      int32_t* port, char* errorText, int32_t errorSize)
    {
        ConnectionRef c = AcquireConnection(handle, errorText, BufferSize(errorText, errorSize));
        if (!c)
            return 0;
        return c->Address(false, address, addressSize, port);
    }

    int32_t xw_tcp_set_connection_param(_vtcp_connection* handle, int32_t id, int64_t value, int64_t, int64_t,
                                        char* errorText, int32_t errorSize)
    {
        const size_t size = BufferSize(errorText, errorSize);
        ConnectionRef c = AcquireConnection(handle, errorText, size);
        if (!c)
            return 0;
        switch (id)
        {
        case XW_TCP_PARAM_RECV_QUEUE_SIZE:
            // The new limit is stored before the wake-up, so whoever waits on resume finds it in
            // place. exchange clears the pause and tells whether there was one, so the event is
            // set only for a real pause, and by one caller only.
            c->recvQueueSize.store(ClampToInt32(value));
            if (c->paused.exchange(false))
                c->resume.Set();
            return 1;
        case XW_TCP_PARAM_TCP_NODELAY:
        {
            if (!c->SetNoDelay(value != 0))
            {
                // errno is picked up directly after the failed call, before anything else can
                // change it. The error is stored in the connection first and then copied from
                // there, so the buffer and xw_tcp_get_last_error give the same text.
                c->SetError(XW_ERROR_TRANSPORT, errno, "Can't set TCP_NODELAY");
                c->lastError.Copy(errorText, size);
                return 0;
            }
            return 1;
        }
        case XW_TCP_PARAM_CRYPTO_MODE:
            // The mode takes part in the provider handshake, so once that is done a change is
            // refused.
            if (c->handshakeDone.load())
                return 0;
            // Anything but 1 counts as 0; a value of 2, for example, selects mode 0.
            c->cryptoMode.store(value == 1 ? 1 : 0);
            return 1;
        case XW_TCP_PARAM_AUTO_HEARTBEAT:
            c->autoHeartbeat.store(ClampToInt32(value));
            return 1;
        case XW_TCP_PARAM_FLUSH:
            c->FlushQueued();
            return 1;
        default:
            return 0;
        }
    }

    int32_t xw_tcp_set_statistics_params(_vtcp_connection* handle, uint32_t* bytesSent32,
                                         uint32_t* bytesReceived32, uint64_t* bytesSent64,
                                         uint64_t* bytesReceived64, char* errorText, int32_t errorSize)
    {
        ConnectionRef c = AcquireConnection(handle, errorText, BufferSize(errorText, errorSize));
        if (!c)
            return 0;
        // The addresses are kept, not the values, so the counters must stay valid for as long as
        // they are installed. The four are stored one by one: traffic during the call may still be
        // added partly to the old set and partly to the new one.
        c->bytesSent32.store(bytesSent32);
        c->bytesReceived32.store(bytesReceived32);
        c->bytesSent64.store(bytesSent64);
        c->bytesReceived64.store(bytesReceived64);
        return 1;
    }

    int32_t xw_tcp_handshake(_vtcp_connection* handle, const void* extraData, int32_t extraLength,
                             void* extra1, void* extra2, char* errorText, int32_t errorSize)
    {
        const size_t size = BufferSize(errorText, errorSize);
        ConnectionRef c = AcquireConnection(handle, errorText, size);
        if (!c)
            return 0;
        // The reference c is held until the handshake returns, not just for the check of the
        // handle.
        return c->Handshake(extraData, extraLength, extra1, extra2, errorText, size);
    }

    int32_t xw_tcp_is_compression_enabled(_vtcp_connection* handle)
    {
        // There is no buffer for a text, so a handle that can't be acquired gives 0, the same as a
        // connection without compression.
        ConnectionRef c = AcquireConnection(handle, nullptr, 0);
        return c && c->compression.load() ? 1 : 0;
    }

    int32_t xw_tcp_set_crypto_provider_context_params(_vtcp_connection* handle, void*, int32_t, void*, void*,
                                                      char* errorText, int32_t errorSize)
    {
        const size_t size = BufferSize(errorText, errorSize);
        ConnectionRef c = AcquireConnection(handle, errorText, size);
        if (!c)
            return 0;
        // Without a provider there is no context to set the flags on, so this comes before the
        // name is compared.
        if (c->provider == nullptr)
        {
            shlib::CopyText(errorText, size, "Crypto provider not initialized");
            return 0;
        }
        // The crypto-library provider switches to its stream protection once the protocol is agreed.
        if (strcasecmp(c->providerName, "Mordal32") != 0)
            return 1;
        // Reached only for the provider named above, compared without regard to case; others have
        // been answered with 1 and left as they are.
        return CPDAPI_SetContextParam(c->provider, c->context, CRYPTO_CONTEXT_PARAM_PROTECTION_FLAGS, 2052,
                                      nullptr, nullptr, errorText, static_cast<uint32_t>(size)) != 0
                   ? 1
                   : 0;
    }

    int32_t xw_tcp_get_connection_cipher_crypto_provider_info(
        _vtcp_connection* handle, int32_t* providerId, char* name, uint32_t nameSize, char* settingsFile,
        uint32_t settingsFileSize, char* modulePath, uint32_t modulePathSize, int32_t* initialized,
        int32_t* configurable, void* ignored1, int32_t ignored2, void* ignored3, void* ignored4,
        char* errorText, int32_t errorSize)
    {
        const size_t size = BufferSize(errorText, errorSize);
        ConnectionRef c = AcquireConnection(handle, errorText, size);
        if (!c)
            return 0;
        // Written before the dispatcher is asked, so the caller has the id even when the call then
        // answers 0.
        if (providerId != nullptr)
            *providerId = c->providerId.load();
        // The provider is looked up by the connection's own name for it. Despite their names, the
        // four ignored values are handed on to the dispatcher.
        const int32_t result = CPDAPI_GetCryptoProviderInfo(
            c->providerName, settingsFile, settingsFileSize, modulePath, modulePathSize, initialized,
            configurable, ignored1, ignored2, ignored3, ignored4, errorText, static_cast<uint32_t>(size));
        // The name is filled in only on success; after a failure the caller's name buffer is as it
        // was.
        if (result != 0)
            shlib::CopyText(name, nameSize, c->providerName);
        return result;
    }

} // extern "C"
