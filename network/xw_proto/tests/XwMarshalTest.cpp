// The marshaller on small layouts written by hand: packed bytes computed by hand, native placement,
// code-page conversion, preparation of the table and the level digests, and the refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xw_proto/Marshal.h"
#include "xw_proto/ProtocolConstants.h"

namespace
{

using namespace xw_proto;
using Bytes = std::vector<uint8_t>;

// A nested layout stands in its parent as the address of its array, in the slot where a type code
// would be. The array is passed non-const because preparation writes the record's alignment into
// its first slot.
int64_t Addr(int64_t* layout)
{
    return reinterpret_cast<int64_t>(layout);
}

// A prepared one-message table (id 1, level 0) over layout.
std::unique_ptr<MarshalTable> One(int64_t* layout)
{
    // The row with id 0 and no layout ends the table. The rows are local and gone once this
    // function returns, so callers count on the prepared table not needing them; the layout array
    // stays with the caller.
    X_MTABLE_TYPE table[] = {{1, layout, 0}, {0, nullptr, 0}};
    return MarshalTable::Prepare(table);
}

// Packs message 1 and returns exactly the bytes written. A refusal is reported here as a non-fatal
// failure and yields an empty vector, so the caller's comparison fails too but the test goes on.
Bytes PackBytes(const MarshalTable& t, const void* rec, size_t size, TextMode mode = TextMode::AS_IS)
{
    Bytes out(MAX_BODY_SIZE);
    const int n = t.Pack(1, rec, size, out.data(), out.size(), mode);
    EXPECT_GE(n, 0);
    // A negative result must not reach the cast: as a size_t it would ask for an enormous vector.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// ---- packed bytes by hand ----------------------------------------------------------------------

struct U16U32
{
    uint16_t a;
    // Aligned to 4, so native bytes 2 and 3 are padding that never reaches the packed body.
    uint32_t b;
};

TEST(XwMarshal, U16AndU32PackToSixBytesWithTheU32AtNativeOffset4)
{
    // Slot 0 is room for the alignment, the type codes follow in member order, and the last 0 ends
    // the layout.
    int64_t layout[] = {0, CODE_INT16, CODE_INT32, 0};
    auto t = One(layout);
    const U16U32 rec{0x0102, 0x03040506};
    EXPECT_EQ(PackBytes(*t, &rec, sizeof rec), (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));

    const Bytes body{0xA1, 0xA2, 0xB1, 0xB2, 0xB3, 0xB4};
    alignas(8) uint8_t out[8];
    // The non-zero fill makes the padding checks below meaningful: the zeros there can only come
    // from Unpack.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(t->Unpack(1, body.data(), body.size(), out, sizeof out, TextMode::AS_IS), 8);
    U16U32 back;
    std::memcpy(&back, out, sizeof back);
    EXPECT_EQ(back.a, 0xA1A2);
    EXPECT_EQ(back.b, 0xB1B2B3B4u);
    EXPECT_EQ(out[2], 0); // padding comes out zero
    EXPECT_EQ(out[3], 0);
    // Preparation wrote the record's alignment here, that of its widest member, the u32.
    EXPECT_EQ(layout[0], 4);
}

TEST(XwMarshal, SixtyFourBitValuesGoMostSignificantByteFirst)
{
    // The double travels under the 64-bit integer code, since only its bit pattern is reversed:
    // 1.0 is 0x3FF0000000000000, hence 3F F0 first in the body.
    int64_t layout[] = {0, CODE_INT64, CODE_INT64, 0};
    auto t = One(layout);
    struct
    {
        uint64_t i;
        double d;
    } rec{0x0102030405060708ull, 1.0};
    EXPECT_EQ(PackBytes(*t, &rec, sizeof rec), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
}

TEST(XwMarshal, TextEndsAfterItsFirstZero)
{
    // The text holds native bytes 0 to 19 whatever its length, so the byte field sits at 20. In
    // the body it follows the terminator directly, at index 4 for "abc".
    int64_t layout[] = {0, FixedArrayCode(20), CODE_CHAR, CODE_BYTE, 0};
    auto t = One(layout);
    uint8_t rec[21] = {'a', 'b', 'c'};
    rec[10] = 'x'; // after the terminator: neither read into the body nor kept
    rec[20] = 0x7F;
    EXPECT_EQ(PackBytes(*t, rec, sizeof rec), (Bytes{'a', 'b', 'c', 0, 0x7F}));

    uint8_t out[24];
    const Bytes body{'a', 'b', 'c', 0, 0x7F};
    // The image of 21 bytes is rounded up to a multiple of 8, so 24 is returned and the buffer
    // must have that much room.
    ASSERT_EQ(t->Unpack(1, body.data(), body.size(), out, sizeof out, TextMode::AS_IS), 24);
    EXPECT_STREQ(reinterpret_cast<const char*>(out), "abc");
    // The buffer was not initialized, so this zero shows that Unpack clears the rest of the text's
    // room, not only the terminator.
    EXPECT_EQ(out[10], 0);
    EXPECT_EQ(out[20], 0x7F);
}

TEST(XwMarshal, TextWithoutZeroIsWrittenWholeAndReceivedTerminated)
{
    struct Case
    {
        int64_t capacity;
        std::string sent;
        std::string received; // what the receiver's field holds (a text of 4 or more always ends in 0)
    };
    const Case cases[] = {
        {5, "abcde", "abcd"},
        {4, "wxyz", "wxy"},
        {3, "pqr", "pqr"}, // short fields (single characters and pairs) are left as they are
        {1, "z", "z"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.capacity);
        // The 16-bit field behind the text shows where the text ended. If a text without a zero
        // were given an extra terminator, or cut by one, the two bytes of this field would shift
        // in the body.
        int64_t layout[] = {0, FixedArrayCode(c.capacity), CODE_CHAR, CODE_INT16, 0};
        auto t = One(layout);
        std::vector<uint8_t> rec(16, 0);
        std::memcpy(rec.data(), c.sent.data(), c.sent.size());
        Bytes expected(c.sent.begin(), c.sent.end());
        expected.insert(expected.end(), {0, 0});
        const Bytes body = PackBytes(*t, rec.data(), rec.size());
        EXPECT_EQ(body, expected);

        uint8_t out[16];
        ASSERT_GT(t->Unpack(1, body.data(), body.size(), out, sizeof out, TextMode::AS_IS), 0);
        // The length is bounded by the capacity because the fields of 3 and 1 come back without a
        // terminator; a plain strlen would run on into the bytes behind them.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out),
                              strnlen(reinterpret_cast<const char*>(out), c.capacity)),
                  c.received);
    }
}

TEST(XwMarshal, CountedListPacksItsCountAndUsedElementsOnly)
{
    // Native places: byte at 0, count at 2, ten elements from 4 to 43, tail at 44. The image of 46
    // bytes is rounded to 48. The tail stays at 44 for any count, while in the body it follows the
    // last used element.
    int64_t layout[] = {0, CODE_BYTE, CountedListCode(10), CODE_INT32, CODE_INT16, 0};
    auto t = One(layout);
    struct Rec
    {
        uint8_t b;
        int16_t count;
        uint32_t v[10];
        uint16_t tail;
    } rec{};
    rec.b = 0x55;
    rec.count = 2;
    rec.v[0] = 0x11223344;
    rec.v[1] = 0x55667788;
    rec.v[2] = 0xDEADBEEF; // unused room: never sent
    rec.tail = 0xCAFE;
    const Bytes body = PackBytes(*t, &rec, sizeof rec);
    EXPECT_EQ(body, (Bytes{0x55, 0x00, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xCA, 0xFE}));

    alignas(8) uint8_t out[sizeof(Rec) + 8];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(t->Unpack(1, body.data(), body.size(), out, sizeof out, TextMode::AS_IS), 48);
    Rec back;
    std::memcpy(&back, out, sizeof back);
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.v[1], 0x55667788u);
    // The buffer was filled with 0xEE, so the eight unused elements read zero only if Unpack
    // clears the room that the body says nothing about.
    for (int i = 2; i < 10; ++i)
        EXPECT_EQ(back.v[i], 0u) << i;
    EXPECT_EQ(back.tail, 0xCAFE);
}

