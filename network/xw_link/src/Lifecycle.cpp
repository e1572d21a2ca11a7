// A transport connection's life: creation, the connect thread, the disconnect (requested or after a
// loss) and destruction; the error and event helpers every part uses.

#include "Library.h"
#include "Proxy.h"
#include "Settings.h"

#include "shlib/CaughtText.h"
#include "shlib/Module.h"
#include "shlib/Search.h"
#include "shlib/Text.h"
#include "tessan/Tessan.h"

#include "platform/Socket.h"
#include "platform/ThreadName.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

using xw_shared::LINK_ERRORS;
using xw_shared::XW_ERROR_APPLICATION;
using xw_shared::XW_ERROR_SYSTEM;
using xw_shared::XW_ERROR_TRANSPORT;
using xw_shared::XW_STATUS_SHUTDOWN;

namespace xw_link
{
// Builds the text from the status and the system code it maps to, with no message of its own. When
// no text can be composed for that pair, the bare category name stands in.
std::string StatusText(const IoResult& result, uint16_t languageId)
{
    const uint32_t code = xw_shared::LinkSystemCode(result.status, result.sysError);
    const auto text = xw_shared::ComposeLinkErrorText(result.status, code, "", languageId);
    return text ? *text : xw_shared::LinkCategoryName(result.status);
}

namespace
{
// These two waits bound the polite part of a requested disconnect: at most about 100 ms for queued
// data to leave and 100 ms for the receive thread to end. The joins that follow have no limit.
constexpr Milliseconds DRAIN_WAIT{100};
constexpr Milliseconds CLOSE_WAIT{100};

// Joins one of the connection's threads. The calling thread cannot join itself: the library's owner of
// the disconnect threads takes it over and joins it once it has returned.
void JoinThread(std::mutex& mutex, std::thread& slot)
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The handle is moved out under the mutex but joined outside it. OnOwnThread takes the
        // same mutex on the threads being joined, so joining with it held could deadlock. A second
        // call for the same slot finds an empty handle and returns.
        thread = std::move(slot);
    }
    if (!thread.joinable())
        return;
    if (thread.get_id() != std::this_thread::get_id())
    {
        thread.join();
        return;
    }
    AdoptThread(std::move(thread));
}

void ShutDown(int socket, Platform::SocketSide side)
{
    if (socket >= 0)
        Platform::ShutdownSocket(socket, side);
}
} // namespace

