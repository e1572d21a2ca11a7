#include "Zabbix/ZabbixMessage.h"

#include "platform/Poll.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace Zabbix
{
struct CZabbixMessage::Implementation
{
    std::string text;
    Library::Buffer buffer;
};

CZabbixMessage::CZabbixMessage(const std::string& text) : m_impl(std::make_unique<Implementation>())
{
    m_impl->text = text;
    m_impl->buffer = Build(text);
}

CZabbixMessage::CZabbixMessage(const Library::Buffer& received) : m_impl(std::make_unique<Implementation>())
{
    m_impl->text = TrimLineFeed(Parse(received));
    m_impl->buffer = received;
}

CZabbixMessage::~CZabbixMessage() = default;

const std::string& CZabbixMessage::GetText() const
{
    return m_impl->text;
}

const Library::Buffer& CZabbixMessage::GetBuffer() const
{
    return m_impl->buffer;
}

Library::Buffer CZabbixMessage::Build(const std::string& text)
{
    Library::Buffer buffer(PayloadOffset + text.size(), 0);
    buffer.Append(Header.data(), Header.size());
    uint8_t length[8];
    uint64_t size = text.size();
    for (uint8_t& byte : length)
    {
        byte = static_cast<uint8_t>(size & 0xFF);
        size >>= 8;
    }
    buffer.Append(length, sizeof length);
    buffer.Append(text.data(), text.size());
    return buffer;
}

std::string CZabbixMessage::Parse(const Library::Buffer& received)
{
    return Parse(std::string_view(reinterpret_cast<const char*>(received.Data()), received.Size()));
}

std::string CZabbixMessage::Parse(std::string_view received)
{
    if (!received.starts_with(Header))
        return std::string(received);
    received.remove_prefix(Header.size());
    if (received.size() < 8)
        return {};
    const uint64_t declared = DecodeLength(reinterpret_cast<const uint8_t*>(received.data()));
    received.remove_prefix(8);
    return std::string(
        received.substr(0, static_cast<std::size_t>(std::min<uint64_t>(declared, received.size()))));
}

std::string CZabbixMessage::TrimLineFeed(const std::string& text)
{
    if (!text.empty() && text.back() == '\n')
        return text.substr(0, text.size() - 1);
    return text;
}

uint64_t CZabbixMessage::DecodeLength(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

namespace
{
using Clock = std::chrono::steady_clock;

enum class Phase : uint8_t
{
    Header, // fewer bytes than the header so far, all of them a prefix of it
    Plain,  // the bytes do not begin with the header: a plain text
    Framed, // the header arrived
};

// What the bytes so far make of the message.
Phase Classify(const Library::Buffer& buffer)
{
    const std::size_t compared =
        static_cast<std::size_t>(std::min<uint64_t>(buffer.Size(), CZabbixMessage::Header.size()));
    if (std::memcmp(buffer.Data(), CZabbixMessage::Header.data(), compared) != 0)
        return Phase::Plain;
    return compared == CZabbixMessage::Header.size() ? Phase::Framed : Phase::Header;
}

// Waits for the socket (or the stop signal) at most `waitMs` (-1: no limit). 1 readable, 0 time-out,
// 2 stopped, -1 failure.
int WaitReadable(Library::Network::SocketHandle socket, const Library::Network::DummySignalSocket* stop,
                 int waitMs)
{
    Platform::PollEntry entries[2] = {{socket, Platform::PollReadable, 0},
                                      {stop != nullptr ? stop->Handle() : -1, Platform::PollReadable, 0}};
    for (;;)
    {
        if (stop != nullptr && stop->IsSignalled())
            return 2;
        const int answer = Platform::Poll(entries, stop != nullptr ? 2 : 1, waitMs);
        if (answer < 0 && errno == EINTR)
            continue;
        if (answer < 0)
            return -1;
        if (stop != nullptr && (entries[1].ready != 0 || stop->IsSignalled()))
            return 2;
        if (answer == 0)
            return 0;
        if ((entries[0].ready & Platform::PollInvalid) != 0)
            return -1;
        return 1;
    }
}
} // namespace

Library::Buffer CZabbixMessage::Receive(Library::Network::CSocketBase& socket, uint32_t timeoutSeconds,
                                        const ReceiveOptions& options, ReceiveEnd* end)
{
    Library::Buffer buffer;
    ReceiveEnd how = ReceiveEnd::Failed;
    const bool limited = timeoutSeconds != 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    // Most bytes ever kept: a whole frame of the largest payload, or a plain text of that size.
    const uint64_t most = options.maxPayload + PayloadOffset;
    Phase phase = Phase::Header;
    // What has arrived is taken without waiting; the socket is waited for only when nothing has, so
    // that a request already there when the receive starts costs one system call.
    bool wait = false;
    bool waited = false;
    for (;;)
    {
        if (!socket.IsValid())
        {
            how = ReceiveEnd::Failed;
            break;
        }
        if (options.stop != nullptr && options.stop->IsSignalled())
        {
            how = ReceiveEnd::Stopped;
            break;
        }
        if (wait)
        {
            int waitMs = -1;
            if (limited)
            {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                waitMs = static_cast<int>(std::max<int64_t>(0, left));
            }
            if (phase == Phase::Plain)
                waitMs = waitMs < 0 ? static_cast<int>(options.plainTextQuietMs)
                                    : std::min(waitMs, static_cast<int>(options.plainTextQuietMs));
            if (!waited && options.beforeWait)
                options.beforeWait();
            waited = true;
            const int ready = WaitReadable(socket.Handle(), options.stop, waitMs);
            if (ready == 2)
            {
                how = ReceiveEnd::Stopped;
                break;
            }
            if (ready < 0)
            {
                how = ReceiveEnd::Failed;
                break;
            }
            if (ready == 0)
            {
                // A plain text is complete at the first quiet pause; anything else ran out of time.
                how = phase == Phase::Plain ? ReceiveEnd::Complete : ReceiveEnd::TimedOut;
                break;
            }
        }
        // Take what is there; one byte past the limit tells a text that is too large apart.
        const uint64_t room = most + 1 - std::min(most + 1, buffer.Size());
        const int64_t got = socket.ReadNoWait(buffer, room);
        if (got < 0)
        {
            how = ReceiveEnd::Closed;
            break;
        }
        wait = got == 0;
        if (wait)
        {
            // Nothing yet. A time-out of 0 seconds with nothing waited for yet still waits once.
            continue;
        }
        phase = Classify(buffer);
        if (buffer.Size() > most)
        {
            how = ReceiveEnd::TooLarge;
            break;
        }
        if (phase == Phase::Framed && buffer.Size() >= PayloadOffset)
        {
            const uint64_t declared = DecodeLength(buffer.Data() + Header.size());
            if (declared > options.maxPayload)
            {
                how = ReceiveEnd::TooLarge;
                break;
            }
            if (buffer.Size() - PayloadOffset >= declared)
            {
                how = ReceiveEnd::Complete;
                break;
            }
        }
    }
    if (how == ReceiveEnd::TooLarge)
        buffer.Free();
    if (end != nullptr)
        *end = how;
    return buffer;
}
} // namespace Zabbix
