/*
 * Runs a real transport connection against the simulated server and turns its callbacks into state
 * a test can wait on. A test fills the options, the client builds the connect records from them,
 * and events then arrive on the transport's threads, where they are handled, recorded under one
 * mutex and announced to the waiters. The negotiated event carries the handshake, so connecting
 * counts as done only once that callback has finished its work. The server half answers the same
 * handshake and takes its two stream keys from the challenge number it sent. The global
 * environment must have been set up before a client can choose the fake provider, because that
 * choice is a file written during setup.
 */
#pragma once
// What the transport's tests share: the library started once per test program with the dispatcher's
// settings (the pass-through provider and the fake block-exchanging provider, loaded by the dispatcher's
// real loader), a client that plays the protocol layer's part (it answers event 11 by
// sending the check interval and running the provider handshake) and records every event, and the
// simulator's part of the fake provider.

#include "XwLinkFakeCipher.h"
#include "testsupport/IniText.h"
#include "testsupport/Simulator.h"
#include "tsim/Tsim.h"
#include "xw_link/TransportProtocol.h"
#include "xw_link/XwLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace xwlink_test
{
using namespace std::chrono_literals;
using Bytes = tsim::Bytes;
using Milliseconds = std::chrono::milliseconds;

// Waits on events are generous: they end at once when the event comes.
inline constexpr Milliseconds LONG_WAIT{10000};

inline Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}
// Uses the stored length, so zero bytes inside a frame survive and comparisons see the whole
// frame.
inline std::string ToText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The library started once per test program with the pass-through provider (the default) and the fake
// provider registered, and a choice file that picks the fake one.
class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const std::vector<testsupport::Provider> providers = {testsupport::PassThrough(INERTO_MODULE),
                                                              {"XwFake", XWLINK_FAKE_MODULE}};
        TheLibrary() = std::make_unique<testsupport::StartedLibrary>(
            "xwlink", providers, testsupport::StartTransport(), [] { xw_tcp_fin(); });
        // A failed start returns from SetUp here, so the choice file below is not written and its
        // path stays empty.
        ASSERT_TRUE(TheLibrary()->Started()) << TheLibrary()->Error();
        FakeChoiceFile() = testsupport::IniText()
                               .Section("CryptoProvidersSettings")
                               .Key("CipherCryptoProvider", "XwFake")
                               .WriteTo(TheLibrary()->Folder(), "fake-choice.ini");
    }

    // Releases the library while the test program is still running instead of at static
    // destruction. Folder and SettingsFile dereference the same pointer, so they must not be
    // called after this.
    void TearDown() override { TheLibrary().reset(); }

    // The reference points into the started library and holds only between SetUp and TearDown.
    static const std::string& Folder() { return TheLibrary()->Folder().Path(); }
    static const std::string& SettingsFile() { return TheLibrary()->SettingsFile(); }
    static std::string& FakeChoiceFile()
    {
        static std::string file;
        return file;
    }

private:
    // The pointer lives in a function-local static so that it exists at first use, whatever the
    // order in which the program's globals are initialised.
    static std::unique_ptr<testsupport::StartedLibrary>& TheLibrary()
    {
        static std::unique_ptr<testsupport::StartedLibrary> library;
        return library;
    }
};

// An inline variable has one definition for the whole program, so the environment is registered
// once even when several test sources include this header. GoogleTest takes ownership of the
// object and deletes it.
inline ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Connections made by this test program, so that a test can tell whether it made the first one.
inline std::atomic<int>& ConnectionsMade()
{
    static std::atomic<int> count{0};
    return count;
}

