// The socket side of a transport connection: resolving and connecting, writing every byte, the buffered
// reader and single frames, and the socket's addresses.

#include "Library.h"
#include "Proxy.h"

#include "shlib/Text.h"
#include "xw_shared/MessageTexts.h"

#include "platform/Poll.h"
#include "platform/Socket.h"

#include <cerrno>
#include <cstring>
#include <new>

using xw_shared::XW_ERROR_APPLICATION;
using xw_shared::XW_ERROR_SYSTEM;
using xw_shared::XW_ERROR_TRANSPORT;
using xw_shared::XW_STATUS_CLOSED_BY_PEER;
using xw_shared::XW_STATUS_QUEUE_EMPTY;
using xw_shared::XW_STATUS_SHUTDOWN;
using xw_shared::XW_STATUS_TIMEOUT;

namespace xw_link
{
namespace
{
// Connects a transport connection's socket, directly or through a proxy, and moves bytes and
// length-prefixed frames over it. ResolveAndConnect opens a socket for each address it tries,
// Attempt connects it within a limit, and Established stores it, builds the tunnel and permits
// sending and receiving. The other methods then work on that stored descriptor: SocketSend writes
// until everything is out, ReadBytes drains the receive buffer and refills it through FillNow, and
// the frame methods build on these two. Long waits are cut into poll slices so that the
// connection's stop flags are noticed.
constexpr int IPV4_CONNECT_LIMIT_MS = 30000;
// Applies to each resolved address separately: three addresses that never answer can take 60
// seconds in all, whereas a numeric address gets a single attempt of 30.
constexpr int RESOLVED_CONNECT_LIMIT_MS = 20000;

// A colon in the text marks an IPv6 address, which is put in brackets so that the colon before the
// port stays distinct. An address that can't be written as text gives an empty string.
std::string EnvironmentForm(const Platform::SocketAddress& address)
{
    std::string text;
    int port = 0;
    if (!Platform::SocketAddressText(address, text, port))
        return std::string();
    if (text.find(':') != std::string::npos)
        return Format("[%s]:%d", text.c_str(), port);
    return Format("%s:%d", text.c_str(), port);
}

// The two names are fixed, so a later connection replaces the values of an earlier one. An address
// that can't be read leaves its entry untouched.
void PublishAddresses(int socket)
{
    Platform::SocketAddress local;
    if (Platform::SocketLocalAddress(socket, local) == 0)
        SetEnvironment("HOST IP-ADDRESS INFO", EnvironmentForm(local));
    Platform::SocketAddress peer;
    if (Platform::SocketPeerAddress(socket, peer) == 0)
        SetEnvironment("PEER IP-ADDRESS INFO", EnvironmentForm(peer));
}

// Milliseconds on the transport's clock, meant for differences only. lastReceivedMs is taken from
// here too, which makes the two comparable.
int64_t Now()
{
    return std::chrono::duration_cast<Milliseconds>(Clock::now().time_since_epoch()).count();
}
} // namespace
} // namespace xw_link

using namespace xw_link;

