// Channels: making, linking and ending them, their channel key and cipher stream, and the handshake
// state of a linked pair.

#include "Channel.h"

#include "CipherStream.h"
#include "Internal.h"
#include "Md5.h"
#include "Rsa.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace
{
// A counter condition of the handshake table: a value, or any value of 0 and above.
constexpr int ANY_COUNT = INT_MIN;

// One row of the handshake table: the counters of the sender's channel A and the recipient's channel B,
// the sign of A's role (0 any) and the class of the next message.
struct HandshakeRow
{
    int aSent;
    int aReceived;
    int bSent;
    int bReceived;
    int aRole;
    int messageClass;
};

// Follow a new pair from the values Link sets, moving the sender's sent and the recipient's
// received up by one per message: -2, -1, -1, -2 is the first row with a class, -1, -1, -1, -1 the
// answer, -1, 0, 0, -1 the last, and then all four are 0 and the ordinary row matches. No state
// fits two rows, so their order does not matter.
constexpr HandshakeRow HANDSHAKE_TABLE[] = {
    {ANY_COUNT, ANY_COUNT, ANY_COUNT, ANY_COUNT, 0, 0},
    {-2, -1, -1, -2, +1, mordal::CLASS_FIRST},
    {-1, -1, -1, -1, -1, mordal::CLASS_ANSWER},
    {-1, 0, 0, -1, +1, mordal::CLASS_LAST},
};

// ANY_COUNT refuses negative values, which is what keeps ordinary messages out until the handshake
// is over.
bool CountMatches(int wanted, int value)
{
    return wanted == ANY_COUNT ? value >= 0 : value == wanted;
}

bool RowMatches(const HandshakeRow& row, const vChannel& a, const vChannel& b)
{
    const bool role = row.aRole == 0 || (row.aRole > 0 ? a.role > 0 : a.role < 0);
    return role && CountMatches(row.aSent, a.sent) && CountMatches(row.aReceived, a.received) &&
           CountMatches(row.bSent, b.sent) && CountMatches(row.bReceived, b.received);
}

// A channel that was never linked. One whose peer has logged out fails this test, because LogOut
// clears the peer but leaves the role.
bool Unlinked(const vChannel& channel)
{
    return channel.peer == nullptr && channel.role == 0 && channel.sent >= 0 && channel.received >= 0;
}

// Both functions are atomic so that one thread can replace them while another is loading them.
std::atomic<vFindChannelFunction> g_findChannel{LogUser};
std::atomic<vReallocFunction> g_outputRealloc{vDummyRealloc};

vChannel* NewChannel()
{
    auto* channel = static_cast<vChannel*>(vCalloc(1, sizeof(vChannel)));
    // Zeroed memory gives the channel no peer, role 0 and counters of 0, the state that
    // CheckNewPeer and Unlinked look for.
    if (channel == nullptr)
        return nullptr;
    channel->marker = V_CHANNEL_MARKER;
    vIniUser(&channel->user);
    return channel;
}

// New (made by Login or LogMan) becomes -1, existing +1, and each names the other as its peer.
void Link(vChannel& made, vChannel& existing)
{
    // All fields of both channels change under one hold of the lock, so another thread that takes
    // it cannot see a pair linked on one side only.
    const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
    made.role = -1;
    existing.role = +1;
    made.peer = &existing;
    existing.peer = &made;
    // These start values decide who speaks first: they match the CLASS_FIRST row only with the
    // existing channel as sender.
    made.received = -2;
    made.sent = -1;
    made.sequence = -2;
    existing.sent = -2;
    existing.received = -1;
    existing.sequence = -1;
}

// A peer given to Login or LogMan must be a channel (262) without a peer and with both counters 0 (258).
vResult CheckNewPeer(const vChannel* peer)
{
    if (peer == nullptr)
        return V_OK;
    if (!mordal::IsChannel(peer))
        return V_BAD_CHANNEL;
    // The lock makes the peer and its two counters one consistent reading.
    const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
    return peer->peer == nullptr && peer->sent == 0 && peer->received == 0 ? V_OK : V_CHANNEL_BUSY;
}

// The user LogMan and LogUser load into the channel they make: by key id, or by name.
struct ChannelUser
{
    const unsigned char* keyId;
    const char* name;
    const char* password;
};

// Makes a channel, with its user loaded where one is given, linked to the peer where one is given; no
// channel on failure.
vResult MakeChannel(vChannel** channel, vChannel* peer, const ChannelUser* user)
{
    if (channel == nullptr)
        return V_BAD_ARGUMENT;
    *channel = nullptr;
    // Checked before anything is allocated, so a refused peer costs nothing and leaves nothing to
    // free.
    if (const vResult checked = CheckNewPeer(peer); checked != V_OK)
        return checked;
    vChannel* made = NewChannel();
    if (made == nullptr)
        return V_NO_MEMORY;
    if (user != nullptr)
    {
        // Without a name the count passed is 0, so the null entry in words is not used and the
        // search goes by key id.
        const char* words[] = {user->name};
        const vResult loaded = vGetUser(nullptr, words, user->name != nullptr ? 1 : 0, user->keyId,
                                        &made->user, nullptr, user->password, 6);
        // Codes from 16 up count as failure and V_HANDLER_FOUND is refused by name; other codes
        // keep the channel. The channel is not linked yet, so LogOut releases it without touching
        // the peer.
        if (loaded >= 16 || loaded == V_HANDLER_FOUND)
        {
            LogOut(made);
            return loaded;
        }
    }
    vResult result = V_OK;
    if (peer != nullptr)
    {
        // Linking comes last, so a failed user load cannot leave the peer tied to a channel that
        // is gone.
        Link(*made, *peer);
        // The channel is made and handed out although the result is not V_OK; callers must not
        // take this code for a failure.
        result |= V_HANDSHAKE_INCOMPLETE;
    }
    *channel = made;
    return result;
}
} // namespace

