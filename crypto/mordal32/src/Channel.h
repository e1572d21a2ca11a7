#pragma once
// What the protected messages need of channels: telling a channel, the handshake class of a sender and
// recipient, the channel key, the find-channel callback, the lock around the pair's counters and the
// output reallocation function.

#include "mordal32/Mordal32.h"
#include "platform/WordLock.h"

namespace mordal
{
inline constexpr int CHANNEL_KEY_BYTES = 16;
// Handshake classes; 0 for ordinary messages.
inline constexpr int CLASS_FIRST = 65;
inline constexpr int CLASS_ANSWER = 66;
inline constexpr int CLASS_LAST = 67;

// True for a non-null pointer to a live channel (asked several times for every message: inline).
inline bool IsChannel(const vChannel* channel) noexcept
{
    return channel != nullptr && channel->marker == V_CHANNEL_MARKER;
}
// The class of the next message from sender to recipient (either may be null): 0, 65, 66 or 67; 258
// when the pair allows no message, 262 when a non-null argument or a peer is not a channel.
vResult HandshakeClass(const vChannel* sender, const vChannel* recipient, int& messageClass) noexcept;
// True for two channels (both checked with IsChannel) that are a linked pair past its handshake, as
// nearly every message finds them: each the other's peer, roles of opposite signs, no counter negative.
// Their next message is of class 0 and the handshake is complete, as HandshakeClass and
// HandshakeIncomplete would answer; any other pair is asked through them.
inline bool Established(const vChannel* sender, const vChannel* recipient) noexcept
{
    return sender->peer == recipient && recipient->peer == sender && sender->role != 0 &&
           sender->role == -recipient->role &&
           (sender->sent | sender->received | recipient->sent | recipient->received) >= 0;
}
// True while a counter of either channel is negative.
bool HandshakeIncomplete(const vChannel* sender, const vChannel* recipient) noexcept;
// Gives the channel a copy of the 16-byte key (allocated when it has none); 257 when memory is short.
vResult SetChannelKey(vChannel& channel, const unsigned char key[CHANNEL_KEY_BYTES]);
// True when the channel's user holds the key of key_id (secret: with its secret numbers).
bool HoldsKey(const vChannel* channel, const unsigned char keyId[8], bool secret) noexcept;
// The find-channel callback.
vFindChannelFunction FindChannel() noexcept;
// Held around reading and moving the counters of channels: the two directions of one pair run on two
// threads. A word lock: every data message takes it once, with one atomic instruction, and gives it back
// with a plain store.
inline Platform::WordLock& CounterLock() noexcept
{
    static Platform::WordLock lock;
    return lock;
}
// The output reallocation function of Protect, Unprotect and SystemMessage.
vReallocFunction OutputRealloc() noexcept;
} // namespace mordal
