#pragma once
// A transport connection of xw_link for the benchmarks, playing the protocol layer's part of event 11
// (the check interval sent, the handshake, no Nagle delay, as the client library sets its connections);
// frames it receives are counted. The library must be started first.

#include "testsupport/Simulator.h"
#include "xw_link/XwLink.h"

#include "ArrivalCounter.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace bench
{
class XwLinkConnection
{
public:
    // Connects to the port on loopback with the crypto record and waits (up to a minute) until the
    // connection is ready or closed.
    XwLinkConnection(uint16_t port, const xw_crypto_params& crypto)
    {
        xw_server_params record{};
        testsupport::AimAt(record, 29, "127.0.0.1", port, 60);
        xw_connection_params params{};
        params.mode = XW_CONNECT_MODE_RECORD;
        params.server = &record;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_handle = xw_tcp_connect("bench", nullptr, 9, 1, 1, &crypto, nullptr, 2, 1, &params,
                                      &XwLinkConnection::Event, this, nullptr, nullptr, nullptr, nullptr,
                                      m_error, sizeof m_error);
            m_set = true;
        }
        m_changed.notify_all();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, WAIT, [this] { return m_ready || m_closed || m_handle == nullptr; });
    }

    ~XwLinkConnection()
    {
        if (Ready())
            xw_tcp_disconnect(m_handle, 1, nullptr, 0);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, WAIT, [this] { return m_closed || m_handle == nullptr; });
    }

    XwLinkConnection(const XwLinkConnection&) = delete;
    XwLinkConnection& operator=(const XwLinkConnection&) = delete;

    // True once negotiated and while not closed.
    bool Ready()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ready && !m_closed;
    }
    // The library's text when the connection could not be made.
    const char* Error() const { return m_error; }
    _vtcp_connection* Handle() { return m_handle; }
    ArrivalCounter& Received() { return m_received; }

private:
    static constexpr auto WAIT = std::chrono::seconds(60);

    static int32_t Event(void* user, int32_t event, int32_t* code, void*, void*, uint32_t)
    {
        auto* self = static_cast<XwLinkConnection*>(user);
        switch (event)
        {
        case XW_TCP_EVENT_NEGOTIATED:
        {
            _vtcp_connection* handle = self->WaitHandle();
            const unsigned char interval[2] = {0, 60};
            if (xw_tcp_send(handle, interval, 2, nullptr, 0) != 1 ||
                xw_tcp_handshake(handle, nullptr, 0, nullptr, nullptr, nullptr, 0) != 1)
                return -1;
            xw_tcp_set_connection_param(handle, XW_TCP_PARAM_TCP_NODELAY, 1, 0, 0, nullptr, 0);
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_ready = true;
            self->m_changed.notify_all();
            return 0;
        }
        case XW_TCP_EVENT_FRAME:
            *code = 301; // taken here: nothing queues
            self->m_received.Add(1);
            return 0;
        case XW_TCP_EVENT_DESTROYED:
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_closed = true;
            self->m_changed.notify_all();
            return 0;
        }
        default:
            return 0;
        }
    }

    _vtcp_connection* WaitHandle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_set; });
        return m_handle;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    _vtcp_connection* m_handle = nullptr;
    bool m_set = false;
    bool m_ready = false;
    bool m_closed = false;
    char m_error[512] = {};
    ArrivalCounter m_received;
};
} // namespace bench
