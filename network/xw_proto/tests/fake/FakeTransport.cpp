/*
 * Plays the transport in memory: connecting starts one worker thread per connection, and events
 * reach the protocol layer as callbacks made on that thread. Tests and the xw_tcp_ functions both
 * add work through Post, so events, injected frames and the end of a connection keep the order in
 * which they were posted. Sends go the other way, straight to the server hook on the sender's
 * thread, and the hook can answer through Inject. g_mutex guards the shared options, hook and
 * connection list; each connection's mutex guards its tasks and kept frames. A connection must end
 * before JoinAll can return and free it.
 */
#include "fake/FakeTransport.h"
#include "xw_link/TransportProtocol.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

struct _vtcp_connection
{
    xw_tcp_event_callback callback = nullptr;
    void* userData = nullptr;
    std::mutex mutex;
    // Serves two waits on the worker: the one for a task in Run and the one for the release of a
    // held start.
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::deque<std::vector<uint8_t>> queue; // kept frames for xw_tcp_recv
    std::atomic<bool> handshakeDone{false};
    std::atomic<bool> held{false};
    // Set by the first End, so that a second one returns without sending the ending events again.
    bool dropping = false;
    // Set after event 4. From then on Post discards tasks and Run returns.
    bool finished = false;
    std::thread worker;
    std::thread::id workerId;
    char lastError[1024] = {};
};

