/*
 * Replaces the xw_ network functions with a scripted network inside the process: the C functions
 * at the end forward to one shared Network, which records what was sent and answers as the test
 * has set it up. Events do not run in the calling thread but are queued and delivered one by one
 * by a single worker thread. The mutex guards the queue, the connections and the counters, and it
 * is released while a callback runs so that the callback can call back in. A test calls Drain
 * before it looks at the results of events, and Reset before the next scenario.
 */
#include "fake/ScriptedNetwork.h"

#include <cstring>

#include "zel/Catalog.h"

namespace fake
{
namespace
{
// Text that does not fit is cut and still terminated: with size 5, "settings refused" becomes
// "sett". A null buffer or a size below 1 writes nothing, so callers may leave out the error text.
void Write(char* buffer, int32_t size, const std::string& text)
{
    if (buffer == nullptr || size <= 0)
        return;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// An id the catalog does not know gives 0, and Send then records the frame without bytes.
size_t NativeSize(uint16_t id)
{
    const zel::catalog::MessageDesc* m = zel::catalog::FindMessage(id);
    return m != nullptr ? zel::catalog::GetLayout(m->layout).size : 0;
}
} // namespace

// The instance is created on first use, which the language makes thread-safe, and destroyed at
// program exit, where its destructor joins the worker.
Network& Network::Get()
{
    static Network network;
    return network;
}

// The thread may enter Run at once, so mutex_, changed_ and the queue have to be declared before
// worker_ to be initialised ahead of it.
Network::Network() : worker_([this] { Run(); }) {}

// The flag is set under the mutex so that the worker cannot miss it between its test and its wait.
// Tasks still queued are run before the join returns.
Network::~Network()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void Network::Run()
{
    std::unique_lock lock(mutex_);
    for (;;)
    {
        // The wait ends on a task or on stop. Tasks are taken first, so the empty queue below
        // means that stop was requested and nothing is left to do.
        changed_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        if (tasks_.empty())
            return;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // Set before the mutex is released: the queue may already be empty while the task still
        // runs, and Drain must not take that for idle.
        busy_ = true;
        // Tasks lock the mutex themselves, and a callback may call Send or Disconnect, so it
        // cannot be held here.
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void Network::Reset()
{
    // Queued events refer to connections by handle, so they have to finish before the connections
    // are destroyed. Drain takes the mutex itself and therefore comes before the lock. Pointers
    // obtained from Last or Connections are invalid afterwards.
    Drain();
    std::lock_guard lock(mutex_);
    connections_.clear();
    codes_.clear();
    onConnect = OnConnect::ESTABLISH;
    afterConnect = nullptr;
    closeOnDisconnect = true;
    disconnectFails = false;
    refuseSends.clear();
    refusedSendNumber = 0;
    nodelayFailures = 0;
    initResult = 1;
    initCalls_ = 0;
    initialized_ = false;
}

void Network::Post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // The worker and the threads in Drain wait on the same condition variable; waking only one
    // could wake a drainer and leave the task lying.
    changed_.notify_all();
}

// The record is copied now, so the caller may release its buffer on return although the callback
// runs later. An empty record reaches the callback as a null pointer with size 0.
void Network::Event(xw_connection* handle, int32_t event, uint32_t id, const void* record, uint32_t size)
{
    std::vector<uint8_t> copy;
    if (record != nullptr)
        copy.assign(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + size);
    Post(
        [this, handle, event, id, copy = std::move(copy)]() mutable
        {
            Connection* c = Of(handle);
            // The callback gets the address of code and may change it; for received messages the
            // value it leaves is stored for ResultCodes.
            int32_t code = 300;
            c->callback(c->user, event, &code, nullptr, id, copy.empty() ? nullptr : copy.data(),
                        static_cast<uint32_t>(copy.size()));
            std::lock_guard lock(mutex_);
            if (event == XW_WAS_RECEIVED)
                codes_.push_back(code);
            // Set only after the callback has returned, so closed means that the close event has
            // been handled.
            if (event == XW_CLOSED)
                c->closed = true;
        });
}

// The error text is stored before the events are queued, so a callback that asks for the last
// error finds it. The disconnect is delivered before the close.
void Network::Drop(xw_connection* handle, const std::string& error)
{
    {
        std::lock_guard lock(mutex_);
        Of(handle)->lastError = error;
    }
    Event(handle, XW_DISCONNECTED);
    Event(handle, XW_CLOSED);
}

// Tasks posted by a running task are waited for as well, since they enter the queue while busy_ is
// still set. A call from inside a task would wait for itself forever.
void Network::Drain()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

std::vector<Connection*> Network::Connections()
{
    std::lock_guard lock(mutex_);
    std::vector<Connection*> all;
    for (auto& c : connections_)
        all.push_back(c.get());
    return all;
}

Connection* Network::Last()
{
    std::lock_guard lock(mutex_);
    return connections_.empty() ? nullptr : connections_.back().get();
}

std::vector<Sent> Network::SentOn(xw_connection* c)
{
    std::lock_guard lock(mutex_);
    return Of(c)->sent;
}

std::vector<int32_t> Network::ResultCodes()
{
    std::lock_guard lock(mutex_);
    return codes_;
}

int Network::InitCalls()
{
    std::lock_guard lock(mutex_);
    return initCalls_;
}

int32_t Network::Init()
{
    std::lock_guard lock(mutex_);
    ++initCalls_;
    // A failed call also clears an earlier success.
    initialized_ = initResult != 0;
    return initResult;
}

int32_t Network::IsInitialized()
{
    std::lock_guard lock(mutex_);
    return initialized_ ? 1 : 0;
}

xw_connection* Network::Connect(const xw_crypto_params* crypto, xw_connection_params* transport,
                                xw_event_callback callback, void* user, char* error, int32_t size)
{
    std::unique_lock lock(mutex_);
    // A refusal leaves no connection behind and queues no event; the caller gets only the text and
    // a null handle.
    if (onConnect == OnConnect::REFUSE)
    {
        Write(error, size, "no route to the server");
        return nullptr;
    }
    auto owned = std::make_unique<Connection>();
    Connection* c = owned.get();
    c->callback = callback;
    c->user = user;
    c->crypto = *crypto;
    c->transport = *transport;
    // This copies bytes only, so a proxy pointer in it still leads to memory of the caller; the
    // proxy itself is therefore copied separately below.
    std::memcpy(&c->server, transport->server, sizeof c->server);
    if (c->server.proxy != nullptr)
    {
        c->hasProxy = true;
        c->proxy = *c->server.proxy;
    }
    connections_.push_back(std::move(owned));
    // The script is read while the mutex is held and used after its release, because Event and
    // Drop lock it themselves.
    const OnConnect script = onConnect;
    const std::function<void()> after = afterConnect;
    lock.unlock();
    // The event is queued before the handle is returned, so the callback may run before the caller
    // has it. With a script other than these two no event follows, and the connection stays
    // pending.
    if (script == OnConnect::ESTABLISH)
        Event(Handle(c), XW_CONNECTION_ESTABLISHED);
    else if (script == OnConnect::FAIL)
        Drop(Handle(c), "connection refused by peer");
    // Runs in the calling thread before Connect returns, which lets a test act inside that gap.
    if (after)
        after();
    return Handle(c);
}

int32_t Network::Disconnect(xw_connection* handle, char* error, int32_t size)
{
    std::unique_lock lock(mutex_);
    Connection* c = Of(handle);
    // Recorded even when the call is then scripted to fail.
    c->disconnectCalled = true;
    if (disconnectFails)
    {
        Write(error, size, "disconnect refused");
        return 0;
    }
    const bool close = closeOnDisconnect;
    lock.unlock();
    // The close is only queued, so Disconnect may return 1 before the callback has seen it.
    if (close)
        Event(handle, XW_CLOSED);
    return 1;
}

int32_t Network::Send(xw_connection* handle, uint16_t id, const void* record, bool flush, char* error,
                      int32_t size)
{
    std::lock_guard lock(mutex_);
    bool refused = !refuseSends.empty();
    // A number takes precedence over the general refusal. With 3, the first two sends lower it to
    // 1 and are taken, and the third reaches 0 and is refused. While the number is not 0,
    // refuseSends supplies only the error text.
    if (refusedSendNumber != 0)
    {
        // Counts down to the one refused send; every send after it is taken (-1).
        refused = refusedSendNumber > 0 && --refusedSendNumber == 0;
        if (refused)
            refusedSendNumber = -1;
    }
    if (refused)
    {
        Write(error, size, refuseSends.empty() ? "send refused" : refuseSends);
        return 0;
    }
    Sent s{id, {}, flush};
    // The size comes from the catalog by id and not from the caller, so record must point to at
    // least that many bytes.
    if (record != nullptr)
        s.record.assign(static_cast<const uint8_t*>(record),
                        static_cast<const uint8_t*>(record) + NativeSize(id));
    Of(handle)->sent.push_back(std::move(s));
    return 1;
}

// Returns the number of frames taken: if the third of five is refused the result is 2, and error
// holds the text from Send. The call itself is counted once, apart from its frames, and the mutex
// is released before the loop because Send locks it.
int32_t Network::SendAll(xw_connection* handle, const xw_message* messages, uint32_t count, char* error,
                         int32_t size)
{
    {
        std::lock_guard lock(mutex_);
        ++Of(handle)->sendCalls;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (Send(handle, messages[i].id, messages[i].record, false, error, size) == 0)
            return static_cast<int32_t>(i);
    return static_cast<int32_t>(count);
}

int32_t Network::LastError(xw_connection* handle, char* text, int32_t size)
{
    if (handle == nullptr)
        return 0;
    std::lock_guard lock(mutex_);
    Write(text, size, Of(handle)->lastError);
    return 1;
}

int32_t Network::SetParam(xw_connection* handle, int32_t id, int64_t value, char* error, int32_t size)
{
    if (handle == nullptr)
    {
        Write(error, size, "Wrong connection handle info was set.");
        return 0;
    }
    std::lock_guard lock(mutex_);
    // The attempt is recorded before the outcome is decided, so refused calls appear in params
    // too. With nodelayFailures at 2, the first two attempts at this option fail and the third
    // succeeds.
    Of(handle)->params.push_back(Param{id, value});
    if (id == XW_TCP_PARAM_TCP_NODELAY && nodelayFailures > 0)
    {
        --nodelayFailures;
        Write(error, size, "option refused");
        return 0;
    }
    return 1;
}
} // namespace fake

using fake::Network;

// C linkage gives these functions the plain names that callers of the library link against, so
// names and parameter lists have to match its declarations.
extern "C"
{

    int32_t xw_init(const char*, X_MTABLE_TYPE*, X_WTABLE_TYPE*, uint16_t, uint16_t, uint16_t, void*, void*,
                    void*, void*, void*, char* errorText, int32_t errorSize)
    {
        const int32_t r = Network::Get().Init();
        if (r == 0)
            fake::Write(errorText, errorSize, "settings refused");
        return r;
    }

    int32_t xw_is_initialized(void)
    {
        return Network::Get().IsInitialized();
    }

    xw_connection* xw_connect_ex(X_WTABLE_TYPE*, X_MTABLE_TYPE*, const char*, int32_t*,
                                 const xw_crypto_params* crypto, uint16_t, uint16_t, uint16_t, void*,
                                 xw_connection_params* connection, xw_event_callback callback, void* userData,
                                 void*, void*, void*, void*, char* errorText, int32_t errorSize)
    {
        return Network::Get().Connect(crypto, connection, callback, userData, errorText, errorSize);
    }

    int32_t xw_disconnect(xw_connection* connection, int32_t, char* errorText, int32_t errorSize)
    {
        return Network::Get().Disconnect(connection, errorText, errorSize);
    }

    int32_t xw_sendmsg(xw_connection* connection, uint16_t id, const void* record, char* errorText,
                       int32_t errorSize)
    {
        // The two single sends differ only in this flag, which is stored with the frame so that a
        // test can tell which one was used.
        return Network::Get().Send(connection, id, record, true, errorText, errorSize);
    }

    int32_t xw_sendmsg_no_flush(xw_connection* connection, uint16_t id, const void* record, char* errorText,
                                int32_t errorSize)
    {
        return Network::Get().Send(connection, id, record, false, errorText, errorSize);
    }

    int32_t xw_sendmsgs_no_flush(xw_connection* connection, const xw_message* messages, uint32_t count,
                                 char* errorText, int32_t errorSize)
    {
        return Network::Get().SendAll(connection, messages, count, errorText, errorSize);
    }

    // The scripted network sends each frame as it comes: a hold of the sends changes nothing.
    int32_t xw_hold_sends(xw_connection*, char*, int32_t)
    {
        return 1;
    }

    int32_t xw_release_sends(xw_connection*, char*, int32_t)
    {
        return 1;
    }

    int32_t xw_get_last_error(xw_connection* connection, char* errorText, int32_t errorSize)
    {
        return Network::Get().LastError(connection, errorText, errorSize);
    }

    int32_t xw_set_connection_param(xw_connection* connection, int32_t id, int64_t value, int64_t, int64_t,
                                    char* errorText, int32_t errorSize)
    {
        return Network::Get().SetParam(connection, id, value, errorText, errorSize);
    }

    int32_t xw_get_local_address(xw_connection* connection, char* address, int32_t addressSize, int32_t* port,
                                 char*, int32_t)
    {
        // Without a connection the call fails and leaves the outputs untouched. Otherwise the
        // answer is fixed and the same for each connection; address may be null, but port is
        // written without a check.
        if (connection == nullptr)
            return 0;
        fake::Write(address, addressSize, "10.0.0.1");
        *port = 5001;
        return 1;
    }

    int32_t xw_get_remote_address(xw_connection* connection, char* address, int32_t addressSize,
                                  int32_t* port, char*, int32_t)
    {
        if (connection == nullptr)
            return 0;
        fake::Write(address, addressSize, "10.0.0.2");
        *port = 6002;
        return 1;
    }

} // extern "C"