// One connection attempt on a fresh socket: bind to the interface address when set, connect without
// blocking, wait for the connection within the limit.
static IoResult Attempt(_vtcp_connection& c, int socket, const Platform::SocketAddress& address, int limitMs)
{
    if (!c.settings.interfaceIp.empty())
    {
        // The outbound address is IPv4 only, so a target of another family is refused. Binding has
        // to come before connecting, and port 0 lets the system pick one.
        Platform::Ipv4Address local = 0;
        const bool parsed = Platform::ParseIpv4(c.settings.interfaceIp, local);
        if (!parsed || address.Family() != Platform::Ipv4Family ||
            Platform::BindSocket(socket, local, 0) != 0)
        {
            const int error = parsed ? errno : EINVAL;
            char format[shlib::FORMAT_SCRATCH_LENGTH + 1];
            const char* text = c.Text(xw_shared::MSG_BAD_OUTBOUND_ADDRESS, format, sizeof format);
            c.SetError(XW_ERROR_TRANSPORT, error,
                       text != nullptr ? text : "IP address %s can't be used as outbound.",
                       c.settings.interfaceIp.c_str());
            // This status tells ResolveAndConnect that the error text is already set, so it adds
            // no general connect error over it.
            return IoResult::Of(XW_ERROR_APPLICATION);
        }
    }
    // Without this the connect call could block past the limit and ignore a disconnect. The mode
    // stays on afterwards, and FillNow relies on it to return when no data is there.
    if (Platform::SetSocketNonBlocking(socket, true) != 0)
        return IoResult::Of(XW_ERROR_TRANSPORT, errno);
    if (Platform::ConnectSocketTo(socket, address) == 0)
        return IoResult::Success();
    // Both codes mean the connection is still being made: an interrupted connect goes on in the
    // background, so it is waited for and not repeated.
    if (errno != EINPROGRESS && errno != EINTR)
        return IoResult::Of(XW_ERROR_TRANSPORT, errno);
    const int64_t deadline = Now() + limitMs;
    for (;;)
    {
        if (c.disconnecting.load())
            return IoResult::Of(XW_STATUS_SHUTDOWN);
        const int64_t left = deadline - Now();
        if (left <= 0)
            return IoResult::Of(XW_ERROR_TRANSPORT, ETIMEDOUT);
        Platform::PollEntry entry{socket, Platform::PollWritable, 0};
        // Never waits beyond the time left, and wakes at least once per slice to look at the
        // disconnect flag.
        const int ready =
            Platform::Poll(&entry, 1, static_cast<int>(left < POLL_SLICE_MS ? left : POLL_SLICE_MS));
        if (ready < 0 && errno != EINTR)
            return IoResult::Of(XW_ERROR_TRANSPORT, errno);
        if (ready > 0)
            break;
    }
    // A socket turns writable when the connect fails as well, so the pending error decides between
    // success and failure.
    int error = 0;
    if (Platform::SocketPendingError(socket, error) != 0)
        return IoResult::Of(XW_ERROR_TRANSPORT, errno);
    return error == 0 ? IoResult::Success() : IoResult::Of(XW_ERROR_TRANSPORT, error);
}

// Finishes a connected socket: environment, proxy tunnel, the two allowed flags.
static IoResult Established(_vtcp_connection& c, int socket, bool throughProxy)
{
    // Stored first, because the connection's send and read methods take the descriptor from here.
    c.socket.store(socket);
    PublishAddresses(socket);
    if (throughProxy)
    {
        const IoResult tunnel = BuildProxyTunnel(c, socket);
        if (!tunnel.Ok())
            return IoResult::Of(XW_ERROR_APPLICATION);
    }
    // Raised only once the tunnel stands, so nothing that waits for these flags can put its bytes
    // into the exchange with the proxy.
    c.sendAllowed.store(true);
    c.receiveAllowed.store(true);
    return IoResult::Success();
}