namespace fake_transport
{
namespace
{
std::mutex g_mutex;
Options g_options;
int g_framesSent = 0; // frames after the handshake since SetOptions (under g_mutex)
ServerHook g_hook;
std::vector<std::unique_ptr<_vtcp_connection>> g_links;
// Incremented before use, so the first connection that asks for a number gets 334.
int32_t g_counter = 333;
xw_server_params g_lastServer{};

// May be called from any thread, the worker included, because it only queues the task. Once the
// connection has finished, the task is dropped without notice.
void Post(_vtcp_connection* c, std::function<void()> task)
{
    std::lock_guard lock(c->mutex);
    if (c->finished)
        return;
    c->tasks.push_back(std::move(task));
    c->wake.notify_all();
}

// The callback gets the address of a local copy of the code, so a value it writes there is lost.
// DeliverFrame needs that value back and therefore calls the callback itself.
int32_t Event(_vtcp_connection* c, int32_t event, int32_t code = 0, void* aux = nullptr, void* data = nullptr,
              uint32_t length = 0)
{
    return c->callback(c->userData, event, &code, aux, data, length);
}

// Ends the connection on the worker: event 3 (or 21 on request), then 4; nothing runs afterwards.
void End(_vtcp_connection* c, int32_t lostEvent)
{
    {
        // The lock covers only the flag and is released before the callbacks: the mutex is not
        // recursive, and a callback that posts or receives takes it again.
        std::lock_guard lock(c->mutex);
        if (c->dropping)
            return;
        c->dropping = true;
    }
    Event(c, lostEvent);
    Event(c, XW_TCP_EVENT_DESTROYED);
    std::lock_guard lock(c->mutex);
    // Both steps happen under one lock, so no task can slip in between. The task that is calling
    // End is unaffected, as Run has already moved it out of the queue.
    c->finished = true;
    c->tasks.clear();
}

void Run(_vtcp_connection* c)
{
    for (;;)
    {
        std::function<void()> task;
        {
            std::unique_lock lock(c->mutex);
            c->wake.wait(lock, [c] { return !c->tasks.empty() || c->finished; });
            // Checked before the tasks, so an ended connection leaves the loop whatever woke it.
            if (c->finished)
                return;
            task = std::move(c->tasks.front());
            c->tasks.pop_front();
        }
        // Runs without the lock, so the task can post further tasks or end the connection.
        task();
    }
}

void DeliverFrame(_vtcp_connection* c, std::vector<uint8_t> frame)
{
    // A heartbeat request is recognised by its first two bytes and is neither offered as a frame
    // nor kept. As with the other events, a negative answer ends the connection.
    if (frame.size() >= 2 && frame[0] == 0xF0 && frame[1] == 0x01)
    {
        if (Event(c, XW_TCP_EVENT_HEARTBEAT_REQUEST) < 0)
            End(c, XW_TCP_EVENT_LOST);
        return;
    }
    // The code is both input and output: it starts as "keep", and a callback that consumes the
    // frame has to change it. Left alone, the frame goes to the receive queue.
    int32_t code = XW_TCP_CODE_KEEP;
    const int32_t answer = c->callback(c->userData, XW_TCP_EVENT_FRAME, &code, nullptr, frame.data(),
                                       static_cast<uint32_t>(frame.size()));
    if (answer < 0)
    {
        End(c, XW_TCP_EVENT_LOST);
        return;
    }
    if (code == XW_TCP_CODE_KEEP)
    {
        {
            // The frame is queued before the stored event is sent, so the callback can already
            // fetch it with xw_tcp_recv.
            std::lock_guard lock(c->mutex);
            c->queue.push_back(std::move(frame));
        }
        if (Event(c, XW_TCP_EVENT_STORED, XW_TCP_CODE_KEEP) < 0)
            End(c, XW_TCP_EVENT_LOST);
    }
}
} // namespace

// Restarts the frame count, so refuseFrom is relative to this call even for connections already
// open. Only the pointer refuseText is copied, so its string must outlive the options.
void SetOptions(const Options& options)
{
    std::lock_guard lock(g_mutex);
    g_options = options;
    g_framesSent = 0;
}

void SetServerHook(ServerHook hook)
{
    std::lock_guard lock(g_mutex);
    g_hook = std::move(hook);
}

void Inject(_vtcp_connection* link, std::vector<uint8_t> frame)
{
    Post(link, [link, frame = std::move(frame)]() mutable { DeliverFrame(link, std::move(frame)); });
}

void InjectEvent(_vtcp_connection* link, int32_t event, int32_t code, std::vector<char> text)
{
    Post(link,
         [link, event, code, text = std::move(text)]() mutable
         {
             // Lives only for the length of the callback, which must copy the value if it needs it
             // later.
             int32_t serverCode = 77;
             // For a server error the text becomes the last error only after the callback accepted
             // the event; during the callback the earlier text is still there. The text must end
             // with a zero byte, because it is copied as a C string.
             if (Event(link, event, code, &serverCode, text.data(), static_cast<uint32_t>(text.size())) < 0)
                 End(link, XW_TCP_EVENT_LOST);
             else if (event == XW_TCP_EVENT_SERVER_ERROR)
                 std::snprintf(link->lastError, sizeof link->lastError, "%s", text.data());
         });
}

void Close(_vtcp_connection* link)
{
    // Queued like a frame, so frames injected earlier are still delivered before the connection
    // ends.
    Post(link, [link] { End(link, XW_TCP_EVENT_LOST); });
}

void JoinAll()
{
    std::vector<std::unique_ptr<_vtcp_connection>> links;
    {
        std::lock_guard lock(g_mutex);
        // The list is taken over under the lock but joined without it, because workers may need
        // g_mutex to finish, for instance when a callback sends. On return the connections are
        // destroyed and their pointers are no longer valid.
        links.swap(g_links);
    }
    for (auto& link : links)
        if (link->worker.joinable())
            link->worker.join();
}

void Release(_vtcp_connection* link)
{
    std::lock_guard lock(link->mutex);
    // Changed under the mutex that the waiting worker uses, so the change can't fall between its
    // check and its sleep and go unnoticed.
    link->held = false;
    link->wake.notify_all();
}

void ReleaseAll()
{
    // Lock order: g_mutex first, then the connection's mutex inside Release. The option holdStart
    // stays as it is, so later connections are still held.
    std::lock_guard lock(g_mutex);
    for (auto& link : g_links)
        Release(link.get());
}

xw_server_params LastServerRecord()
{
    std::lock_guard lock(g_mutex);
    return g_lastServer;
}

size_t QueuedFrames(_vtcp_connection* link)
{
    std::lock_guard lock(link->mutex);
    return link->queue.size();
}

// Returns a copy, so that the caller runs the hook without g_mutex and the hook may itself call
// functions that lock it.
ServerHook Hook()
{
    std::lock_guard lock(g_mutex);
    return g_hook;
}

Options CurrentOptions()
{
    std::lock_guard lock(g_mutex);
    return g_options;
}
} // namespace fake_transport

using namespace fake_transport;

