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
struct Session::State
{
    State(Options options, int socket);
    ~State();

    // Waits for the socket (events) or the stop signal: 1 ready, 0 time passed, -1 stopped or failed.
    int Wait(int events, int timeoutMs);
    // Waits for the time to pass; false when stopped first.
    bool Pause(int timeoutMs);
    bool ReadExact(void* out, size_t length, int timeoutMs);
    bool WriteAll(const void* bytes, size_t length);
    bool SendLocked(const Bytes& bytes);
    bool SendEncrypted(const Bytes& plain);
    bool SendMessage(uint32_t id, int32_t code, uint32_t statedSize, const Bytes& text);
    bool WriteAnswer(uint32_t code, Reply reply, std::initializer_list<uint32_t> accepted,
                     std::initializer_list<uint32_t> refused, std::initializer_list<uint32_t> wrong);
    void SetFailure(const std::string& text);
    void SetClosedByPeer();
    bool Negotiate();
    bool Setup();
    void Receive();
    void ToPeer(const Bytes& plain);
    void Run();

    Options options;
    int socket = -1;
    int stopFd = -1;
    Session* owner = nullptr;
    std::unique_ptr<ServerCrypto> crypto;
    std::unique_ptr<ProtocolPeer> peer; // the protocol level, when the options give a layout table
    bool negotiationFrameSeen = false; // the client's first frame (NET_NEGOT) comes alone, even in block mode
    std::thread thread;
    std::mutex sendMutex; // one writer at a time; encryption in the order of the socket

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool ready = false;
    bool ended = false;
    bool closedByPeer = false;
    std::string failure;
    Negotiated negotiated;
    std::deque<Bytes> frames;
    size_t keepAlives = 0;
    std::atomic<bool> silent{false};
    std::atomic<bool> stopReading{false};

    // Bytes read from the socket and not yet handed out (the session's thread only).
    static constexpr size_t INBOX_SIZE = 65536;
    Bytes inbox;
    size_t inboxPosition = 0;
};
} // namespace tsim
