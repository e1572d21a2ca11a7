#pragma once
// One framed Zabbix message: "ZBXD", the byte 0x01, the payload length as 8 bytes little-endian, then
// the payload. The same frame goes both ways; a peer may also send a plain text without the frame. Texts
// are carried as bytes: no code-page conversion happens here.

#include "foundation/Network/RWSocket.h"
#include "foundation/Network/WSAImpl.h"
#include "foundation/Thread/Nocopy.h"
#include "foundation/Utils/Buffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Zabbix
{
// How a receive ended.
enum class ReceiveEnd : uint8_t
{
    Complete, // a whole frame, or a plain text followed by a quiet pause
    TimedOut, // the time-out passed first
    Closed,   // the peer closed its side
    Failed,   // the socket is invalid or reading failed
    TooLarge, // the frame declared, or the peer sent, more than the limit allows
    Stopped,  // the stop signal was raised
};

// Limits of one receive.
struct ReceiveOptions
{
    // Largest payload accepted; a frame declaring more, or a plain text growing past it, ends the
    // receive with TooLarge and no bytes.
    uint64_t maxPayload = 64 * 1024;
    // A wake-up socket whose shutdown ends the receive (Stopped); none when null.
    const Library::Network::DummySignalSocket* stop = nullptr;
    // Quiet time after which a plain text (no frame header) counts as complete.
    uint32_t plainTextQuietMs = 10;
    // Called once, before the receive first waits for the peer; none when empty.
    std::function<void()> beforeWait;
};

class CZabbixMessage : private Library::CNocopy
{
public:
    // The five header bytes: "ZBXD" and 0x01.
    static constexpr std::string_view Header{"ZBXD\x01", 5};
    // Offset of the payload: header and the 8 length bytes.
    static constexpr uint64_t PayloadOffset = Header.size() + 8;

    // An outgoing message; the frame is built at once.
    explicit CZabbixMessage(const std::string& text);
    // An incoming message of the received bytes: the text is Parse of them without one trailing line
    // feed; the buffer is a copy of the bytes as they arrived.
    explicit CZabbixMessage(const Library::Buffer& received);
    ~CZabbixMessage() override;

    const std::string& GetText() const;
    // The framed bytes (outgoing) or the received bytes (incoming).
    const Library::Buffer& GetBuffer() const;

    // Header, 8-byte little-endian length, text.
    static Library::Buffer Build(const std::string& text);
    // The text of received bytes: the whole bytes when they do not begin with the header (plain text);
    // empty when the header is followed by fewer than 8 length bytes; otherwise at most the declared
    // number of payload bytes (fewer when fewer arrived).
    static std::string Parse(const Library::Buffer& received);
    static std::string Parse(std::string_view received);
    // The text without one trailing line feed.
    static std::string TrimLineFeed(const std::string& text);
    // The unsigned 64-bit little-endian number of 8 bytes.
    static uint64_t DecodeLength(const uint8_t* bytes);

    // Receives one message from a connected socket within `timeoutSeconds` (0: no time limit, the stop
    // signal still ends it) and answers every byte received, header included; the bytes received so far
    // when the receive ends early, none when the message is too large. A frame is complete as soon as
    // its declared payload has arrived; the peer closing its side ends the receive at once.
    static Library::Buffer Receive(Library::Network::CSocketBase& socket, uint32_t timeoutSeconds,
                                   const ReceiveOptions& options = {}, ReceiveEnd* end = nullptr);

private:
    struct Implementation;
    std::unique_ptr<Implementation> m_impl;
};
} // namespace Zabbix