namespace mordal
{
vResult HandshakeClass(const vChannel* sender, const vChannel* recipient, int& messageClass) noexcept
{
    messageClass = 0;
    if ((sender != nullptr && !IsChannel(sender)) || (recipient != nullptr && !IsChannel(recipient)))
        return V_BAD_CHANNEL;
    // Both links are compared, since after a LogOut or with a third channel one side may name a
    // peer that does not name it back.
    if (sender != nullptr && recipient != nullptr && sender->peer == recipient && recipient->peer == sender &&
        sender->role != 0 && sender->role == -recipient->role)
    {
        for (const HandshakeRow& row : HANDSHAKE_TABLE)
            if (RowMatches(row, *sender, *recipient))
            {
                messageClass = row.messageClass;
                return V_OK;
            }
        // No row fits, so it is not this sender's turn. Right after Link the new channel asking to
        // send has the counters -1, -2, -2, -1, and the answer row wants -1 for its received.
        return V_CHANNEL_BUSY;
    }
    // Reached when a side is null or the two are not each other's peer. Ordinary messages are then
    // allowed only between channels that have no link at all.
    for (const vChannel* channel : {sender, recipient})
        if (channel != nullptr)
        {
            if (channel->peer != nullptr && !IsChannel(channel->peer))
                return V_BAD_CHANNEL;
            if (!Unlinked(*channel))
                return V_CHANNEL_BUSY;
        }
    return V_OK;
}

bool HandshakeIncomplete(const vChannel* sender, const vChannel* recipient) noexcept
{
    for (const vChannel* channel : {sender, recipient})
        if (channel != nullptr && (channel->sent < 0 || channel->received < 0))
            return true;
    return false;
}

vResult SetChannelKey(vChannel& channel, const unsigned char key[CHANNEL_KEY_BYTES])
{
    // An existing buffer is reused, so the key pointer of a channel stays the same when its key
    // changes.
    if (channel.key == nullptr &&
        (channel.key = static_cast<unsigned char*>(vMalloc(CHANNEL_KEY_BYTES))) == nullptr)
        return V_NO_MEMORY;
    // memmove allows key to point at the channel's own key.
    std::memmove(channel.key, key, CHANNEL_KEY_BYTES);
    return V_OK;
}

bool HoldsKey(const vChannel* channel, const unsigned char keyId[8], bool secret) noexcept
{
    // Both public numbers must be present before the key id counts, so a user without a loaded key
    // does not match.
    return channel != nullptr && channel->user.n != nullptr && channel->user.e != nullptr &&
           std::memcmp(channel->user.key_id, keyId, 8) == 0 && (!secret || channel->user.d != nullptr);
}

vFindChannelFunction FindChannel() noexcept
{
    return g_findChannel.load();
}

vReallocFunction OutputRealloc() noexcept
{
    return g_outputRealloc.load();
}
} // namespace mordal