// Tries a numeric address once, or each address a name resolves to until one works. With a proxy
// in use, the proxy's host, address, port and family replace the server's in all steps, and the
// server is reached through the tunnel.
IoResult _vtcp_connection::ResolveAndConnect()
{
    ProxyTarget proxy;
    const bool throughProxy = ProxyInUse(*this, proxy);
    const std::string host = throughProxy ? proxy.host : settings.host;
    const uint32_t address = throughProxy ? proxy.address : settings.address;
    const int32_t port = throughProxy ? proxy.port : settings.port;
    const int family = throughProxy ? proxy.family : settings.family;

    // A non-zero address is already numeric, so the resolver is not asked.
    if (address != 0)
    {
        const Platform::SocketAddress target =
            Platform::MakeSocketAddress(address, static_cast<uint16_t>(port));
        const std::string text = Platform::Ipv4Text(address);
        const int fd = Platform::OpenSocket(Platform::SocketKind::Stream);
        if (fd < 0)
        {
            SetError(XW_ERROR_TRANSPORT, errno, "Can't create tcp_connection socket");
            return IoResult::Of(XW_ERROR_TRANSPORT);
        }
        const IoResult result = Attempt(*this, fd, target, IPV4_CONNECT_LIMIT_MS);
        if (!result.Ok())
        {
            Platform::CloseSocket(fd);
            // Only a transport failure still needs a text. A refused outbound address has set its
            // own, and a shutdown is passed on without one.
            if (result.status == XW_ERROR_TRANSPORT)
                SetError(XW_ERROR_TRANSPORT, result.sysError, "Can't connect to host %s:%d", text.c_str(),
                         port);
            return result;
        }
        const IoResult established = Established(*this, fd, throughProxy);
        return established;
    }

    // The part before a ';' names the host.
    const std::string name = host.substr(0, host.find(';'));
    std::vector<Platform::ResolvedAddress> found;
    const std::string service = Format("%d", port);
    const int resolved = Platform::ResolveStream(name, service, family, true, found);
    // Starts as the name, so the final message has something to show when the lookup fails or no
    // address can be written as text.
    std::string lastTried = name;
    if (resolved == 0)
    {
        for (std::size_t index = 0; index < found.size(); ++index)
        {
            const Platform::ResolvedAddress& entry = found[index];
            // Checked between addresses too, so a disconnect does not have to sit through the rest
            // of the list.
            if (disconnecting.load())
                return IoResult::Of(XW_STATUS_SHUTDOWN);
            std::string text;
            int entryPort = 0;
            if (Platform::SocketAddressText(entry.address, text, entryPort))
                lastTried = text;
            const int fd = Platform::OpenSocketFor(entry);
            if (fd < 0)
            {
                SetError(XW_ERROR_TRANSPORT, errno, "Can't create tcp_connection socket");
                // An address family the system does not support fails here, while a later entry of
                // another family may still work.
                continue;
            }
            const IoResult result = Attempt(*this, fd, entry.address, RESOLVED_CONNECT_LIMIT_MS);
            if (!result.Ok())
            {
                Platform::CloseSocket(fd);
                // A shutdown ends the whole search; other failures only move on to the next
                // address.
                if (result.status == XW_STATUS_SHUTDOWN)
                    return result;
                if (result.status == XW_ERROR_TRANSPORT)
                    SetError(XW_ERROR_TRANSPORT, result.sysError, "Can't connect to host %s:%d", text.c_str(),
                             entryPort);
                continue;
            }
            const IoResult established = Established(*this, fd, throughProxy);
            // A tunnel that fails through one address of a proxy found by name is tried through the next.
            if (established.Ok() || !throughProxy || index + 1 == found.size())
                return established;
            // The exchange takes the descriptor out of the connection before it is closed, so the
            // closed number is not left behind for the send and read methods.
            Platform::CloseSocket(socket.exchange(-1));
            sendAllowed.store(false);
            receiveAllowed.store(false);
        }
    }
    // Copied before SetError replaces it, so the final message carries the reason of the last
    // failed attempt.
    std::string last = lastError.Text();
    if (last.empty())
        last = "(unknown error)";
    SetError(XW_ERROR_APPLICATION, 0, "Can't connect to host %s. Error: %s", lastTried.c_str(), last.c_str());
    return IoResult::Of(XW_ERROR_APPLICATION);
}

