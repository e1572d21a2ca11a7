/*
 * Opens a TCP connection or accepts one from a listener, then moves bytes between it and a Buffer.
 * A constructor that fails leaves the object without a socket handle. Read and SendAll loop until
 * the whole amount is through or a call fails, while ReadNoWait and SendNoWait do what is possible
 * at once and answer 0 when they would have to wait. Receives and sends interrupted by a signal
 * are repeated. LoadTraceSettings sets the fields by which SendAll times its sends and TraceSend
 * reports them.
 */
#include "foundation/Network/RWSocket.h"

#include "Network/Reports.h"
#include "foundation/IniFile/FoundationSettings.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Utils/LastError.h"
#include "foundation/Utils/StringUtils.h"

#include "platform/Socket.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>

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
    // std::from_chars does not accept a leading plus, so it is skipped: "+1.5" gives 1.5. "2.5ms"
    // gives 2.5, and a number out of range gives 0 like text that is no number.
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

CSocketBase::~CSocketBase() = default;

void CSocketBase::LoadTraceSettings(const std::string& iniFileName, const std::string& section)
{
    namespace Settings = Library::Ini::FoundationSettings;
    const Library::Ini::CIniFile ini(iniFileName);
    // Tracing is on for the value 1 alone; other numbers leave it off.
    m_traceEnabled = Library::Ini::ReadProfileInt(ini, section, Settings::NetTrace) == 1;
    // Counted in sends. A period of 0 works like 1, because TraceSend adds the send first and then
    // compares.
    m_tracePeriod = Library::Ini::ReadProfileInt(ini, section, Settings::NetTracePeriod);
    m_traceThreshold = ParseDecimal(Library::Ini::ReadText(ini, section, Settings::NetTraceThreshold));
}

