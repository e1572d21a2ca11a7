/*
 * Tests the variable-byte codec, the zigzag mapping and the decoding of compressed records. The
 * helpers build bodies in two ways: Body lays out a well-formed record from typed values, while
 * RawBody takes the stream integers as they are, so that counts can contradict the data. The tests
 * compare exact bytes or values, and for refused input they also check that the outputs were left
 * alone.
 */
#include "xw_shared/CompressedRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace xw_shared;

namespace
{
std::vector<uint8_t> EncodeStream(const std::vector<uint32_t>& values)
{
    // Five bytes per value plus four for padding cover the worst case, so Encode cannot refuse for
    // lack of room.
    std::vector<uint8_t> bytes(values.size() * 5 + 4);
    const size_t length = VariableByte::Encode(values.data(), values.size(), bytes.data(), bytes.size());
    bytes.resize(length);
    return bytes;
}

// The exponent is unbiased; value holds the sign in bit 63 and the mantissa in the low 52 bits, so
// {0, 0} is 1.0.
struct DoubleParts
{
    int32_t exponent;
    uint64_t value;
};

// A compressed 0x8061 body: the integer stream, then the two raw words little-endian.
std::vector<uint8_t> Body(uint32_t w0, uint32_t w1, uint32_t w2, const std::vector<int32_t>& ints,
                          const std::vector<DoubleParts>& doubles, uint32_t raw0 = 0x11223344,
                          uint32_t raw1 = 0x55667788, int extraIntegers = 0)
{
    // The order must match the decoder's: three words, both counts, the ints, all exponents, then
    // a low and a high word per double.
    std::vector<uint32_t> values = {w0, w1, w2, static_cast<uint32_t>(ints.size()),
                                    static_cast<uint32_t>(doubles.size())};
    for (const int32_t value : ints)
        values.push_back(ZigZagEncode(value));
    for (const auto& d : doubles)
        values.push_back(ZigZagEncode(d.exponent));
    for (const auto& d : doubles)
    {
        values.push_back(static_cast<uint32_t>(d.value));
        values.push_back(static_cast<uint32_t>(d.value >> 32));
    }
    // These follow all the promised integers, so they lengthen the stream without changing what
    // the counts describe.
    for (int i = 0; i < extraIntegers; ++i)
        values.push_back(1);
    std::vector<uint8_t> body = EncodeStream(values);
    // Low byte first: 0x11223344 is appended as 44 33 22 11.
    for (const uint32_t raw : {raw0, raw1})
        for (int shift = 0; shift < 32; shift += 8)
            body.push_back(static_cast<uint8_t>(raw >> shift));
    return body;
}

// A stream of raw integers (counts as given, nothing checked) followed by two zero raw words.
std::vector<uint8_t> RawBody(const std::vector<uint32_t>& values)
{
    std::vector<uint8_t> body = EncodeStream(values);
    body.resize(body.size() + 8, 0);
    return body;
}

int Decode(const std::vector<uint8_t>& body, CompressedRecord& record, size_t* length = nullptr)
{
    return DecodeCompressedRecord(COMPRESSED_RECORD_ID, body.data(), body.size(), &record, sizeof record,
                                  length);
}
} // namespace