TEST(XwMarshal, NestedRecordsAreAlignedBeforeAndAfter)
{
    // Its 64-bit member gives this record an alignment of 8 and a size of 16. The places in the
    // outer record follow from that: x at 0, one at 8, y at 24, two at 32, count at 64, list at
    // 72, 120 bytes in all.
    int64_t inner[] = {0, CODE_INT16, CODE_INT64, 0};
    // An array or list code applies to the one slot after it, which may be a nested address as
    // well as a type code.
    int64_t outer[] = {0,           CODE_BYTE,          Addr(inner), CODE_BYTE, FixedArrayCode(2),
                       Addr(inner), CountedListCode(3), Addr(inner), 0};
    auto t = One(outer);
    struct Inner
    {
        uint16_t a;
        uint64_t b;
    };
    struct Outer
    {
        uint8_t x;
        Inner one;
        uint8_t y;
        Inner two[2];
        int16_t count;
        Inner list[3];
    } rec;
    std::memset(&rec, 0, sizeof rec); // padding too: the unpacked record is compared whole
    // Member by member: assigning whole structs could copy indeterminate padding into the record.
    auto set = [](Inner& in, uint16_t a, uint64_t b)
    {
        in.a = a;
        in.b = b;
    };
    rec.x = 1;
    set(rec.one, 0x0203, 0x0405060708090A0Bull);
    rec.y = 0x0C;
    set(rec.two[0], 0x1111, 0x2222);
    set(rec.two[1], 0x3333, 0x4444);
    // Only list[0] is filled. The other two elements must stay zero in the source, since Unpack
    // returns unused room as zeros and the images are compared whole.
    rec.count = 1;
    set(rec.list[0], 0x5555, 0x6666);
    EXPECT_EQ(inner[0], 8);
    EXPECT_EQ(outer[0], 8);
    // Checks the layout's placement against the compiler's own struct. If the two disagreed, Pack
    // would read members from the wrong places.
    ASSERT_EQ(t->Find(1)->nativeSize, offsetof(Outer, list) + 3 * sizeof(Inner));

    const Bytes body = PackBytes(*t, &rec, sizeof rec);
    const Bytes expected{1,    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,  // x, one, y
                         0x11, 0x11, 0,    0,    0,    0,    0,    0,    0x22, 0x22,              // two[0]
                         0x33, 0x33, 0,    0,    0,    0,    0,    0,    0x44, 0x44,              // two[1]
                         0,    1,    0x55, 0x55, 0,    0,    0,    0,    0,    0,    0x66, 0x66}; // list
    EXPECT_EQ(body, expected);

    alignas(8) uint8_t out[sizeof(Outer)];
    ASSERT_EQ(t->Unpack(1, body.data(), body.size(), out, sizeof out, TextMode::AS_IS),
              static_cast<int>(sizeof(Outer)));
    // The output buffer starts uninitialized, so equality over the whole struct also requires that
    // all padding was written as zero.
    EXPECT_EQ(std::memcmp(out, &rec, sizeof rec), 0);
}