// Copied into the client at construction, so later changes to the caller's options have no effect.
// The port has no usable default and must be set to the server's. The proxy record is only pointed
// to and must outlive its use by the client.
struct ClientOptions
{
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    // Goes into the server record and also, as two bytes, into the frame sent on event 11, so it
    // has to fit in 16 bits.
    int checkTmo = 5;
    int packetsSize = 8192;
    int packetsTmo = 0;
    int recvQueueSize = 250;
    int autoHeartbeat = 0;
    int prefixWidth = 2;
    int negotiationMode = 1;
    bool blockMode = false;      // asks for block encryption (connection parameter 10, on event 1)
    bool fakeProvider = false;   // the fake provider instead of the dispatcher's default
    int32_t contextValue = 0;    // the fake provider's behaviour
    std::string handshakeAnswer; // written into the data record on event 14
    bool sendCheckInterval = true;
    int32_t frameCode = XW_TCP_CODE_KEEP;       // what event 5 leaves in the code
    int32_t answer22 = 0;                       // the answer to event 22
    std::function<void(int32_t event)> onEvent; // called on the transport's thread before recording
    std::function<void()> afterHandshake;       // the rest of the protocol layer's part of event 11
    xw_proxy_settings* proxy = nullptr;         // the proxy record of the server record
};

// The transport holds the address of this object as its callback argument, so it can be neither
// copied nor moved and must live until the destroyed event. What callbacks and test threads share
// is guarded by m_mutex. Recorded events and frames are never cleared, so one client serves one
// connection.
class Client
{
public:
    explicit Client(ClientOptions options) : m_options(std::move(options)) {}
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Ends a connection that is still open and waits for its destroyed event, because a callback
    // arriving later would touch a dead object. The handle is copied under the lock, but the
    // disconnect runs without it, since recording events needs that same mutex.
    ~Client()
    {
        _vtcp_connection* handle = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Null when nothing was started, when the connect failed, or when the connection is
            // already gone, and then there is nothing to disconnect.
            handle = m_handleSet && !m_closed ? m_handle : nullptr;
        }
        if (handle != nullptr)
        {
            char error[256] = {};
            xw_tcp_disconnect(handle, 1, error, sizeof error);
            WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT);
        }
    }

    xw_server_params Record() const
    {
        xw_server_params record{};
        testsupport::AimAt(record, 29, m_options.host, m_options.port, m_options.checkTmo);
        record.packets_size = m_options.packetsSize;
        record.packets_tmo = m_options.packetsTmo;
        record.recv_queue_size = m_options.recvQueueSize;
        record.auto_heartbeat = m_options.autoHeartbeat;
        record.proxy = m_options.proxy;
        return record;
    }

    // Static so that a test can combine these parameters with connection parameters of its own.
    // The context value is set for either provider, while the settings file is named only for the
    // fake one.
    static xw_crypto_params Crypto(bool fake, int32_t contextValue)
    {
        xw_crypto_params crypto = testsupport::DefaultProviderCrypto();
        if (fake)
        {
            crypto.provider_choice = 2;
            std::snprintf(crypto.provider_settings_file, sizeof crypto.provider_settings_file, "%s",
                          Environment::FakeChoiceFile().c_str());
        }
        crypto.context_value = contextValue;
        return crypto;
    }

    // Starts the connection with a server record (mode 4); false with the error text.
    bool Start()
    {
        // Kept in a member because the parameters carry a pointer to it; this way the record lives
        // as long as the client.
        m_record = Record();
        xw_connection_params params{};
        params.mode = XW_CONNECT_MODE_RECORD;
        params.server = &m_record;
        return Start(params, Crypto(m_options.fakeProvider, m_options.contextValue));
    }

    bool Start(xw_connection_params params, const xw_crypto_params& crypto)
    {
        char error[1024] = {};
        _vtcp_connection* handle = xw_tcp_connect(
            "test", &m_number, 9, 1, 1, &crypto, nullptr, m_options.prefixWidth, m_options.negotiationMode,
            &params, &Client::Callback, this, nullptr, nullptr, nullptr, nullptr, error, sizeof error);
        {
            // The connect thread may report before xw_tcp_connect has returned: its events wait for this.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_handle = handle;
            // Set even when the connect failed, so that Handle returns null in that case instead
            // of waiting forever.
            m_handleSet = true;
            m_startError = error;
        }
        m_changed.notify_all();
        if (handle != nullptr)
            ConnectionsMade().fetch_add(1);
        return handle != nullptr;
    }

    // Starts and waits until the handshake is done (or the connection is gone).
    bool Connect()
    {
        if (!Start())
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        // A failed handshake does not satisfy this wait by itself: it ends when the connection is
        // reported destroyed or the time runs out. A connection that closed right after a good
        // handshake still counts as not connected.
        m_changed.wait_for(lock, LONG_WAIT, [this] { return m_handshakeDone || m_closed; });
        return m_handshakeDone && !m_closed;
    }

    // Counts from the client's creation, not from this call, so an event recorded earlier
    // satisfies the wait at once. To wait for a further occurrence, pass the total: with one
    // already recorded, a count of 2 waits for the next.
    bool WaitEvent(int32_t event, Milliseconds timeout, size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(
            lock, timeout,
            [&]
            { return static_cast<size_t>(std::count(m_events.begin(), m_events.end(), event)) >= count; });
    }

    // The count is the total received so far, as in WaitEvent.
    bool WaitFrames(size_t count, Milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_frames.size() >= count; });
    }

    std::vector<int32_t> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    size_t Count(int32_t event) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count(m_events.begin(), m_events.end(), event));
    }
    std::vector<Bytes> Frames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    bool Closed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }
    // The last error as it was when the connection was reported lost (event 3).
    std::string LostError() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lostError;
    }
    // Stays empty until the handshake call has returned, and also when sending the check interval
    // failed before it.
    std::string HandshakeError() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handshakeError;
    }
    std::string ServerText() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_serverText;
    }
    int32_t ServerCode() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_serverCode;
    }
    uint32_t ServerTextLength() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_serverTextLength;
    }
    std::string DataRecordText() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_recordText;
    }
    uintptr_t DataRecordSize() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_recordSize;
    }
    std::string WaitText() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waitText;
    }

    // Asks the library for its current error, not for a recorded one. Handle locks m_mutex, so
    // this must not be called with that mutex held.
    std::string LastError() const
    {
        char text[1024] = {};
        uint32_t code = 0;
        xw_tcp_get_last_error(Handle(), &code, text, sizeof text);
        return text;
    }

    // After xw_tcp_fin: the connection is gone without events.
    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Keeps the destructor from handing a handle that no longer exists to xw_tcp_disconnect.
        m_closed = true;
    }

    // The handle once xw_tcp_connect has returned.
    _vtcp_connection* Handle() const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits without a limit, so calling this before any Start blocks forever. A callback that
        // comes early waits here until the starting thread has stored the handle.
        m_changed.wait(lock, [this] { return m_handleSet; });
        return m_handle;
    }
    // Read without the lock; xw_tcp_connect gets the address of this number, so ask for it only
    // after Start has returned.
    int32_t Number() const { return m_number; }
    std::string StartError() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_startError;
    }

