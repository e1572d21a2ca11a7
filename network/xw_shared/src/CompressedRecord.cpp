/*
 * Decodes a compressed message body into a fixed-size CompressedRecord and holds the variable-byte
 * integer codec that the body is built on. DecodeCompressedRecord sets the two trailing raw words
 * apart, expands the integer stream into an array on the stack, checks the two counts found there
 * and only then fills a local record. That record reaches the caller in one copy at the end, so a
 * failed decode leaves the output untouched. No state is kept between calls.
 */
#include "xw_shared/CompressedRecord.h"

#include <cstring>

namespace xw_shared
{
namespace
{
uint32_t LoadLittleEndian32(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
} // namespace

size_t VariableByte::EncodedSize(uint32_t value)
{
    size_t size = 1;
    while (value >= 128 && size < 5)
    {
        value >>= 7;
        ++size;
    }
    return size;
}

// Measures all values first, so nothing is written when the padded result does not fit. 300
// becomes 0x2C, 0x82 and two padding zeros. A result of 0 means refusal or, with count 0, an empty
// stream.
size_t VariableByte::Encode(const uint32_t* values, size_t count, uint8_t* output, size_t outputSize)
{
    size_t needed = 0;
    for (size_t i = 0; i < count; ++i)
        needed += EncodedSize(values[i]);
    const size_t padded = (needed + 3) / 4 * 4;
    if (padded > outputSize || (padded > 0 && output == nullptr))
        return 0;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t value = values[i];
        for (size_t left = EncodedSize(value); left > 1; --left)
        {
            output[at++] = static_cast<uint8_t>(value & 0x7F);
            value >>= 7;
        }
        // The high bit marks the last byte of an integer, not a continuation. What is left of the
        // value is below 128 here, because EncodedSize counted the groups.
        output[at++] = static_cast<uint8_t>(value | 0x80);
    }
    while (at < padded)
        output[at++] = 0;
    return padded;
}

bool VariableByte::Decode(const uint8_t* stream, size_t length, uint32_t* values, size_t capacity,
                          size_t* count)
{
    size_t produced = 0;
    size_t at = 0;
    // While more than 5 bytes remain an integer can be read whole: up to 5 bytes, the fifth giving its
    // whole byte at bit 28 and ending the integer.
    while (length - at > 5)
    {
        const uint8_t* p = stream + at;
        uint32_t value = p[0] & 0x7Fu;
        size_t used = 1;
        if (p[0] < 0x80)
        {
            value |= (p[1] & 0x7Fu) << 7;
            used = 2;
            if (p[1] < 0x80)
            {
                value |= (p[2] & 0x7Fu) << 14;
                used = 3;
                if (p[2] < 0x80)
                {
                    value |= (p[3] & 0x7Fu) << 21;
                    used = 4;
                    if (p[3] < 0x80)
                    {
                        // No mask is needed: the shift by 28 keeps only the low four bits, so a
                        // closing 0x8F gives 0xF0000000.
                        value |= uint32_t{p[4]} << 28;
                        used = 5;
                    }
                }
            }
        }
        // Capacity is tested only once an integer is complete, so padding behind an exactly full
        // array is still accepted. On refusal *count stays unset.
        if (produced == capacity)
            return false;
        values[produced++] = value;
        at += used;
    }
    // The last bytes one by one; bits beyond the 32 of an integer are dropped.
    while (at < length)
    {
        uint32_t value = 0;
        bool closed = false;
        for (unsigned shift = 0; at < length; shift += 7)
        {
            const uint8_t c = stream[at++];
            if (shift < 32)
                value += (c & 0x7Fu) << shift;
            if (c & 0x80)
            {
                closed = true;
                break;
            }
        }
        // The input ended inside an integer. This is also how the encoder's padding zeros
        // disappear, since they never carry a high bit.
        if (!closed)
            break;
        if (produced == capacity)
            return false;
        values[produced++] = value;
    }
    *count = produced;
    return true;
}

// The id is tested before the buffer and the buffer before the body, so another id is reported as
// not compressed even with a null output. outputLength is set on success only.
int DecodeCompressedRecord(uint32_t messageId, const void* body, size_t bodyLength, void* output,
                           size_t outputSize, size_t* outputLength)
{
    if (messageId != COMPRESSED_RECORD_ID)
        return COMPRESSED_NOT_COMPRESSED;
    if (output == nullptr || outputSize < COMPRESSED_RECORD_SIZE)
        return COMPRESSED_BUFFER_TOO_SMALL;
    // The body in whole 32-bit words: the integer stream, then the two raw words.
    const size_t wholeLength = bodyLength / 4 * 4;
    if (body == nullptr || wholeLength < 8)
        return COMPRESSED_INVALID;
    const auto* bytes = static_cast<const uint8_t*>(body);
    const size_t streamLength = wholeLength - 8;

    uint32_t work[COMPRESSED_STREAM_MAX_INTEGERS];
    size_t count = 0;
    if (!VariableByte::Decode(bytes, streamLength, work, COMPRESSED_STREAM_MAX_INTEGERS, &count) || count < 5)
        return COMPRESSED_INVALID;
    // Only the low 16 bits count, read as signed: 0x10002 gives 2, while 0xFFFF gives -1 and is
    // refused below.
    const auto n = static_cast<int16_t>(work[3] & 0xFFFF);
    const auto m = static_cast<int16_t>(work[4] & 0xFFFF);
    if (n < 0 || m < 0 || n > static_cast<int>(COMPRESSED_RECORD_MAX_VALUES) ||
        m > static_cast<int>(COMPRESSED_RECORD_MAX_VALUES))
        return COMPRESSED_INVALID;
    const size_t inUse = 24 + 4 * static_cast<size_t>(n) + 8 * static_cast<size_t>(m);
    if (inUse < 1 || inUse > COMPRESSED_RECORD_SIZE)
        return COMPRESSED_INVALID;
    // Every integer the counts promise must be in the stream.
    if (count < 5 + static_cast<size_t>(n) + 3 * static_cast<size_t>(m))
        return COMPRESSED_INVALID;

    CompressedRecord record{};
    record.w0 = work[0];
    record.w1 = work[1];
    record.w2 = work[2];
    record.raw0 = LoadLittleEndian32(bytes + streamLength);
    record.raw1 = LoadLittleEndian32(bytes + streamLength + 4);
    record.intCount = n;
    record.doubleCount = m;
    const uint32_t* next = work + 5;
    for (int i = 0; i < n; ++i)
        record.ints[i] = ZigZagDecode(*next++);
    // All exponents precede the first value word. With n = 2 and m = 1 the exponent is work[7] and
    // its words are work[8] (low) and work[9] (high).
    const uint32_t* exponents = next;
    const uint32_t* words = next + m;
    for (int i = 0; i < m; ++i)
    {
        // The exponent travels unbiased; the 64-bit value carries the sign and the 52 mantissa bits.
        const int64_t biased = int64_t{ZigZagDecode(exponents[i])} + 1023;
        const uint64_t value = uint64_t{words[2 * i]} | (uint64_t{words[2 * i + 1]} << 32);
        // Exponent 1 gives 1024 in the exponent field; with the sign bit and bit 51 set in the
        // value the result is -3.0.
        const uint64_t pattern = (static_cast<uint64_t>(biased) << 52) | value;
        std::memcpy(&record.doubles[i], &pattern, sizeof pattern);
    }
    std::memcpy(output, &record, sizeof record);
    if (outputLength != nullptr)
        *outputLength = COMPRESSED_RECORD_SIZE;
    return COMPRESSED_OK;
}
} // namespace xw_shared
