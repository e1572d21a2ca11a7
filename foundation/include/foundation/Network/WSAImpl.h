#pragma once
// Socket handle holder of the gateway's blocking IPv4 TCP sockets. Every holder counts itself in a
// process-wide count of live holders; the first one starts the socket service and the last one stops
// it, so the service runs while any socket exists. On Linux starting the service only marks it started.

#include "foundation/Thread/Nocopy.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Library::Network
{
// A socket descriptor; InvalidSocket when none is held.
using SocketHandle = int;
inline constexpr SocketHandle InvalidSocket = -1;

// A UDP socket whose only use is to be shut down: that wakes every poll or select waiting on it.
class DummySignalSocket
{
public:
    DummySignalSocket();
    // Shuts the socket down when not signalled yet, then closes it.
    ~DummySignalSocket();
    DummySignalSocket(const DummySignalSocket&) = delete;
    DummySignalSocket& operator=(const DummySignalSocket&) = delete;

    // The first call sets the flag and shuts the socket down in both directions; later calls do nothing.
    void Signal();
    bool IsSignalled() const noexcept { return m_signalled.load(); }
    // The UDP socket, for a waiter to include in its poll set.
    SocketHandle Handle() const noexcept { return m_socket; }

private:
    std::atomic<bool> m_signalled{false};
    SocketHandle m_socket = InvalidSocket;
};

class CWSAImpl : private Library::CNocopy
{
public:
    // Counts the holder (starting the service for the first one); with `wakeup` a wake-up socket is
    // made that Close signals.
    explicit CWSAImpl(bool wakeup = false);
    // Closes the socket; the last holder stops the service.
    ~CWSAImpl() override;

    // Closes the handle when it is valid and the service runs.
    void CloseSocket();
    // CloseSocket, then signals the wake-up socket if there is one.
    void Close();

    bool IsValid() const noexcept { return m_handle != InvalidSocket; }
    SocketHandle Handle() const noexcept { return m_handle; }
    // Takes over a descriptor (the previous one, if any, is the caller's to close first).
    void SetHandle(SocketHandle handle) noexcept { m_handle = handle; }

    // The calling thread's last socket error (errno), and setting it.
    static int LastError() noexcept;
    static void SetLastError(int code) noexcept;

    // Switch the socket to non-blocking (respectively blocking) mode; on failure Warning 10
    // CouldNotSetSocketOption ("NON-BLOCKING", the value, the error text) and false.
    bool SetNonBlocking();
    bool SetBlocking();

    // The wake-up socket; empty unless the holder was made with the wake-up flag.
    const std::shared_ptr<DummySignalSocket>& WakeupSocket() const noexcept { return m_wakeup; }

    // Live holders of the process, and whether the service is started.
    static uint32_t HolderCount() noexcept;
    static bool IsServiceStarted() noexcept;

private:
    bool SetBlockingMode(bool nonBlocking);

    SocketHandle m_handle = InvalidSocket;
    std::shared_ptr<DummySignalSocket> m_wakeup;
};
} // namespace Library::Network
