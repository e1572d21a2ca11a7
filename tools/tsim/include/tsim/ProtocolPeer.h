#pragma once
// The protocol level of the trading-server simulator: the server's half of the gateway protocol above
// the transport. It reads the client's check interval and NET_NEGOT (checking the level digest against
// its own copy of the layout table), sends NET_USER_PERMS first, answers nothing but records heartbeat
// answers, and decodes every application frame with the same catalogue so tests can assert on the
// records the client sent. It can also send what a hostile or refusing server would: frames without the
// guard, unknown ids, compressed records, the access-server refusal.
//
// The peer does not own a socket: the transport side of the simulator hands it the bytes it received
// (OnCheckInterval before the provider handshake, OnFrame for every frame after it) and gives it a
// sender that frames and writes what the peer produces. All members are thread-safe.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tsim/DataLedger.h"
#include "xw_proto/Marshal.h"
#include "xw_shared/CompressedRecord.h"

namespace tsim
{
class ProtocolPeer
{
public:
    // Writes one frame payload (id, body, guard as given) to the client; the bytes are the caller's
    // and valid during the call only.
    using Sender = std::function<void(const uint8_t* frame, size_t length)>;
    // A sender that takes each frame as a vector of its own (a copy per frame).
    using OwningSender = std::function<void(std::vector<uint8_t> frame)>;

    struct Options
    {
        bool sendPermissions = true; // NET_USER_PERMS right after a NET_NEGOT whose digest matches
        uint32_t permissions = 7;
        bool refuseUser = false; // the access-server refusal (0x4166) instead of the permissions
        xw_proto::TextMode textMode = xw_proto::TextMode::CONVERT;
        bool keepRecords = true; // false: application frames are decoded and counted, not kept
        // false (with keepRecords false and no ledger): application frames are counted by id and size
        // only, not decoded; a receiver that costs next to nothing, to see the sender's own speed.
        bool decodeRecords = true;
        // With a ledger every decoded record also goes to the session's data ledger.
        std::optional<DataLedger::Options> ledger;
    };

    struct Record
    {
        uint16_t id = 0;
        std::vector<uint8_t> record; // native image, as the marshaller rebuilds it
    };

    struct State
    {
        bool checkIntervalRead = false;
        uint16_t checkInterval = 0;
        bool negotiated = false; // a well-formed NET_NEGOT arrived
        bool digestMatched = false;
        uint16_t level = 0;
        uint32_t digest = 0;
        int heartbeatAnswers = 0;        // 0xF002 frames
        std::vector<Record> records;     // every other application frame, decoded
        size_t decoded = 0;              // application frames decoded (kept or not)
        uint64_t decodedBytes = 0;       // their frame sizes (id, body and guard)
        uint16_t lastId = 0;             // the id of the last frame decoded
        std::vector<std::string> faults; // protocol faults the client made
    };

    ProtocolPeer(const X_MTABLE_TYPE* table, Sender sender, Options options);
    ProtocolPeer(const X_MTABLE_TYPE* table, Sender sender)
        : ProtocolPeer(table, std::move(sender), Options{})
    {
    }
    ProtocolPeer(const X_MTABLE_TYPE* table, OwningSender sender, Options options);
    // A peer over a table prepared before (MarshalTable::Prepare), which any number of peers may share:
    // preparing compiles every layout of the table, so a server prepares it once for all its sessions.
    ProtocolPeer(std::shared_ptr<const xw_proto::MarshalTable> table, Sender sender, Options options);
    ProtocolPeer(const X_MTABLE_TYPE* table, OwningSender sender)
        : ProtocolPeer(table, std::move(sender), Options{})
    {
    }

    // The two raw bytes of the check interval; false when they are not exactly two.
    bool OnCheckInterval(const void* bytes, size_t length);
    // One frame from the client after the provider handshake; false when it broke the protocol.
    bool OnFrame(const void* bytes, size_t length);

    // Packs and sends a message with the guard; false when the record does not pack.
    bool SendMessage(uint16_t id, const void* record, size_t recordSize);
    void SendPermissions(uint32_t permissions);
    void SendUserRefusal();
    void SendHeartbeatRequest();
    // A compressed 0x8061 body (variable-byte integers and the two raw words) with the guard.
    void SendCompressed(const xw_shared::CompressedRecord& record);
    // A frame as it is (for instance without the guard, or with an id the catalogue lacks).
    void SendRaw(std::vector<uint8_t> frame);

    // A frame of id and body, with or without the guard.
    static std::vector<uint8_t> Frame(uint16_t id, const void* body, size_t bodySize, bool guard);

    State Snapshot() const;
    using Predicate = std::function<bool(const State&)>;
    // Waits until the predicate holds for the state; false after the time-out. The caller spins for up to
    // WAIT_SPIN before it sleeps.
    bool WaitUntil(const Predicate& predicate, std::chrono::milliseconds timeout) const;
    static constexpr std::chrono::microseconds WAIT_SPIN{200};

    const xw_proto::MarshalTable& Table() const { return *m_table; }
    // The data ledger of the session; null without Options::ledger.
    DataLedger* Ledger() const { return m_ledger.get(); }

private:
    // Frames id, body and the guard (when asked) in a buffer of the calling thread and sends them.
    void Send(uint16_t id, const void* body, size_t bodySize, bool guard);
    void Fault(std::string text);
    // After a change of the state (m_mutex held): wakes the waiters when one of them sees what it waits
    // for.
    void Changed() const;

    std::shared_ptr<const xw_proto::MarshalTable> m_table;
    Sender m_sender;
    Options m_options;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable std::vector<const Predicate*> m_waiting; // the predicates of the threads in WaitUntil
    // The changes of the state that met a waiter's predicate (WaitUntil spins on it).
    mutable std::atomic<uint64_t> m_met{0};
    State m_state;
    std::unique_ptr<DataLedger> m_ledger;
};
} // namespace tsim