TEST(XwMarshal, MessageWithoutFieldsIsEmpty)
{
    // Slot 0 starts at 1 to show that preparation overwrites it: a record without members gets
    // alignment 0.
    int64_t layout[] = {1, 0};
    auto t = One(layout);
    uint8_t out[8] = {0xEE};
    // With no fields there is nothing to read, so a null record is accepted here, as are a null
    // body and a null output of size 0 in the call below.
    EXPECT_EQ(t->Pack(1, nullptr, LAYOUT_IMAGE, out, sizeof out, TextMode::AS_IS), 0);
    EXPECT_EQ(t->Unpack(1, nullptr, 0, nullptr, 0, TextMode::AS_IS), 0);
    EXPECT_EQ(layout[0], 0);
}

// ---- code pages ------------------------------------------------------------------------------

TEST(XwMarshal, CodePageTablesMapEveryByte)
{
    struct Case
    {
        uint8_t from;
        uint8_t to;
    };
    // The first pairs pin the ends of the two letter runs: 0xC0 to 0xEF move down by 0x40, 0xF0 to
    // 0xFF by 0x10. Three single characters have places of their own, and a byte without a
    // counterpart becomes '~'.
    const Case out[] = {{0x00, 0x00}, {0x41, 0x41}, {0x7F, 0x7F}, {0xC0, 0x80}, {0xEF, 0xAF},
                        {0xF0, 0xE0}, {0xFF, 0xEF}, {0xA8, 0xF0}, {0xB8, 0xF1}, {0xB9, 0xFC},
                        {0x80, '~'},  {0xB6, '~'},  {0xBF, '~'},  {0xA7, '~'}};
    for (const Case& c : out)
        EXPECT_EQ(TextCharToWire(c.from), c.to) << int(c.from);
    // The inverse map. The wire's two letter runs are not adjacent, so 0xB0 and 0xDF, the first
    // and last bytes of the gap between them, must give '~'.
    const Case in[] = {{0x00, 0x00}, {0x41, 0x41}, {0x80, 0xC0}, {0xAF, 0xEF}, {0xE0, 0xF0},
                       {0xEF, 0xFF}, {0xF0, 0xA8}, {0xF1, 0xB8}, {0xFC, 0xB9}, {0xB0, '~'},
                       {0xDF, '~'},  {0xF2, '~'},  {0xFB, '~'},  {0xFD, '~'},  {0xFF, '~'}};
    for (const Case& c : in)
        EXPECT_EQ(TextCharFromWire(c.from), c.to) << int(c.from);

    // Only 0 becomes 0, so a text ends at the same character before and after conversion.
    for (int c = 1; c < 256; ++c)
    {
        EXPECT_NE(TextCharToWire(static_cast<uint8_t>(c)), 0) << c;
        EXPECT_NE(TextCharFromWire(static_cast<uint8_t>(c)), 0) << c;
    }
    // Every Cyrillic letter of windows-1251 comes back as it went out.
    for (int c = 0xC0; c <= 0xFF; ++c)
        EXPECT_EQ(TextCharFromWire(TextCharToWire(static_cast<uint8_t>(c))), c) << c;
}

