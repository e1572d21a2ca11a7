#pragma once
// The transport connection (_vtcp_connection): its state, and the operations that its threads and the
// exported functions run. The operations live in several files by subject: Lifecycle.cpp (creation,
// connect thread, disconnect, destruction), Socket.cpp (connecting, socket send, buffered reader),
// Negotiation.cpp (requests and answers), Crypto.cpp (provider, context, handshake, en-/decryption),
// SendPath.cpp (queueing), SendThread.cpp (the send thread), HeldPath.h (frames held without flush),
// ReceivePath.cpp (the receive thread and the queue).

#include "Signals.h"
#include "WireBuffer.h"
#include "platform/WordLock.h"
#include "xw_link/TransportProtocol.h"
#include "xw_link/XwLink.h"
#include "xw_shared/ErrorModel.h"
#include "xw_shared/ReceiveStore.h"

#include "shlib/Language.h"
#include "tessan/CryptoProviderApi.h"
#include "tessan/Tessan.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xw_link
{
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

inline constexpr int32_t CONNECTION_MARKER = 3;
inline constexpr size_t NAME_SIZE = 128;
inline constexpr size_t SETTINGS_FILE_SIZE = 512;
inline constexpr size_t RECEIVE_BUFFER_SIZE = 100000;
inline constexpr size_t RECEIVE_CHUNK = 32768;
inline constexpr int DEFAULT_PACKETS_SIZE = 8192;
inline constexpr int DEFAULT_CHECK_TMO = 150;
inline constexpr int DEFAULT_RECV_QUEUE_SIZE = 250;

// The bound of a new connection's send queue: XW_SEND_QUEUE_LIMIT, or a smaller one of at least 64 KiB
// from the environment variable XW_SEND_QUEUE_LIMIT (in bytes; a test fills a queue with less data, a
// small host keeps less memory waiting). A value outside that range is ignored with a warning in the
// system's event log.
uint64_t SendQueueLimit();
inline constexpr int POLL_SLICE_MS = 50;
inline constexpr int SEND_POLL_SLICE_MS = 10;
// A block's plain content stays below this, so that its ciphertext still fits a 2-byte prefix.
// What a cipher may add to a frame; a frame reserves its length and this much room in the send queue.
inline constexpr uint64_t CIPHER_GROWTH = 1024;
inline constexpr uint32_t BLOCK_CONTENT_LIMIT_SHORT = MAX_FRAME_SHORT - 1024;

// The outcome of a socket step: a transport status (1024 success, or a category) and the system error.
struct IoResult
{
    int32_t status = xw_shared::XW_SUCCESS;
    int sysError = 0;

    bool Ok() const { return status == xw_shared::XW_SUCCESS; }
    static IoResult Success() { return {}; }
    static IoResult Of(int32_t status, int sysError = 0) { return {status, sysError}; }
};

// Which flags end a wait for socket bytes: the stop-receiving flag always; the disconnecting flag too
// for the reads of the connect thread and the caller's threads.
enum class Watch
{
    StopReceiving,
    Disconnecting,
};

// Server settings in the transport's own form.
struct ServerSettings
{
    uint16_t checkTmo = DEFAULT_CHECK_TMO;
    uint32_t address = 0; // IPv4 in network order; 0 uses the host name
    int32_t port = 0;
    std::string host;
    int32_t packetsSize = DEFAULT_PACKETS_SIZE;
    int32_t packetsTmo = 0;
    std::string interfaceIp;
    int32_t recvQueueSize = DEFAULT_RECV_QUEUE_SIZE;
    int32_t autoHeartbeat = 0;
    int family = 0; // AF_UNSPEC, AF_INET or AF_INET6
    int32_t cryptoMode = 0;
    xw_proxy_settings* proxy = nullptr; // the caller's, as it was given
    // The connection's own copy of the proxy record, taken when the settings are read: the caller's
    // record need not outlive the call, and each tunnel works on a copy of this one. Its user name and
    // password are wiped once the connect thread is done with them, the whole record on destruction.
    std::shared_ptr<xw_proxy_settings> proxyRecord;
    xw_proxy_credentials_callback credentials = nullptr;
};

// A kept frame: bytes from std::malloc, handed out to xw_tcp_recv's caller as they are.
struct ReceivedFrame
{
    void* bytes = nullptr;
    uint32_t length = 0;
};

// An error (3) or information (4) answer of the server: its code and its text, NUL-terminated.
struct ServerAnswer
{
    uint32_t id = 0;
    int32_t code = 0;
    uint32_t size = 0;      // text size as the server stated it
    std::vector<char> text; // size + 1 bytes, the last one NUL
};

// The send thread's state between its steps (SendThread.cpp), and how a step ends: the round goes on, the
// thread stops (the sending was stopped or the socket shut), or it fails and disconnects.
struct SendLoop;
enum class SendStep
{
    NEXT,
    STOP,
    FAIL,
};

// The receive thread's state between its steps (ReceivePath.cpp), and how a step ends: the look goes on,
// the thread looks again at once, or it ends.
struct ReceiveLoop;
struct ReceiveRound;
enum class ReceiveStep
{
    NEXT,
    AGAIN,
    END,
};
} // namespace xw_link

