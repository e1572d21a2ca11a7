#pragma once
// Compressed form of message 0x8061. When the server accepted compression it may send this message's
// body as a stream of variable-byte integers (the "VariableByte" code of the FastPFor library) followed
// by two raw 32-bit words; the protocol layer turns it into a fixed 800-byte record before handing the
// message to the application. The record carries three words, the two raw words, up to 64 signed
// integers and up to 64 doubles; integers and the doubles' exponents travel zig-zag encoded.

#include <cstddef>
#include <cstdint>

namespace xw_shared
{
inline constexpr uint32_t COMPRESSED_RECORD_ID = 0x8061;
inline constexpr size_t COMPRESSED_RECORD_MAX_VALUES = 64;
// The decoder's working area: integers a stream may hold (5 + 64 + 3 * 64 are needed at most).
inline constexpr size_t COMPRESSED_STREAM_MAX_INTEGERS = 264;

// The decoded record, zero where nothing was written.
struct CompressedRecord
{
    uint32_t w0;
    uint32_t w1;
    uint32_t w2;
    uint32_t raw0;
    uint32_t raw1;
    int16_t intCount;
    int16_t reserved0;
    int32_t ints[COMPRESSED_RECORD_MAX_VALUES];
    int16_t doubleCount;
    int16_t reserved1[3];
    double doubles[COMPRESSED_RECORD_MAX_VALUES];
};
static_assert(sizeof(CompressedRecord) == 800);
static_assert(offsetof(CompressedRecord, raw0) == 12 && offsetof(CompressedRecord, intCount) == 20);
static_assert(offsetof(CompressedRecord, ints) == 24 && offsetof(CompressedRecord, doubleCount) == 280);
static_assert(offsetof(CompressedRecord, doubles) == 288);

inline constexpr size_t COMPRESSED_RECORD_SIZE = sizeof(CompressedRecord);

// Results of DecodeCompressedRecord.
inline constexpr int COMPRESSED_OK = 0;
inline constexpr int COMPRESSED_NOT_COMPRESSED = 1; // another message: the layout decoder takes it
inline constexpr int COMPRESSED_BUFFER_TOO_SMALL = 2;
inline constexpr int COMPRESSED_INVALID = 3;

// Decodes a compressed 0x8061 body (the bytes between the id and the frame guard). On success writes the
// 800-byte record into the output buffer and 800 into the out length. A body shorter than the two raw
// words, a stream of more than 264 integers, fewer integers than its counts promise, or counts outside
// 0..64 give COMPRESSED_INVALID and leave the output untouched.
int DecodeCompressedRecord(uint32_t messageId, const void* body, size_t bodyLength, void* output,
                           size_t outputSize, size_t* outputLength);

// The variable-byte integer code: each integer in 1 to 5 bytes of 7 bits, least significant first, the
// integer's last byte with its high bit set; a stream is padded with zero bytes to a multiple of 4.
class VariableByte
{
public:
    static constexpr const char* Name() { return "VariableByte"; }

    // Bytes one integer takes.
    static size_t EncodedSize(uint32_t value);
    // Writes the integers and the padding; the bytes written, or 0 when they do not fit.
    static size_t Encode(const uint32_t* values, size_t count, uint8_t* output, size_t outputSize);
    // Decodes a stream into at most capacity integers; false when it holds more. An integer still open
    // at the end of the stream (padding among it) is dropped.
    static bool Decode(const uint8_t* stream, size_t length, uint32_t* values, size_t capacity,
                       size_t* count);
};

// Zig-zag forms of a signed integer.
constexpr uint32_t ZigZagEncode(int32_t value)
{
    return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value < 0 ? -1 : 0);
}
constexpr int32_t ZigZagDecode(uint32_t word)
{
    return static_cast<int32_t>((word >> 1) ^ (0u - (word & 1u)));
}
} // namespace xw_shared
