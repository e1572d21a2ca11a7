/*
 * Plays the server's end of the record protocol: it checks what the client sent and builds the
 * frames that go back. Incoming bytes enter through OnCheckInterval and OnFrame, which record the
 * outcome in one state under m_mutex and then call Changed. Other threads copy that state with
 * Snapshot or block on it with WaitUntil. Outgoing frames go to the sender given at construction,
 * and the sending methods take no lock of their own. A matching NET_NEGOT is answered from inside
 * OnFrame with a refusal or with permissions, as the options ask.
 */
#include "tsim/ProtocolPeer.h"

#include "platform/Spin.h"
#include "xw_proto/ProtocolConstants.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tsim
{
namespace
{
// The session's sender looks for the bytes F0 01 at the front of a frame to keep it out of a
// block, so this value and that test must change together.
constexpr uint16_t HEARTBEAT_REQUEST = 0xF001;
constexpr uint16_t HEARTBEAT_ANSWER = 0xF002;
constexpr uint16_t NET_USER_PERMS = 0xF006;
constexpr uint16_t ACCESS_SERVER_REFUSAL = 0x4166;

// Ids and negotiation fields are big-endian: the bytes F0 01 give 0xF001.
uint16_t Load16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t Load32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One frame area per thread: id, the longest body and the guard.
std::vector<uint8_t>& FrameArea()
{
    thread_local std::vector<uint8_t> area(2 + xw_proto::MAX_BODY_SIZE + 2);
    return area;
}

void PutId(uint8_t* at, uint16_t id)
{
    at[0] = static_cast<uint8_t>(id >> 8);
    at[1] = static_cast<uint8_t>(id);
}

// The guard goes low byte first, the opposite of the id. OnFrame checks it in the same order.
void PutGuard(uint8_t* at)
{
    at[0] = static_cast<uint8_t>(xw_proto::FRAME_GUARD & 0xFF);
    at[1] = static_cast<uint8_t>(xw_proto::FRAME_GUARD >> 8);
}
} // namespace

ProtocolPeer::ProtocolPeer(const X_MTABLE_TYPE* table, Sender sender, Options options)
    : ProtocolPeer(std::shared_ptr<const xw_proto::MarshalTable>(xw_proto::MarshalTable::Prepare(table)),
                   std::move(sender), options)
{
}

ProtocolPeer::ProtocolPeer(std::shared_ptr<const xw_proto::MarshalTable> table, Sender sender,
                           Options options)
    : m_table(std::move(table)), m_sender(std::move(sender)), m_options(options)
{
    // Delegation brings the raw-table constructors through here too, so m_table is non-null for
    // every other method.
    if (m_table == nullptr)
        throw std::invalid_argument("the protocol peer needs a layout table");
    if (m_options.ledger)
        m_ledger = std::make_unique<DataLedger>(*m_options.ledger);
}

// Send passes a pointer into a per-thread area that the next frame overwrites. A sender that keeps
// the frame needs its own copy, which this wrapper makes; an empty sender stays empty, so that
// Send still sees it as absent.
ProtocolPeer::ProtocolPeer(const X_MTABLE_TYPE* table, OwningSender sender, Options options)
    : ProtocolPeer(table,
                   sender ? Sender([owning = std::move(sender)](const uint8_t* frame, size_t length)
                                   { owning(std::vector<uint8_t>(frame, frame + length)); })
                          : Sender(),
                   options)
{
}

std::vector<uint8_t> ProtocolPeer::Frame(uint16_t id, const void* body, size_t bodySize, bool guard)
{
    std::vector<uint8_t> frame(2 + bodySize + (guard ? 2 : 0));
    PutId(frame.data(), id);
    if (bodySize > 0)
        std::memcpy(frame.data() + 2, body, bodySize);
    if (guard)
        PutGuard(frame.data() + 2 + bodySize);
    return frame;
}

void ProtocolPeer::Send(uint16_t id, const void* body, size_t bodySize, bool guard)
{
    if (!m_sender)
        return;
    std::vector<uint8_t>& area = FrameArea();
    // Reallocation would move a body that already lies in the area, but SendMessage packs at most
    // MAX_BODY_SIZE bytes, for which the area is large enough from the start. Only a longer body
    // from elsewhere makes it grow.
    if (area.size() < 2 + bodySize + 2)
        area.resize(2 + bodySize + 2);
    PutId(area.data(), id);
    // SendMessage packs straight into this place, and memcpy must not be given overlapping ranges,
    // so the copy is skipped then.
    if (bodySize > 0 && body != area.data() + 2)
        std::memcpy(area.data() + 2, body, bodySize);
    if (guard)
        PutGuard(area.data() + 2 + bodySize);
    m_sender(area.data(), 2 + bodySize + (guard ? 2 : 0));
}

// Takes m_mutex itself; code that already holds the lock adds to the faults directly.
void ProtocolPeer::Fault(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_state.faults.push_back(std::move(text));
    Changed();
}

bool ProtocolPeer::OnCheckInterval(const void* bytes, size_t length)
{
    if (bytes == nullptr || length != 2)
    {
        Fault("check interval: expected 2 bytes");
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_state.checkIntervalRead = true;
    m_state.checkInterval = Load16(static_cast<const uint8_t*>(bytes));
    Changed();
    return true;
}

bool ProtocolPeer::OnFrame(const void* data, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (length == 0)
        return true; // keep-alive
    if (bytes == nullptr || length < 2)
    {
        Fault("frame shorter than its id");
        return false;
    }
    const uint16_t id = Load16(bytes);
    if (id == xw_proto::NET_NEGOT_ID)
    {
        // version u16, level u16, digest u32, zero u32, trailer u32; no guard.
        if (length != 2 + 16)
        {
            Fault("NET_NEGOT of a wrong length");
            return false;
        }
        const uint16_t version = Load16(bytes + 2);
        const uint16_t level = Load16(bytes + 4);
        const uint32_t digest = Load32(bytes + 6);
        const uint32_t trailer = Load32(bytes + 14);
        const bool matched = version == xw_proto::NET_NEGOT_VERSION &&
                             trailer == xw_proto::NET_NEGOT_TRAILER && level == m_table->HighestLevel() &&
                             digest == m_table->LevelDigest(level);
        {
            // The lock ends with this block, before any reply, so the sender runs without m_mutex.
            std::lock_guard lock(m_mutex);
            m_state.negotiated = true;
            m_state.digestMatched = matched;
            m_state.level = level;
            m_state.digest = digest;
            if (!matched)
                m_state.faults.push_back("NET_NEGOT digest does not match");
            Changed();
        }
        if (!matched)
            return false;
        if (m_options.refuseUser)
            SendUserRefusal();
        else if (m_options.sendPermissions)
            SendPermissions(m_options.permissions);
        return true;
    }
    // The shortest guarded frame has 4 bytes, 2 of id and 2 of guard. The length test comes first
    // because the guard is read back from the end.
    if (length < 4 || bytes[length - 2] != (xw_proto::FRAME_GUARD & 0xFF) ||
        bytes[length - 1] != (xw_proto::FRAME_GUARD >> 8))
    {
        Fault("frame without guard");
        return false;
    }
    if (id == HEARTBEAT_ANSWER)
    {
        std::lock_guard lock(m_mutex);
        ++m_state.heartbeatAnswers;
        Changed();
        return length == 4;
    }
    // With nobody to use the record, unpacking is skipped. The frame still counts as decoded, and
    // decodedBytes grows by its whole length, id and guard included.
    if (!m_options.decodeRecords && !m_options.keepRecords && !m_ledger)
    {
        std::lock_guard lock(m_mutex);
        ++m_state.decoded;
        m_state.decodedBytes += length;
        m_state.lastId = id;
        Changed();
        return true;
    }
    // One decoding area per thread: the unpacker writes the record's first bytes whole.
    thread_local std::vector<uint8_t> scratch(xw_proto::RECORD_BUFFER_SIZE);
    // Only the body is unpacked, without the id in front and the guard behind. A negative result
    // is a failure; otherwise it is the record's size in scratch.
    const int r =
        m_table->Unpack(id, bytes + 2, length - 4, scratch.data(), scratch.size(), m_options.textMode);
    if (r < 0)
    {
        Fault("undecodable frame with id " + std::to_string(id));
        return false;
    }
    std::lock_guard lock(m_mutex);
    ++m_state.decoded;
    m_state.decodedBytes += length;
    m_state.lastId = id;
    if (m_options.keepRecords)
        m_state.records.push_back(Record{id, std::vector<uint8_t>(scratch.begin(), scratch.begin() + r)});
    Changed();
    if (m_ledger) // lock order: the peer, then the ledger
        m_ledger->OnRecord(id, scratch.data(), static_cast<size_t>(r));
    return true;
}

// Returns false only when the record cannot be packed. A true result does not mean that the frame
// was delivered, as the sender reports nothing back.
bool ProtocolPeer::SendMessage(uint16_t id, const void* record, size_t recordSize)
{
    // Packed where the frame's body goes.
    std::vector<uint8_t>& area = FrameArea();
    uint8_t* body = area.data() + 2;
    const int n = m_table->Pack(id, record, recordSize, body, xw_proto::MAX_BODY_SIZE, m_options.textMode);
    if (n < 0)
        return false;
    Send(id, body, static_cast<size_t>(n), true);
    return true;
}

void ProtocolPeer::SendPermissions(uint32_t permissions)
{
    const uint8_t body[4] = {static_cast<uint8_t>(permissions >> 24), static_cast<uint8_t>(permissions >> 16),
                             static_cast<uint8_t>(permissions >> 8), static_cast<uint8_t>(permissions)};
    Send(NET_USER_PERMS, body, sizeof body, true);
}

void ProtocolPeer::SendUserRefusal()
{
    Send(ACCESS_SERVER_REFUSAL, nullptr, 0, true);
}

void ProtocolPeer::SendHeartbeatRequest()
{
    Send(HEARTBEAT_REQUEST, nullptr, 0, true);
}

// Writes five header values, the zigzag integers, the exponents of all doubles and then two words
// for each double, all in variable-byte form. The two raw words follow unencoded, low byte first.
void ProtocolPeer::SendCompressed(const xw_shared::CompressedRecord& record)
{
    // Both counts are clamped before use, since they bound the loops over the record's arrays and
    // are also sent to the client.
    const int n = std::max<int>(0, std::min<int>(record.intCount, xw_shared::COMPRESSED_RECORD_MAX_VALUES));
    const int m =
        std::max<int>(0, std::min<int>(record.doubleCount, xw_shared::COMPRESSED_RECORD_MAX_VALUES));
    std::vector<uint32_t> values{record.w0, record.w1, record.w2, static_cast<uint32_t>(n),
                                 static_cast<uint32_t>(m)};
    for (int i = 0; i < n; ++i)
        values.push_back(xw_shared::ZigZagEncode(record.ints[i]));
    std::vector<uint32_t> words;
    for (int i = 0; i < m; ++i)
    {
        uint64_t pattern = 0;
        std::memcpy(&pattern, &record.doubles[i], sizeof pattern);
        // The exponent is split off and stored without its bias, so values near 1 give small
        // numbers. For 1.5 the pattern is 0x3FF8000000000000: the exponent becomes 0 and the words
        // are 0 and 0x00080000. The sign stays in the high word.
        const auto biased = static_cast<int32_t>((pattern >> 52) & 0x7FF);
        values.push_back(xw_shared::ZigZagEncode(biased - 1023));
        const uint64_t rest = pattern & ~(uint64_t{0x7FF} << 52);
        words.push_back(static_cast<uint32_t>(rest));
        words.push_back(static_cast<uint32_t>(rest >> 32));
    }
    values.insert(values.end(), words.begin(), words.end());
    // A 32-bit value takes at most 5 bytes at 7 bits each. The extra room also holds the 8 raw
    // bytes, because shrinking a vector keeps its capacity.
    std::vector<uint8_t> body(values.size() * 5 + 4 + 8);
    size_t at = xw_shared::VariableByte::Encode(values.data(), values.size(), body.data(), body.size());
    body.resize(at);
    for (uint32_t raw : {record.raw0, record.raw1})
        for (int b = 0; b < 4; ++b)
            body.push_back(static_cast<uint8_t>(raw >> (8 * b)));
    Send(xw_shared::COMPRESSED_RECORD_ID, body.data(), body.size(), true);
}

void ProtocolPeer::SendRaw(std::vector<uint8_t> frame)
{
    if (m_sender)
        m_sender(frame.data(), frame.size());
}

ProtocolPeer::State ProtocolPeer::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

// The predicate runs under m_mutex, also on the thread that delivers frames, so it must not call
// back into methods that lock. The timeout starts after the spin.
bool ProtocolPeer::WaitUntil(const Predicate& predicate, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    if (predicate(m_state))
        return true;
    // The session's thread tries the waiters' predicates after each change and counts the changes that
    // met one, so the wait spins on that count without taking the lock (a wait that ends within
    // microseconds is spent awake: the wake-up would cost more), then sleeps.
    m_waiting.push_back(&predicate);
    // Read while the lock is still held, so a change made right after the unlock differs from this
    // count and cannot be missed.
    const uint64_t seen = m_met.load(std::memory_order_relaxed);
    lock.unlock();
    Platform::SpinUntil([&] { return m_met.load(std::memory_order_acquire) != seen; }, WAIT_SPIN);
    lock.lock();
    const bool met = m_changed.wait_for(lock, timeout, [&] { return predicate(m_state); });
    // The list holds a pointer to the caller's predicate, so it must be removed before returning,
    // whether the wait succeeded or not.
    m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), &predicate));
    return met;
}

// Must be called with m_mutex held, as it reads both the state and the list of waiters.
void ProtocolPeer::Changed() const
{
    // The waiters' predicates are tried here, so a frame that changes nothing they wait for wakes none.
    for (const Predicate* predicate : m_waiting)
        if ((*predicate)(m_state))
        {
            // One match is enough to stop, since notify_all wakes every sleeper and each tests its
            // own predicate again.
            m_met.fetch_add(1, std::memory_order_release);
            m_changed.notify_all();
            return;
        }
}
} // namespace tsim