extern "C"
{

    int32_t xw_tcp_init(const char*, uint16_t, uint16_t, uint16_t, void*, void*, void*, void*, void*, char*,
                        int32_t)
    {
        return 1;
    }
    void xw_tcp_fin(void) {}
    int32_t xw_tcp_set_param(int32_t, void*)
    {
        return 1;
    }
    int32_t xw_tcp_get_version(void)
    {
        return 1;
    }

    _vtcp_connection* xw_tcp_connect(const char*, int32_t* number, uint16_t, uint16_t, uint16_t,
                                     const xw_crypto_params*, void*, int32_t, int32_t,
                                     xw_connection_params* params, xw_tcp_event_callback callback,
                                     void* userData, void*, void*, void*, void*, char* errorText,
                                     int32_t errorSize)
    {
        // Only a connect by record with version 29 is accepted; anything else gives null with a
        // text, and no callback is made.
        if (params == nullptr || params->mode != XW_CONNECT_MODE_RECORD || params->server == nullptr ||
            params->server->version != 29)
        {
            std::snprintf(errorText, static_cast<size_t>(errorSize), "%s",
                          "fake: mode 4 with a version-29 record");
            return nullptr;
        }
        auto owned = std::make_unique<_vtcp_connection>();
        _vtcp_connection* c = owned.get();
        c->callback = callback;
        c->userData = userData;
        {
            std::lock_guard lock(g_mutex);
            if (number != nullptr)
                *number = ++g_counter;
            // The list takes ownership; c stays valid because moving the unique_ptr does not move
            // the object.
            g_links.push_back(std::move(owned));
            g_lastServer = *params->server;
            c->held = g_options.holdStart;
        }
        // Posted before the worker exists, which makes it the first task: nothing injected can
        // overtake the two starting events.
        Post(c,
             [c]
             {
                 {
                     std::unique_lock lock(c->mutex);
                     // A held start blocks the worker itself, so frames, Close and disconnects
                     // posted meanwhile wait for Release too. Their notifications wake this wait,
                     // but the condition sends it back to sleep.
                     c->wake.wait(lock, [c] { return !c->held.load(); });
                 }
                 // When the first event is refused, the second is not sent.
                 if (Event(c, XW_TCP_EVENT_CONNECTED) < 0 || Event(c, XW_TCP_EVENT_NEGOTIATED) < 0)
                     End(c, XW_TCP_EVENT_LOST);
             });
        c->worker = std::thread(Run, c);
        c->workerId = c->worker.get_id();
        return c;
    }

    int32_t xw_tcp_disconnect(_vtcp_connection* c, int32_t synchronous, char*, int32_t)
    {
        // On the worker itself a synchronous call would wait for a task that only this thread can
        // run, so it is treated as asynchronous.
        if (synchronous != 0 && std::this_thread::get_id() != c->workerId)
        {
            // Runs on the worker and waits for it, so that events keep their order.
            auto done = std::make_shared<std::promise<void>>();
            auto future = done->get_future();
            Post(c,
                 [c, done]
                 {
                     End(c, XW_TCP_EVENT_DISCONNECTED);
                     done->set_value();
                 });
            // The wait is bounded because a task that Post dropped, or one behind a held start,
            // may not fulfil the promise; the result is 1 either way.
            future.wait_for(std::chrono::seconds(10));
            return 1;
        }
        Post(c, [c] { End(c, XW_TCP_EVENT_DISCONNECTED); });
        return 1;
    }

    int32_t xw_do_tcp_send(_vtcp_connection* c, const void* bytes, uint32_t length, int32_t, int32_t,
                           char* errorText, int32_t errorSize)
    {
        // Bytes sent before the handshake are neither counted nor refused.
        if (c->handshakeDone)
        {
            std::lock_guard lock(g_mutex);
            ++g_framesSent;
            // With refuseFrom 3, frames 1 and 2 reach the hook, and frame 3 and all after it
            // return 0. Refused frames are counted too, and the count is shared by all
            // connections.
            if (g_options.refuseFrom != 0 && g_framesSent >= g_options.refuseFrom)
            {
                if (g_options.refuseText[0] != '\0' && errorText != nullptr && errorSize > 0)
                    std::snprintf(errorText, static_cast<size_t>(errorSize), "%s", g_options.refuseText);
                return 0;
            }
        }
        // Called on the sender's thread, after the lock above is released, since Hook takes
        // g_mutex again.
        if (ServerHook hook = Hook())
            hook(c, static_cast<const uint8_t*>(bytes), length, !c->handshakeDone);
        return 1;
    }

    int32_t xw_do_tcp_send_frames(_vtcp_connection* c, const xw_tcp_frame* frames, uint32_t count,
                                  char* errorText, int32_t errorSize)
    {
        // Stops at the first refusal and returns how many frames went out before it: five frames
        // with refuseFrom 3 on a fresh count give 2.
        for (uint32_t i = 0; i < count; ++i)
            if (xw_do_tcp_send(c, frames[i].bytes, frames[i].length, 0, 0, errorText, errorSize) == 0)
                return static_cast<int32_t>(i);
        return static_cast<int32_t>(count);
    }

    int32_t xw_do_tcp_send_wire(_vtcp_connection* c, const void* bytes, size_t size, uint32_t count,
                                char* errorText, int32_t errorSize)
    {
        const auto* at = static_cast<const uint8_t*>(bytes);
        const uint8_t* const end = at + size;
        for (uint32_t i = 0; i < count; ++i)
        {
            // A block that ends inside a prefix or a frame is not an error of its own: the result
            // is the number of whole frames sent until then.
            if (end - at < xw_link::PREFIX_WIDTH_SHORT)
                return static_cast<int32_t>(i);
            const uint32_t length = xw_link::GetPrefix(at, xw_link::PREFIX_WIDTH_SHORT);
            at += xw_link::PREFIX_WIDTH_SHORT;
            // The length is checked against the remaining bytes before the send, so the hook never
            // gets a frame that reaches past the block.
            if (static_cast<size_t>(end - at) < length ||
                xw_do_tcp_send(c, at, length, 0, 0, errorText, errorSize) == 0)
                return static_cast<int32_t>(i);
            at += length;
        }
        return static_cast<int32_t>(count);
    }

    int32_t xw_tcp_send(_vtcp_connection* c, const void* bytes, uint32_t length, char* errorText,
                        int32_t errorSize)
    {
        return xw_do_tcp_send(c, bytes, length, 1, 1, errorText, errorSize);
    }

    int32_t xw_tcp_recv(_vtcp_connection* c, void** bytes, uint32_t* length, char*, int32_t)
    {
        std::lock_guard lock(c->mutex);
        *bytes = nullptr;
        *length = 0;
        // An empty queue is a success with null bytes and length 0.
        if (c->queue.empty())
            return 1;
        std::vector<uint8_t>& f = c->queue.front();
        // An empty frame still gets one byte of memory, so that its pointer differs from the null
        // of an empty queue. The caller owns the copy and returns it through xw_tcp_free_mem.
        void* copy = std::malloc(f.empty() ? 1 : f.size());
        std::memcpy(copy, f.data(), f.size());
        *bytes = copy;
        *length = static_cast<uint32_t>(f.size());
        c->queue.pop_front();
        return 1;
    }

    void xw_tcp_free_mem(void* bytes)
    {
        std::free(bytes);
    }

    int32_t xw_tcp_get_buffered_send_msg_count(_vtcp_connection*, int32_t* count, char*, int32_t)
    {
        // Sends go to the hook at once, so nothing is ever waiting.
        if (count != nullptr)
            *count = 0;
        return 1;
    }

    int32_t xw_tcp_get_last_error(_vtcp_connection* c, uint32_t* systemCode, char* errorText,
                                  int32_t errorSize)
    {
        if (systemCode != nullptr)
            *systemCode = 0;
        // Gives the text of the last accepted server error event; the text of a refused send goes
        // only to the sender's buffer.
        if (errorText != nullptr && errorSize > 0)
            std::snprintf(errorText, static_cast<size_t>(errorSize), "%s", c->lastError);
        return 1;
    }

    int32_t xw_tcp_get_local_address(_vtcp_connection*, char*, int32_t, int32_t*, char*, int32_t)
    {
        return 0;
    }
    int32_t xw_tcp_get_remote_address(_vtcp_connection*, char*, int32_t, int32_t*, char*, int32_t)
    {
        return 0;
    }
    int32_t xw_tcp_get_proxy_settings_description(_vtcp_connection*, char*, int32_t, void*, int32_t, void*,
                                                  void*, char*, int32_t)
    {
        return 0;
    }
    int32_t xw_tcp_set_connection_param(_vtcp_connection*, int32_t id, int64_t, int64_t, int64_t, char*,
                                        int32_t)
    {
        // Parameters 8 to 11 are accepted and ignored; other ids are refused.
        return id >= 8 && id <= 11 ? 1 : 0;
    }
    int32_t xw_tcp_set_statistics_params(_vtcp_connection*, uint32_t*, uint32_t*, uint64_t*, uint64_t*, char*,
                                         int32_t)
    {
        return 1;
    }

    int32_t xw_tcp_handshake(_vtcp_connection* c, const void*, int32_t, void*, void*, char* errorText,
                             int32_t errorSize)
    {
        // A refused handshake leaves the flag unset, so later sends still count as raw.
        if (CurrentOptions().failHandshake)
        {
            std::snprintf(errorText, static_cast<size_t>(errorSize), "%s", "handshake refused");
            return 0;
        }
        // From here on the hook sees frames instead of raw bytes, and the count for refuseFrom
        // starts to run.
        c->handshakeDone = true;
        return 1;
    }

    int32_t xw_tcp_is_compression_enabled(_vtcp_connection*)
    {
        return CurrentOptions().compression ? 1 : 0;
    }

    int32_t xw_tcp_set_crypto_provider_context_params(_vtcp_connection*, void*, int32_t, void*, void*, char*,
                                                      int32_t)
    {
        return 1;
    }

    int32_t xw_tcp_get_connection_cipher_crypto_provider_info(_vtcp_connection*, int32_t* providerId, char*,
                                                              uint32_t, char*, uint32_t, char*, uint32_t,
                                                              int32_t*, int32_t*, void*, int32_t, void*,
                                                              void*, char*, int32_t)
    {
        // Read from the options at the time of the call, so SetOptions also changes the answer for
        // open connections.
        if (providerId != nullptr)
            *providerId = CurrentOptions().providerId;
        return 1;
    }

} // extern "C"
