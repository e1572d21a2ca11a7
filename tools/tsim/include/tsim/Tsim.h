#pragma once
// tsim: the trading server's side of the gateway's transport, for tests, benchmarks and the demo.
//
// A Server listens on 127.0.0.1 (or [::1]) with an ephemeral port. Each accepted connection is a Session
// with a thread of its own that plays the server: it answers the transport negotiation as its script
// says, reads the check interval the protocol layer sends, runs the server's part of the provider
// handshake (nothing for the pass-through provider), and then receives frames (decrypting them) while the
// test sends frames, keep-alives, heartbeat requests and error or information answers, drops the
// connection or stops sending keep-alives. Everything is owned: stopping a server joins its sessions.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tsim/ProtocolPeer.h"

namespace tsim
{
using Bytes = std::vector<unsigned char>;
using Milliseconds = std::chrono::milliseconds;

// How the simulator answers one negotiation request.
enum class Reply
{
    Accept,            // the answer, accepted (1)
    Refuse,            // the answer, not supported (0)
    WrongId,           // an answer with another answer id
    WrongValue,        // a value no client expects: another provider id, or acceptance 7
    Junk,              // bytes that are no answer at all (no marker)
    Short,             // the start of an answer, then the connection is closed
    Late,              // the accepted answer after lateDelay
    Silent,            // no answer; the connection stays open
    ErrorAnswer,       // an error answer (3) in place of the answer
    Encrypted,         // the accepted answer, encrypted (kind 2)
    EncryptedTooShort, // an encrypted answer whose content ends before its stated length
};

struct NegotiationScript
{
    Reply provider = Reply::Accept;
    Reply blockMode = Reply::Accept;
    Reply compression = Reply::Refuse;
    Reply locale = Reply::Accept;
    uint32_t blockSize = 4096;
    Milliseconds lateDelay{1500};
    int32_t errorCode = 77;
    std::string errorText = "Negotiation refused";
};

// What the client asked for during set-up.
struct Negotiated
{
    uint32_t providerId = 0;
    bool blockRequested = false;
    bool blockMode = false; // requested and accepted
    bool compressionRequested = false;
    bool compression = false;
    uint32_t language[3] = {0, 0, 0};
    bool checkIntervalRead = false;
    uint16_t checkInterval = 0;
};

class Session;

// The server's part of the provider handshake and of en- and decryption. The default passes bytes through,
// as the pass-through provider does.
class ServerCrypto
{
public:
    virtual ~ServerCrypto() = default;
    // Runs on the session's thread over the raw frames of the session; false fails the session.
    virtual bool Handshake(Session& session);
    virtual bool Encrypt(const Bytes& plain, Bytes& cipher);
    virtual bool Decrypt(const Bytes& cipher, Bytes& plain);
};

struct Options
{
    int prefixWidth = 2;
    bool ipv6 = false;
    bool negotiation = true; // false: the client runs no transport negotiation
    NegotiationScript script;
    bool readCheckInterval = true;
    std::function<std::unique_ptr<ServerCrypto>()> crypto; // empty: pass-through
    Milliseconds keepAliveInterval{0};                     // 0: no keep-alives of the simulator's own
    Milliseconds setupTimeout{10000};                      // longest wait for the client's bytes in set-up
    bool tcpNoDelay = false;                               // sessions' sockets send small frames at once
    // Called on the session's thread for each frame the client sent (decrypted); frames then do not queue.
    std::function<void(Session&, const Bytes&)> onFrame;
    // The protocol level: with a layout table every session plays the server's half of the gateway
    // protocol above the transport (ProtocolPeer). The check interval and every frame go to the peer
    // (blocks split into their frames), not to onFrame or the frame queue.
    const X_MTABLE_TYPE* protocolTable = nullptr;
    ProtocolPeer::Options protocol;
};

class Session
{
public:
    struct State;
    explicit Session(std::unique_ptr<State> state);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // True once negotiation, check interval and handshake are done; false when set-up failed or the time
    // passed.
    bool WaitReady(Milliseconds timeout);
    // The session's protocol peer; null without Options::protocolTable.
    ProtocolPeer* Protocol() const;
    // Why set-up or the session ended, empty while all is well.
    std::string Failure() const;
    Negotiated Negotiation() const;
    bool BlockMode() const;
    int PrefixWidth() const;

    // Raw prefixed frames, not encrypted: for ServerCrypto::Handshake (on the session's thread).
    bool ReadRawFrame(Bytes& frame);
    bool WriteRawFrame(const Bytes& frame);

    // After set-up. A frame is encrypted by itself, or in block mode sent as a block of one frame.
    bool SendFrame(const Bytes& frame);
    // Block mode: several prefixed frames in one encrypted block.
    bool SendBlock(const std::vector<Bytes>& frames);
    // Encrypted by itself even in block mode (as the client expects a heartbeat request).
    bool SendAlone(const Bytes& frame);
    // Exactly these bytes.
    bool SendRaw(const Bytes& bytes);
    bool SendKeepAlive();
    // F0 01 and the protocol's frame guard, alone.
    bool SendHeartbeatRequest();
    bool SendErrorAnswer(int32_t code, const std::string& text);
    bool SendInformationAnswer(int32_t code, const std::string& text);
    // An error (3) or information (4) answer with any stated text size, for hostile answers.
    bool SendMessageAnswer(uint32_t id, int32_t code, uint32_t statedSize, const Bytes& text);

    // The next frame the client sent (decrypted; in block mode the block as it is, see SplitBlock).
    std::optional<Bytes> NextFrame(Milliseconds timeout);
    size_t KeepAlivesReceived() const;
    bool WaitKeepAlives(size_t count, Milliseconds timeout);
    // No more keep-alives of the simulator's own.
    void GoSilent();
    // Reads nothing more from the client (a stalled server): what it sends stays in the socket buffers.
    // The simulator's own keep-alives, when on, still go out.
    void StopReading();
    // Closes the connection.
    void Drop();
    // True once the client closed the connection (or the session ended).
    bool WaitClosed(Milliseconds timeout);
    bool Closed() const;

    // The frames of a decrypted block; empty when a length passes the block's end.
    static std::vector<Bytes> SplitBlock(const Bytes& block, int prefixWidth);

    void Start();
    void Stop();

private:
    std::unique_ptr<State> m_state;
};

class Server
{
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Listening() const;
    uint16_t Port() const;
    // The host text a client connects to ("127.0.0.1" or "::1").
    std::string Host() const;
    // The next session not yet handed out, in the order of connection.
    std::shared_ptr<Session> WaitSession(Milliseconds timeout);
    // Every session so far, in the order of connection (handed out or not).
    std::vector<std::shared_ptr<Session>> Sessions() const;
    // Stops listening and ends every session.
    void Stop();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
} // namespace tsim
