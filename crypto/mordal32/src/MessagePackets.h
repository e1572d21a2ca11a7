#pragma once
// The packets of protected messages: signature (type 2), digest (3), public-key encrypted message key
// (1) and literal data (11) written into byte buffers, and the same packets read back from received
// bytes, every length checked against what arrived.

#include "SecretBuffer.h"
#include "mordal32/Mordal32.h"

#include <cstddef>
#include <cstdint>

namespace mordal
{
inline constexpr int PACKET_MESSAGE_KEY = 1;
inline constexpr int PACKET_DIGEST = 3;
inline constexpr int PACKET_COMPRESSED = 8;
inline constexpr int PACKET_IDEA_DATA = 9;
inline constexpr int PACKET_LITERAL_OLD = 10;
inline constexpr int PACKET_LITERAL = 11;
inline constexpr int PACKET_KEYSTREAM_DATA = 14;
// The widest MPI a received signature or message key may carry.
inline constexpr std::size_t MAX_MPI_BYTES = 162;
// The characters of a literal packet's name that are kept.
inline constexpr std::size_t MAX_LITERAL_NAME = 31;

// A cursor over received bytes; every take fails instead of reading past the end.
class ByteReader
{
public:
    ByteReader(const unsigned char* data, std::size_t size) noexcept : data_(data), size_(size) {}
    bool Take(std::size_t n, const unsigned char*& bytes) noexcept;
    bool Byte(int& value) noexcept;
    // A big-endian number of 1 to 4 bytes.
    bool Number(int bytes, uint32_t& value) noexcept;
    // An MPI of at most MAX_MPI_BYTES magnitude bytes.
    bool Mpi(const unsigned char*& magnitude, std::size_t& length) noexcept;
    std::size_t Left() const noexcept { return size_ - at_; }
    const unsigned char* Here() const noexcept { return data_ + at_; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// One packet of received bytes: its type, body and the whole packet with its header.
struct ReceivedPacket
{
    int type;
    const unsigned char* body;
    std::size_t bodyLength;
    const unsigned char* whole;
    std::size_t wholeLength;
};
// The packet at the start of n bytes (a length running to the end takes the rest); 17 for a bad or cut
// header and for a body longer than what arrived.
vResult NextPacket(const unsigned char* data, std::size_t n, ReceivedPacket& packet) noexcept;
// The bytes a packet header at the start of n bytes needs and the packet's whole length; false when the
// header itself is not all there (more is 1 then) or not valid (more is 0).
bool InlinePacketLength(const unsigned char* data, std::size_t n, std::size_t& whole, bool& more) noexcept;

// Appends a packet header: the CTB and the smallest length field of 1, 2 or 4 bytes, at least minBytes.
void AppendHeader(SecretBuffer& out, int type, uint32_t length, int minBytes = 1);

// The digest of a signature or digest packet: a copy of the data digest fed with the class and the
// 4-byte time, finished.
void SignedDigest(const MD5_CTX& data, int signatureClass, uint32_t time, unsigned char digest[16]);
// Appends a signature packet of the signer's secret key over the data digest at time; 262 without a
// secret key.
vResult AppendSignature(SecretBuffer& out, const vUser& signer, const MD5_CTX& data, uint32_t time);
// Appends a digest packet (type 3, length 24).
void AppendDigestPacket(SecretBuffer& out, const MD5_CTX& data, uint32_t time);
// Whether a message key block fits a modulus of k bytes: the full block needs more than 23 bytes, the
// short one exactly 16. Keys of 18 to 23 bytes (144 to 184 bits) sign, but no handshake reaches them.
constexpr bool MessageKeyFits(std::size_t k) noexcept
{
    return k == 16 || k > 16 + 7;
}
// Appends the message key packet for the recipient's public key (263 without n and e, 272 for a modulus
// below 24 bytes that is not 16 bytes). For a 16-byte modulus only key bytes 0 to 7 travel, and the key
// becomes them repeated to 16 bytes, as the recipient will have it.
vResult AppendMessageKey(SecretBuffer& out, const vUser& recipient, unsigned char key[16]);
// Appends a literal data packet (type 11): mode 'b' or 't', the name (cut to 255), the time, the data.
void AppendLiteral(SecretBuffer& out, bool text, const char* name, uint32_t time, const unsigned char* data,
                   std::size_t length);

// The key id a message key packet body names; 17 when the body is too short.
vResult MessageKeyId(const unsigned char* body, std::size_t n, unsigned char keyId[8]) noexcept;
// Opens a message key packet body with the holder's secret key: a key shorter than 16 bytes is repeated
// to 16; 17 for any fault of the block.
vResult OpenMessageKey(const vUser& holder, const unsigned char* body, std::size_t n, unsigned char key[16]);

// A signature (type 2) or digest (type 3) packet as read.
struct SignedPacket
{
    int type;
    int signatureClass;
    uint32_t time;
    unsigned char keyId[8];   // signatures only
    unsigned char check[2];   // signatures only
    const unsigned char* mpi; // signatures only: the magnitude
    std::size_t mpiLength;
    unsigned char digest[16]; // digest packets only
};
// Parses a signature or digest packet body; 17 for any fault.
vResult ParseSignedPacket(int type, const unsigned char* body, std::size_t n, SignedPacket& packet) noexcept;
// 0 when the signature packet is the signer's over the data digest, 20 when not.
vResult VerifySignature(const vUser& signer, const SignedPacket& packet, const MD5_CTX& data);
// 0 when the digest packet matches the data digest, 24 when not.
vResult VerifyDigestPacket(const SignedPacket& packet, const MD5_CTX& data);

// The literal data packet as read: mode, the name's kept characters, time and data.
struct LiteralPacket
{
    bool text;
    char name[MAX_LITERAL_NAME + 1];
    uint32_t time;
    const unsigned char* data;
    std::size_t length;
};
// Parses a literal packet body; 17 when the body does not cover its 6 header bytes and the name.
vResult ParseLiteral(const unsigned char* body, std::size_t n, LiteralPacket& literal) noexcept;
} // namespace mordal