// A second conversion would show in the bytes: 0xC0 becomes 0x80 on the way out, and 0x80
// converted again would be '~'.
TEST(XwMarshal, TextModeConvertsTextCharactersOnlyAndExactlyOnce)
{
    // A text, a single character and a list of bytes: only the first two are text.
    int64_t layout[] = {0, FixedArrayCode(6), CODE_CHAR, CODE_CHAR, CountedListCode(2), CODE_BYTE, 0};
    auto t = One(layout);
    // The native image is little-endian, so the count of 2 is stored as 2, 0 but packed as 0, 2.
    // The list bytes 0xC0 and 0xB6 are chosen because conversion would turn them into 0x80 and
    // '~'.
    const uint8_t rec[12] = {0xC0,          0xE0,      'Z',         0xA8, 0,    0,
                             /*char*/ 0xFF, /*pad*/ 0, /*count*/ 2, 0,    0xC0, 0xB6};
    struct Case
    {
        TextMode mode;
        Bytes body;
    };
    const Case cases[] = {
        {TextMode::CONVERT, {0x80, 0xA0, 'Z', 0xF0, 0, 0xEF, 0, 2, 0xC0, 0xB6}},
        {TextMode::AS_IS, {0xC0, 0xE0, 'Z', 0xA8, 0, 0xFF, 0, 2, 0xC0, 0xB6}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(PackBytes(*t, rec, sizeof rec, c.mode), c.body);
        uint8_t out[16];
        ASSERT_EQ(t->Unpack(1, c.body.data(), c.body.size(), out, sizeof out, c.mode), 16);
        // Only the 12 bytes of the image are compared; Unpack returns 16 because it rounds up.
        EXPECT_EQ(std::memcmp(out, rec, sizeof rec), 0);
    }
    // A received 0x80 is the letter 0xC0 in memory; a received byte without a letter becomes '~'.
    const Bytes received{0x80, 0xB0, 0, 0x80, 0, 0};
    uint8_t out[16];
    // The body reads as the text 0x80 0xB0 0, the single character 0x80 and a count of 0. The
    // character lands at native offset 6, behind the text's full room.
    ASSERT_GT(t->Unpack(1, received.data(), received.size(), out, sizeof out, TextMode::CONVERT), 0);
    EXPECT_EQ(out[0], 0xC0);
    EXPECT_EQ(out[1], '~');
    EXPECT_EQ(out[6], 0xC0);
}

TEST(XwMarshal, ParameterSevenSelectsTheTextMode)
{
    TextMode mode = TextMode::AS_IS;
    EXPECT_TRUE(TextModeFromParam(1, mode));
    EXPECT_EQ(mode, TextMode::CONVERT);
    EXPECT_TRUE(TextModeFromParam(0, mode));
    EXPECT_EQ(mode, TextMode::AS_IS);
    // A refused value leaves the caller's mode as it was, which the check after the two refusals
    // confirms.
    EXPECT_FALSE(TextModeFromParam(2, mode));
    EXPECT_FALSE(TextModeFromParam(-1, mode));
    EXPECT_EQ(mode, TextMode::AS_IS);
    EXPECT_EQ(ParamFromTextMode(TextMode::CONVERT), 1);
    EXPECT_EQ(ParamFromTextMode(TextMode::AS_IS), 0);
}

// ---- preparation and digests ---------------------------------------------------------------------

TEST(XwMarshal, LayoutHashByHand)
{
    int64_t scalar[] = {0, CODE_INT16, 0};
    int64_t byteOnly[] = {0, CODE_BYTE, 0};
    // The nested address itself must not enter the hash, or two processes could never agree on a
    // digest. The inner layout's contents are mixed in instead, between an enter step and a leave
    // step.
    int64_t nested[] = {0, Addr(byteOnly), 0};
    int64_t text[] = {0, FixedArrayCode(20), CODE_CHAR, 0};
    // start 0x15; rotl2 ^ 2 = 0x56; rotl2 ^ end 0x4C = 0x114.
    EXPECT_EQ(LayoutHash(scalar), 0x0114);
    // start 0x15; enter 0x7E; inner start 0x1ED; 1: 0x7B5; inner end 0x1E98; leave 0x7A53; end 0xE901.
    EXPECT_EQ(LayoutHash(nested), 0xE901);
    // start 0x15; -20 (0xFFEC): 0xFFB8; 7: 0xFEE4; end 0xFBDF.
    EXPECT_EQ(LayoutHash(text), 0xFBDF);
    // The 16-bit hash keeps the low half of the digest; the high half is 1.
    EXPECT_EQ(LevelDigest(0x0114), 0x00010114u);
}

TEST(XwMarshal, LevelDigestsCombineTheMessagesUpToEachLevel)
{
    int64_t a[] = {0, CODE_INT16, 0};
    int64_t b[] = {0, CODE_INT32, CODE_BYTE, 0};
    int64_t c[] = {0, FixedArrayCode(5), CODE_CHAR, 0};
    int64_t b2[] = {0, CODE_INT32, CODE_INT16, 0}; // b with one type code changed
    // The rows are out of order by both id and level, so the result cannot depend on the order in
    // which they are listed.
    X_MTABLE_TYPE table[] = {{10, c, 7}, {2, a, 0}, {5, b, 3}, {0, nullptr, 0}};
    auto t = MarshalTable::Prepare(table);
    // Preparing the same layouts twice must give the same digests, although the first pass has
    // already written into their alignment slots.
    auto again = MarshalTable::Prepare(table);
    ASSERT_TRUE(t && again);
    // These hashes are taken after preparation and still match, because the hash starts at slot 1
    // and ignores the alignment in slot 0.
    const uint16_t ha = LayoutHash(a), hb = LayoutHash(b), hc = LayoutHash(c);
    EXPECT_EQ(t->HighestLevel(), 7);
    // A message counts from its own level upwards: a from 0, b from 3, c from 7. Levels above the
    // highest one in use give 0 rather than repeating the last value.
    const uint16_t expected[] = {ha,
                                 ha,
                                 ha,
                                 uint16_t(ha ^ hb),
                                 uint16_t(ha ^ hb),
                                 uint16_t(ha ^ hb),
                                 uint16_t(ha ^ hb),
                                 uint16_t(ha ^ hb ^ hc),
                                 0,
                                 0};
    for (int level = 0; level < 10; ++level)
    {
        EXPECT_EQ(t->LevelHash(level), expected[level]) << level;
        EXPECT_EQ(again->LevelDigest(level), t->LevelDigest(level)) << level;
    }
    // A level outside the table on either side gives 0 instead of reading beyond the stored
    // hashes.
    EXPECT_EQ(t->LevelHash(-1), 0);
    EXPECT_EQ(t->LevelHash(LEVEL_COUNT), 0);
    // The digest offered in negotiation is that of the highest level, so it covers all three
    // messages.
    EXPECT_EQ(t->NegotiationDigest(), LevelDigest(uint16_t(ha ^ hb ^ hc)));

    // Row 2 is message 5 at level 3, so levels 0 to 2 must keep their hashes while every level
    // from 3 up changes.
    table[2].layout = b2;
    auto changed = MarshalTable::Prepare(table);
    for (int level = 0; level <= 7; ++level)
    {
        if (level < 3)
        {
            EXPECT_EQ(changed->LevelHash(level), t->LevelHash(level)) << level;
        }
        else
        {
            EXPECT_NE(changed->LevelHash(level), t->LevelHash(level)) << level;
        }
    }
}

TEST(XwMarshal, PreparedTableIsSortedByUnsignedIdAndFirstEntryWins)
{
    int64_t l1[] = {0, CODE_BYTE, 0};
    int64_t l2[] = {0, CODE_INT16, 0};
    int64_t l3[] = {0, CODE_INT32, 0};
    int64_t l4[] = {0, CODE_INT64, 0};
    X_MTABLE_TYPE table[] = {
        {0xF006, l1, 0}, {0x80000001u, l2, 1}, {5, l3, 2}, {0xF006, l4, 3}, {0, nullptr, 0}};
    auto t = MarshalTable::Prepare(table);
    ASSERT_TRUE(t);
    // Both rows with id 0xF006 are kept; the duplicate is not dropped.
    ASSERT_EQ(t->Entries().size(), 4u);
    EXPECT_EQ(t->Entries()[0].id, 5u);
    // Compared as a signed number this id would be negative and come first.
    EXPECT_EQ(t->Entries().back().id, 0x80000001u);
    ASSERT_NE(t->Find(0xF006), nullptr);
    // Lookup gives the row listed first, so sorting must not swap rows with equal ids.
    EXPECT_EQ(t->Find(0xF006)->layout, l1);
    EXPECT_EQ(t->Find(0x80000001u)->layout, l2);
    EXPECT_EQ(t->Find(5)->level, 2);
    EXPECT_EQ(t->Find(6), nullptr);
    // Level 3 belongs only to the second 0xF006 row. A row that lookup never returns still counts
    // towards the highest level.
    EXPECT_EQ(t->HighestLevel(), 3);
    EXPECT_EQ(MarshalTable::Prepare(nullptr), nullptr);
}

TEST(XwMarshal, AlignmentIsWrittenIntoEveryLayout)
{
    // The 99 in each first slot is a leftover value that preparation must replace, in nested
    // layouts as well as in the top one.
    int64_t chars[] = {99, FixedArrayCode(3), CODE_CHAR, CODE_BYTE, 0};
    int64_t bytes[] = {99, CountedListCode(4), CODE_BYTE, 0}; // the 16-bit count needs an even place
    int64_t deep[] = {99, CODE_INT32, 0};
    int64_t mid[] = {99, CODE_BYTE, FixedArrayCode(2), Addr(deep), 0};
    int64_t top[] = {99, Addr(chars), Addr(bytes), Addr(mid), CODE_INT16, 0};
    auto t = One(top);
    EXPECT_EQ(chars[0], 1);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(deep[0], 4);
    EXPECT_EQ(mid[0], 4);
    EXPECT_EQ(top[0], 4);
    // chars 0..3, bytes at 4 (count 4..5, room 6..9), mid at 12 (byte, deep[2] at 16..23), i16 at 24.
    EXPECT_EQ(t->Find(1)->nativeSize, 26u);
}

TEST(XwMarshal, LevelBelow150IsAccepted)
{
    int64_t l[] = {0, CODE_BYTE, 0};
    // Two messages may share one layout. The level of -3 is treated as 0, and 149 is the last
    // level accepted.
    X_MTABLE_TYPE table[] = {{1, l, 149}, {2, l, -3}, {0, nullptr, 0}};
    auto t = MarshalTable::Prepare(table);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->HighestLevel(), 149);
    EXPECT_EQ(t->LevelHash(0), LayoutHash(l)); // the message below level 0 counts from 0
    EXPECT_EQ(t->LevelHash(149), 0);           // both messages: the hash cancels out
}

