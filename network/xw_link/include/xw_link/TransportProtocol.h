#pragma once
// The transport's wire format, shared by xw_link and the trading-server simulator (tools/tsim): frame
// prefixes, the requests a client sends before the provider handshake and the answers a server gives.
//
// Transport frame: a big-endian length prefix of 2 or 4 bytes, then that many bytes. Length 0 is an
// empty frame (keep-alive). The all-ones prefix is no length: it introduces a request or an answer.
//
// Request (client to server, written as it is):
//   marker (all ones, prefix width) | u32 kind 1 | "RSTA" | u32 request code | payload | "RFIN"
// Answer (server to client):
//   marker | u32 kind (1 plain, 2 encrypted) | [kind 2: length in prefix width, then the encrypted rest]
//   | "ASTA" | u32 answer id | payload | "AFIN" or "ACNT"
// All integers are big-endian.

#include <cstddef>
#include <cstdint>

namespace xw_link
{
// Prefix widths.
inline constexpr int PREFIX_WIDTH_SHORT = 2;
inline constexpr int PREFIX_WIDTH_LONG = 4;

// The all-ones marker in each width.
inline constexpr uint32_t MARKER_SHORT = 0xFFFF;
inline constexpr uint32_t MARKER_LONG = 0xFFFFFFFF;

constexpr uint32_t MarkerFor(int prefixWidth)
{
    return prefixWidth == PREFIX_WIDTH_LONG ? MARKER_LONG : MARKER_SHORT;
}

// The longest frame either side accepts. With 2-byte prefixes every length below the marker; with
// 4-byte prefixes a stated limit, so that a length from the peer never sizes a larger allocation.
inline constexpr uint32_t MAX_FRAME_SHORT = MARKER_SHORT - 1;
inline constexpr uint32_t MAX_FRAME_LONG = 16u << 20;

constexpr uint32_t MaxFrameFor(int prefixWidth)
{
    return prefixWidth == PREFIX_WIDTH_LONG ? MAX_FRAME_LONG : MAX_FRAME_SHORT;
}

// Request kinds.
inline constexpr uint32_t REQUEST_KIND_PLAIN = 1;
inline constexpr uint32_t REQUEST_KIND_ENCRYPTED = 2;

// The four magic words, as they appear on the wire.
inline constexpr char XW_START_REQUEST_MAGIC[4] = {'R', 'S', 'T', 'A'};
inline constexpr char XW_END_REQUEST_MAGIC[4] = {'R', 'F', 'I', 'N'};
inline constexpr char XW_START_REQUEST_ANSWER_MAGIC[4] = {'A', 'S', 'T', 'A'};
inline constexpr char XW_END_REQUEST_ANSWER_MAGIC[4] = {'A', 'F', 'I', 'N'};
inline constexpr char XW_END_REQUEST_ANSWER_MAGIC_CONTINUE[4] = {'A', 'C', 'N', 'T'};

// Request codes (and the ids of their answers).
inline constexpr uint32_t XW_CHIPER_CRYPTO_PROVIDER_ID = 1; // u32 provider id
inline constexpr uint32_t XW_LOCALE_INFO = 2;        // u32 LanguageId, SubLanguageId, LanguageDialectId
inline constexpr uint32_t XW_USE_COMPRESSION = 9;    // no payload
inline constexpr uint32_t XW_USE_BLOCK_CRYPTO = 126; // no payload

// Answer ids that answer no request.
inline constexpr uint32_t XW_ERROR_ANSWER = 3;       // u32 code, u32 size n, n bytes of text ending in NUL
inline constexpr uint32_t XW_INFORMATION_ANSWER = 4; // as the error answer

// Acceptance values.
inline constexpr uint32_t XW_NOT_SUPPORTED = 0;
inline constexpr uint32_t XW_ACCEPTED = 1;

// The longest text of an error or information answer either side accepts.
inline constexpr uint32_t MAX_ANSWER_TEXT = 64u << 10;

// The first two bytes of a heartbeat request frame (big-endian); the transport reports it by itself.
inline constexpr uint16_t HEARTBEAT_REQUEST_ID = 0xF001;

// The size of the data record a provider handshake hands to the application, and where its text goes.
inline constexpr size_t HANDSHAKE_DATA_RECORD_SIZE = 924;
inline constexpr size_t HANDSHAKE_DATA_TEXT_OFFSET = 28;
inline constexpr size_t HANDSHAKE_DATA_TEXT_LENGTH = 255;

// Big-endian helpers.
inline void PutU16(unsigned char* at, uint16_t value)
{
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}
inline void PutU32(unsigned char* at, uint32_t value)
{
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}
inline uint16_t GetU16(const unsigned char* at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}
inline uint32_t GetU32(const unsigned char* at)
{
    return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
           (static_cast<uint32_t>(at[2]) << 8) | static_cast<uint32_t>(at[3]);
}
// A length in the given prefix width.
inline void PutPrefix(unsigned char* at, int prefixWidth, uint32_t value)
{
    if (prefixWidth == PREFIX_WIDTH_LONG)
        PutU32(at, value);
    else
        PutU16(at, static_cast<uint16_t>(value));
}
inline uint32_t GetPrefix(const unsigned char* at, int prefixWidth)
{
    return prefixWidth == PREFIX_WIDTH_LONG ? GetU32(at) : GetU16(at);
}
} // namespace xw_link
