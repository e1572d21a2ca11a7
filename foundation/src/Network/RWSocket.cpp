#include "foundation/Network/RWSocket.h"

#include "Network/Reports.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Utils/LastError.h"
#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace Library::Network
{
namespace
{
// Largest piece a Read adds to the buffer before data has arrived for it: the buffer grows with what
// the peer sends, not with the size the caller asked for.
constexpr uint64_t ReadChunk = 64 * 1024;

// Best send time after a statistics report.
constexpr int64_t BestSendTimeReset = 10'000'000'000LL;

// The text as a decimal number, read as far as it goes; 0 when it does not begin with one.
double ParseDecimal(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() ? value : 0.0;
}

void ReportCouldNotConnect(const std::string& errorText)
{
    CSyslog::Submit(
        AppendSyslogParam(NewSyslogWarning(Syslog::Warning::CouldNotConnect, g_Syslog), errorText), g_Syslog);
}
} // namespace

// getaddrinfo is safe to call from several threads at once.
bool ResolveIPv4(const std::string& host, in_addr& address)
{
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    bool ok = false;
    for (const addrinfo* entry = found; entry != nullptr && !ok; entry = entry->ai_next)
    {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr &&
            entry->ai_addrlen >= sizeof(sockaddr_in))
        {
            address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
            ok = true;
        }
    }
    ::freeaddrinfo(found);
    return ok;
}

CSocketBase::~CSocketBase() = default;

void CSocketBase::LoadTraceSettings(const std::string& iniFileName, const std::string& section)
{
    const Library::Ini::CIniFile ini(iniFileName);
    m_traceEnabled = ini.GetInt(section, "NetTrace", 0) == 1;
    m_tracePeriod = ini.GetInt(section, "NetTracePeriod", 1000);
    m_traceThreshold = ParseDecimal(ini.GetString(section, "NetTraceThreshold", "1000.0"));
}

CRWSocket::CRWSocket(const std::string& host, uint16_t port, const std::string& localAddress)
{
    m_address = host;
    m_port = port;

    const SocketHandle handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
    {
        Detail::ReportErrorCode(Syslog::Error::CouldNotCreateSocket, errno);
        return;
    }
    m_holder.SetHandle(handle);

    in_addr remote{};
    if (!ResolveIPv4(host, remote))
    {
        m_holder.Close();
        CWSAImpl::SetLastError(EINVAL);
        return;
    }

    const std::string local = localAddress.empty() ? std::string() : Library::Utils::Trim(localAddress, ' ');
    if (!local.empty())
    {
        sockaddr_in bindTo{};
        bindTo.sin_family = AF_INET;
        bindTo.sin_port = 0;
        if (::inet_pton(AF_INET, local.c_str(), &bindTo.sin_addr) != 1)
        {
            CSyslog::Submit(AppendSyslogParam(NewSyslogWarning(Syslog::Warning::InvalidIp, g_Syslog), local),
                            g_Syslog);
            m_holder.Close();
            CWSAImpl::SetLastError(EINVAL);
            return;
        }
        if (::bind(handle, reinterpret_cast<const sockaddr*>(&bindTo), sizeof bindTo) != 0)
        {
            const int error = errno;
            CSyslog::Submit(
                AppendSyslogParam(
                    AppendSyslogParam(NewSyslogWarning(Syslog::Warning::CouldNotBind, g_Syslog), local),
                    static_cast<int32_t>(error)),
                g_Syslog);
            m_holder.Close();
            CWSAImpl::SetLastError(EINVAL);
            return;
        }
    }

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr = remote;
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return;
    const int error = errno;
    if (error == EINPROGRESS)
        return; // a connection in progress keeps the socket
    ReportCouldNotConnect(Library::Utils::GetErrorText(error));
    m_holder.Close();
    CWSAImpl::SetLastError(error);
}

CRWSocket::CRWSocket(const CListenSocket& listener)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    SocketHandle handle = InvalidSocket;
    do
        handle = ::accept4(listener.Handle(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
    {
        // A listener shut down on purpose ends its accepts quietly.
        if (!listener.IsShutDown())
            Detail::ReportErrorCode(Syslog::Error::CouldNotAcceptSocketConnections, errno);
        return;
    }
    m_holder.SetHandle(handle);
    m_port = ntohs(peer.sin_port);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) != nullptr)
        m_address = text;
}

CRWSocket::~CRWSocket() = default;

