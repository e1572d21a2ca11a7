#pragma once
// Packet framing of key rings and messages, and key certificates: parsing one from its packet, opening
// its secret numbers under a password digest, and writing a user's key as a certificate.

#include "Rsa.h"
#include "mordal32/Mordal32.h"

#include <cstddef>
#include <cstdint>

namespace mordal
{
inline constexpr int PACKET_SIGNATURE = 2;
inline constexpr int PACKET_SECRET_KEY = 5;
inline constexpr int PACKET_PUBLIC_KEY = 6;
inline constexpr int PACKET_TRUST = 12;
inline constexpr int PACKET_USER_ID = 13;
// The largest key certificate packet the readers take (a 1280-bit secret key needs under 900 bytes).
inline constexpr long MAX_CERTIFICATE = 2048;

struct PacketHeader
{
    int type;
    long length;     // the body's length; -1 when it runs to the end of the data
    int headerBytes; // the CTB and the length field
};

// Parses a packet header at the start of n bytes; 17 for a byte without bit 7 or a cut header.
vResult ParsePacketHeader(const unsigned char* data, std::size_t n, PacketHeader& header) noexcept;
// Reads a packet header from the stream into raw (at most 5 bytes); 17 as above, 128 at a clean end.
vResult ReadPacketHeader(vStream* stream, PacketHeader& header, unsigned char raw[5]);
// Writes the CTB and the smallest length field of 1, 2 or 4 bytes, at least minBytes, that holds length.
vResult WritePacketHeader(vStream* stream, int type, uint32_t length, int minBytes);

// A certificate read up to e and, for a secret one, its cipher byte and initial vector.
struct Certificate
{
    int type;
    int version;
    int64_t time;
    int cipher;
    unsigned char iv[8];
    RsaNumbers key;
    const unsigned char* secret; // the secret numbers and checksum, inside the parsed packet
    std::size_t secretLength;
};

// Parses a certificate packet of length bytes; 17 framing, 265 version, 266 invalid, 264 cipher byte.
vResult ParseCertificate(const unsigned char* packet, std::size_t length, Certificate& certificate) noexcept;
// Decrypts (digest null: cipher 0 only) and checks the secret numbers; 21 for a wrong checksum or for
// numbers under a password that do not form the key, 266 when n is not p1 * p2 without one, 272 for
// cipher 1 of a version without a password cipher. Computes dp1 and dp2.
vResult OpenSecret(Certificate& certificate, const unsigned char* digest) noexcept;
// MD5 of the password text; 16 zero bytes for an empty text.
void PasswordDigest(const char* password, unsigned char digest[16]) noexcept;
// Wipes the certificate's numbers.
void WipeCertificate(Certificate& certificate) noexcept;
// Reads one whole packet (at most MAX_CERTIFICATE bytes of body) from the stream into buffer, which must
// hold MAX_CERTIFICATE + 5 bytes; its total length. 17 framing, 266 too long.
vResult ReadWholePacket(vStream* stream, unsigned char* buffer, std::size_t& total);
} // namespace mordal
