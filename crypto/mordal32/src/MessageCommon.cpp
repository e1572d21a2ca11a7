// What protecting and unprotecting share.

#include "MessageCommon.h"

#include "Certificate.h"
#include "Channel.h"
#include "Internal.h"
#include "StreamIo.h"
#include "TextLines.h"

#include <algorithm>
#include <cstring>

namespace mordal
{
// Gathers input into buffers, writes buffers out, chooses a message cipher and judges signature
// and digest packets. ReadWhole is the base of the text readers, which first convert line ends
// through a temporary stream. In SignatureChecker, CheckAll splits a run of packets and gives each
// to Check, which finds the channel through Signer and records the finding in flags that Outcome
// reduces to one result. KeepBoundKey has to be called before destruction if a key taken for the
// caller's channel is to stay.
vResult ReadWhole(vStream* in, SecretBuffer& data)
{
    unsigned char chunk[4096];
    // The bytes of the chunk that ever held data: a message of a few dozen bytes wipes those, not 4 KiB.
    // A failed read may have left bytes it did not count: then the whole chunk.
    std::size_t used = 0;
    for (;;)
    {
        const int n = in->read(in, chunk, sizeof chunk);
        if (n < 0)
            used = sizeof chunk;
        if (n <= 0)
            break;
        Append(data, chunk, static_cast<std::size_t>(n));
        used = std::max(used, static_cast<std::size_t>(n));
    }
    Wipe(chunk, used);
    // A read result of 0 or less ends the loop for both end and failure, so the I/O error decides.
    // After a failure, data keeps what was appended.
    return IoError() != 0 ? vIORet(IoError()) : V_OK;
}

vResult ReadTextLines(vStream* in, SecretBuffer& data)
{
    vStream* converted = vTempMemStream();
    if (converted == nullptr)
        return V_NO_MEMORY;
    vResult result = CopyTextLines(in, converted, nullptr, nullptr);
    if (result == V_OK)
    {
        converted->rewind_read(converted);
        result = ReadWhole(converted, data);
    }
    // Closing also wipes the converted text, as the stream is temporary.
    converted->close(converted);
    return result;
}

vResult TextLinesOf(const unsigned char* text, std::size_t length, SecretBuffer& data)
{
    // The stream does not own the text, so closing neither wipes nor frees it, and vDummyRealloc
    // keeps it from being replaced.
    vStream* in = vMemStream(const_cast<unsigned char*>(text), static_cast<uint32_t>(length),
                             static_cast<uint32_t>(length), vDummyRealloc);
    if (in == nullptr)
        return V_NO_MEMORY;
    const vResult result = ReadTextLines(in, data);
    in->close(in);
    return result;
}

vResult WriteBuffer(vStream* out, const unsigned char* data, std::size_t length)
{
    for (std::size_t at = 0; at < length;)
    {
        // WriteExactly takes an int, so the pieces are at most 256 MiB: 600 MiB goes as 256, 256
        // and 88.
        const std::size_t piece = length - at < 0x10000000u ? length - at : 0x10000000u;
        if (const vResult result = WriteExactly(out, data + at, static_cast<int>(piece)); result != V_OK)
            return result;
        at += piece;
    }
    return V_OK;
}

uint32_t PacketTime()
{
    return static_cast<uint32_t>(vTimeNow(nullptr));
}

uint32_t MessageCipher(const vChannel* recipient) noexcept
{
    // The recipient's cipher is used only if it is one of these two; a null recipient, no cipher
    // stream or another cipher gives the default.
    if (recipient != nullptr && recipient->cipher_stream != nullptr &&
        (recipient->cipher_stream->cipher == CIPHER_IDEA_CFB ||
         recipient->cipher_stream->cipher == CIPHER_KEYSTREAM))
        return recipient->cipher_stream->cipher;
    return CIPHER_KEYSTREAM;
}

// The address of the caller's pointer is kept, since Signer reads it afresh and may fill it; it
// has to outlive the calls that use it.
SignatureChecker::SignatureChecker(vChannel** sender, vSignatureCallback callback) noexcept
    : sender_(sender), callback_(callback)
{
}

SignatureChecker::~SignatureChecker()
{
    LogOut(found_channel_);
    // A key taken for a channel without one stays only with a message that was accepted whole: a
    // refused message leaves the channel as it found it, ready for the key of the real peer.
    if (bound_ != nullptr)
    {
        vBurnUser(&bound_->user);
        vIniUser(&bound_->user);
    }
}

void SignatureChecker::KeepBoundKey() noexcept
{
    // Forgetting the channel is what stops the destructor from emptying its user.
    bound_ = nullptr;
}

// Tries the caller's channel, then a key loaded into it if it has none, then the channel found
// last, and finally the find function. Null means no signer was found.
vChannel* SignatureChecker::Signer(const unsigned char keyId[8])
{
    vChannel* expected = sender_ != nullptr ? *sender_ : nullptr;
    if (HoldsKey(expected, keyId, false))
        return expected;
    // A channel made without a user takes the public key the first message names.
    if (IsChannel(expected) && expected->user.n == nullptr)
    {
        vUser loaded;
        vIniUser(&loaded);
        if (vGetUser(nullptr, nullptr, 0, keyId, &loaded, nullptr, nullptr, 0) < 16 && loaded.n != nullptr &&
            std::memcmp(loaded.key_id, keyId, 8) == 0)
        {
            vBurnUser(&expected->user);
            // The channel now holds what was loaded, so only the failing path below burns
            // `loaded`.
            expected->user = loaded;
            bound_ = expected;
            return expected;
        }
        vBurnUser(&loaded);
    }
    if (HoldsKey(found_channel_, keyId, false))
        return found_channel_;
    vChannel* made = nullptr;
    const vFindChannelFunction find = FindChannel();
    if (find == nullptr || find(&made, keyId, nullptr, nullptr) >= 16 || !IsChannel(made))
        return nullptr;
    // A caller without a channel is given the found one, which the destructor then leaves alone.
    // Otherwise it is held in found_channel_, and the one held before is logged out.
    if (sender_ != nullptr && *sender_ == nullptr)
    {
        *sender_ = made;
        return made;
    }
    LogOut(found_channel_);
    found_channel_ = made;
    return made;
}

// Returns an error only for a malformed packet; a bad signature, bad digest or missing key gives
// V_OK here and shows up in Outcome.
vResult SignatureChecker::Check(const ReceivedPacket& packet, const MD5_CTX& data, uint32_t covered)
{
    if (packet.type != PACKET_SIGNATURE && packet.type != PACKET_DIGEST)
        return V_OK;
    SignedPacket parsed{};
    if (ParseSignedPacket(packet.type, packet.body, packet.bodyLength, parsed) != V_OK)
        return V_BAD_FORMAT;
    const auto length = static_cast<int>(packet.wholeLength);
    if (packet.type == PACKET_DIGEST)
    {
        const vResult result = VerifyDigestPacket(parsed, data);
        if (callback_ != nullptr)
            callback_(sender_ != nullptr ? *sender_ : nullptr, result, covered, packet.whole, length,
                      parsed.time);
        if (result == V_OK)
            found_ |= V_DIGEST;
        else
            badDigest_ = true;
        return V_OK;
    }
    // Read before Signer runs, because Signer may fill *sender_, and the test below must still
    // know that the caller had named no channel.
    vChannel* const expected = sender_ != nullptr ? *sender_ : nullptr;
    vChannel* signer = Signer(parsed.keyId);
    if (signer == nullptr)
    {
        missing_ = true;
        if (callback_ != nullptr)
            callback_(nullptr, V_NOT_FOUND, covered, packet.whole, length, parsed.time);
        return V_OK;
    }
    const vResult result = VerifySignature(signer->user, parsed, data);
    // Without a callback the signer counts as accepted.
    const int answer =
        callback_ != nullptr ? callback_(signer, result, covered, packet.whole, length, parsed.time) : 1;
    if (result != V_OK)
    {
        badSignature_ = true;
        return V_OK;
    }
    // With a channel expected, only its own signature counts, whatever the callback answers. With
    // none expected, the callback's answer decides. A valid signature that does not count is still
    // appended to good_.
    if (signer == expected || (expected == nullptr && answer != 0))
    {
        found_ |= V_SIGN;
        goodSignature_ = true;
    }
    Append(good_, packet.whole, packet.wholeLength);
    return V_OK;
}

vResult SignatureChecker::CheckAll(const unsigned char* packets, std::size_t length, const MD5_CTX& data,
                                   uint32_t covered)
{
    while (length > 0)
    {
        ReceivedPacket packet{};
        // Packets before a malformed one have already been recorded and reported to the callback.
        if (NextPacket(packets, length, packet) != V_OK)
            return V_BAD_FORMAT;
        if (const vResult result = Check(packet, data, covered); result != V_OK)
            return result;
        packets += packet.wholeLength;
        length -= packet.wholeLength;
    }
    return V_OK;
}

vResult SignatureChecker::Outcome() const noexcept
{
    // The order sets the priority: one bad signature outweighs any good ones, while a missing key
    // matters only if no signature counted. One good and one missing gives V_OK, as does no packet
    // at all.
    if (badSignature_)
        return V_BAD_SIGNATURE;
    if (badDigest_)
        return V_BAD_DIGEST;
    if (missing_ && !goodSignature_)
        return V_NOT_FOUND;
    return V_OK;
}
} // namespace mordal