extern "C"
{
    vResult LogMan(vChannel** channel, const char* user_name, vChannel* peer, const char* password)
    {
        const ChannelUser user{nullptr, user_name, password};
        return MakeChannel(channel, peer, &user);
    }

    vResult Login(vChannel** channel, vChannel* peer)
    {
        return MakeChannel(channel, peer, nullptr);
    }

    vResult LogUser(vChannel** channel, const unsigned char* key_id, const char* user_name,
                    const char* password)
    {
        const ChannelUser user{key_id, user_name, password};
        return MakeChannel(channel, nullptr, &user);
    }

    vResult LogOut(vChannel* channel)
    {
        if (channel == nullptr)
            return V_OK;
        if (!mordal::IsChannel(channel))
            return V_BAD_CHANNEL;
        {
            // The peer must name this channel before its link is cut, so a peer tied to another
            // channel is left alone. The lock keeps a thread working on the peer from seeing the
            // link change halfway.
            const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
            if (mordal::IsChannel(channel->peer) && channel->peer->peer == channel)
                channel->peer->peer = nullptr;
        }
        // What the channel owns is released while its pointers are still there; wiping the struct
        // first would lose them.
        vBurnUser(&channel->user);
        mordal::CipherStreamFree(channel->cipher_stream);
        if (channel->key != nullptr)
        {
            mordal::Wipe(channel->key, mordal::CHANNEL_KEY_BYTES);
            vFree(channel->key);
        }
        // The wipe covers the marker as well, which is what IsChannel goes by.
        mordal::Wipe(channel, sizeof *channel);
        vFree(channel);
        return V_OK;
    }

    vResult ChanPassword(vChannel* channel, const char* password, int make_stream)
    {
        if (!mordal::IsChannel(channel))
            return V_BAD_CHANNEL;
        if (password == nullptr)
            return V_BAD_ARGUMENT;
        unsigned char digest[mordal::CHANNEL_KEY_BYTES];
        // This calls Md5 directly and not PasswordDigest, so an empty password is hashed like
        // other text and does not become 16 zero bytes.
        mordal::Md5(password, std::strlen(password), digest);
        vResult result = mordal::SetChannelKey(*channel, digest);
        // With make_stream 0 only the key changes and an existing stream stays as it is. If the
        // stream cannot be allocated, the new key remains set even though the call fails.
        if (result == V_OK && make_stream != 0)
        {
            if (channel->cipher_stream == nullptr &&
                (channel->cipher_stream = mordal::CipherStreamNew()) == nullptr)
                result = V_NO_MEMORY;
            else
                mordal::CipherStreamInit(*channel->cipher_stream, mordal::CIPHER_IDEA_CFB, digest);
        }
        mordal::Wipe(digest, sizeof digest);
        return result;
    }

    int HaveSystemMessage(vChannel* recipient_channel)
    {
        if (!mordal::IsChannel(recipient_channel))
            return -1;
        const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
        int messageClass = 0;
        // The peer is the sender here, so the answer is the class of the message this channel
        // should receive next. Just after Link the new channel gets 65 and the existing one 0.
        const vResult result =
            mordal::HandshakeClass(recipient_channel->peer, recipient_channel, messageClass);
        if (result == V_BAD_CHANNEL)
            return -1;
        // A pair that is busy also gives 0, so 0 does not promise that a message may be sent.
        return result == V_OK ? messageClass : 0;
    }

    vResult vChanInfo(vChannel* channel, char** user_name, vChannel** peer, int* sent, int* received,
                      int* numeric_id, vCipherStream** cipher_stream, vUser** user)
    {
        if (!mordal::IsChannel(channel))
            return V_BAD_CHANNEL;
        // Holding the lock makes sent, received and the final result belong to the same moment.
        const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
        // The name, stream and user handed out belong to the channel and end with its LogOut.
        if (user_name != nullptr)
            *user_name = channel->user.name;
        if (peer != nullptr)
            *peer = channel->peer;
        if (sent != nullptr)
            *sent = channel->sent;
        if (received != nullptr)
            *received = channel->received;
        if (numeric_id != nullptr)
            *numeric_id = channel->user.numeric_id;
        if (cipher_stream != nullptr)
            *cipher_stream = channel->cipher_stream;
        if (user != nullptr)
            *user = &channel->user;
        return channel->sent < 0 || channel->received < 0 ? V_HANDSHAKE_INCOMPLETE : V_OK;
    }

    vFindChannelFunction vSetFindChan(vFindChannelFunction callback)
    {
        // A null callback only asks for the current one; otherwise the exchange returns the
        // callback it replaced, so the caller can put it back later.
        if (callback == nullptr)
            return g_findChannel.load();
        return g_findChannel.exchange(callback);
    }

    vResult vGetKeyId(vChannel* channel, char* text)
    {
        if (!mordal::IsChannel(channel))
            return V_BAD_CHANNEL;
        if (text == nullptr)
            return V_BAD_ARGUMENT;
        mordal::KeyIdText(channel->user.key_id, text);
        return V_OK;
    }

    vReallocFunction SetRealloc(vReallocFunction realloc)
    {
        if (realloc == nullptr)
            return g_outputRealloc.load();
        return g_outputRealloc.exchange(realloc);
    }
} // extern "C"
