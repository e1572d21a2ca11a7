#pragma once
// The trading server's transaction side, over a session's protocol peer: it sends a transaction as the
// server does (header 160, optional permitted-tag lists 217, the data in pieces 44 with the last-piece
// flag on the last), sends keep-alive requests (41), and collects what the client answers: each reply
// as its header (161) with the orders (135) that header announces, and the keep-alive answers (42).
// Replies are the records the peer decoded with the catalogue, so a test compares them byte for byte.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tsim/ProtocolPeer.h"
#include "zel/WireRecords.h"

namespace tsim
{
class TransactionDesk
{
public:
    using TagList = std::vector<std::pair<uint32_t, uint32_t>>; // (tag id, tag value), at most 64

    struct Transaction
    {
        ZELF_TRANS_HEADER_EX2 header{};
        std::vector<TagList> tagLists;
        std::string data;
        size_t pieceSize = 900; // bytes per piece, 1 to 900
        bool sendHeader = true;
        bool lastPieceFlag = true; // false: the transaction never ends
    };

    struct Reply
    {
        ZELF_TRANS_REPLY_HEADER_EX2 header{};
        std::vector<ZELF_TRANS_REPLY_ORDER_EX2> orders;
    };

    explicit TransactionDesk(ProtocolPeer& peer) : m_peer(peer) {}

    // Sends the transaction's messages in order; false when one of them did not pack.
    bool Send(const Transaction& transaction);
    // The pieces of the data: flags 1, then 2, with 4 added on the last; one empty piece for no data.
    static std::vector<ZELF_VBUFFER> Pieces(const std::string& data, size_t pieceSize, bool lastPieceFlag);

    // The next reply not handed out yet: a reply header and the orders it announces.
    std::optional<Reply> NextReply(std::chrono::milliseconds timeout);
    // Replies (161) received so far.
    size_t RepliesReceived() const;

    // A keep-alive request without body.
    bool SendKeepAlive();
    // True once the client answered `count` keep-alive requests in all.
    bool WaitKeepAliveAnswers(size_t count, std::chrono::milliseconds timeout) const;

private:
    ProtocolPeer& m_peer;
    size_t m_cursor = 0; // records of the peer already looked at for replies
};
} // namespace tsim