// Checks the arguments, fills the object, links it and only then starts its connect thread. Every
// failure writes errorText and returns null. Up to the link the unique_ptr frees the object; after
// that it has to be unlinked before it is deleted. A non-null result means only that the connect
// thread was started: the outcome arrives through the callback.
_vtcp_connection* CreateConnection(const char* name, int32_t* number, shlib::LanguageTriple language,
                                   const xw_crypto_params* crypto, void* parentWindow, int32_t prefixWidth,
                                   int32_t negotiationMode, xw_connection_params* params,
                                   xw_tcp_event_callback callback, void* userData, char* errorText,
                                   size_t errorSize)
{
    // The order matters: crypto must be non-null and readable before its version is read. A prefix
    // width of 0 is accepted here and becomes PREFIX_WIDTH_SHORT further down.
    if (crypto == nullptr || !shlib::IsReadableMemory(crypto, sizeof *crypto) || crypto->version != 1 ||
        (prefixWidth != 0 && prefixWidth != PREFIX_WIDTH_SHORT && prefixWidth != PREFIX_WIDTH_LONG))
    {
        shlib::CopyText(errorText, errorSize, "Wrong parameters for connection initialization.");
        return nullptr;
    }
    shlib::Module& module = shlib::ThisModule();
    // The triple is taken whole or not at all: one zero part, or a combination the module does not
    // accept, replaces all three parts with the default.
    if (language.languageId == 0 || language.subLanguageId == 0 || language.dialectId == 0 ||
        module.CheckLanguage(language.languageId, language.subLanguageId, language.dialectId) == 0)
        language = shlib::DEFAULT_LANGUAGE;
    if (callback == nullptr)
    {
        shlib::CopyText(errorText, errorSize, "TCP tcp_connection callback function was not set");
        return nullptr;
    }

    std::unique_ptr<_vtcp_connection> c(new (std::nothrow) _vtcp_connection);
    if (!c)
    {
        shlib::CopyText(errorText, errorSize, "Memory allocation error");
        return nullptr;
    }
    try
    {
        c->store = std::make_unique<xw_shared::ReceiveStore>();
    }
    catch (const std::bad_alloc&)
    {
        // The store's only failure here is memory for its bookkeeping.
        shlib::CopyText(errorText, errorSize, "Can't create message storage");
        return nullptr;
    }
    c->language = language;
    c->callback = callback;
    c->userData = userData;
    c->parentWindow = parentWindow != nullptr ? parentWindow : LibraryParentWindow();
    c->prefixWidth = prefixWidth == 0 ? PREFIX_WIDTH_SHORT : prefixWidth;
    c->negotiationMode = negotiationMode;
    c->sendQueueLimit = SendQueueLimit();
    shlib::CopyText(c->name, sizeof c->name, name);
    // fetch_add returns the value before the addition, so with the counter starting at 333 the
    // first connection gets 334. The number is used up, and already written to the caller, even
    // when a later step fails.
    c->number = TheLibrary().counter.fetch_add(1) + 1;
    if (number != nullptr)
        *number = c->number;

    std::string error;
    const SettingsResult read = ReadServerSettings(params, c->settings, c->settingsFile, error);
    if (read != SettingsResult::Read)
    {
        shlib::CopyText(errorText, errorSize, error.c_str());
        return nullptr;
    }
    c->cryptoMode.store(c->settings.cryptoMode);
    c->recvQueueSize.store(c->settings.recvQueueSize);
    c->autoHeartbeat.store(c->settings.autoHeartbeat);
    // Counting starts at creation, so that the time since the last receipt is not measured from
    // zero before anything has arrived.
    c->lastReceivedMs.store(c->NowMs());

    if (!c->ChooseProvider(*crypto, error))
    {
        const std::string text =
            Format("Wrong settings in INI-file \"%s\": can't get cipher crypto provider name.",
                   LibrarySettingsFile().c_str());
        shlib::CopyText(errorText, errorSize, (text + "\n" + error).c_str());
        return nullptr;
    }
    if (crypto->create_context == 1 && !c->CreateContext(*crypto, error))
    {
        shlib::CopyText(errorText, errorSize, error.c_str());
        return nullptr;
    }

    // Linked before its thread starts, so that the thread's callbacks may use the handle and a quick
    // failure finds the connection in the list.
    c->marker.store(CONNECTION_MARKER);
    c->connecting.store(true);
    try
    {
        LinkConnection(c.get());
    }
    catch (const std::bad_alloc&)
    {
        shlib::CopyText(errorText, errorSize, "Memory allocation error");
        return nullptr;
    }
    // Ownership leaves the unique_ptr here, because a running connection deletes itself at the end
    // of RunDisconnect.
    _vtcp_connection* connection = c.release();
    try
    {
        // Held until connectThread is assigned. JoinThread and OnOwnThread take the same mutex, so
        // a thread that fails at once cannot lead to a disconnect that finds the slot still empty
        // and destroys the object with a joinable thread in it.
        std::lock_guard<std::mutex> lock(connection->threadsMutex);
        connection->connectThread = std::thread(&_vtcp_connection::ConnectThreadMain, connection);
    }
    catch (const std::system_error&)
    {
        shlib::CopyText(errorText, errorSize, "Can't start connection thread.");
        // No thread ran and this call holds no use, hence 0. Unlinking comes before the delete so
        // that a lookup cannot reach freed memory.
        UnlinkConnection(connection, 0);
        delete connection;
        return nullptr;
    }
    // Only the pointer's value is used from here: a quick failure may already have destroyed the
    // object. Exported calls therefore look the handle up in the table before they read it.
    return connection;
}

void FinishLibrary()
{
    Library& library = TheLibrary();
    std::vector<_vtcp_connection*> connections;
    {
        std::shared_lock<std::shared_mutex> lock(library.lock);
        connections = library.connections;
    }
    for (_vtcp_connection* c : connections)
        c->silent.store(true);
    JoinDisconnectThreads();
    for (;;)
    {
        {
            std::shared_lock<std::shared_mutex> lock(library.lock);
            connections = library.connections;
        }
        bool started = false;
        for (_vtcp_connection* c : connections)
        {
            // The copied list may name connections that have gone since. The address is only
            // compared with the table until a use is held, and a connection that cannot be
            // acquired is skipped.
            ConnectionRef ref = AcquireConnection(c, nullptr, 0);
            if (!ref)
                continue;
            c->silent.store(true);
            if (!c->disconnecting.load())
            {
                started = true;
                bool destroyed = false;
                // The 1 stands for the use held by ref, which the unlink must not wait for.
                ref->StartDisconnect(true, true, 1, &destroyed);
                // The unlink has already subtracted this use from the slot, so the destructor of
                // ref must not do it again. When the disconnect went to another thread, destroyed
                // stays false and ref gives its use back normally, which that thread waits for.
                if (destroyed)
                    ref.Release();
            }
        }
        JoinDisconnectThreads();
        // The list is read again after each pass that started a disconnect; the loop ends with the
        // first pass that started none.
        if (!started)
            break;
    }
}
} // namespace xw_link