uint32_t CSocketBase::Available()
{
    int count = 0;
    if (::ioctl(m_holder.Handle(), FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<uint32_t>(count);
}

bool CSocketBase::Read(Library::Buffer& buffer, uint64_t size, bool limitToAvailable)
{
    if (limitToAvailable)
        size = std::min<uint64_t>(size, Available());
    if (size == 0)
        return true;

    const uint64_t start = buffer.Size();
    uint64_t received = 0;
    try
    {
        while (received < size)
        {
            const uint64_t want = std::min(size - received, ReadChunk);
            const uint64_t spare = buffer.Capacity() - buffer.Size();
            if (spare < want)
            {
                // Grow geometrically, so that a long read costs linear copying.
                const uint64_t needed = buffer.Size() + want;
                buffer.Reserve(std::max(needed, buffer.Capacity() + buffer.Capacity() / 2));
            }
            uint8_t* target = buffer.Extend(want);
            ssize_t got = -1;
            do
                got = ::recv(m_holder.Handle(), target, static_cast<std::size_t>(want), 0);
            while (got < 0 && errno == EINTR);
            if (got <= 0)
            {
                // The peer closed or the reading failed: keep only what arrived.
                buffer.Truncate(start + received);
                return false;
            }
            received += static_cast<uint64_t>(got);
            buffer.Truncate(start + received);
        }
    }
    catch (const std::bad_alloc&)
    {
        buffer.Truncate(start + received);
        errno = ENOMEM;
        return false;
    }
    return true;
}

int64_t CSocketBase::ReadNoWait(Library::Buffer& buffer, uint64_t most)
{
    // The piece grows with what has arrived, so that a short request costs a small buffer.
    const uint64_t want = std::min({most, ReadChunk, std::max<uint64_t>(4096, buffer.Size())});
    if (want == 0)
        return 0;
    const uint64_t start = buffer.Size();
    try
    {
        if (buffer.Capacity() - start < want)
            buffer.Reserve(std::max(start + want, buffer.Capacity() + buffer.Capacity() / 2));
        uint8_t* target = buffer.Extend(want);
        ssize_t got = -1;
        do
            got = ::recv(m_holder.Handle(), target, static_cast<std::size_t>(want), MSG_DONTWAIT);
        while (got < 0 && errno == EINTR);
        buffer.Truncate(start + static_cast<uint64_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return got > 0 ? got : -1;
    }
    catch (const std::bad_alloc&)
    {
        buffer.Truncate(start);
        errno = ENOMEM;
        return -1;
    }
}

int32_t CSocketBase::SendNoWait(const void* data, std::size_t size, bool more)
{
    size = std::min<std::size_t>(size, static_cast<std::size_t>(std::numeric_limits<int32_t>::max()));
    const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
    ssize_t sent = -1;
    do
        sent = ::send(m_holder.Handle(), data, size, flags);
    while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return static_cast<int32_t>(sent);
}

void CSocketBase::ShutdownSend()
{
    const int saved = errno;
    ::shutdown(m_holder.Handle(), SHUT_WR);
    errno = saved;
}

int32_t CSocketBase::Send(const void* data, std::size_t size)
{
    size = std::min<std::size_t>(size, static_cast<std::size_t>(std::numeric_limits<int32_t>::max()));
    ssize_t sent = -1;
    do
        sent = ::send(m_holder.Handle(), data, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return static_cast<int32_t>(sent);
}

bool CRWSocket::SendAll(const Library::Buffer& buffer)
{
    using Clock = std::chrono::steady_clock;
    const uint8_t* next = buffer.Data();
    uint64_t remaining = buffer.Size();
    do
    {
        const Clock::time_point started = m_traceEnabled ? Clock::now() : Clock::time_point();
        const int32_t sent = Send(next, static_cast<std::size_t>(remaining));
        if (sent <= 0)
            return false;
        if (m_traceEnabled)
        {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
            TraceSend(static_cast<int64_t>(elapsed.count()));
        }
        next += sent;
        remaining -= static_cast<uint64_t>(sent);
    } while (remaining > 0);
    return true;
}

void CRWSocket::TraceSend(int64_t elapsedMs)
{
    ++m_sendCount;
    m_worstSendTime = std::max(m_worstSendTime, elapsedMs);
    m_bestSendTime = std::min(m_bestSendTime, elapsedMs);
    if (static_cast<double>(elapsedMs) > m_traceThreshold)
        CSyslog::Submit(AppendSyslogParam(
                            AppendSyslogParam(
                                NewSyslogInfo(Syslog::Info::StatSocketWriteTakeTooMuch, g_Syslog), elapsedMs),
                            m_traceThreshold),
                        g_Syslog);
    if (m_sendCount >= m_tracePeriod)
    {
        CSyslog::Submit(
            AppendSyslogParam(
                AppendSyslogParam(AppendSyslogParam(NewSyslogInfo(Syslog::Info::StatSocketTimings, g_Syslog),
                                                    m_tracePeriod),
                                  m_bestSendTime),
                m_worstSendTime),
            g_Syslog);
        m_sendCount = 0;
        m_bestSendTime = BestSendTimeReset;
        m_worstSendTime = 0;
    }
}

bool CRWSocket::SetNoDelay(bool on)
{
    const int value = on ? 1 : 0;
    if (::setsockopt(m_holder.Handle(), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0)
        return true;
    Detail::ReportOptionFailure("TCP_NODELAY", static_cast<uint32_t>(value), errno);
    return false;
}

bool CRWSocket::SetTimeout(int option, const char* name, uint32_t milliseconds)
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    value.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    if (::setsockopt(m_holder.Handle(), SOL_SOCKET, option, &value, sizeof value) == 0)
        return true;
    Detail::ReportOptionFailure(name, milliseconds, errno);
    return false;
}

bool CRWSocket::SetReceiveTimeout(uint32_t milliseconds)
{
    return SetTimeout(SO_RCVTIMEO, "SO_RCVTIMEO", milliseconds);
}

bool CRWSocket::SetSendTimeout(uint32_t milliseconds)
{
    return SetTimeout(SO_SNDTIMEO, "SO_SNDTIMEO", milliseconds);
}

namespace
{
// Seconds as milliseconds, held at the largest 32-bit count instead of wrapping.
uint32_t SecondsToMilliseconds(uint32_t seconds)
{
    return static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(seconds) * 1000u, std::numeric_limits<uint32_t>::max()));
}
} // namespace

bool CRWSocket::SetReceiveTimeoutSec(uint32_t seconds)
{
    return SetReceiveTimeout(SecondsToMilliseconds(seconds));
}

bool CRWSocket::SetSendTimeoutSec(uint32_t seconds)
{
    return SetSendTimeout(SecondsToMilliseconds(seconds));
}
} // namespace Library::Network
