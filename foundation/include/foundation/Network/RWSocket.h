#pragma once
// Connected IPv4 TCP sockets for reading and writing: accepted from a listening socket or connected to
// a host. Failures of construction are reported once to the diagnostics log and leave the socket
// invalid; Read and SendAll report nothing and answer false. Sends never raise SIGPIPE: a send to a
// closed peer fails with an error instead. No exception leaves these classes.

#include "foundation/Network/ListenSocket.h"
#include "foundation/Network/WSAImpl.h"
#include "foundation/Thread/Nocopy.h"
#include "foundation/Utils/Buffer.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace Platform
{
enum class SocketTimeout;
} // namespace Platform

namespace Library::Network
{

class CSocketBase : private Library::CNocopy
{
public:
    CSocketBase() = default;
    ~CSocketBase() override;

    // Bytes that can be read without waiting; 0 when that cannot be asked.
    virtual uint32_t Available();
    // With `limitToAvailable` the size is cut to Available. Size 0 answers true and leaves the buffer
    // alone. Otherwise reads until `size` bytes were appended (true); when the peer closes or an error
    // (a receive time-out too) ends the reading, false, and the buffer holds only the bytes received.
    // The buffer grows with what arrives, never by the requested size at once.
    virtual bool Read(Library::Buffer& buffer, uint64_t size, bool limitToAvailable);
    // One send of the bytes (never raising SIGPIPE); the count sent, or -1 on an error.
    virtual int32_t Send(const void* data, std::size_t size);
    // One receive that does not wait, whatever the socket's mode: appends at most `most` bytes of what
    // has arrived. The count appended; 0 when nothing has arrived yet (or `most` is 0); -1 when the peer
    // has closed its side or the receive failed.
    int64_t ReadNoWait(Library::Buffer& buffer, uint64_t most);
    // One send that does not wait, whatever the socket's mode (never raising SIGPIPE): takes what the
    // socket's buffer has room for now. The count sent; 0 when there is no room; -1 on an error. With
    // `more` the bytes may wait for the next send or for the close of the socket and leave with it
    // (the last bytes of a connection and its end then go out in one segment).
    int32_t SendNoWait(const void* data, std::size_t size, bool more = false);
    // Ends the sending side: the bytes sent or held leave, with the end of the connection after them.
    // A close of a socket with unread bytes resets the connection and drops what it still holds; after
    // this call what was sent has left already.
    void ShutdownSend();

    bool IsValid() const noexcept { return m_holder.IsValid(); }
    void Close() { m_holder.Close(); }
    SocketHandle Handle() const noexcept { return m_holder.Handle(); }
    // The peer's dotted address (accepted) or the host as given (connected), and its port.
    const std::string& Address() const noexcept { return m_address; }
    uint16_t Port() const noexcept { return m_port; }

    // Send statistics settings from the ini file's section: "NetTrace" (tracing only when 1, default 0),
    // "NetTracePeriod" (sends between statistics reports, default 1000) and "NetTraceThreshold"
    // (milliseconds, decimal text, default "1000.0").
    void LoadTraceSettings(const std::string& iniFileName, const std::string& section);

protected:
    bool m_traceEnabled = false;
    uint32_t m_tracePeriod = 0;
    double m_traceThreshold = 0.0;
    int64_t m_bestSendTime = std::numeric_limits<int64_t>::max();
    int64_t m_worstSendTime = 0;
    uint32_t m_sendCount = 0;
    CWSAImpl m_holder;
    std::string m_address;
    uint16_t m_port = 0;
};

class CRWSocket : public CSocketBase
{
public:
    // Connects to the host (dotted IPv4 address or name, first IPv4 address of the name) and port.
    // A non-blank local address (blanks around it are dropped) binds the socket to it first.
    // Failures: Error 43 (socket); a name that does not resolve, quietly, with last error EINVAL;
    // Warning 14 for a local address that is not dotted IPv4 and Warning 15 when binding to it fails,
    // both with last error EINVAL; Warning 13 with the error text when connecting fails. A connection
    // still in progress (EINPROGRESS) keeps the socket.
    CRWSocket(const std::string& host, uint16_t port, const std::string& localAddress);
    // Accepts one connection of the listening socket (blocking unless it is non-blocking); Address and
    // Port are the peer's. A failure logs Error 42 with the error code.
    explicit CRWSocket(const CListenSocket& listener);
    // Marks the accept of a connection already waiting on a non-blocking listening socket, or coming
    // within the accept time-out of a blocking one; `noneCame`, when given, is set to whether the accept
    // failed only for that (none waited, or none came in time).
    struct WaitingOnly
    {
        bool* noneCame = nullptr;
    };
    // As the accept above, but a listener without a connection waiting (or coming in time) leaves the
    // socket invalid without a report: a pool that takes its backlog until it is empty does not log its end.
    CRWSocket(const CListenSocket& listener, WaitingOnly waiting);
    ~CRWSocket() override;

    // Sends the whole buffer; false as soon as a send answers 0 or -1 (so an empty buffer gives false).
    // With tracing on, each send is timed: Info 57 when it took longer than the threshold, Info 58 with
    // the best and worst times after every `period` sends.
    bool SendAll(const Library::Buffer& buffer);

    // Socket options; on failure Warning 10 CouldNotSetSocketOption (name, value, error code) and false.
    bool SetNoDelay(bool on);
    bool SetReceiveTimeout(uint32_t milliseconds);
    bool SetSendTimeout(uint32_t milliseconds);
    bool SetReceiveTimeoutSec(uint32_t seconds);
    bool SetSendTimeoutSec(uint32_t seconds);

private:
    // Accepts one connection; a failure is reported unless the listener was shut down or, with
    // `quietWhenNoneWaits`, no connection was waiting.
    void Accept(const CListenSocket& listener, bool quietWhenNoneWaits, bool* noneCame = nullptr);
    bool SetTimeout(Platform::SocketTimeout which, const char* name, uint32_t milliseconds);
    void TraceSend(int64_t elapsedMs);
};
} // namespace Library::Network