using namespace xw_link;

// Also runs for a connection that failed during creation, so it copes with a socket that was never
// opened. The frames' bytes are given back with free, so whatever enters receiveList must come
// from the malloc family.
_vtcp_connection::~_vtcp_connection()
{
    const int fd = socket.exchange(-1);
    if (fd >= 0)
        Platform::CloseSocket(fd);
    ReleaseCrypto();
    WipeProxyRecord(*this);
    for (const ReceivedFrame& frame : receiveList)
        std::free(frame.bytes);
    receiveList.clear();
}

void _vtcp_connection::SetErrorV(int32_t category, int sysError, const char* format, va_list args)
{
    const std::string message = FormatV(format, args);
    lastError.Set(LINK_ERRORS, category, xw_shared::LinkSystemCode(category, sysError), message.c_str(),
                  language.languageId, nullptr, 0);
}

void _vtcp_connection::SetError(int32_t category, int sysError, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SetErrorV(category, sysError, format, args);
    va_end(args);
}

void _vtcp_connection::SetStatus(const IoResult& result)
{
    lastError.Set(LINK_ERRORS, result.status, xw_shared::LinkSystemCode(result.status, result.sysError), "",
                  language.languageId, nullptr, 0);
}

// Without a callback, or once silent is set, the answer is 0. Callers treat only a negative answer
// as a refusal, so they carry on as if the event had been accepted, with code and aux unchanged.
int32_t _vtcp_connection::Notify(int32_t event, int32_t* code, void* aux, void* data, uint32_t length)
{
    if (silent.load() || callback == nullptr)
        return 0;
    return callback(userData, event, code, aux, data, length);
}

const char* _vtcp_connection::Text(uint32_t messageId, char* buffer, size_t size) const
{
    const int found = shlib::ThisModule().TextById(messageId, buffer, size, language.languageId,
                                                   language.subLanguageId, language.dialectId);
    return found != 0 ? buffer : nullptr;
}

int64_t _vtcp_connection::NowMs() const
{
    return std::chrono::duration_cast<Milliseconds>(Clock::now().time_since_epoch()).count();
}

namespace
{
// The caller's counters are blocks it reads in place; they are added to atomically when aligned.
template <typename T> void AddTo(T* counter, size_t bytes)
{
    if (counter == nullptr)
        return;
    // std::atomic_ref requires this alignment. With 8 required, a counter at an address ending in
    // 0x4 leaves a remainder of 4 and takes the plain addition.
    if (reinterpret_cast<uintptr_t>(counter) % std::atomic_ref<T>::required_alignment == 0)
        std::atomic_ref<T>(*counter).fetch_add(static_cast<T>(bytes), std::memory_order_relaxed);
    else
        *counter += static_cast<T>(bytes);
}
} // namespace

void _vtcp_connection::AddSent(size_t bytes)
{
    AddTo(bytesSent32.load(), bytes);
    AddTo(bytesSent64.load(), bytes);
}

void _vtcp_connection::AddReceived(size_t bytes)
{
    AddTo(bytesReceived32.load(), bytes);
    AddTo(bytesReceived64.load(), bytes);
}

// Compares the caller with the three stored handles. JoinThread empties a slot before it joins, so
// a thread whose handle was already taken no longer counts as the connection's own. The mutex
// keeps a handle from being moved away during the comparison.
bool _vtcp_connection::OnOwnThread() const
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(threadsMutex));
    return connectThread.get_id() == self || sendThread.get_id() == self || receiveThread.get_id() == self;
}

void _vtcp_connection::OpenGate()
{
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        // Set under the mutex, so that a waiter cannot test the flag, miss the change and then
        // sleep through the notification.
        gateOpen = true;
    }
    gateCondition.notify_all();
}

