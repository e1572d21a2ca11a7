#pragma once
// What protecting and unprotecting share: whole streams in and out of byte buffers, the text-mode
// conversion, the cipher of a new message context, and the checker of signature and digest packets.

#include "CipherStream.h"
#include "MessagePackets.h"
#include "SecretBuffer.h"
#include "mordal32/Mordal32.h"

#include <cstddef>
#include <cstdint>

namespace mordal
{
inline constexpr unsigned char ESCAPE = 27;

// Appends everything in from its read position on; the stream's error result (vIORet) when a read fails.
vResult ReadWhole(vStream* in, SecretBuffer& data);
// Converts the text of in into CR LF lines of at most 1023 characters, appended to data.
vResult ReadTextLines(vStream* in, SecretBuffer& data);
// The same over bytes already held.
vResult TextLinesOf(const unsigned char* text, std::size_t length, SecretBuffer& data);
// Writes the bytes to out (257 when a memory stream cannot grow).
vResult WriteBuffer(vStream* out, const unsigned char* data, std::size_t length);
// The current time as the 4 bytes the packets carry.
uint32_t PacketTime();
// The cipher of a fresh message context: the recipient's cipher stream's when it has one, else the own
// keystream.
uint32_t MessageCipher(const vChannel* recipient) noexcept;

// Checks signature and digest packets against a data digest and collects the outcome: the signer is the
// expected sender when it holds the key, else a channel the find-channel callback makes (handed back
// through a null sender pointer, logged out otherwise). An expected sender without a key (a channel made
// by Login) takes the public key the first signature names for the checks; it keeps that key only when
// the caller says the message was accepted whole (KeepBoundKey), and is emptied again otherwise.
class SignatureChecker
{
public:
    SignatureChecker(vChannel** sender, vSignatureCallback callback) noexcept;
    ~SignatureChecker();
    // The message is accepted: a key the expected sender took for it stays with it.
    void KeepBoundKey() noexcept;
    SignatureChecker(const SignatureChecker&) = delete;
    SignatureChecker& operator=(const SignatureChecker&) = delete;

    // Checks one packet (types 2 and 3; others are ignored) covering `covered` bytes; 17 for a packet
    // that cannot be read. Good signature packets are kept for Good().
    vResult Check(const ReceivedPacket& packet, const MD5_CTX& data, uint32_t covered);
    // Checks every packet of a buffer of packets.
    vResult CheckAll(const unsigned char* packets, std::size_t length, const MD5_CTX& data, uint32_t covered);
    // The flags found (0x1, 0x2).
    int Found() const noexcept { return found_; }
    // 20 for a bad signature, else 24 for a bad digest, else 32 when keys were missing and no signature
    // was good, else 0.
    vResult Outcome() const noexcept;
    // The good signature packets, one after the other.
    const SecretBuffer& Good() const noexcept { return good_; }

private:
    vChannel* Signer(const unsigned char keyId[8]);

    vChannel** sender_;
    vSignatureCallback callback_;
    vChannel* found_channel_ = nullptr;
    vChannel* bound_ = nullptr; // the expected sender that took a key for this message
    int found_ = 0;
    bool badSignature_ = false;
    bool badDigest_ = false;
    bool missing_ = false;
    bool goodSignature_ = false;
    SecretBuffer good_;
};
} // namespace mordal