struct _vtcp_connection
{
    using IoResult = xw_link::IoResult;
    using Watch = xw_link::Watch;

    _vtcp_connection() = default;
    _vtcp_connection(const _vtcp_connection&) = delete;
    _vtcp_connection& operator=(const _vtcp_connection&) = delete;
    ~_vtcp_connection();

    // --- identity ---
    std::atomic<int32_t> marker{0};
    int prefixWidth = xw_link::PREFIX_WIDTH_SHORT;
    shlib::LanguageTriple language;
    void* parentWindow = nullptr;
    char name[xw_link::NAME_SIZE] = {};
    int32_t number = 0;

    // --- settings ---
    char settingsFile[xw_link::SETTINGS_FILE_SIZE] = {};
    xw_link::ServerSettings settings;
    int32_t negotiationMode = 0;

    // --- last error ---
    xw_shared::LastError lastError;

    // --- socket and flags ---
    std::atomic<int> socket{-1};
    std::atomic<bool> connecting{false};
    std::atomic<bool> disconnecting{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> handshakeDone{false};
    std::atomic<bool> disconnectRequested{false};
    std::atomic<bool> sendAllowed{false};
    std::atomic<bool> receiveAllowed{false};
    std::atomic<bool> stopSending{false};
    std::atomic<bool> stopReceiving{false};
    // No more events: the library is being finished.
    std::atomic<bool> silent{false};
    // Raised when the disconnect begins; wakes every bounded wait of the connection.
    xw_link::Signal stopSignal;

    // --- crypto ---
    CryptoProviderHandle provider = nullptr;
    char providerName[128] = {};
    std::atomic<int32_t> providerId{-1};
    bool providerCounted = false; // this connection holds a use of providerId
    CryptoContext context = nullptr;
    // The provider's en- and decryption entries, looked up on first use and again after the dispatcher
    // unloaded a provider; guarded by sendMutex and readerMutex like the buffers.
    CryptoDataEntries encryptEntries{};
    CryptoDataEntries decryptEntries{};
    void* encryptOutput = nullptr; // grown by the provider; guarded by sendMutex
    uint32_t encryptCapacity = 0;
    void* decryptOutput = nullptr; // guarded by readerMutex
    uint32_t decryptCapacity = 0;
    std::atomic<int32_t> cryptoMode{0};
    uint32_t blockSize = 0;
    std::atomic<bool> compression{false};

    // --- send side ---
    // Taken by every sender before sendMutex (never the other way round) and held through its call, so
    // that frames enter the queue in the order of the calls. A frame queued without flush through the
    // pass-through provider is written under this lock alone into heldFrames; the send thread takes the
    // held frames when it looks at the queue, and never waits for this lock (it tries it), since a sender
    // waiting for room in the queue keeps it. What the senders write per frame held (this lock, the held
    // frames and their tallies) starts a cache line of its own, and the send thread's state per write
    // (from sendMutex on) another: neither thread's writes then take the other's line away.
    alignas(64) Platform::WordLock holdMutex;
    // Prefixed frames queued after every frame of queuedCipher (guarded by holdMutex): the frames held by
    // the pass-through path, with their count and bytes (mirrored for readers under sendMutex alone).
    xw_link::WireBuffer heldFrames;
    std::atomic<int32_t> heldCount{0};
    std::atomic<uint64_t> heldBytes{0};
    // The send thread has been woken for the held frames and not yet taken them (guarded by holdMutex).
    bool heldWoken = false;
    // A sender that holds holdMutex waits for room in the queue (guarded by sendMutex): until it stops
    // waiting, the held frames are the send thread's to join under sendMutex alone (QueueFrame).
    bool heldLent = false;
    // The provider's encryption is the pass-through provider's copy: raised once the handshake is done,
    // a frame queued without flush is then copied into heldFrames while these entries stay valid (they
    // are written before, and read only after, heldPath is raised).
    std::atomic<bool> heldPath{false};
    CryptoDataEntries passThroughEntries{};
    alignas(64) std::mutex sendMutex;
    // The send queue, in wire form (guarded by sendMutex). queuedCipher: frames encrypted one by one (or
    // blocks), each with its prefix, as they go to the socket. queuedPlain: in block mode, prefixed plain
    // frames waiting to be encrypted in blocks; they were all queued after every frame of queuedCipher.
    // The send thread swaps queuedCipher with its own empty buffer and sends from it.
    xw_link::WireBuffer queuedCipher;
    xw_link::WireBuffer queuedPlain;
    uint32_t queuedPlainFrames = 0;
    // Frames queued or taken by the send thread and not yet written; changed under sendMutex only
    // (AddSendCount), read without it.
    std::atomic<int32_t> sendCount{0};
    void AddSendCount(int32_t frames)
    {
        sendCount.store(sendCount.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
    }
    std::atomic<bool> flushRequested{false};
    // TCP_NODELAY as last set through the connection parameter (off by default), guarded by noDelayLock,
    // which also keeps a push's brief switch apart from a change of the parameter.
    std::mutex noDelayLock;
    bool noDelay = false;
    xw_link::AutoEvent wake;
    // Raised by the send thread each time it has nothing queued and nothing buffered.
    std::condition_variable drained;
    bool sendIdle = true; // guarded by sendMutex
    // The bytes of the frames queued or taken and not yet written (the held ones not among them), and the
    // most they reached with the held ones; room raised each time the send thread has written some or
    // the sending stops, for a frame waiting for room. sendQueuedBytes changes under sendMutex only and
    // is read without it by a sender that holds holdMutex: outside block mode only senders add to it, and
    // they all hold holdMutex, so such a read is never below the truth. The peak is raised by senders
    // (under holdMutex) and by block encryption (under sendMutex), never both at once: the held path
    // does not run in block mode.
    std::atomic<uint64_t> sendQueuedBytes{0};
    std::atomic<uint64_t> sendQueuedPeak{0};
    uint64_t QueuedBytes() const { return sendQueuedBytes.load(std::memory_order_relaxed); }
    // The bytes waiting for the socket: those queued or taken, and the held ones.
    uint64_t WaitingBytes() const { return QueuedBytes() + heldBytes.load(std::memory_order_relaxed); }
    void SetQueuedBytes(uint64_t bytes) { sendQueuedBytes.store(bytes, std::memory_order_relaxed); }
    [[gnu::always_inline]] void RaisePeak(uint64_t bytes)
    {
        if (bytes > sendQueuedPeak.load(std::memory_order_relaxed))
            sendQueuedPeak.store(bytes, std::memory_order_relaxed);
    }
    // The bound on sendQueuedBytes (xw_link::SendQueueLimit() when the connection was made).
    uint64_t sendQueueLimit = XW_SEND_QUEUE_LIMIT;
    std::condition_variable room;
    // The send thread holds bytes it took from the queue, or writes to the socket (guarded by sendMutex).
    // While it does not, a flushing sender writes the queue to the socket itself (WriteQueueNow).
    std::atomic<bool> senderBusy{false};
    // Bytes at the front of queuedCipher that end a frame a sender began to write (guarded by sendMutex).
    size_t queuedPartial = 0;
    // A sender wrote the queue since the send thread last took it (guarded by sendMutex): the
    // keep-alive's "frames were just sent".
    bool flushedBySender = false;
    // When the last frame with flush was queued (guarded by sendMutex).
    xw_link::Clock::time_point lastFlushQueued{};
    static constexpr std::chrono::microseconds DIRECT_WRITE_GAP{10};
    // How long the send thread looks for more frames after a write before it sleeps (Platform::AdaptiveSpin:
    // while such looks find them).
    static constexpr std::chrono::microseconds SEND_SPIN{50};
    // The bytes queued without flush that wake a sleeping send thread.
    static constexpr uint64_t BATCH_WAKE_BYTES = 64 * 1024;
    // The frames waiting would wake a sleeping send thread: a flush asks for them, or a batch of them
    // waits (the held ones counted).
    bool HeldBatchDue() const { return flushRequested.load() || WaitingBytes() >= BATCH_WAKE_BYTES; }
    // After each hold a sender starts to take for writing HELD_PREFETCH_LINES cache lines of the room
    // that lies HELD_PREFETCH_AHEAD bytes past the held frames: by the time later frames are copied
    // there, the lines the send thread read last are the sender's again, and the lock's release need not
    // wait for them.
    static constexpr size_t HELD_PREFETCH_AHEAD = 1024;
    static constexpr size_t HELD_PREFETCH_LINES = 2;
    // How long the send thread waits before it looks again for held frames whose lock a sender held.
    static constexpr std::chrono::milliseconds HELD_RETRY{1};
    // The tick of the last socket send of queued frames (packets-tmo counts from it).
    std::atomic<int64_t> lastFlushMs{0};
    // Under sendMutex, with the send thread holding nothing: writes the queue's frames to the socket as
    // far as it takes them without waiting. True when the queue is empty afterwards.
    bool WriteQueueNow();

    // --- receive side ---
    std::mutex readerMutex; // one reader of the socket at a time; guards the buffer and decryptOutput
    std::unique_ptr<unsigned char[]> receiveBuffer;
    size_t receivePosition = 0;
    size_t receiveFill = 0;
    std::vector<unsigned char> frameBuffer;
    std::mutex receiveMutex;
    std::deque<xw_link::ReceivedFrame> receiveList;
    std::unique_ptr<xw_shared::ReceiveStore> store;
    std::atomic<int32_t> receiveQueued{0};
    std::atomic<int64_t> receiveTotal{0};
    std::atomic<bool> paused{false};
    xw_link::AutoEvent resume;
    std::atomic<int32_t> recvQueueSize{xw_link::DEFAULT_RECV_QUEUE_SIZE};
    std::atomic<int32_t> autoHeartbeat{0};

    // --- supervision ---
    std::atomic<int64_t> lastReceivedMs{0};
    std::atomic<int32_t> missedChecks{0};

    // --- the gate before the first decrypted frame ---
    std::mutex gateMutex;
    std::condition_variable gateCondition;
    bool gateOpen = false;

    // --- callback and counters ---
    xw_tcp_event_callback callback = nullptr;
    void* userData = nullptr;
    std::atomic<uint32_t*> bytesSent32{nullptr};
    std::atomic<uint32_t*> bytesReceived32{nullptr};
    std::atomic<uint64_t*> bytesSent64{nullptr};
    std::atomic<uint64_t*> bytesReceived64{nullptr};

    // --- threads ---
    std::mutex threadsMutex;
    std::thread connectThread;
    std::thread sendThread;
    std::thread receiveThread;
    xw_link::Signal receiveEnded;

    // ===== Lifecycle.cpp =====
    void ConnectThreadMain();
    // Exchanges the disconnecting flag; the first caller runs the disconnect (here when synchronous and
    // allowed on this thread, else on a disconnect thread). selfRefs: handle uses the calling thread holds;
    // when the disconnect ran here, destroyed is set: the connection and those uses are gone.
    bool StartDisconnect(bool requested, bool synchronous, int selfRefs, bool* destroyed = nullptr);
    void RunDisconnect(bool requested, int selfRefs);
    // True when the calling thread is one of the connection's own threads.
    bool OnOwnThread() const;
    void OpenGate();

    // ===== errors and events =====
    void SetError(int32_t category, int sysError, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void SetErrorV(int32_t category, int sysError, const char* format, va_list args)
        __attribute__((format(printf, 4, 0)));
    // Records a status with an empty message, so that the text is the status's name.
    void SetStatus(const IoResult& result);
    int32_t Notify(int32_t event, int32_t* code, void* aux, void* data, uint32_t length);
    const char* Text(uint32_t messageId, char* buffer, size_t size) const;
    int64_t NowMs() const;
    void AddSent(size_t bytes);
    void AddReceived(size_t bytes);

    // ===== Socket.cpp =====
    // Resolves the target and connects; records its own errors.
    IoResult ResolveAndConnect();
    // Writes every byte, waiting while the socket would block; the stop-sending flag (and the
    // disconnecting flag when asked) ends the wait quietly.
    IoResult SocketSend(const void* bytes, size_t length, bool watchDisconnecting);
    // Writes what the socket takes without waiting; returns the number of bytes written.
    size_t SocketSendNow(const void* bytes, size_t length);
    // Sends at once what the socket holds back for Nagle's algorithm (TCP_NODELAY off): the end of a
    // flush, which must not wait for the peer's delayed acknowledgement of what went before.
    void PushWritten();
    // Sets TCP_NODELAY as the connection parameter asks; false with errno when the socket refuses.
    bool SetNoDelay(bool on);
    // The buffered reader (the caller holds readerMutex).
    IoResult ReadBytes(void* out, size_t length, Watch watch);
    bool HasUnreadBytes() const { return receivePosition < receiveFill; }
    // With the buffer used up, reads what the socket holds without waiting (the caller holds
    // readerMutex): Success when bytes came, status 3 when none were there, or the socket's failure.
    IoResult FillNow();
    // Waits up to the time for the socket to become readable; Success when readable (or in error or
    // hung up), status 3 when nothing arrived.
    IoResult PollReadable(int milliseconds);
    // How long the receive thread looks for the next bytes after a frame came before it sleeps in poll.
    static constexpr std::chrono::microseconds RECEIVE_SPIN{200};
    int32_t Address(bool local, char* text, int32_t size, int32_t* port);
    uint32_t AnswerWaitSeconds() const { return settings.checkTmo != 0 ? settings.checkTmo : 30; }

    // ===== framing =====
    // Reads one frame into frameBuffer (the caller holds readerMutex). isMarker is set for the all-ones
    // prefix (nothing more is read); a length above the limit is refused.
    IoResult ReadFrame(bool& isMarker, Watch watch, std::string& error);
    uint32_t MaxFrame() const { return xw_link::MaxFrameFor(prefixWidth); }
    // Writes one prefixed frame straight to the socket (before the handshake).
    IoResult WriteFrame(const void* bytes, uint32_t length, bool watchDisconnecting);

    // ===== Negotiation.cpp =====
    // The transport negotiation (connect thread); on failure the category (with a system code) and text.
    bool Negotiate(IoResult& failure, std::string& text);
    // After a marker outside the negotiation (the caller holds readerMutex): reads an answer, which
    // must be an error or information answer. A failure's text goes to error.
    IoResult ReadServerAnswer(Watch watch, xw_link::ServerAnswer& answer, std::string& error);
    // Reports an answer: event 9 or 10; an error answer left with code 300 becomes the last error.
    IoResult DeliverServerAnswer(const xw_link::ServerAnswer& answer, std::string& error);

    // ===== Crypto.cpp =====
    bool ChooseProvider(const xw_crypto_params& crypto, std::string& error);
    bool CreateContext(const xw_crypto_params& crypto, std::string& error);
    // Encrypts into encryptOutput (caller holds sendMutex); false with the provider's text.
    bool Encrypt(const void* bytes, uint32_t length, uint32_t& outputLength, std::string& error);
    // Decrypts into decryptOutput (caller holds readerMutex).
    bool Decrypt(const void* bytes, uint32_t length, uint32_t& outputLength, std::string& error);
    int32_t Handshake(const void* extraData, int32_t extraLength, void* extra1, void* extra2, char* errorText,
                      size_t errorSize);
    // The handshake's steps. Records the failure and copies it to the caller's buffer: 0.
    int32_t FailHandshake(int32_t category, int sysError, const std::string& message, char* errorText,
                          size_t errorSize);
    // Hands the provider's text to the application (its handshake-data event); true when the application
    // gave data back for the provider's next step (in record, then userData and userLength).
    bool OfferHandshakeText(const char* text, std::unique_ptr<unsigned char[]>& record, const void*& userData,
                            uint32_t& userLength);
    // Writes the provider's output block as a frame; false when the handshake ends (the failure recorded).
    bool SendHandshakeBlock(const void* output, uint32_t outputLength, char* errorText, size_t errorSize);
    // Reads the server's next frame for the provider, or delivers the server's answer that comes instead;
    // false when the handshake ends (the failure recorded).
    bool ReadHandshakeInput(std::vector<unsigned char>& input, bool& haveInput, char* errorText,
                            size_t errorSize);
    // Once the provider is done: the handshake is marked done and the send and receive threads start; 1, or
    // 0 with the failure.
    int32_t StartDataThreads(char* errorText, size_t errorSize);
    void ReleaseCrypto();

    // Before the handshake is marked done: true when the provider's encryption is the pass-through
    // provider's copy (passThroughEntries are then filled).
    bool RecognisePassThrough();

    // ===== SendPath.cpp =====
    int32_t QueueFrame(const void* bytes, uint32_t length, bool flush, bool alone, char* errorText,
                       size_t errorSize);
    // QueueFrame's steps. Records the failure and copies it to the caller's buffer: 0.
    int32_t FailQueue(int32_t category, const std::string& message, char* errorText, size_t errorSize);
    // Before the provider handshake: the bytes go to the socket as they are; 1 sent, 0 not.
    int32_t SendBeforeHandshake(const void* bytes, uint32_t length, char* errorText, size_t errorSize);
    // JoinHeldFrames, its failure recorded (false).
    inline bool JoinHeldFramesOrFail(char* errorText, size_t errorSize);
    // Waits for room in the send queue (the held frames joined first, or lent while a holdable frame
    // waits, then held behind them): -1 with room for the frame to queue, else QueueFrame's answer (1
    // held, 0 dropped or failed).
    inline int32_t FindRoom(std::unique_lock<std::mutex>& lock, const void* bytes, uint32_t length,
                            bool holdable, char* errorText, size_t errorSize);
    // Queues the frame, encrypted, or plain for block encryption: -1 queued (added receives its bytes),
    // else QueueFrame's answer (0).
    inline int32_t AddToQueue(const void* bytes, uint32_t length, bool alone, uint64_t& added,
                              char* errorText, size_t errorSize);
    // A frame queued without flush (and not alone) through the pass-through provider: copied into
    // heldFrames when nothing can refuse it (1), or dropped as QueueFrame drops it when the sending stops
    // (0); -1 leaves it to QueueFrame, which decides it as any frame (HeldPath.h).
    inline int32_t TryHoldFrame(const void* bytes, uint32_t length);
    // TryHoldFrame for frames one after another under one hold of the senders' lock: the number held;
    // stop receives the answer of the first frame not held (0 dropped, -1 left to QueueFrame).
    inline uint32_t TryHoldFrames(const xw_tcp_frame* frames, uint32_t count, int32_t& stop);
    // TryHoldFrames when every frame is held at once (true); false holds none and leaves them all to
    // TryHoldFrames.
    inline bool TryHoldAllFrames(const xw_tcp_frame* frames, uint32_t count);
    // TryHoldAllFrames for frames already in this connection's wire form, one after another (size bytes,
    // count frames): copied into heldFrames at once (true), or none of them (false).
    inline bool TryHoldWire(const unsigned char* bytes, size_t size, uint32_t count);
    // The held path's checks before the senders' lock (HeldPath.h).
    inline bool HeldPathOpen();
    // The held frames' count and bytes while a call holds the senders' lock, and whether the send thread
    // is to be woken once it is given back.
    struct HeldTally
    {
        uint64_t bytes = 0;
        int32_t count = 0;
        bool wake = false;
    };
    // Runs hold(tally) under holdMutex with the held frames' tally, keeps the tally when it answers true,
    // and wakes the send thread once the lock is given back when the tally asks for it.
    template <typename Hold> inline void HoldUnderLock(Hold&& hold);
    // Under holdMutex: holds one frame as TryHoldFrame decides it (1, 0 or -1), counted in tally.
    inline int32_t HoldLocked(const void* bytes, uint32_t length, HeldTally& tally);
    // Under holdMutex: holds every frame at once when each of them would be held (true), else holds none.
    inline bool HoldAllLocked(const xw_tcp_frame* frames, uint32_t count, HeldTally& tally);
    // HoldAllLocked for frames in wire form whose prefixes were checked.
    inline bool HoldWireLocked(const unsigned char* bytes, size_t size, uint32_t count, HeldTally& tally);
    // Under holdMutex: room for size more bytes at the end of heldFrames when the queue's limit allows
    // them and the sending goes on, else null; queued receives the bytes waiting before them.
    inline unsigned char* ReserveHeldBatch(uint64_t size, const HeldTally& tally, uint64_t& queued);
    // Under holdMutex: the count frames just written into that room are held (the tally, the peak and
    // the send thread's wake-up).
    inline void CountHeldBatch(uint64_t size, uint32_t count, uint64_t queued, HeldTally& tally);
    // Under holdMutex (or with the held frames lent) and sendMutex: the held frames join the queue behind
    // its frames (throws std::bad_alloc, leaving them held).
    void JoinHeldFrames();
    // QueueFrame of a frame the held path would have held, once it found room (under holdMutex and
    // sendMutex, released on true): holds it behind the held frames and wakes the send thread as the
    // held path would. False, with nothing changed, when there is no memory to hold it.
    bool HoldAfterRoom(std::unique_lock<std::mutex>& lock, const void* bytes, uint32_t length);
    // The frames queued so far leave as if the last had been queued with flush (nothing when none waits).
    void FlushQueued();
    // After a frame was queued (sendMutex held through lock, released on return): writes the queue now or
    // wakes the send thread, as flush and the queue's fill ask.
    void HandOver(std::unique_lock<std::mutex>& lock, bool flush);
    // Block mode, before a frame is encrypted alone: the plain frames still queued become encrypted blocks
    // (the caller holds sendMutex).
    bool CloseQueuedBlocks(std::string& error);
    // Encrypts a block of prefixed plain frames and appends it, prefixed, to the buffer (the caller holds
    // sendMutex); the queue's byte count follows. False with the failure's text.
    bool AppendBlock(xw_link::WireBuffer& to, const unsigned char* plain, size_t length, std::string& error);
    // Waits (the caller holds sendMutex in lock) until a frame of the size fits the send queue's limit,
    // the sending stops, or the wait runs out; true when it fits.
    bool WaitForRoom(std::unique_lock<std::mutex>& lock, uint64_t size);
    // Wakes the frames waiting for room in the send queue.
    void WakeRoomWaiters();
    // ===== SendThread.cpp =====
    // The send thread, block mode: the plain frames queued become blocks at the end of out, grouped as
    // packets-size and the block size say (the caller holds sendMutex); out's frames start at begin.
    // current receives the start of the frames that may wait for company. False with the failure's text.
    bool TakePlainFrames(xw_link::WireBuffer& out, size_t begin, size_t& current, std::string& error);
    void SendThreadMain();
    // The send thread's steps, in the order of a round (inlined into SendThreadMain).
    inline xw_link::IoResult WriteFrames(xw_link::SendLoop& loop, size_t from, size_t to);
    inline xw_link::SendStep TakeQueuedFrames(xw_link::SendLoop& loop);
    inline xw_link::SendStep WriteTakenFrames(xw_link::SendLoop& loop);
    inline xw_link::SendStep AnswerMissedChecks(xw_link::SendLoop& loop);
    inline bool MoreFramesWaiting(const xw_link::SendLoop& loop);
    inline void WaitForHeldFramesLock(const xw_link::SendLoop& loop);
    inline void WaitForFrames(xw_link::SendLoop& loop);

    // ===== ReceivePath.cpp =====
    void ReceiveThreadMain();
    // The receive thread's steps, in the order of a look at the socket (ReceivePath.cpp, inlined into
    // ReceiveThreadMain but for the end).
    inline bool RunAutoHeartbeat(xw_link::ReceiveLoop& loop, int64_t now);
    inline bool RunReceiveCheck(xw_link::ReceiveLoop& loop, int64_t now);
    inline xw_link::ReceiveStep WaitForBytes(xw_link::ReceiveLoop& loop);
    inline bool DecryptReceivedFrame(xw_link::ReceiveLoop& loop, xw_link::ReceiveRound& round,
                                     std::unique_lock<std::mutex>& reader);
    inline xw_link::ReceiveStep ReadNextFrame(xw_link::ReceiveLoop& loop, xw_link::ReceiveRound& round);
    inline void DeliverBlockFrames(xw_link::ReceiveLoop& loop, const unsigned char* plain,
                                   uint32_t plainLength);
    inline void HandleReceived(xw_link::ReceiveLoop& loop, xw_link::ReceiveRound& round);
    void EndReceiving(const xw_link::ReceiveLoop& loop);
    int32_t TakeFrame(void** bytes, uint32_t* length, char* errorText, size_t errorSize);
    void FreeQueues();
};

namespace xw_link
{
// Formats into a bounded text (at most 4095 characters).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// The name of a transport status, with the system's text for a net error.
std::string StatusText(const IoResult& result, uint16_t languageId);
} // namespace xw_link
