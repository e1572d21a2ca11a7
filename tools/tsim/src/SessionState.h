#pragma once
// The state of one simulated server connection, shared by the session's thread and the test's calls.

#include "tsim/Tsim.h"
#include "xw_link/TransportProtocol.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <thread>

namespace tsim
{
// Appends bytes, or a frame prefix of the width, to a buffer.
inline void AppendBytes(Bytes& bytes, const void* data, size_t length)
{
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), begin, begin + length);
}
inline void AppendPrefix(Bytes& bytes, int width, uint32_t value)
{
    unsigned char prefix[4];
    xw_link::PutPrefix(prefix, width, value);
    AppendBytes(bytes, prefix, static_cast<size_t>(width));
}

struct Session::State
{
    State(Options options, int socket);
    ~State();

    // Waits for the socket (events) or the stop signal: 1 ready, 0 time passed, -1 stopped or failed.
    int Wait(int events, int timeoutMs);
    // Waits for the time to pass; false when stopped first.
    bool Pause(int timeoutMs);

    // Receiving (the session's thread only). Bytes come from the socket into the inbox and are used
    // where they lie.
    size_t Buffered() const { return inboxEnd - inboxBegin; }
    // Reads what the socket holds into the inbox's free room: 1 bytes came, 0 none yet, -1 the
    // connection ended (closed by the peer).
    int Fill();
    // Reads more bytes, waiting for them when none are there yet; false when the connection ended or
    // the time passed.
    bool FillOrWait(int timeoutMs);
    // Looks for bytes without sleeping until RECEIVE_SPIN has passed since the last came: as Fill.
    int SpinForBytes();
    static constexpr std::chrono::microseconds RECEIVE_SPIN{200};
    // Waits until the inbox holds at least length bytes; false when the connection ended or the time
    // passed.
    bool Gather(size_t length, int timeoutMs);
    bool ReadExact(void* out, size_t length, int timeoutMs);
    // The next whole frame, in place: valid until the next read. False when the connection ended, the
    // time passed or the prefix was no frame length (the failure then says so).
    bool TakeFrame(const unsigned char*& frame, uint32_t& length, int timeoutMs);
    // A frame's bytes to the protocol peer, the frame handler or the queue, decrypted; false on a
    // failure.
    bool Deliver(const unsigned char* cipher, size_t length);
    void ToPeer(const unsigned char* plain, size_t length);

    // Sending (any thread; one writer at a time under sendMutex).
    bool WriteAll(const void* bytes, size_t length);
    bool SendLocked(const void* bytes, size_t length);
    bool SendLocked(const Bytes& bytes) { return SendLocked(bytes.data(), bytes.size()); }
    // One frame: the bytes, as a block of one frame when asBlock, encrypted, prefixed, written at once.
    bool SendEncrypted(const unsigned char* bytes, size_t length, bool asBlock);
    bool SendEncrypted(const Bytes& plain) { return SendEncrypted(plain.data(), plain.size(), false); }
    bool SendKeepAlive();
    bool SendMessage(uint32_t id, int32_t code, uint32_t statedSize, const Bytes& text);
    bool WriteAnswer(uint32_t code, Reply reply, std::initializer_list<uint32_t> accepted,
                     std::initializer_list<uint32_t> refused, std::initializer_list<uint32_t> wrong);

    void SetFailure(const std::string& text);
    void SetClosedByPeer();
    bool Negotiate();
    bool Setup();
    void Receive();
    void Run();

    Options options;
    int socket = -1;
    int stopFd = -1;
    Session* owner = nullptr;
    std::unique_ptr<ServerCrypto> crypto;
    // The default crypto passes bytes through: frames are then neither copied to decrypt nor to encrypt.
    bool passThrough = true;
    std::unique_ptr<ProtocolPeer> peer; // the protocol level, when the options give a layout table
    // The options' layout table as the server prepared it for all its sessions; null: Start prepares it.
    std::shared_ptr<const xw_proto::MarshalTable> preparedTable;
    bool negotiationFrameSeen = false; // the client's first frame (NET_NEGOT) comes alone, even in block mode
    std::thread thread;
    std::atomic<bool> stopping{false}; // Stop was called: the reader ends even while bytes keep coming

    std::mutex sendMutex; // one writer at a time; encryption in the order of the socket
    // Under sendMutex: the bytes of the frame being written, the plain text and cipher text of a crypto
    // of the options. They keep their room from frame to frame.
    Bytes outbox;
    Bytes plainOut;
    Bytes cipherOut;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool ready = false;
    bool ended = false;
    bool closedByPeer = false;
    std::string failure;
    Negotiated negotiated;              // written by the session's thread alone
    std::atomic<bool> blockMode{false}; // negotiated.blockMode, for the senders
    std::deque<Bytes> frames;
    size_t keepAlives = 0;
    std::atomic<bool> silent{false};
    std::atomic<bool> stopReading{false};

    // Bytes read from the socket and not yet used: inbox[inboxBegin, inboxEnd) (the session's thread
    // only). It grows only for a frame longer than it, never past the longest frame the prefix allows.
    static constexpr size_t INBOX_SIZE = 65536;
    Bytes inbox;
    size_t inboxBegin = 0;
    size_t inboxEnd = 0;
    // When bytes last came from the socket.
    std::chrono::steady_clock::time_point lastArrival{};
    // The session's thread: the cipher text and plain text of a crypto of the options, and the copy
    // of a frame handed to Options::onFrame.
    Bytes cipherIn;
    Bytes plainIn;
};
} // namespace tsim