// Runs the setup in order: connect, CONNECTED event, provider id, optional handshake, NEGOTIATED
// event, gate. Between steps it looks for a disconnect begun elsewhere and then simply returns,
// since that disconnect joins this thread. Its own failures go through lose.
void _vtcp_connection::ConnectThreadMain()
{
    Platform::SetCurrentThreadName("net_connect_thread");
    auto stop = [this] { return disconnecting.load(); };
    auto lose = [this]
    {
        OpenGate();
        // Asynchronous by necessity: the disconnect joins this very thread, so it has to run on
        // another one.
        StartDisconnect(false, false, 0);
    };
    if (stop())
        return;

    const IoResult connectedResult = ResolveAndConnect();
    // Every tunnel is built (or has failed) by now: the proxy credentials are not kept any longer.
    ForgetProxySecrets(*this);
    if (!connectedResult.Ok())
    {
        // A shutdown status means the attempt was told to stop, not that it failed, so no loss is
        // started.
        if (connectedResult.status != XW_STATUS_SHUTDOWN)
            lose();
        return;
    }
    if (stop())
        return;

    connected.store(true);
    int32_t code = XW_TCP_CODE_KEEP;
    int32_t aux = 0;
    if (Notify(XW_TCP_EVENT_CONNECTED, &code, &aux, nullptr, 0) < 0)
    {
        lose();
        return;
    }
    if (stop())
        return;

    char text[1024] = {};
    const int32_t id = CPDAPI_GetProviderId(providerName, nullptr, 0, nullptr, nullptr, text, sizeof text);
    if (id == -1)
    {
        SetError(XW_ERROR_APPLICATION, 0, "Can't get cipher crypto provider identifier for provider \"%s\".",
                 providerName);
        lose();
        return;
    }
    providerId.store(id);
    if (stop())
        return;

    // Mode 1 runs the handshake and mode 0 skips it. Other values are refused only here, not in
    // CreateConnection, so a caller passing 2 gets a handle first and a loss later.
    if (negotiationMode == 1)
    {
        IoResult failure;
        std::string message;
        if (!Negotiate(failure, message))
        {
            if (failure.status != XW_STATUS_SHUTDOWN)
            {
                // The message is passed as an argument, not as the format, so a percent sign in it
                // is not interpreted.
                SetError(failure.status, failure.sysError, "%s", message.c_str());
                lose();
            }
            return;
        }
    }
    else if (negotiationMode != 0)
    {
        SetError(XW_ERROR_APPLICATION, 0, "Unknown handshake mode was set: %ld.",
                 static_cast<long>(negotiationMode));
        lose();
        return;
    }
    if (stop())
        return;

    code = 0;
    aux = 0;
    const int32_t answer = Notify(XW_TCP_EVENT_NEGOTIATED, &code, &aux, nullptr, 0);
    // Opened only after the callback has returned, so that whoever waits at the gate does not run
    // ahead of the NEGOTIATED handler. It opens for a negative answer too, and the loss follows.
    OpenGate();
    if (answer < 0)
    {
        SetError(XW_ERROR_APPLICATION, 0,
                 "When notify about receiving new data from net, TCP callback return negative value.");
        lose();
    }
}

// The first caller to set disconnecting carries out the disconnect; later calls return true at
// once with destroyed false, even if it is still running. True with destroyed set means the object
// is gone. False means that no thread could be started for it.
bool _vtcp_connection::StartDisconnect(bool requested, bool synchronous, int selfRefs, bool* destroyed)
{
    if (destroyed != nullptr)
        *destroyed = false;
    if (disconnecting.exchange(true))
        return true;
    disconnectRequested.store(requested);
    stopSignal.Set();
    wake.Set();
    {
        // The empty locked section is deliberate. A waiter that tested its condition under this
        // mutex just before the flag changed is asleep by the time the lock is obtained, so the
        // notification reaches it.
        std::lock_guard<std::mutex> lock(gateMutex);
    }
    gateCondition.notify_all();
    // A synchronous disconnect cannot join the thread it runs on: on the connection's own threads it runs
    // beside them instead.
    const bool here = synchronous && !OnOwnThread();
    std::string reason;
    if (!here && StartDisconnectThread([this, requested] { RunDisconnect(requested, 0); }, reason))
        return true;
    if (!synchronous || OnOwnThread())
    {
        // No thread could be started: the flags stop the connection's threads.
        SetError(XW_ERROR_SYSTEM, 0, "Can't start net disconnect thread: %s", reason.c_str());
        return false;
    }
    RunDisconnect(requested, selfRefs);
    // The object no longer exists at this point; only parameters and locals may be touched.
    if (destroyed != nullptr)
        *destroyed = true;
    return true;
}