private:
    static int32_t Callback(void* user, int32_t event, int32_t* code, void* aux, void* data, uint32_t length)
    {
        return static_cast<Client*>(user)->OnEvent(event, code, aux, data, length);
    }

    // Stores the data of an event first, then runs the test's hook, and records the event last. A
    // waiter that sees an event therefore finds its frame, text or error already in place.
    int32_t OnEvent(int32_t event, int32_t* code, void* aux, void* data, uint32_t length)
    {
        int32_t answer = 0;
        switch (event)
        {
        case XW_TCP_EVENT_CONNECTED:
            if (m_options.blockMode)
                xw_tcp_set_connection_param(Handle(), XW_TCP_PARAM_CRYPTO_MODE, 1, 0, 0, nullptr, 0);
            break;
        case XW_TCP_EVENT_NEGOTIATED:
            // Runs the whole handshake inside this callback. Event 11 is recorded only afterwards,
            // so events reported in the meantime stand before it in the list.
            answer = Negotiated();
            break;
        case XW_TCP_EVENT_LOST:
        {
            // Fetched before the lock is taken: LastError goes through Handle, which locks the
            // same non-recursive mutex and would deadlock.
            const std::string text = LastError();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lostError = text;
            break;
        }
        case XW_TCP_EVENT_FRAME:
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto* bytes = static_cast<const unsigned char*>(data);
            // Copies the bytes, so the frame stays readable after the callback has returned. An
            // empty frame is recorded as an empty entry.
            m_frames.emplace_back(bytes, bytes + length);
            *code = m_options.frameCode;
            break;
        }
        case XW_TCP_EVENT_SERVER_ERROR:
        case XW_TCP_EVENT_SERVER_INFO:
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const char* text = static_cast<const char*>(data);
            // An info event with code 0 and a length of exactly 1024 is kept apart as the wait
            // text, so it does not overwrite the last server text, code and length.
            if (event == XW_TCP_EVENT_SERVER_INFO && *static_cast<int32_t*>(aux) == 0 && length == 1024)
                m_waitText = text;
            else
            {
                // Stops at the first zero byte or at the length, whichever comes first. Five bytes
                // "ab", zero, "cd" give the text "ab", while the recorded length stays 5.
                m_serverText = std::string(text, strnlen(text, length));
                m_serverCode = *static_cast<int32_t*>(aux);
                m_serverTextLength = length;
            }
            break;
        }
        case XW_TCP_EVENT_HANDSHAKE_DATA:
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // For this event the arguments mean something else: code points to the data record,
            // and aux is the record's size as a number, not an address to follow.
            auto* record = reinterpret_cast<char*>(code);
            m_recordSize = reinterpret_cast<uintptr_t>(aux);
            m_recordText = record + xw_link::HANDSHAKE_DATA_TEXT_OFFSET;
            // The bound ends the write at byte 924 of the record, terminator included, so a longer
            // answer is cut.
            std::snprintf(record + xwlink_fake::USER_ANSWER_OFFSET, 924 - xwlink_fake::USER_ANSWER_OFFSET,
                          "%s", m_options.handshakeAnswer.c_str());
            break;
        }
        case XW_TCP_EVENT_AUTO_HEARTBEAT:
            answer = m_options.answer22;
            break;
        default:
            break;
        }
        // Called without the lock, so the hook may use the client's own methods. Count does not
        // include the current event yet.
        if (m_options.onEvent)
            m_options.onEvent(event);
        // Notified under the lock: once a waiter sees event 4 it may destroy this client at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        if (event == XW_TCP_EVENT_DESTROYED)
            m_closed = true;
        m_changed.notify_all();
        return answer;
    }

    // The protocol layer's part of event 11: the check interval, then the provider handshake.
    int32_t Negotiated()
    {
        if (m_options.sendCheckInterval)
        {
            // High byte first: an interval of 300 is sent as 1, 44 and the default 5 as 0, 5.
            const unsigned char interval[2] = {static_cast<unsigned char>(m_options.checkTmo >> 8),
                                               static_cast<unsigned char>(m_options.checkTmo)};
            if (xw_tcp_send(Handle(), interval, 2, nullptr, 0) == 0)
                return -1;
        }
        char error[1024] = {};
        const int32_t done = xw_tcp_handshake(Handle(), nullptr, 0, nullptr, nullptr, error, sizeof error);
        // Runs before m_handshakeDone is set, so Connect does not return until this work is
        // finished too.
        if (done == 1 && m_options.afterHandshake)
            m_options.afterHandshake();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_handshakeError = error;
            m_handshakeDone = done == 1;
        }
        m_changed.notify_all();
        return done == 1 ? 0 : -1;
    }

    ClientOptions m_options;
    xw_server_params m_record{};
    int32_t m_number = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    _vtcp_connection* m_handle = nullptr;
    // Tells "xw_tcp_connect has not returned yet" from "it returned null", which the handle alone
    // cannot.
    bool m_handleSet = false;
    std::string m_startError;
    std::vector<int32_t> m_events;
    std::vector<Bytes> m_frames;
    bool m_handshakeDone = false;
    // Set by the destroyed event or by Forget and never cleared.
    bool m_closed = false;
    std::string m_lostError;
    std::string m_handshakeError;
    std::string m_serverText;
    int32_t m_serverCode = 0;
    uint32_t m_serverTextLength = 0;
    std::string m_recordText;
    uintptr_t m_recordSize = 0;
    std::string m_waitText;
};