CRWSocket::CRWSocket(const std::string& host, uint16_t port, const std::string& localAddress)
{
    m_address = host;
    m_port = port;

    const SocketHandle handle = Platform::OpenSocket(Platform::SocketKind::Stream);
    if (handle < 0)
    {
        Detail::ReportErrorCode(Syslog::Error::CouldNotCreateSocket, errno);
        return;
    }
    m_holder.SetHandle(handle);

    Platform::Ipv4Address remote = 0;
    if (!Platform::ResolveIpv4(host, remote))
    {
        // The error is set after Close, so that closing cannot overwrite it; the failures below
        // keep the same order.
        m_holder.Close();
        CWSAImpl::SetLastError(EINVAL);
        return;
    }

    // An address of nothing but spaces counts as none, and the system then picks the local
    // address.
    const std::string local = localAddress.empty() ? std::string() : Library::Utils::Trim(localAddress, ' ');
    if (!local.empty())
    {
        Platform::Ipv4Address bindTo = 0;
        if (!Platform::ParseIpv4(local, bindTo))
        {
            CSyslog::Submit(AppendSyslogParam(NewSyslogWarning(Syslog::Warning::InvalidIp, g_Syslog), local),
                            g_Syslog);
            m_holder.Close();
            CWSAImpl::SetLastError(EINVAL);
            return;
        }
        // Port 0 lets the system choose a free local port.
        if (Platform::BindSocket(handle, bindTo, 0) != 0)
        {
            // Saved before the logging calls can change errno. The number goes into the warning,
            // while the caller finds EINVAL.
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

    if (Platform::ConnectSocket(handle, remote, port) == 0)
        return;
    // Kept because the report and Close may change errno; unlike the failures above, this one
    // hands the real code to the caller.
    const int error = errno;
    if (error == EINPROGRESS)
        return; // a connection in progress keeps the socket
    ReportCouldNotConnect(Library::Utils::GetErrorText(error));
    m_holder.Close();
    CWSAImpl::SetLastError(error);
}

CRWSocket::CRWSocket(const CListenSocket& listener)
{
    Accept(listener, false);
}

// For a caller that polls a non-blocking listener: finding no connection is not logged, and
// `waiting.noneCame` tells it apart from a real failure.
CRWSocket::CRWSocket(const CListenSocket& listener, WaitingOnly waiting)
{
    Accept(listener, true, waiting.noneCame);
}

void CRWSocket::Accept(const CListenSocket& listener, bool quietWhenNoneWaits, bool* noneCame)
{
    Platform::Ipv4Address peer = 0;
    uint16_t peerPort = 0;
    // Cleared first, so it reads false after a success as well as after other failures.
    if (noneCame != nullptr)
        *noneCame = false;
    const SocketHandle handle = Platform::AcceptSocket(listener.Handle(), peer, peerPort);
    if (handle < 0)
    {
        // A listener shut down on purpose ends its accepts quietly.
        const bool noneWaits = errno == EAGAIN || errno == EWOULDBLOCK;
        if (noneCame != nullptr)
            *noneCame = noneWaits;
        // With quietWhenNoneWaits false, an empty queue on a non-blocking listener is reported
        // like other errors.
        if (!listener.IsShutDown() && !(quietWhenNoneWaits && noneWaits))
            Detail::ReportErrorCode(Syslog::Error::CouldNotAcceptSocketConnections, errno);
        return;
    }
    m_holder.SetHandle(handle);
    m_port = peerPort;
    m_address = Platform::Ipv4Text(peer);
}

CRWSocket::~CRWSocket() = default;

uint32_t CSocketBase::Available()
{
    // A failed query gives 0 as well, so 0 does not prove that the connection is still alive.
    int count = 0;
    if (Platform::SocketReadable(m_holder.Handle(), count) != 0 || count < 0)
        return 0;
    return static_cast<uint32_t>(count);
}

bool CSocketBase::Read(Library::Buffer& buffer, uint64_t size, bool limitToAvailable)
{
    // With nothing waiting the size becomes 0 and the call succeeds without adding a byte.
    if (limitToAvailable)
        size = std::min<uint64_t>(size, Available());
    if (size == 0)
        return true;

    // What the buffer held before stays in front. After each receive its size is again start +
    // received, and both failure paths restore that too.
    const uint64_t start = buffer.Size();
    uint64_t received = 0;
    try
    {
        while (received < size)
        {
            // A request for 150000 bytes asks for 65536, 65536 and 18928 when the pieces arrive in
            // full.
            const uint64_t want = std::min(size - received, ReadChunk);
            const uint64_t spare = buffer.Capacity() - buffer.Size();
            if (spare < want)
            {
                // Grow geometrically, so that a long read costs linear copying.
                const uint64_t needed = buffer.Size() + want;
                // With 65536 bytes held in a capacity of 100000 and 65536 wanted, 131072 are
                // needed, but half as much again gives 150000, and the larger one is taken.
                buffer.Reserve(std::max(needed, buffer.Capacity() + buffer.Capacity() / 2));
            }
            // Extend lengthens the buffer before the data is there, so the Truncate calls below
            // must cut it back to what arrived. The pointer is fetched anew in each round because
            // Reserve may move the storage.
            uint8_t* target = buffer.Extend(want);
            long got = -1;
            do
                got = Platform::ReceiveSocket(m_holder.Handle(), target, static_cast<std::size_t>(want));
            while (got < 0 && errno == EINTR);
            // A receive timeout that runs out ends here too. The caller gets false and still finds
            // the bytes that came before.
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

// Returns the number of bytes added, 0 when nothing waits or `most` is 0, and -1 when the peer has
// closed or the receive failed. With a large `most`, an empty buffer asks for 4096 bytes, one of
// 20000 for 20000, and one of 100000 for 65536.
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
        long got = -1;
        do
            got = Platform::ReceiveSocket(m_holder.Handle(), target, static_cast<std::size_t>(want),
                                          Platform::ReceiveDontWait);
        while (got < 0 && errno == EINTR);
        // Runs before errno is looked at, so Truncate must leave errno alone.
        buffer.Truncate(start + static_cast<uint64_t>(std::max<long>(got, 0)));
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        // A receive of 0 bytes means the peer closed; it becomes -1 because 0 already stands for
        // nothing waiting.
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
    // Keeps the count within the 32-bit result. The system may take less than this as well, so the
    // caller must go on from the returned count.
    size = std::min<std::size_t>(size, static_cast<std::size_t>(std::numeric_limits<int32_t>::max()));
    const unsigned flags = Platform::SendDontWait | (more ? Platform::SendMore : 0u);
    long sent = -1;
    do
        sent = Platform::SendSocket(m_holder.Handle(), data, size, flags);
    while (sent < 0 && errno == EINTR);
    // No room in the send buffer is no failure: the caller gets 0 and tries again later.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return static_cast<int32_t>(sent);
}

// Tells the peer that no more data will come, while what it still sends can be read.
void CSocketBase::ShutdownSend()
{
    Platform::ShutdownSocket(m_holder.Handle(), Platform::SocketSide::Send);
}

// May send less than `size`; SendAll is the method that repeats it for the rest.
int32_t CSocketBase::Send(const void* data, std::size_t size)
{
    size = std::min<std::size_t>(size, static_cast<std::size_t>(std::numeric_limits<int32_t>::max()));
    long sent = -1;
    do
        sent = Platform::SendSocket(m_holder.Handle(), data, size);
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
        // The clock is read only while tracing, so untraced sends do not pay for it.
        const Clock::time_point started = m_traceEnabled ? Clock::now() : Clock::time_point();
        const int32_t sent = Send(next, static_cast<std::size_t>(remaining));
        // Earlier rounds may already have sent a part, so after false the peer can hold an
        // incomplete message.
        if (sent <= 0)
            return false;
        if (m_traceEnabled)
        {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
            TraceSend(static_cast<int64_t>(elapsed.count()));
        }
        // Of 10000 bytes with 6000 taken, the next round starts at offset 6000 with 4000
        // remaining.
        next += sent;
        remaining -= static_cast<uint64_t>(sent);
    } while (remaining > 0);
    return true;
}

// Called once for each successful Send, so a buffer that needs three of them counts as three.
void CRWSocket::TraceSend(int64_t elapsedMs)
{
    ++m_sendCount;
    m_worstSendTime = std::max(m_worstSendTime, elapsedMs);
    m_bestSendTime = std::min(m_bestSendTime, elapsedMs);
    // Strictly above the threshold: with 50 set, a send of 50 ms is passed over and one of 51 ms
    // is logged.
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
        // Starting over makes each report cover its own period. The best time goes back to a huge
        // value so that the next send, being smaller, replaces it.
        m_sendCount = 0;
        m_bestSendTime = BestSendTimeReset;
        m_worstSendTime = 0;
    }
}

bool CRWSocket::SetNoDelay(bool on)
{
    const int value = on ? 1 : 0;
    if (Platform::SetNoDelay(m_holder.Handle(), on) == 0)
        return true;
    Detail::ReportOptionFailure("TCP_NODELAY", static_cast<uint32_t>(value), errno);
    return false;
}

// `name` serves the failure report alone; `which` selects the timeout.
bool CRWSocket::SetTimeout(Platform::SocketTimeout which, const char* name, uint32_t milliseconds)
{
    if (Platform::SetSocketTimeout(m_holder.Handle(), which, milliseconds) == 0)
        return true;
    Detail::ReportOptionFailure(name, milliseconds, errno);
    return false;
}

bool CRWSocket::SetReceiveTimeout(uint32_t milliseconds)
{
    return SetTimeout(Platform::SocketTimeout::Receive, "SO_RCVTIMEO", milliseconds);
}

bool CRWSocket::SetSendTimeout(uint32_t milliseconds)
{
    return SetTimeout(Platform::SocketTimeout::Send, "SO_SNDTIMEO", milliseconds);
}

namespace
{
// Seconds as milliseconds, held at the largest 32-bit count instead of wrapping.
uint32_t SecondsToMilliseconds(uint32_t seconds)
{
    // The product is formed in 64 bits: 5000000 seconds make 5000000000 ms, which is held at
    // 4294967295, where a 32-bit product would wrap to 705032704.
    return static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(seconds) * 1000u, std::numeric_limits<uint32_t>::max()));
}
} // namespace

bool CRWSocket::SetReceiveTimeoutSec(uint32_t seconds)
{
    // Goes through the millisecond setter, so a failure is reported in milliseconds and not in the
    // seconds given.
    return SetReceiveTimeout(SecondsToMilliseconds(seconds));
}

bool CRWSocket::SetSendTimeoutSec(uint32_t seconds)
{
    return SetSendTimeout(SecondsToMilliseconds(seconds));
}
} // namespace Library::Network
