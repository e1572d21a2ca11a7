#pragma once
// Constants of the gateway protocol that both ends of a connection must share and that the protocol
// itself leaves to this implementation. They are chosen once, here; the client library (zel), the
// network library (xw_proto) and the trading-server simulator all take them from this header, so a
// client and a server built from this tree agree on frames and level digests.
//
// A peer built elsewhere picks its own values: with it, frames fail the guard check and the level
// digests announced in NET_NEGOT do not match.

#include <cstdint>

namespace xw_proto
{

// Frame guard: the 16-bit word that ends every protocol frame except NET_NEGOT, stored little-endian
// (bytes 0x5A, 0xA5). Chosen with both bytes high-entropy and non-text so that a frame cut short or
// shifted by one byte does not end in the guard by accident.
inline constexpr uint16_t FRAME_GUARD = 0xA55A;

// Steps of the per-message layout hash (16-bit running value, rotated left by two bits before each step):
// XORed in on entering a layout, on entering a nested record, on leaving a nested record and at the end
// of a layout. Four distinct small values, none equal to a type code (1, 2, 4, 7, 8, 9), so that a
// nested record never hashes like a scalar at the same place.
inline constexpr uint16_t DIGEST_LAYOUT_START = 0x0015;
inline constexpr uint16_t DIGEST_NESTED_ENTER = 0x002A;
inline constexpr uint16_t DIGEST_NESTED_LEAVE = 0x0033;
inline constexpr uint16_t DIGEST_LAYOUT_END = 0x004C;

// Marker of the 32-bit level digest exchanged with the peer (NET_NEGOT and the codec's GetHSum):
// the level's 16-bit hash in the low half with this one bit set above it (bit 16).
inline constexpr uint32_t DIGEST_MARKER = 0x00010000u;

// The 32-bit digest value of a level from its 16-bit layout hash.
constexpr uint32_t LevelDigest(uint16_t levelHash)
{
    return DIGEST_MARKER | levelHash;
}

// NET_NEGOT, sent once by the client after the transport handshake: 16-bit NET_NEGOT_VERSION, 16-bit
// protocol level, 32-bit LevelDigest of that level, two 16-bit zeros, 32-bit NET_NEGOT_TRAILER. These
// values are fixed by the protocol, not chosen here; they stand beside the marker they travel with.
inline constexpr uint16_t NET_NEGOT_ID = 0xF003;
inline constexpr uint16_t NET_NEGOT_VERSION = 3;
inline constexpr uint32_t NET_NEGOT_TRAILER = 3;

static_assert(DIGEST_LAYOUT_START != DIGEST_NESTED_ENTER && DIGEST_LAYOUT_START != DIGEST_NESTED_LEAVE &&
                  DIGEST_LAYOUT_START != DIGEST_LAYOUT_END && DIGEST_NESTED_ENTER != DIGEST_NESTED_LEAVE &&
                  DIGEST_NESTED_ENTER != DIGEST_LAYOUT_END && DIGEST_NESTED_LEAVE != DIGEST_LAYOUT_END,
              "the four hash steps must differ");
static_assert((DIGEST_MARKER & 0xFFFFu) == 0 && (DIGEST_MARKER & (DIGEST_MARKER - 1)) == 0,
              "the digest marker is one bit above the 16-bit hash");

} // namespace xw_proto