// The simulator's part of the fake provider.
class FakeServerCrypto : public tsim::ServerCrypto
{
public:
    struct Script
    {
        uint32_t challenge = 7;
        bool deny = false;
        bool errorBetween = false; // an error answer between HELLO and CHALLENGE
    };

    // The hello text is shared with the test, which can still read it once this object is gone.
    // The pointer must not be null, and the string has no lock, so read it only after the
    // handshake has passed that point.
    FakeServerCrypto(Script script, std::shared_ptr<std::string> hello)
        : m_script(script), m_hello(std::move(hello))
    {
    }

    // Reads the client's first frame, sends the challenge and accepts only that number plus one as
    // the response: challenge 7 requires "RESPONSE 8". The sum is unsigned 32-bit, so 4294967295
    // requires "RESPONSE 0". A failed read or write, or any other response, ends the handshake
    // with false before the keys are set.
    bool Handshake(tsim::Session& session) override
    {
        Bytes block;
        if (!session.ReadRawFrame(block))
            return false;
        *m_hello = ToText(block);
        if (m_script.deny)
        {
            session.WriteRawFrame(ToBytes("DENY"));
            return false;
        }
        // The handshake goes on after this answer, so the client has to cope with an error
        // arriving where it expects the challenge.
        if (m_script.errorBetween && !session.SendErrorAnswer(61, "Handshake is slow"))
            return false;
        if (!session.WriteRawFrame(ToBytes("CHALLENGE " + std::to_string(m_script.challenge))) ||
            !session.ReadRawFrame(block) ||
            ToText(block) != "RESPONSE " + std::to_string(m_script.challenge + 1))
            return false;
        // Both streams are keyed before the welcome goes out, because the client may send
        // encrypted data as soon as it has read it. This side receives with the client-to-server
        // key and sends with the other.
        m_receive.Reset(xwlink_fake::ClientToServerKey(m_script.challenge));
        m_send.Reset(xwlink_fake::ServerToClientKey(m_script.challenge));
        return session.WriteRawFrame(ToBytes("WELCOME"));
    }

    bool Encrypt(const Bytes& plain, Bytes& cipher) override
    {
        // The encrypted form is one byte longer than the plain one, so 10 bytes become 11; Decrypt
        // takes that byte off again.
        cipher.resize(plain.size() + 1);
        m_send.Encrypt(plain.data(), plain.size(), cipher.data());
        return true;
    }

    bool Decrypt(const Bytes& cipher, Bytes& plain) override
    {
        // An empty input is handled apart, because size() - 1 would wrap round to a huge length.
        plain.resize(cipher.empty() ? 0 : cipher.size() - 1);
        return m_receive.Decrypt(cipher.data(), cipher.size(), plain.data());
    }

private:
    Script m_script;
    std::shared_ptr<std::string> m_hello;
    xwlink_fake::Stream m_send;
    xwlink_fake::Stream m_receive;
};

inline std::function<std::unique_ptr<tsim::ServerCrypto>()> FakeCrypto(FakeServerCrypto::Script script,
                                                                       std::shared_ptr<std::string> hello)
{
    // Each call makes a new object with its own streams, but all of them write to the same hello
    // string, so a later handshake replaces the earlier text.
    return [script, hello] { return std::make_unique<FakeServerCrypto>(script, hello); };
}
} // namespace xwlink_test