// Sends all the bytes or reports why not, going on after partial writes. A length of zero succeeds
// at once if there is a socket. stopSending always ends a wait for room; disconnecting does so
// only when the caller asks for it.
IoResult _vtcp_connection::SocketSend(const void* bytes, size_t length, bool watchDisconnecting)
{
    const int fd = socket.load();
    if (fd < 0)
        return IoResult::Of(XW_ERROR_TRANSPORT, ENOTCONN);
    const auto* data = static_cast<const unsigned char*>(bytes);
    size_t sent = 0;
    int64_t waitStart = -1;
    while (sent < length)
    {
        const long n = Platform::SendSocket(fd, data + sent, length - sent);
        if (n > 0)
        {
            sent += static_cast<size_t>(n);
            AddSent(static_cast<size_t>(n));
            // Any progress ends the stall, so the time limit measures silence and not the length
            // of the whole write.
            waitStart = -1;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // Set at the first refusal only, so the stall time adds up over repeated polls until a
            // byte goes out.
            if (waitStart < 0)
                waitStart = Now();
            for (;;)
            {
                if (stopSending.load() || (watchDisconnecting && disconnecting.load()))
                    return IoResult::Of(XW_STATUS_SHUTDOWN);
                Platform::PollEntry entry{fd, Platform::PollWritable, 0};
                const int ready = Platform::Poll(&entry, 1, SEND_POLL_SLICE_MS);
                if (ready < 0 && errno != EINTR)
                    return IoResult::Of(XW_ERROR_TRANSPORT, errno);
                if (ready > 0)
                    break;
                // checkTmo is in seconds. Zero or less switches the limit off, and the wait then
                // ends only with room, a stop flag or an error.
                const int64_t limit = static_cast<int64_t>(settings.checkTmo) * 1000;
                if (limit > 0 && Now() - waitStart >= limit)
                {
                    // Neither side moved for the whole interval: the server is gone.
                    if (Now() - lastReceivedMs.load() >= limit)
                        return IoResult::Of(XW_STATUS_TIMEOUT);
                    // Data still arrives, so the server is alive but slow to read, and a new
                    // interval starts. With checkTmo 30, a write stuck for 30 seconds goes on if
                    // the last byte came in 10 seconds ago, but times out if it came 31 seconds
                    // ago.
                    waitStart = Now();
                }
            }
            continue;
        }
        // A send of zero bytes leaves no errno of its own, so it is reported as a broken pipe.
        return IoResult::Of(XW_ERROR_TRANSPORT, n < 0 ? errno : EPIPE);
    }
    return IoResult::Success();
}