TEST(XwMarshalDeathTest, UnusableTableEndsTheProcess)
{
    // The threadsafe style runs each death test in a freshly started process, which repeats this
    // test from its beginning up to the statement that must die.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* what;
        const char* message;
    };
    static int64_t plain[] = {0, CODE_BYTE, 0};
    static int64_t code3[] = {0, 3, 0};
    static int64_t code9[] = {0, CODE_RECORD_LIST, 2, 0};
    static int64_t listWithoutElement[] = {0, CountedListCode(2), 0};
    static int64_t arrayOfArrays[] = {0, FixedArrayCode(2), FixedArrayCode(2), CODE_BYTE, 0};
    static int64_t self[] = {0, 0, 0};
    // A layout that contains itself can only be built after its definition. Walking it would never
    // end, so the depth limit is what stops it.
    self[1] = Addr(self);
    static int64_t huge1[] = {0, FixedArrayCode(999), CODE_INT64, 0};
    static int64_t huge2[] = {0, FixedArrayCode(999), Addr(huge1), 0};
    // Sizes multiply by 999 at each step: huge1 takes 7,992 bytes, huge2 7,984,008, still below 16
    // MiB, and huge3 about 8 billion. Only the outermost layout is too large.
    static int64_t huge3[] = {0, FixedArrayCode(999), Addr(huge2), 0};
    struct Table
    {
        int64_t* layout;
        int16_t level;
        const char* message;
    };
    const Table tables[] = {
        {plain, 150, "protocol level 150"},
        {plain, 32767, "protocol level 32767"},
        {code3, 0, "neither a type code nor a layout"},
        {code9, 0, "neither a type code nor a layout"},
        {listWithoutElement, 0, "array code without element"},
        {arrayOfArrays, 0, "array of arrays"},
        {self, 0, "nested deeper than 16"},
        {huge3, 0, "larger than 16 MiB"},
    };
    for (const Table& c : tables)
    {
        SCOPED_TRACE(c.message);
        X_MTABLE_TYPE table[] = {{1, c.layout, c.level}, {0, nullptr, 0}};
        // The second argument is a pattern looked for in the dying process's error output, so
        // changing the wording of a message in Prepare breaks this test.
        EXPECT_DEATH(MarshalTable::Prepare(table), c.message);
    }
}