TEST(XwVariableByte, EncodesSevenBitGroupsLowFirstWithTheLastHighBitSet)
{
    EXPECT_STREQ(VariableByte::Name(), "VariableByte");
    struct Case
    {
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    // The values sit on both sides of the points where a byte is added. 16383 is two full groups,
    // 0x7F and 0x7F | 0x80; 0xFFFFFFFF leaves four bits for its fifth byte, 0x0F | 0x80 = 0x8F.
    const Case cases[] = {
        {0, {0x80, 0, 0, 0}},           {127, {0xFF, 0, 0, 0}},
        {128, {0x00, 0x81, 0, 0}},      {16383, {0x7F, 0xFF, 0, 0}},
        {16384, {0x00, 0x00, 0x81, 0}}, {0xFFFFFFFFu, {0x7F, 0x7F, 0x7F, 0x7F, 0x8F, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(EncodeStream({c.value}), c.bytes) << c.value;
        std::vector<uint32_t> decoded(4);
        size_t count = 0;
        ASSERT_TRUE(
            VariableByte::Decode(c.bytes.data(), c.bytes.size(), decoded.data(), decoded.size(), &count));
        ASSERT_EQ(count, 1u) << c.value;
        EXPECT_EQ(decoded[0], c.value);
    }
    uint8_t small[3];
    const uint32_t value = 1;
    EXPECT_EQ(VariableByte::Encode(&value, 1, small, sizeof small), 0u); // padding included: 4 bytes
    // No values need no bytes, so a null output is allowed and the 0 is a true length.
    EXPECT_EQ(VariableByte::Encode(&value, 0, nullptr, 0), 0u);
}

TEST(XwVariableByte, RoundTripsAndBoundsTheOutput)
{
    // The fixed seed gives the same values on each run.
    std::mt19937 random(11);
    std::vector<uint32_t> values;
    // Shifting by 0 to 31 bits spreads the values over all encoded lengths; unshifted random words
    // would nearly all take five bytes.
    for (int i = 0; i < 1000; ++i)
        values.push_back(random() >> (random() % 32));
    const std::vector<uint8_t> bytes = EncodeStream(values);
    EXPECT_EQ(bytes.size() % 4, 0u);
    std::vector<uint32_t> decoded(values.size());
    size_t count = 0;
    ASSERT_TRUE(VariableByte::Decode(bytes.data(), bytes.size(), decoded.data(), decoded.size(), &count));
    EXPECT_EQ(count, values.size());
    EXPECT_EQ(decoded, values);
    // One integer more than the room: refused.
    EXPECT_FALSE(
        VariableByte::Decode(bytes.data(), bytes.size(), decoded.data(), decoded.size() - 1, &count));
}

TEST(XwVariableByte, FastPathAndTailEdgeForms)
{
    uint32_t values[8];
    size_t count = 0;
    // Five bytes without a closing high bit in the fast part: the fifth byte counts whole at bit 28.
    const uint8_t fifth[] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0x81, 0, 0};
    // Eight bytes remain, so the first integer takes the fast path: 0xFF << 28 keeps 0xF0000000.
    // The last three bytes go to the tail loop, where 0x81 gives 1 and the zeros are dropped.
    ASSERT_TRUE(VariableByte::Decode(fifth, sizeof fifth, values, 8, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(values[0], 0xF0000000u);
    EXPECT_EQ(values[1], 1u);
    // In the tail (at most 5 bytes) integers are gathered byte by byte; one still open is dropped.
    const uint8_t open[] = {0x85, 0x01, 0x02};
    ASSERT_TRUE(VariableByte::Decode(open, sizeof open, values, 8, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(values[0], 5u);
    // Exactly five bytes do not enter the fast loop, so here the tail loop masks the closing byte
    // and adds 1 << 28.
    const uint8_t tailFifth[] = {0x00, 0x00, 0x00, 0x00, 0x81};
    ASSERT_TRUE(VariableByte::Decode(tailFifth, sizeof tailFifth, values, 8, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(values[0], 1u << 28);
    // An overlong integer in the fast part ends after its fifth byte; the rest starts the next one.
    const uint8_t overlong[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81, 0x00};
    // The fast loop takes the five zeros as one integer of value 0. The tail then reads 0x00, 0x81
    // as 1 << 7 = 128 and drops the final zero.
    ASSERT_TRUE(VariableByte::Decode(overlong, sizeof overlong, values, 8, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(values[1], 128u);
}

TEST(XwZigZag, DecodesSmallWordsAlternatingSign)
{
    const int32_t expected[] = {0, -1, 1, -2, 2};
    for (uint32_t word = 0; word < 5; ++word)
        EXPECT_EQ(ZigZagDecode(word), expected[word]);
    // The two extremes show that the mapping loses nothing at the ends of the int32_t range.
    for (const int32_t value :
         {0, 1, -1, 1000, -1000, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
        EXPECT_EQ(ZigZagDecode(ZigZagEncode(value)), value);
}

TEST(XwCompressedRecord, DecodesTheRecordAndLeavesTheRestZero)
{
    const std::vector<uint8_t> body = Body(7, 8, 9, {5, -3, 0}, {{0, 0}, {-1, 0}}); // 1.0 and 0.5
    CompressedRecord record;
    // The nonzero fill proves that the decoder overwrites the unused slots too, rather than
    // finding them zero already.
    std::memset(&record, 0xAB, sizeof record);
    size_t length = 0;
    ASSERT_EQ(Decode(body, record, &length), COMPRESSED_OK);
    EXPECT_EQ(length, 800u);

    CompressedRecord expected{};
    expected.w0 = 7;
    expected.w1 = 8;
    expected.w2 = 9;
    expected.raw0 = 0x11223344;
    expected.raw1 = 0x55667788;
    expected.intCount = 3;
    expected.ints[0] = 5;
    expected.ints[1] = -3;
    expected.doubleCount = 2;
    expected.doubles[0] = 1.0;
    expected.doubles[1] = 0.5;
    // Compares whole objects, so a leftover byte in an unused array slot fails the test as well.
    EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
}

TEST(XwCompressedRecord, DoublesCarrySignAndMantissaInTheValue)
{
    struct Case
    {
        DoubleParts parts;
        double value;
    };
    // Bit 51 is worth one half and bit 50 a quarter: -(1 + 0.5) * 2 = -3.0 and (1 + 0.25) * 1024 =
    // 1280.0. Exponent -1023 becomes 0 after biasing, which with an empty mantissa is 0.0.
    const Case cases[] = {
        {{0, 0}, 1.0},
        {{-1, 0}, 0.5},
        {{1, 0x8000000000000000ull | (1ull << 51)}, -3.0},
        {{10, 1ull << 50}, 1280.0},
        {{-1023, 0}, 0.0},
    };
    for (const auto& c : cases)
    {
        CompressedRecord record;
        ASSERT_EQ(Decode(Body(0, 0, 0, {}, {c.parts}), record), COMPRESSED_OK);
        EXPECT_EQ(record.doubles[0], c.value) << c.parts.exponent;
    }
    // The full 64 of each.
    std::vector<int32_t> ints(64, -7);
    std::vector<DoubleParts> doubles(64, DoubleParts{2, 0});
    CompressedRecord record;
    // Full counts take 5 + 64 + 3 * 64 = 261 integers, which still fit the decoder's working area.
    ASSERT_EQ(Decode(Body(1, 2, 3, ints, doubles), record), COMPRESSED_OK);
    EXPECT_EQ(record.intCount, 64);
    EXPECT_EQ(record.ints[63], -7);
    EXPECT_EQ(record.doubles[63], 4.0);
}

TEST(XwCompressedRecord, ResultsForOtherIdsSmallBuffersAndBadBodies)
{
    const std::vector<uint8_t> good = Body(1, 2, 3, {1}, {{0, 0}});
    CompressedRecord record;
    EXPECT_EQ(DecodeCompressedRecord(0x8060, good.data(), good.size(), &record, sizeof record, nullptr),
              COMPRESSED_NOT_COMPRESSED);
    EXPECT_EQ(DecodeCompressedRecord(COMPRESSED_RECORD_ID, good.data(), good.size(), &record, 799, nullptr),
              COMPRESSED_BUFFER_TOO_SMALL);
    EXPECT_EQ(DecodeCompressedRecord(COMPRESSED_RECORD_ID, good.data(), good.size(), nullptr, 800, nullptr),
              COMPRESSED_BUFFER_TOO_SMALL);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> body;
    };
    std::vector<uint8_t> cut = good;
    // The stream held 1, 2, 3, 1, 1, 2, 0, 0, 0. Without its second word it reads 1, 2, 3, 1, 0: n
    // = 1 now promises a sixth integer, but only five are there.
    cut.erase(cut.begin() + 4, cut.begin() + 8); // one word of the stream gone
    // Each body fails one check. {1, 2, 3, 2, 0, 4} has six integers where n = 2 needs seven; {1,
    // 2, 3, 0, 1, 0, 0} has seven where m = 1 needs eight; 0xFFFF and 0x8000 are negative as
    // 16-bit values; 5 + 260 = 265 integers are one more than the working area holds.
    const Case bad[] = {
        {"empty", {}},
        {"shorter than the raw words", {1, 2, 3, 4, 5, 6, 7}},
        {"raw words only", std::vector<uint8_t>(8, 0)},
        {"four integers", RawBody({1, 2, 3, 0})},
        {"fewer integers than n promises", RawBody({1, 2, 3, 2, 0, 4})},
        {"fewer integers than 3m promise", RawBody({1, 2, 3, 0, 1, 0, 0})},
        {"negative n", RawBody({1, 2, 3, 0xFFFF, 0})},
        {"n above 64", RawBody({1, 2, 3, 65, 0})},
        {"m above 64", RawBody({1, 2, 3, 0, 65})},
        {"negative m", RawBody({1, 2, 3, 0, 0x8000})},
        {"a stream of 265 integers", Body(1, 2, 3, {}, {}, 0, 0, 260)},
        {"a word lost", cut},
    };
    for (const auto& c : bad)
    {
        // The fill pattern and the odd length are set afresh for each case, to show that a refusal
        // writes neither output.
        std::memset(&record, 0xAB, sizeof record);
        size_t length = 12345;
        EXPECT_EQ(DecodeCompressedRecord(COMPRESSED_RECORD_ID, c.body.data(), c.body.size(), &record,
                                         sizeof record, &length),
                  COMPRESSED_INVALID)
            << c.name;
        EXPECT_EQ(length, 12345u) << c.name;
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&record)[0], 0xAB) << c.name;
    }
    // A null body is refused whatever length is claimed for it.
    EXPECT_EQ(DecodeCompressedRecord(COMPRESSED_RECORD_ID, nullptr, 40, &record, sizeof record, nullptr),
              COMPRESSED_INVALID);
}

TEST(XwCompressedRecord, CountsUseTheirLowSixteenBitsAndExtraIntegersAreAllowed)
{
    // n = 0x10002 reads as 2; 264 integers in all fit the working area.
    CompressedRecord record;
    // The low half of 0x20000 is 0, so there are no doubles, and the words 4 and 6 decode to 2 and
    // 3.
    ASSERT_EQ(Decode(RawBody({1, 2, 3, 0x10002, 0x20000, 4, 6}), record), COMPRESSED_OK);
    EXPECT_EQ(record.intCount, 2);
    EXPECT_EQ(record.ints[1], 3);
    EXPECT_EQ(record.doubleCount, 0);
    // 5 + 259 = 264 integers fill the working area exactly; those beyond the counts are ignored.
    ASSERT_EQ(Decode(Body(1, 2, 3, {}, {}, 0, 0, 259), record), COMPRESSED_OK);
}

TEST(XwCompressedRecord, BytesBeyondTheLastWholeWordAreIgnored)
{
    // Six integers make an 8-byte stream, 16 bytes with the raw words. Two more bytes give 18,
    // which the decoder rounds down to 16 again.
    std::vector<uint8_t> body = Body(1, 2, 3, {4}, {});
    CompressedRecord plain;
    ASSERT_EQ(Decode(body, plain), COMPRESSED_OK);
    body.push_back(0xEE);
    body.push_back(0xEE);
    // The raw words are now taken from the last whole words, which still hold them.
    CompressedRecord extended;
    ASSERT_EQ(Decode(body, extended), COMPRESSED_OK);
    EXPECT_EQ(std::memcmp(&plain, &extended, sizeof plain), 0);
}
