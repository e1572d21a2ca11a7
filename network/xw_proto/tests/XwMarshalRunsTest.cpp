// The marshaller where fields merge into one step or a step meets the end of a buffer: runs of fields
// across a nested record, a text that ends the body, lists after a run, records of a list or array.
// Every case is checked against bytes written by hand, in both directions, and at every shorter
// body or output.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "xw_proto/Marshal.h"

namespace
{

using namespace xw_proto;
using Bytes = std::vector<uint8_t>;

int64_t Addr(int64_t* layout)
{
    return reinterpret_cast<int64_t>(layout);
}

// A native image of size bytes, zero but for the given pieces (offset, bytes).
Bytes Image(size_t size, std::initializer_list<std::pair<size_t, Bytes>> pieces)
{
    Bytes image(size, 0);
    for (const auto& [offset, bytes] : pieces)
        std::memcpy(image.data() + offset, bytes.data(), bytes.size());
    return image;
}

Bytes Le16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

Bytes Le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

Bytes Le64(uint64_t v)
{
    Bytes b = Le32(static_cast<uint32_t>(v));
    const Bytes high = Le32(static_cast<uint32_t>(v >> 32));
    b.insert(b.end(), high.begin(), high.end());
    return b;
}

// Nested layouts of the cases.
int64_t g_twoU16[] = {0, CODE_INT16, CODE_INT16, 0};
int64_t g_u32Byte[] = {0, CODE_INT32, CODE_BYTE, 0};     // u32 at 0, byte at 4, size 8
int64_t g_u32U16[] = {0, CODE_INT32, CODE_INT16, 0};     // u32 at 0, u16 at 4, size 8
int64_t g_u16Text[] = {0, CODE_INT16, -4, CODE_CHAR, 0}; // u16 at 0, text of 4 at 2, size 6
int64_t g_chars[] = {0, CODE_CHAR, CODE_CHAR, 0};

// Layouts of the cases.
int64_t g_acrossNested[] = {0, CODE_INT16, CODE_INT16, Addr(g_twoU16), CODE_INT16, 0};
int64_t g_gapAfterNested[] = {0, CODE_BYTE, Addr(g_u32Byte), CODE_BYTE, 0};
int64_t g_textAtEnd[] = {0, CODE_INT32, -6, CODE_CHAR, 0};
int64_t g_listAfterRun[] = {0, CODE_INT64, CODE_INT64, -1003, CODE_INT32, 0};
int64_t g_recordsAfterRun[] = {0, CODE_INT16, CODE_INT16, -1002, Addr(g_u32U16), CODE_INT16, 0};
int64_t g_textRecords[] = {0, -1003, Addr(g_u16Text), CODE_BYTE, 0};
int64_t g_recordArray[] = {0, -2, Addr(g_u32Byte), CODE_BYTE, 0};
int64_t g_charsAcrossNested[] = {0, CODE_CHAR, Addr(g_chars), -3, CODE_CHAR, 0};

struct Case
{
    const char* name;
    int64_t* layout;
    TextMode mode;
    Bytes native;   // the record packed (its whole image, rounded up to 8)
    Bytes packed;   // the packed body, by hand
    Bytes received; // the record unpacked from packed, when it differs from native
};

std::vector<Case> Cases()
{
    return {
        // u16 u16 {u16 u16} u16: five contiguous 16-bit values, one run.
        {"runs merged across a nested record",
         g_acrossNested,
         TextMode::AS_IS,
         Image(
             16,
             {{0, Le16(0x0102)}, {2, Le16(0x0304)}, {4, Le16(0x0506)}, {6, Le16(0x0708)}, {8, Le16(0x090A)}}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {}},
        // byte, {u32 at 4, byte at 8, padded to 12}, byte at 12: the padding is not packed.
        {"a run with padding inside and after a nested record",
         g_gapAfterNested,
         TextMode::AS_IS,
         Image(16, {{0, {0x11}}, {4, Le32(0x22232425)}, {8, {0x26}}, {12, {0x27}}}),
         {0x11, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27},
         {}},
        // A text of 6 without NUL goes out whole and ends the body; received, its last byte is NUL.
        {"a text run ending at the end of the body",
         g_textAtEnd,
         TextMode::CONVERT,
         Image(16, {{0, Le32(0x01020304)}, {4, {'a', 'b', 0xC0, 'd', 'e', 'f'}}}),
         {1, 2, 3, 4, 'a', 'b', 0x80, 'd', 'e', 'f'},
         Image(16, {{0, Le32(0x01020304)}, {4, {'a', 'b', 0xC0, 'd', 'e', 0}}})},
        {"a short text ending at the end of the body",
         g_textAtEnd,
         TextMode::CONVERT,
         Image(16, {{0, Le32(0x01020304)}, {4, {0xE0, 'b'}}}),
         {1, 2, 3, 4, 0xA0, 'b', 0},
         {}},
        // Two merged 64-bit values, then a list of at most 3 u32 holding 2.
        {"a list after a merged run",
         g_listAfterRun,
         TextMode::AS_IS,
         Image(32, {{0, Le64(0x0102030405060708)},
                    {8, Le64(0x1112131415161718)},
                    {16, Le16(2)},
                    {20, Le32(0x21222324)},
                    {24, Le32(0x31323334)}}),
         {1,    2,    3,    4, 5, 6,    7,    8,    0x11, 0x12, 0x13, 0x14, 0x15,
          0x16, 0x17, 0x18, 0, 2, 0x21, 0x22, 0x23, 0x24, 0x31, 0x32, 0x33, 0x34},
         {}},
        // u16 u16, a list of at most 2 records {u32, u16} holding 1, then a u16 after the list's room.
        {"a list of fixed records after a run, and a field after its room",
         g_recordsAfterRun,
         TextMode::AS_IS,
         Image(32, {{0, Le16(0x0102)},
                    {2, Le16(0x0304)},
                    {4, Le16(1)},
                    {8, Le32(0x05060708)},
                    {12, Le16(0x090A)},
                    {24, Le16(0x0B0C)}}),
         {1, 2, 3, 4, 0, 1, 5, 6, 7, 8, 9, 10, 11, 12},
         {}},
        // Records of a list whose size varies with their texts.
        {"a list of records holding texts",
         g_textRecords,
         TextMode::AS_IS,
         Image(24, {{0, Le16(2)},
                    {2, Le16(0x0102)},
                    {4, {'x', 0}},
                    {8, Le16(0x0304)},
                    {10, {'a', 'b', 'c', 'd'}},
                    {20, {0x55}}}),
         {0, 2, 1, 2, 'x', 0, 3, 4, 'a', 'b', 'c', 'd', 0x55},
         Image(24, {{0, Le16(2)},
                    {2, Le16(0x0102)},
                    {4, {'x', 0}},
                    {8, Le16(0x0304)},
                    {10, {'a', 'b', 'c', 0}},
                    {20, {0x55}}})},
        // A fixed array of two records {u32, byte}, then a byte.
        {"a fixed array of records",
         g_recordArray,
         TextMode::AS_IS,
         Image(24, {{0, Le32(0x01020304)}, {4, {5}}, {8, Le32(0x06070809)}, {12, {10}}, {16, {11}}}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {}},
        // Single characters, some nested, then a text: each converted once.
        {"characters merged across a nested record",
         g_charsAcrossNested,
         TextMode::CONVERT,
         Image(8, {{0, {0xC0, 0xC1, 'z'}}, {3, {0xF0, 0}}}),
         {0x80, 0x81, 'z', 0xE0, 0},
         {}},
    };
}

std::unique_ptr<MarshalTable> One(int64_t* layout)
{
    X_MTABLE_TYPE table[] = {{1, layout, 0}, {0, nullptr, 0}};
    return MarshalTable::Prepare(table);
}

TEST(XwMarshalRuns, PackedAndReceivedBytesByHand)
{
    for (const Case& c : Cases())
    {
        SCOPED_TRACE(c.name);
        auto t = One(c.layout);
        ASSERT_NE(t, nullptr);

        Bytes out(64, 0xEE);
        ASSERT_EQ(t->Pack(1, c.native.data(), c.native.size(), out.data(), out.size(), c.mode),
                  static_cast<int>(c.packed.size()));
        out.resize(c.packed.size());
        EXPECT_EQ(out, c.packed);

        Bytes record(64, 0xEE);
        size_t consumed = 0;
        ASSERT_EQ(
            t->Unpack(1, c.packed.data(), c.packed.size(), record.data(), record.size(), c.mode, &consumed),
            static_cast<int>(c.native.size()));
        EXPECT_EQ(consumed, c.packed.size());
        record.resize(c.native.size());
        EXPECT_EQ(record, c.received.empty() ? c.native : c.received);
    }
}

TEST(XwMarshalRuns, EveryShorterBodyAndOutputIsRefused)
{
    for (const Case& c : Cases())
    {
        SCOPED_TRACE(c.name);
        auto t = One(c.layout);
        ASSERT_NE(t, nullptr);
        for (size_t n = 0; n < c.packed.size(); ++n)
        {
            SCOPED_TRACE(n);
            // Exactly n bytes, so that a read past them is caught by the address sanitizer.
            Bytes body(c.packed.begin(), c.packed.begin() + static_cast<std::ptrdiff_t>(n));
            Bytes record(64);
            EXPECT_EQ(t->Unpack(1, body.data(), body.size(), record.data(), record.size(), c.mode),
                      MARSHAL_SHORT_BODY);
            Bytes out(n);
            EXPECT_EQ(t->Pack(1, c.native.data(), c.native.size(), out.data(), out.size(), c.mode),
                      MARSHAL_NO_ROOM);
        }
    }
}

} // namespace