// ---- refusals --------------------------------------------------------------------------------

TEST(XwMarshal, UnknownIdIsRefusedBothWays)
{
    int64_t l[] = {0, CODE_BYTE, 0};
    auto t = One(l);
    uint8_t buf[8] = {};
    EXPECT_EQ(t->Pack(2, buf, sizeof buf, buf, sizeof buf, TextMode::AS_IS), MARSHAL_UNKNOWN_ID);
    EXPECT_EQ(t->Unpack(2, buf, sizeof buf, buf, sizeof buf, TextMode::AS_IS), MARSHAL_UNKNOWN_ID);
}

TEST(XwMarshal, CountsOutsideTheRoomAreRefused)
{
    int64_t l[] = {0, CountedListCode(10), CODE_INT32, 0};
    auto t = One(l);
    struct
    {
        int16_t count;
        uint32_t v[10];
    } rec{};
    uint8_t out[64];
    // -1 and 11 lie just outside the room of 10; the other two are the limits of the 16-bit count.
    for (int16_t bad : {int16_t{-1}, int16_t{11}, int16_t{-32768}, int16_t{32767}})
    {
        rec.count = bad;
        EXPECT_EQ(t->Pack(1, &rec, sizeof rec, out, sizeof out, TextMode::AS_IS), MARSHAL_BAD_COUNT) << bad;
    }
    rec.count = 10;
    // A full list is still valid: 2 bytes of count and 10 times 4 bytes of elements.
    EXPECT_EQ(t->Pack(1, &rec, sizeof rec, out, sizeof out, TextMode::AS_IS), 42);

    alignas(8) uint8_t record[48];
    for (uint16_t bad : {uint16_t{11}, uint16_t{0x8000}, uint16_t{0xFFFF}})
    {
        std::vector<uint8_t> body(2 + 4u * 12,
                                  0); // enough elements behind the count: the count alone is refused
        // The count is most significant byte first in the body. 0x8000 and 0xFFFF must be refused
        // as counts even though 48 bytes of elements could never satisfy them, so the count is
        // checked before the remaining length.
        body[0] = static_cast<uint8_t>(bad >> 8);
        body[1] = static_cast<uint8_t>(bad);
        EXPECT_EQ(t->Unpack(1, body.data(), body.size(), record, sizeof record, TextMode::AS_IS),
                  MARSHAL_BAD_COUNT)
            << bad;
    }
}

