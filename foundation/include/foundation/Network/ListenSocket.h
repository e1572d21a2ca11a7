#pragma once
// A listening IPv4 TCP socket. Every failure of construction is reported once to the diagnostics log
// and leaves the socket invalid; the caller tests IsValid.

#include "foundation/Network/WSAImpl.h"
#include "foundation/Thread/Nocopy.h"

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

    // True when a connection waits to be accepted (checked without waiting). A failed check logs
    // Error 50 SelectSocketFailed with the error code and answers false.
    bool HasPendingConnection();

private:
    CWSAImpl m_holder;
    std::string m_address;
    uint16_t m_port;
};
} // namespace Library::Network
