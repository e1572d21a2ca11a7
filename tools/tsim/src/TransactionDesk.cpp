/*
 * Turns a transaction into the messages the peer sends, and puts replies together from the records
 * the peer has received. Send writes the header, the tag lists and the body pieces in that order.
 * NextReply searches the peer's record list from m_cursor on, so successive calls hand out
 * successive replies. The two counting methods read the same list from its start and leave the
 * cursor alone.
 */
#include "tsim/TransactionDesk.h"

#include <algorithm>
#include <cstring>

namespace tsim
{
namespace
{
constexpr uint16_t NOP_MAGIC = 41;
constexpr uint16_t NOP_ACK = 42;
constexpr uint16_t TRANS_BODY = 44;
constexpr uint16_t TRANS_REPLY_ORDER_EX2 = 135;
constexpr uint16_t TRANS_HEADER_EX2 = 160;
constexpr uint16_t TRANS_REPLY_HEADER_EX2 = 161;
constexpr uint16_t TRANS_PERMS_TAG_LIST = 217;

constexpr uint16_t FIRST_PIECE = 1;
constexpr uint16_t LATER_PIECE = 2;
constexpr uint16_t LAST_PIECE = 4;

// Copies the smaller of the two sizes into a zeroed T: a short record leaves the remaining fields
// zero, a long one loses its tail.
template <typename T> T As(const ProtocolPeer::Record& r)
{
    T value{};
    std::memcpy(&value, r.record.data(), std::min(sizeof value, r.record.size()));
    return value;
}

// Where the next complete reply starts and ends among the records, from `from` on.
struct Found
{
    size_t header;
    std::vector<size_t> orders;
    size_t next;
};

// Finds nothing until as many orders as the header's orders_count have arrived. Other records in
// between are skipped: for 161 (orders_count 2), 42, 135, 135 from 0, the header is 0, the orders
// are 2 and 3, and next is 4.
std::optional<Found> FindReply(const std::vector<ProtocolPeer::Record>& records, size_t from)
{
    size_t at = from;
    while (at < records.size() && records[at].id != TRANS_REPLY_HEADER_EX2)
        ++at;
    if (at == records.size())
        return std::nullopt;
    const auto header = As<ZELF_TRANS_REPLY_HEADER_EX2>(records[at]);
    Found found{at, {}, at + 1};
    for (size_t i = at + 1; i < records.size() && found.orders.size() < header.orders_count; ++i)
        if (records[i].id == TRANS_REPLY_ORDER_EX2)
        {
            found.orders.push_back(i);
            found.next = i + 1;
        }
    if (found.orders.size() < header.orders_count)
        return std::nullopt;
    return found;
}
} // namespace

std::vector<ZELF_VBUFFER> TransactionDesk::Pieces(const std::string& data, size_t pieceSize,
                                                  bool lastPieceFlag)
{
    // With size 0 the loop below would never advance; above the buffer's size the memcpy would
    // overrun it.
    const size_t size = std::clamp<size_t>(pieceSize, 1, sizeof(ZELF_VBUFFER::vbuffer));
    std::vector<ZELF_VBUFFER> pieces;
    size_t at = 0;
    // Runs at least once, so empty data still gives one piece, with count 0. Five bytes in pieces
    // of 2 give counts 2, 2, 1 and flags 1, 2, 6 with lastPieceFlag; a single piece gets 1 | 4 =
    // 5.
    do
    {
        ZELF_VBUFFER p{};
        const size_t n = std::min(size, data.size() - at);
        p.part_flag = pieces.empty() ? FIRST_PIECE : LATER_PIECE;
        p.vbuffer_count = static_cast<int16_t>(n);
        std::memcpy(p.vbuffer, data.data() + at, n);
        at += n;
        pieces.push_back(p);
    } while (at < data.size());
    if (lastPieceFlag)
        pieces.back().part_flag |= LAST_PIECE;
    return pieces;
}

// Stops at the first message the peer fails to send; those before it have already gone out.
bool TransactionDesk::Send(const Transaction& t)
{
    if (t.sendHeader && !m_peer.SendMessage(TRANS_HEADER_EX2, &t.header, sizeof t.header))
        return false;
    for (const TagList& tags : t.tagLists)
    {
        ZELF_PERMS_TAG_LIST list{};
        const size_t room = sizeof list.perms_tags / sizeof list.perms_tags[0];
        for (size_t i = 0; i < tags.size() && i < room; ++i)
        {
            list.perms_tags[i].tag_id = tags[i].first;
            list.perms_tags[i].tag_value = tags[i].second;
            ++list.perms_tags_count;
        }
        if (!m_peer.SendMessage(TRANS_PERMS_TAG_LIST, &list, sizeof list))
            return false;
    }
    for (const ZELF_VBUFFER& piece : Pieces(t.data, t.pieceSize, t.lastPieceFlag))
        if (!m_peer.SendMessage(TRANS_BODY, &piece, sizeof piece))
            return false;
    return true;
}

std::optional<TransactionDesk::Reply> TransactionDesk::NextReply(std::chrono::milliseconds timeout)
{
    // The reply is copied out while the peer's state is locked: only its own records, never the whole state.
    std::optional<Reply> reply;
    // The predicate can run many times, so it searches from this fixed start. The cursor moves
    // only once a reply is complete; after a timeout the next call finds the same header again.
    const size_t from = m_cursor;
    m_peer.WaitUntil(
        [&](const ProtocolPeer::State& s)
        {
            const std::optional<Found> found = FindReply(s.records, from);
            if (!found)
                return false;
            reply.emplace();
            reply->header = As<ZELF_TRANS_REPLY_HEADER_EX2>(s.records[found->header]);
            for (size_t i : found->orders)
                reply->orders.push_back(As<ZELF_TRANS_REPLY_ORDER_EX2>(s.records[i]));
            m_cursor = found->next;
            return true;
        },
        timeout);
    return reply;
}

// Counts headers, so a reply whose orders are still on their way is included.
size_t TransactionDesk::RepliesReceived() const
{
    const ProtocolPeer::State state = m_peer.Snapshot();
    return static_cast<size_t>(std::count_if(state.records.begin(), state.records.end(),
                                             [](const ProtocolPeer::Record& r)
                                             { return r.id == TRANS_REPLY_HEADER_EX2; }));
}

bool TransactionDesk::SendKeepAlive()
{
    return m_peer.SendMessage(NOP_MAGIC, nullptr, 0);
}

// `count` is a total over the whole record list, not the answers since this call.
bool TransactionDesk::WaitKeepAliveAnswers(size_t count, std::chrono::milliseconds timeout) const
{
    return m_peer.WaitUntil(
        [count](const ProtocolPeer::State& s)
        {
            return static_cast<size_t>(std::count_if(s.records.begin(), s.records.end(),
                                                     [](const ProtocolPeer::Record& r)
                                                     { return r.id == NOP_ACK; })) >= count;
        },
        timeout);
}
} // namespace tsim