TEST(XwMarshal, BuffersTooSmallAreRefused)
{
    int64_t l[] = {0, CODE_INT64, FixedArrayCode(9), CODE_CHAR, 0};
    auto t = One(l);
    struct
    {
        uint64_t v;
        char s[9];
    } rec{1, "abcdefgh"};
    // 8 bytes of integer and 9 of text. The text fills its field with its terminator, so the
    // packed body is 17 bytes as well.
    ASSERT_EQ(t->Find(1)->nativeSize, 17u);
    // Output of every size below the 17 bytes needed, each an exact heap block.
    for (size_t size = 0; size < 17; ++size)
    {
        std::vector<uint8_t> out(size);
        EXPECT_EQ(t->Pack(1, &rec, sizeof rec, out.data(), size, TextMode::AS_IS), MARSHAL_NO_ROOM) << size;
    }
    std::vector<uint8_t> out(17);
    ASSERT_EQ(t->Pack(1, &rec, sizeof rec, out.data(), out.size(), TextMode::AS_IS), 17);
    // A native record smaller than the layout's image.
    EXPECT_EQ(t->Pack(1, &rec, 16, out.data(), out.size(), TextMode::AS_IS), MARSHAL_NO_ROOM);
    // A record buffer below the rounded native size (24).
    alignas(8) uint8_t record[24];
    EXPECT_EQ(t->Unpack(1, out.data(), out.size(), record, 23, TextMode::AS_IS), MARSHAL_NO_ROOM);
    EXPECT_EQ(t->Unpack(1, out.data(), out.size(), record, 24, TextMode::AS_IS), 24);
    // Starts at a value no call should leave behind, so the zero expected after each refusal must
    // have been written by Unpack.
    size_t consumed = 99;
    for (size_t size = 0; size < 17; ++size)
    {
        std::vector<uint8_t> body(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(t->Unpack(1, body.data(), size, record, sizeof record, TextMode::AS_IS, &consumed),
                  MARSHAL_SHORT_BODY)
            << size;
        EXPECT_EQ(consumed, 0u);
    }
    // Bytes after the layout are not part of it.
    out.push_back(0x42);
    EXPECT_EQ(t->Unpack(1, out.data(), out.size(), record, sizeof record, TextMode::AS_IS, &consumed), 24);
    // Surplus bytes are not an error; the consumed count is how a caller learns where the message
    // ended.
    EXPECT_EQ(consumed, 17u);
}

TEST(XwMarshal, UnusedListRoomLargerThanAScratchAreaIsPassedOver)
{
    // 999 unused 8-byte elements: far more than a 4096-byte scratch area would hold.
    int64_t l[] = {0, CountedListCode(999), CODE_INT64, CODE_INT16, 0};
    auto t = One(l);
    // Exactly the native image: the count at 0, elements from 8 because they are aligned to 8, the
    // last field at 8000. The 8002 bytes round up to 8008 when unpacked.
    std::vector<uint8_t> rec(8 + 999 * 8 + 2, 0);
    rec[8 + 999 * 8] = 0x34;
    rec[8 + 999 * 8 + 1] = 0x12;
    EXPECT_EQ(PackBytes(*t, rec.data(), rec.size()), (Bytes{0, 0, 0x12, 0x34}));
    std::vector<uint8_t> out(RECORD_BUFFER_SIZE);
    const Bytes body{0, 0, 0x12, 0x34};
    ASSERT_EQ(t->Unpack(1, body.data(), body.size(), out.data(), out.size(), TextMode::AS_IS),
              8 + 999 * 8 + 8);
    EXPECT_EQ(out[8 + 999 * 8], 0x34);
}

TEST(XwMarshal, RecordLargerThanTheRecordBufferIsRefused)
{
    int64_t l[] = {0,          FixedArrayCode(999), CODE_INT64, FixedArrayCode(999),
                   CODE_INT64, FixedArrayCode(999), CODE_INT64, FixedArrayCode(999),
                   CODE_INT64, FixedArrayCode(999), CODE_INT64, 0};
    auto t = One(l);
    // Guards the premise: if the record buffer grew beyond this layout's 39,960 bytes, the refusal
    // below would no longer be tested.
    ASSERT_GT(t->Find(1)->nativeSize, RECORD_BUFFER_SIZE);
    // The body is complete, all 39,960 bytes, so the refusal can only come from the record's room
    // and not from a short body.
    std::vector<uint8_t> body(5 * 999 * 8, 0);
    std::vector<uint8_t> record(RECORD_BUFFER_SIZE);
    EXPECT_EQ(t->Unpack(1, body.data(), body.size(), record.data(), record.size(), TextMode::AS_IS),
              MARSHAL_NO_ROOM);
    // Packing such a record fails on the body's size.
    std::vector<uint8_t> rec(t->Find(1)->nativeSize, 0);
    std::vector<uint8_t> out(MAX_BODY_SIZE);
    EXPECT_EQ(t->Pack(1, rec.data(), rec.size(), out.data(), out.size(), TextMode::AS_IS), MARSHAL_NO_ROOM);
}

} // namespace