// Sends what the socket takes without waiting and returns that count; the rest remains with the
// caller. If 600 of 1000 bytes fit, the result is 600 and the remaining 400 start at that offset.
// No socket gives 0.
size_t _vtcp_connection::SocketSendNow(const void* bytes, size_t length)
{
    const int fd = socket.load();
    if (fd < 0)
        return 0;
    const auto* data = static_cast<const unsigned char*>(bytes);
    size_t sent = 0;
    while (sent < length)
    {
        const long n = Platform::SendSocket(fd, data + sent, length - sent, Platform::SendDontWait);
        if (n > 0)
        {
            sent += static_cast<size_t>(n);
            AddSent(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Would block, or failed: the send thread writes the rest and reports a failure.
        break;
    }
    return sent;
}

void _vtcp_connection::PushWritten()
{
    // Shared with SetNoDelay. Otherwise the switching on and off here could overlap a change of
    // the setting and leave the socket with the option off while noDelay says on.
    std::lock_guard<std::mutex> hold(noDelayLock);
    const int fd = socket.load();
    if (noDelay || fd < 0)
        return;
    // Switching TCP_NODELAY on sends what Nagle's algorithm holds; switching it off again keeps the
    // connection's setting for the writes that follow. A socket that refuses is failing: the next write
    // reports it.
    if (Platform::SetNoDelay(fd, true) == 0)
        Platform::SetNoDelay(fd, false);
}

bool _vtcp_connection::SetNoDelay(bool on)
{
    std::lock_guard<std::mutex> hold(noDelayLock);
    if (Platform::SetNoDelay(socket.load(), on) != 0)
        return false;
    // Recorded only after the socket accepted it, so the field matches the socket's real setting.
    noDelay = on;
    return true;
}

// Makes one successful read into the receive buffer and does not wait: an empty socket gives the
// queue-empty status, which ReadBytes answers by polling.
IoResult _vtcp_connection::FillNow()
{
    if (!receiveBuffer)
    {
        // Allocated at the first read and reused from then on. The non-throwing form lets a lack
        // of memory come back as a result like other failures.
        receiveBuffer.reset(new (std::nothrow) unsigned char[RECEIVE_BUFFER_SIZE]);
        if (!receiveBuffer)
            return IoResult::Of(XW_ERROR_SYSTEM, ENOMEM);
    }
    // Discards what the buffer held, so this may be called only once all of it has been read.
    receivePosition = 0;
    receiveFill = 0;
    for (;;)
    {
        const long n = Platform::ReceiveSocket(socket.load(), receiveBuffer.get(), RECEIVE_CHUNK);
        if (n > 0)
        {
            receiveFill = static_cast<size_t>(n);
            // Any received bytes prove the server alive: the missed checks start again from zero,
            // and the time stored next is what SocketSend compares when a write stalls.
            missedChecks.store(0);
            lastReceivedMs.store(Now());
            AddReceived(static_cast<size_t>(n));
            return IoResult::Success();
        }
        // Zero bytes mean the peer closed its side in order, which is kept apart from having no
        // data yet.
        if (n == 0)
            return IoResult::Of(XW_STATUS_CLOSED_BY_PEER);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS)
            return IoResult::Of(XW_STATUS_QUEUE_EMPTY);
        return IoResult::Of(XW_ERROR_TRANSPORT, errno);
    }
}

// Fills out with exactly length bytes, from the buffer first and then from the socket. A length of
// zero succeeds without touching either. After a failure, the bytes already copied are gone from
// the buffer.
IoResult _vtcp_connection::ReadBytes(void* out, size_t length, Watch watch)
{
    auto* target = static_cast<unsigned char*>(out);
    while (length > 0)
    {
        if (HasUnreadBytes())
        {
            // Takes what is there and comes round for the rest: with 10 bytes wanted and 4 unread,
            // it copies 4, refills and then copies 6.
            const size_t take = std::min(length, receiveFill - receivePosition);
            std::memcpy(target, receiveBuffer.get() + receivePosition, take);
            receivePosition += take;
            target += take;
            length -= take;
            continue;
        }
        const int fd = socket.load();
        const int64_t limit = static_cast<int64_t>(AnswerWaitSeconds()) * 1000;
        // Restarts each time the buffer runs dry, so the limit applies to a gap between arrivals
        // and not to the whole read.
        const int64_t waitStart = Now();
        for (;;)
        {
            if (stopReceiving.load() || (watch == Watch::Disconnecting && disconnecting.load()))
                return IoResult::Of(XW_STATUS_SHUTDOWN);
            // Reading is tried before polling, so data that has already arrived costs no extra
            // system call.
            const IoResult filled = FillNow();
            if (filled.Ok())
                break;
            if (filled.status != XW_STATUS_QUEUE_EMPTY)
                return filled;
            // Left only when the socket becomes readable or the wait fails. Being readable may
            // also mean a close or an error, which the next FillNow tells apart.
            for (;;)
            {
                const int64_t left = limit - (Now() - waitStart);
                if (left <= 0)
                    return IoResult::Of(XW_STATUS_TIMEOUT);
                if (stopReceiving.load() || (watch == Watch::Disconnecting && disconnecting.load()))
                    return IoResult::Of(XW_STATUS_SHUTDOWN);
                Platform::PollEntry entry{fd, Platform::PollReadable, 0};
                const int ready =
                    Platform::Poll(&entry, 1, static_cast<int>(left < POLL_SLICE_MS ? left : POLL_SLICE_MS));
                if (ready < 0 && errno != EINTR)
                    return IoResult::Of(XW_ERROR_TRANSPORT, errno);
                if (ready > 0)
                    break;
            }
        }
    }
    return IoResult::Success();
}

// Looks at the socket only, not at bytes already in the receive buffer. A timeout and an
// interrupting signal both count as nothing to read yet.
IoResult _vtcp_connection::PollReadable(int milliseconds)
{
    Platform::PollEntry entry{socket.load(), Platform::PollReadable, 0};
    const int ready = Platform::Poll(&entry, 1, milliseconds);
    if (ready > 0)
        return IoResult::Success();
    if (ready < 0 && errno != EINTR)
        return IoResult::Of(XW_ERROR_TRANSPORT, errno);
    return IoResult::Of(XW_STATUS_QUEUE_EMPTY);
}

// Reads one length prefix and then that many bytes into frameBuffer, replacing the previous frame.
// A marker is a prefix with a reserved value and no body; it leaves frameBuffer as it was.
IoResult _vtcp_connection::ReadFrame(bool& isMarker, Watch watch, std::string& error)
{
    isMarker = false;
    unsigned char prefix[4] = {};
    IoResult result = ReadBytes(prefix, static_cast<size_t>(prefixWidth), watch);
    if (!result.Ok())
    {
        error = "Can't get message size from net";
        return result;
    }
    const uint32_t length = GetPrefix(prefix, prefixWidth);
    // Tested before the size limit, as the reserved value is not a length and could otherwise be
    // refused as too large.
    if (length == MarkerFor(prefixWidth))
    {
        isMarker = true;
        return result;
    }
    // Checked before the buffer is resized, so a bad length can't cause a huge allocation. The
    // body is left unread, so the stream is then no longer at the start of a frame.
    if (length > MaxFrame())
    {
        error = Format("Frame of %u bytes exceeds the limit of %u bytes", length, MaxFrame());
        return IoResult::Of(XW_ERROR_APPLICATION);
    }
    try
    {
        frameBuffer.resize(length);
    }
    catch (const std::bad_alloc&)
    {
        error = "Can't get data from net";
        return IoResult::Of(XW_ERROR_SYSTEM, ENOMEM);
    }
    result = ReadBytes(frameBuffer.data(), length, watch);
    if (!result.Ok())
        error = "Can't get data from net";
    return result;
}

IoResult _vtcp_connection::WriteFrame(const void* bytes, uint32_t length, bool watchDisconnecting)
{
    if (length > MaxFrame())
        return IoResult::Of(XW_ERROR_APPLICATION);
    // Prefix and body are joined in one block and go out through a single SocketSend: a 4-byte
    // prefix with 10 bytes of data makes 14 bytes.
    std::vector<unsigned char> frame(static_cast<size_t>(prefixWidth) + length);
    PutPrefix(frame.data(), prefixWidth, length);
    // An empty frame may come with a null pointer, which must not be passed to memcpy.
    if (length != 0)
        std::memcpy(frame.data() + prefixWidth, bytes, length);
    return SocketSend(frame.data(), frame.size(), watchDisconnecting);
}

// Writes the local or the peer's address as text and, if port is not null, its port number.
// Returns 0 without touching either when there is no socket or the address can't be obtained.
int32_t _vtcp_connection::Address(bool local, char* text, int32_t size, int32_t* port)
{
    const int fd = socket.load();
    if (fd < 0)
        return 0;
    Platform::SocketAddress address;
    const int got =
        local ? Platform::SocketLocalAddress(fd, address) : Platform::SocketPeerAddress(fd, address);
    if (got != 0)
        return 0;
    std::string formatted;
    int number = 0;
    if (!Platform::SocketAddressText(address, formatted, number))
        return 0;
    // A negative size is treated as zero, since the cast would turn it into a very large one.
    shlib::CopyText(text, size <= 0 ? 0 : static_cast<size_t>(size), formatted.c_str());
    if (port != nullptr)
        *port = number;
    return 1;
}