// Stops the threads, reports the end, unlinks and deletes the object. A requested disconnect first
// gives queued data a chance to leave, a loss stops at once. selfRefs is the number of uses the
// caller itself holds; too low a number makes the unlink wait for the caller forever.
void _vtcp_connection::RunDisconnect(bool requested, int selfRefs)
{
    const bool onDisconnectThread = selfRefs == 0 && !OnOwnThread();
    if (onDisconnectThread)
        Platform::SetCurrentThreadName("net_disconnect_thread");
    const int fd = socket.load();
    auto stopThreads = [this]
    {
        // The stop flags are raised before the wake-ups, since a thread woken first could find
        // nothing changed and go back to sleep.
        stopSending.store(true);
        stopReceiving.store(true);
        wake.Set();
        WakeRoomWaiters();
        resume.Set();
        {
            std::lock_guard<std::mutex> lock(gateMutex);
        }
        gateCondition.notify_all();
    };

    if (requested)
    {
        sendAllowed.store(false);
        JoinThread(threadsMutex, connectThread);
        connecting.store(false);
        // What is queued gets its chance to leave, then the server sees the end of our data.
        {
            std::unique_lock<std::mutex> lock(sendMutex);
            // Held frames are taken by the send thread with the flush.
            const auto empty = [this]
            {
                // Empty queues alone are not enough: sendIdle covers data the send thread has
                // taken out but not finished with, and heldBytes covers frames that have not
                // reached the queue.
                return queuedCipher.Empty() && queuedPlain.Empty() && sendIdle &&
                       heldBytes.load(std::memory_order_relaxed) == 0;
            };
            if (!empty())
            {
                flushRequested.store(true);
                wake.Set();
                // The wait gives up sendMutex, which lets the send thread work. What is still
                // unsent after DRAIN_WAIT is abandoned.
                drained.wait_for(lock, DRAIN_WAIT, empty);
            }
        }
        // Only the sending side is closed, so the receive thread can still read what the server
        // sends before it ends.
        ShutDown(fd, Platform::SocketSide::Send);
        bool receiving = false;
        {
            std::lock_guard<std::mutex> lock(threadsMutex);
            receiving = receiveThread.joinable();
        }
        if (receiving)
            receiveEnded.Wait(CLOSE_WAIT);
        stopThreads();
        JoinThread(threadsMutex, sendThread);
        JoinThread(threadsMutex, receiveThread);
        ShutDown(fd, Platform::SocketSide::Both);
        errno = 0;
        // A requested end is no error, so the handler of the DISCONNECTED event finds no old one.
        // The loss branch keeps lastError, which may hold the reason.
        lastError.Clear();
        int32_t code = 0;
        int32_t aux = 0;
        Notify(XW_TCP_EVENT_DISCONNECTED, &code, &aux, nullptr, 0);
        // Cleared only after the handler has returned, so the connection still counts as connected
        // during the event. The loss branch keeps the same order.
        connected.store(false);
    }
    else
    {
        // Nothing is drained after a loss: sending and receiving are barred and the threads
        // stopped before any join.
        sendAllowed.store(false);
        receiveAllowed.store(false);
        stopThreads();
        JoinThread(threadsMutex, connectThread);
        JoinThread(threadsMutex, sendThread);
        JoinThread(threadsMutex, receiveThread);
        ShutDown(fd, Platform::SocketSide::Both);
        int32_t code = 0;
        int32_t aux = 0;
        Notify(XW_TCP_EVENT_LOST, &code, &aux, nullptr, 0);
        connected.store(false);
        connecting.store(false);
    }
    FreeQueues();

    // Destruction: nobody may use the handle any more, and nothing of it remains.
    const bool quiet = silent.load();
    // Copied out while the object exists, because the last event is sent after the delete.
    const xw_tcp_event_callback notify = callback;
    void* const user = userData;
    // Waits until only the caller's uses remain. With two uses held and selfRefs 1, it waits for
    // the count to fall to 1, then subtracts that one and frees the slot. Only then may the object
    // be deleted.
    UnlinkConnection(this, selfRefs);
    marker.store(0);
    delete this;
    // Notify would read the deleted object, so the copies are used. The handle is already out of
    // the table when the handler sees DESTROYED.
    if (!quiet && notify != nullptr)
    {
        int32_t code = 0;
        int32_t aux = 0;
        notify(user, XW_TCP_EVENT_DESTROYED, &code, &aux, nullptr, 0);
    }
}
