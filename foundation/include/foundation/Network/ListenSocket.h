#pragma once
// A listening IPv4 TCP socket. Every failure of construction is reported once to the diagnostics log
// and leaves the socket invalid; the caller tests IsValid. A bind that fails again for the same address,
// port and error (a caller retrying a port another program holds) is counted, not reported again.

#include "foundation/Network/WSAImpl.h"
#include "foundation/Thread/Nocopy.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Library::Network
{
class CListenSocket : private Library::CNocopy
{
public:
    // Binds to the dotted IPv4 address (empty: every interface) and the port, and listens. Port 0 lets
    // the system choose one, which Port then reports. Failures: Error 39 (socket), 40 (bind), 41 (listen),
    // each with the error code; with `nonBlocking`, a failure to switch the mode closes the socket.
    CListenSocket(const std::string& address, uint16_t port, bool nonBlocking);
    ~CListenSocket() override;

    bool IsValid() const noexcept { return m_holder.IsValid(); }
    void Close() { m_holder.Close(); }
    SocketHandle Handle() const noexcept { return m_holder.Handle(); }
    const std::string& Address() const noexcept { return m_address; }
    uint16_t Port() const noexcept { return m_port; }
    // The errno value of the step that failed (0 while valid or before any failure).
    int Error() const noexcept { return m_error; }

    // True when a connection waits to be accepted (checked without waiting). A failed check logs
    // Error 50 SelectSocketFailed with the error code and answers false.
    bool HasPendingConnection();

    // Stops listening, from any thread: an accept waiting on the socket returns at once, and every
    // later accept fails at once, without a report. The socket stays open until Close or destruction.
    void Shutdown();
    bool IsShutDown() const noexcept { return m_shutDown.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_shutDown{false};
    CWSAImpl m_holder;
    std::string m_address;
    uint16_t m_port;
    int m_error = 0;
};
} // namespace Library::Network
