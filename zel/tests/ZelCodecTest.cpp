// The layout codec: character conversion, table lookups, level hashes, hand-computed packed bytes,
// a randomised round trip of every message of the catalogue, and refusal of short or broken input.

#include "Codec/CodecTable.h"
#include "xw_proto/ProtocolConstants.h"
#include "zel/Catalog.h"
#include "zel/Codec.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zel::catalog;
using Bytes = std::vector<uint8_t>;

// Takes ints so that character literals, hex values and computed ints can stand in one list
// without narrowing errors. The cast keeps the low byte of each.
Bytes bytes(std::initializer_list<int> list)
{
    Bytes out;
    for (int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Copies by the string's length and not up to a NUL, so a text built with an explicit length keeps
// its embedded terminators.
void append(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// Encodes into 64 KiB of scratch space and cuts the result to the length returned. A negative
// result is an error code: it fails the test and yields an empty vector, since casting it to
// size_t would ask resize for a huge size.
Bytes encode(uint16_t id, const void* native, size_t nativeSize)
{
    Bytes out(1 << 16);
    const int n = xc_Encode(id, native, nativeSize, out.data(), out.size());
    EXPECT_GE(n, 0) << "message " << id;
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Decodes into a local T and hands it back. The result expected from xc_Decode is the native size,
// not the number of packed bytes read.
template <typename T> T decodeAs(uint16_t id, const Bytes& packed)
{
    T native;
    // The 0xCD pattern makes a byte the decoder failed to write visible: the callers compare whole
    // structs with memcmp, so padding and unused list room have to come back as zeros.
    std::memset(&native, 0xCD, sizeof native);
    EXPECT_EQ(xc_Decode(id, packed.data(), packed.size(), &native, sizeof native),
              static_cast<int>(sizeof(T)));
    return native;
}

// ---- characters --------------------------------------------------------------------------------------

TEST(ZelCodecText, CodePageConversion)
{
    struct Case
    {
        int from;
        int to;
    };
    // The pairs match Windows-1251 going to code page 866. 0xC0..0xEF move down by 0x40 (0xEF
    // gives 0xAF) and 0xF0..0xFF by 0x10 (0xFF gives 0xEF), while 0xA8, 0xB8 and 0xB9 have places
    // of their own. A character without a counterpart becomes '~'.
    const std::vector<Case> toNetwork = {
        {0x00, 0x00}, {0x41, 0x41}, {0x7F, 0x7F}, {0xA8, 0xF0}, {0xB8, 0xF1}, {0xB9, 0xFC}, {0xC0, 0x80},
        {0xEF, 0xAF}, {0xF0, 0xE0}, {0xFF, 0xEF}, {0xB6, '~'},  {0x80, '~'},  {0xBF, '~'},
    };
    for (const auto& c : toNetwork)
        EXPECT_EQ(c_hton(static_cast<unsigned char>(c.from)), c.to) << std::hex << c.from;
    // The reverse direction has its own gaps: 0xB0 and 0xDF lie between the two letter ranges, and
    // 0xF2 and 0xFF beside the three single characters, so these give '~' too.
    const std::vector<Case> fromNetwork = {
        {0x00, 0x00}, {0x7E, 0x7E}, {0x80, 0xC0}, {0xAF, 0xEF}, {0xE0, 0xF0}, {0xEF, 0xFF}, {0xF0, 0xA8},
        {0xF1, 0xB8}, {0xFC, 0xB9}, {0xB0, '~'},  {0xDF, '~'},  {0xF2, '~'},  {0xFF, '~'},
    };
    for (const auto& c : fromNetwork)
        EXPECT_EQ(c_ntoh(static_cast<unsigned char>(c.from)), c.to) << std::hex << c.from;

    // Every character with a counterpart comes back unchanged.
    int mapped = 0;
    for (int c = 0; c < 256; ++c)
    {
        const unsigned char n = c_hton(static_cast<unsigned char>(c));
        // A '~' in the result marks a character without counterpart, except when the input was '~'
        // itself, which maps to itself and has to be counted.
        if (n == '~' && c != '~')
            continue;
        ++mapped;
        EXPECT_EQ(c_ntoh(n), c) << std::hex << c;
    }
    // 128 ASCII codes, the three single characters 0xA8, 0xB8 and 0xB9, and the 64 letters from
    // 0xC0 to 0xFF.
    EXPECT_EQ(mapped, 128 + 3 + 64);
}

// ---- the catalogue's table ---------------------------------------------------------------------------

TEST(ZelCodecTable, LookupsAndExportedValues)
{
    struct Case
    {
        uint16_t id;
        int level;
    };
    // Ids the table lacks give -1, which keeps them apart from messages of level 0. 0 and 220 lie
    // just outside the numbers 1 and 219 checked here, and 0xF005 is a gap between 0xF003 and
    // 0xF006.
    const std::vector<Case> cases = {
        {1, 0},      {112, 13}, {109, 14}, {204, 26},    {219, 26},    {0xF003, 0},
        {0xF006, 0}, {0, -1},   {220, -1}, {0xF005, -1}, {0xFFFF, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetMLevel(c.id), c.level) << c.id;
    EXPECT_EQ(MaxLVer, 26);
    EXPECT_EQ(MaxLT, 32);
    EXPECT_EQ(VlfLevelHugeValues, 2);
    EXPECT_EQ(xc_GetLt(0), 0);
    EXPECT_EQ(xc_GetLt(1), -1);
    EXPECT_EQ(xc_GetLt(-1), -1);

    uint8_t out[4];
    uint8_t native[4] = {};
    EXPECT_EQ(xc_Encode(220, native, sizeof native, out, sizeof out), XC_UNKNOWN_ID);
    EXPECT_EQ(xc_Decode(220, out, sizeof out, native, sizeof native), XC_UNKNOWN_ID);
    // Messages without body are their id alone.
    EXPECT_EQ(xc_Encode(N_ZELF_NOP_MAGIC, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(xc_Decode(N_ZELF_NOP_MAGIC, nullptr, 0, nullptr, 0), 0);
}

// Compares two descriptions of the same records: the program compiled from a layout's code words,
// and the size, alignment and field offsets the catalogue lists for the struct. If they differ,
// the codec would read and write fields at the wrong place.
TEST(ZelCodecTable, CompiledLayoutsMatchTheRecordStructs)
{
    for (const MessageDesc& m : Messages())
    {
        const LayoutDesc& l = GetLayout(m.layout);
        SCOPED_TRACE(std::string(l.name) + " of message " + std::to_string(m.id));
        const zel::codec::Program* p = zel::codec::FindProgram(static_cast<uint16_t>(m.id));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->valid);
        EXPECT_TRUE(p->encodable);
        // A message without body compiles to a valid program with no operations, so there is no
        // size, alignment or offset to compare.
        if (l.id == LayoutId::NO_BODY)
        {
            EXPECT_TRUE(p->ops.empty());
            EXPECT_EQ(l.codes[0], 1); // kept as stored
            continue;
        }
        EXPECT_EQ(p->nativeSize, l.size);
        EXPECT_EQ(p->alignment, l.alignment);
        // Word 0 got the layout's alignment when the table was prepared.
        EXPECT_EQ(l.codes[0], static_cast<int64_t>(l.alignment));
        // Fatal on a mismatch, because the loop below indexes ops by field number.
        ASSERT_EQ(p->ops.size(), l.fieldCount);
        for (size_t i = 0; i < l.fieldCount; ++i)
        {
            EXPECT_EQ(p->ops[i].offset, l.fields[i].offset) << l.fields[i].name;
            // A list is one operation with two places: offset is where its count lies, dataOffset
            // where its first element starts. The two can be apart, because the elements follow
            // their own alignment.
            if (l.fields[i].kind == FieldKind::LIST)
            {
                EXPECT_EQ(p->ops[i].dataOffset, l.fields[i].elementOffset) << l.fields[i].name;
            }
        }
    }
}

// ---- level hashes ------------------------------------------------------------------------------------

TEST(ZelCodecHash, LayoutHashesByHand)
{
    // Worked out by hand with the protocol's four constants.
    int64_t scalar[] = {0, 2, 0};
    int64_t inner[] = {0, 1, 0};
    // Word 0 is kept for the alignment and a 0 ends the layout. Here -3, 7 is a text of three
    // characters, and the address after it embeds the inner record.
    int64_t nested[] = {0, -3, 7, reinterpret_cast<int64_t>(inner), 0};
    int64_t line[] = {0, 2, -3, 7, 0};
    // A code of -1000 - N announces a counted list with room for N elements, and the next word
    // gives the element. So -1005 with the address of line is up to five such records, followed
    // here by an 8-byte scalar.
    int64_t list[] = {0, -1005, reinterpret_cast<int64_t>(line), 8, 0};
    EXPECT_EQ(zel::codec::MessageHash(scalar), 0x0114);
    EXPECT_EQ(zel::codec::MessageHash(nested), 0xB6EA);
    EXPECT_EQ(zel::codec::MessageHash(list), 0x7193);
}

// A level's hash is the xor of the hashes of the messages at or below that level, so a change in
// one message shows at its own level and at the higher ones up to the highest in use.
TEST(ZelCodecHash, LevelsCombineTheMessagesUpToThem)
{
    int64_t a[] = {0, 2, 0};
    int64_t b[] = {0, 4, 4, 0};
    int64_t c[] = {0, -13, 7, 0};
    int64_t d[] = {0, 8, 0};
    const uint16_t ha = zel::codec::MessageHash(a);
    const uint16_t hb = zel::codec::MessageHash(b);
    const uint16_t hc = zel::codec::MessageHash(c);

    // Each entry holds id, layout and level, and the entry with a null layout ends the table. The
    // levels are deliberately out of order: the message of level 2 behind the one of level 5 must
    // still count from level 2 on.
    X_MTABLE_TYPE table[] = {{1, a, 2}, {2, b, 5}, {3, c, 2}, {0, nullptr, 0}};
    uint16_t before[zel::codec::kLevelCount];
    int highest = 0;
    ASSERT_TRUE(zel::codec::ComputeLevelHashes(table, before, highest));
    EXPECT_EQ(highest, 5);
    // Runs over the whole array and not just to level 5: the array starts uninitialised, so this
    // also shows that the levels above the highest one are set to 0.
    for (int level = 0; level < zel::codec::kLevelCount; ++level)
    {
        // Levels 0 and 1 have no message and give 0, levels 2 to 4 combine a and c, level 5 adds
        // b, and from 6 on the value is 0 again.
        const uint16_t expected = level < 2 ? 0 : level < 5 ? ha ^ hc : level == 5 ? ha ^ hb ^ hc : 0;
        EXPECT_EQ(before[level], expected) << level;
    }

    // Adding a message at level 3 changes levels 3 and above (up to the highest) and no lower one.
    X_MTABLE_TYPE more[] = {{1, a, 2}, {2, b, 5}, {3, c, 2}, {4, d, 3}, {0, nullptr, 0}};
    uint16_t after[zel::codec::kLevelCount];
    ASSERT_TRUE(zel::codec::ComputeLevelHashes(more, after, highest));
    // Levels 0 to 2 must keep their value and levels 3 to 5 must change, since d's hash is now
    // part of their xor.
    for (int level = 0; level <= 5; ++level)
        EXPECT_EQ(after[level] != before[level], level >= 3) << level;

    // 400 is the highest level accepted. One more makes the whole computation fail instead of
    // writing behind the array.
    X_MTABLE_TYPE tooHigh[] = {{1, a, 401}, {0, nullptr, 0}};
    EXPECT_FALSE(zel::codec::ComputeLevelHashes(tooHigh, after, highest));
    X_MTABLE_TYPE highestAllowed[] = {{1, a, 400}, {0, nullptr, 0}};
    EXPECT_TRUE(zel::codec::ComputeLevelHashes(highestAllowed, after, highest));
    // The table's one message sits at level 400, so the hash there is that message's own.
    EXPECT_EQ(after[400], ha);
}

TEST(ZelCodecHash, ExchangedDigests)
{
    uint16_t hashes[zel::codec::kLevelCount];
    int highest = 0;
    ASSERT_TRUE(zel::codec::ComputeLevelHashes(_x_mtable, hashes, highest));
    EXPECT_EQ(highest, 26);
    // Includes the levels above 26, where no message was added: they still have a digest, and
    // CheckHSum accepts it.
    for (int level = 0; level < zel::codec::kLevelCount; ++level)
    {
        const auto l = static_cast<int16_t>(level);
        const uint32_t digest = GetHSum(l);
        EXPECT_EQ(digest, xw_proto::LevelDigest(hashes[level])) << level;
        EXPECT_EQ(CheckHSum(l, digest), 0) << level;
        // One flipped bit is enough for a refusal, and so is the low half alone: a bare 16-bit
        // hash without the upper part of the digest does not pass.
        EXPECT_EQ(CheckHSum(l, digest ^ 1), -1) << level;
        EXPECT_EQ(CheckHSum(l, digest & 0xFFFF), -1) << level;
    }
    EXPECT_NE(GetHSum(0), GetHSum(26));
    // Levels outside the hash table have no digest.
    for (int16_t level : {int16_t{-1}, int16_t{401}, int16_t{32767}})
    {
        // 0 stands for "no digest" and must not work as one. CheckHSum has to refuse the level
        // itself, because comparing 0 with GetHSum's 0 would otherwise succeed.
        EXPECT_EQ(GetHSum(level), 0u) << level;
        EXPECT_EQ(CheckHSum(level, 0), -1) << level;
        EXPECT_EQ(CheckHSum(level, xw_proto::DIGEST_MARKER), -1) << level;
    }
}

// ---- hand-computed packed forms ----------------------------------------------------------------------

TEST(ZelCodecGolden, ScalarsTextsAndCyrillic)
{
    // The values are chosen so that a wrong byte order, sign or conversion shows in the bytes.
    // Numbers travel with the highest byte first: 1.5 is 3F F8 and six zeros, -2 in four bytes is
    // FF FF FF FE, and 20250203 is 01 34 FE 5B. A text takes its characters and one NUL, not its
    // full width.
    ZELF_REPO_RATE r{};
    std::strcpy(r.class_code, "\xA8\xB8\xB9");   // Ё ё №
    std::strcpy(r.sec_code, "\xD1\xE1\xE5\xF0"); // Сбер
    std::strcpy(r.settle_code, "Y0");
    r.accruedint = 1.5;
    r.accruedint2 = -2.0;
    r.price2 = -2;
    r.repo_rate = 0x01020304;
    r.settle_date = 20250203;
    r.settle_date2 = 0;
    r.repo_term = 7;
    const Bytes expected =
        bytes({0xF0, 0xF1, 0xFC, 0x00, 0x91, 0xA1, 0xA5, 0xE0, 0x00, 'Y', '0', 0x00, 0x3F, 0xF8, 0,    0,
               0,    0,    0,    0,    0xC0, 0,    0,    0,    0,    0,   0,   0,    0xFF, 0xFF, 0xFF, 0xFE,
               0x01, 0x02, 0x03, 0x04, 0x01, 0x34, 0xFE, 0x5B, 0,    0,   0,   0,    0x00, 0x07});
    const Bytes packed = encode(N_ZELF_REPO_RATE_MAGIC, &r, sizeof r);
    EXPECT_EQ(packed, expected);
    const auto back = decodeAs<ZELF_REPO_RATE>(N_ZELF_REPO_RATE_MAGIC, packed);
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);

    ZELF_ORDER_BOOK_HEADER h{};
    std::strcpy(h.class_code, "SPBFUT");
    std::strcpy(h.sec_code, "RIM5");
    h.numbids = 0x0102;
    h.numoffers = 3;
    Bytes header;
    // The length 12 is 6 + 1 + 4 + 1. Without it the string would end at the first NUL and lose
    // the second text.
    append(header, std::string("SPBFUT\0RIM5\0", 12));
    header.insert(header.end(), {0x01, 0x02, 0x00, 0x03});
    EXPECT_EQ(encode(N_ZELF_BOOKB_MAGIC, &h, sizeof h), header);
    EXPECT_EQ(encode(N_ZELF_BOOKB_MAGIC_EX, &h, sizeof h), header); // 23 and 110 share the layout

    // The digest depends on the catalogue's contents, so its four bytes are taken from the value,
    // highest first, instead of being written out. The casts to int are needed because bytes()
    // takes an initializer list of int, which forbids narrowing from uint32_t.
    NET_NEGOT n{};
    n.unnamed1 = xw_proto::NET_NEGOT_VERSION;
    n.unnamed2 = 26;
    n.unnamed3 = GetHSum(26);
    n.unnamed6 = xw_proto::NET_NEGOT_TRAILER;
    const uint32_t d = n.unnamed3;
    EXPECT_EQ(encode(xw_proto::NET_NEGOT_ID, &n, sizeof n),
              bytes({0, 3, 0, 26, static_cast<int>(d >> 24), static_cast<int>((d >> 16) & 0xFF),
                     static_cast<int>((d >> 8) & 0xFF), static_cast<int>(d & 0xFF), 0, 0, 0, 0, 0, 0, 0, 3}));
}

TEST(ZelCodecGolden, CountedLists)
{
    ZELF_VBUFFER v{};
    v.part_flag = 5;
    v.vbuffer_count = 3;
    v.vbuffer[0] = 0xC0; // bytes travel unconverted
    v.vbuffer[1] = 0x00;
    v.vbuffer[2] = 0xFF;
    const Bytes packed = encode(N_ZELF_ALERT_MAGIC_BODY, &v, sizeof v);
    EXPECT_EQ(packed, bytes({0, 5, 0, 3, 0xC0, 0x00, 0xFF}));
    // Encoded under one id and decoded under another on purpose: both messages use the same
    // record. The tag list below does the same.
    const auto vBack = decodeAs<ZELF_VBUFFER>(N_ZELF_TRANS_BODY, packed);
    EXPECT_EQ(std::memcmp(&v, &vBack, sizeof v), 0);

    ZELF_PERMITTED_TAG_LIST t{};
    t.part_flags = -1;
    t.permitted_tags_count = 2;
    t.permitted_tags[0].tag_id = 0x01020304;
    t.permitted_tags[0].tag_values_count = 1;
    t.permitted_tags[0].tag_values[0] = 7;
    t.permitted_tags[1].tag_id = 5;
    const Bytes tags = encode(N_ZELF_ALERT_PERMITTED_TAG_LIST, &t, sizeof t);
    // Read in order: flags -1, two tags, tag 0x01020304 with one value 7, tag 5 with no values.
    // Lists within a list also send just the elements they hold, so the second tag takes six
    // bytes.
    EXPECT_EQ(tags, bytes({0xFF, 0xFF, 0, 2, 1, 2, 3, 4, 0, 1, 0, 0, 0, 7, 0, 0, 0, 5, 0, 0}));
    const auto tBack = decodeAs<ZELF_PERMITTED_TAG_LIST>(N_ZELF_TRANS_PERMITTED_TAG_LIST, tags);
    EXPECT_EQ(std::memcmp(&t, &tBack, sizeof t), 0);
}

TEST(ZelCodecGolden, NegativeNativeCountsGoOutAsZero)
{
    // A negative stored count holds no element: it is sent as 0 (never as the stored value, which the
    // peer would read as a count above 32767), at the top of a record and inside a nested one.
    struct Case
    {
        int16_t tags;   // permitted_tags_count
        int16_t values; // tag_values_count of the first tag
        Bytes packed;
    };
    // In the first two rows even the filled first tag stays out, as the outer count is negative.
    // In the last two the tag itself goes out, with a value count of 0. -32768 is included because
    // its positive counterpart does not fit in an int16_t.
    const Case cases[] = {
        {-1, 0, bytes({0, 3, 0, 0})},
        {-32768, 0, bytes({0, 3, 0, 0})},
        {1, -1, bytes({0, 3, 0, 1, 0, 0, 0, 5, 0, 0})},
        {1, -32768, bytes({0, 3, 0, 1, 0, 0, 0, 5, 0, 0})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.tags) + "/" + std::to_string(c.values));
        ZELF_PERMITTED_TAG_LIST t{};
        t.part_flags = 3;
        t.permitted_tags_count = c.tags;
        t.permitted_tags[0].tag_id = 5;
        t.permitted_tags[0].tag_values_count = c.values;
        t.permitted_tags[0].tag_values[0] = 9; // behind a negative count: not sent
        const Bytes packed = encode(N_ZELF_ALERT_PERMITTED_TAG_LIST, &t, sizeof t);
        EXPECT_EQ(packed, c.packed);
        const auto back = decodeAs<ZELF_PERMITTED_TAG_LIST>(N_ZELF_ALERT_PERMITTED_TAG_LIST, packed);
        EXPECT_EQ(back.part_flags, 3);
        EXPECT_EQ(back.permitted_tags_count, c.tags < 0 ? 0 : c.tags);
        EXPECT_EQ(back.permitted_tags[0].tag_values_count, 0);
        // Neither the 9 set above nor the 0xCD pattern from decodeAs may appear here: room without
        // a received element is cleared.
        EXPECT_EQ(back.permitted_tags[0].tag_values[0], 0u);
    }
}

// ---- every message, randomised -----------------------------------------------------------------------

enum class Fill
{
    Empty,   // lists without elements, empty texts
    Partial, // lists partly filled, texts of random length
    Full,    // lists full, texts one short of their width
};

// Fills a native record image from the catalogue's field descriptions. The image must be zeroed
// beforehand: the filler writes counts, elements and characters but not padding, text tails or
// unused list room, and the round trip expects zeros there. A given seed reproduces the same
// contents.
class RecordFiller
{
public:
    RecordFiller(uint64_t seed, Fill fill) : rng(seed), fill(fill) {}

    // Offsets count from the start of the record they belong to, so a nested record is filled by a
    // recursive call with its own address as base.
    void layout(const LayoutDesc& l, uint8_t* base)
    {
        for (const FieldDesc& f : l.Fields())
        {
            uint8_t* at = base + f.offset;
            switch (f.kind)
            {
            case FieldKind::TEXT:
                text(at, f.capacity);
                break;
            case FieldKind::NESTED:
                layout(GetLayout(f.nested), at);
                break;
            case FieldKind::LIST:
            {
                // Partial takes at least one element and leaves at least one place free, so room
                // for 10 gives 1 to 9. Room for 1 cannot do both and gets its one element.
                const int16_t count =
                    fill == Fill::Empty ? 0
                    : fill == Fill::Full
                        ? static_cast<int16_t>(f.capacity)
                        : static_cast<int16_t>(between(1, f.capacity > 1 ? f.capacity - 1 : 1));
                // Copied bytewise because the image is a plain byte vector, addressed without its
                // struct type.
                std::memcpy(at, &count, sizeof count);
                for (int i = 0; i < count; ++i)
                {
                    // elementOffset counts from the start of the record, like offset, and not from
                    // the count. The width is the distance from one element to the next.
                    uint8_t* element = base + f.elementOffset + static_cast<size_t>(i) * f.width;
                    if (f.element == FieldKind::NESTED)
                    {
                        layout(GetLayout(f.nested), element);
                    }
                    else
                    {
                        scalar(element, f.width);
                    }
                }
                break;
            }
            default:
                scalar(at, f.width);
                break;
            }
        }
    }

private:
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

    // Takes arbitrary bit patterns, which for a floating-point field can include NaN. That does no
    // harm, because the tests compare bytes and not values.
    void scalar(uint8_t* at, uint32_t width)
    {
        for (uint32_t i = 0; i < width; ++i)
            at[i] = static_cast<uint8_t>(rng());
    }

    // Characters that have a counterpart in the packed code page.
    uint8_t character()
    {
        // Leaves out 0, which would end a text early, and the characters that turn into '~' and
        // could not come back unchanged. Built once, on first use; 127 + 3 + 64 = 194 characters
        // remain.
        static const std::vector<uint8_t> alphabet = []
        {
            std::vector<uint8_t> a;
            for (int c = 1; c < 256; ++c)
                if (c < 0x80 || c == 0xA8 || c == 0xB8 || c == 0xB9 || c >= 0xC0)
                    a.push_back(static_cast<uint8_t>(c));
            return a;
        }();
        return alphabet[static_cast<size_t>(between(0, static_cast<int>(alphabet.size()) - 1))];
    }

    // Writes at most capacity - 1 characters, so the last byte keeps the zero of the cleared image
    // as terminator. A field of 13 gets 12 characters under Full.
    void text(uint8_t* at, uint16_t capacity)
    {
        const int length = fill == Fill::Empty  ? 0
                           : fill == Fill::Full ? capacity - 1
                                                : between(0, capacity - 1);
        for (int i = 0; i < length; ++i)
            at[i] = character();
    }

    std::mt19937_64 rng;
    Fill fill;
};

// Encodes a random record, decodes the result and expects the same image byte for byte, with three
// fills and three seeds for each message that has a body.
TEST(ZelCodecRoundTrip, EveryMessageWithRandomContents)
{
    size_t checked = 0;
    for (const MessageDesc& m : Messages())
    {
        const LayoutDesc& l = GetLayout(m.layout);
        if (l.id == LayoutId::NO_BODY)
            continue;
        const auto id = static_cast<uint16_t>(m.id);
        const zel::codec::Program* program = zel::codec::FindProgram(id);
        ASSERT_NE(program, nullptr) << m.id;
        for (const Fill fill : {Fill::Empty, Fill::Partial, Fill::Full})
        {
            for (uint64_t seed = 1; seed <= 3; ++seed)
            {
                SCOPED_TRACE(std::string(l.name) + " seed " + std::to_string(seed) + " fill " +
                             std::to_string(static_cast<int>(fill)));
                Bytes native(l.size, 0);
                // The id is part of the seed, so messages with the same layout are tested with
                // different contents, while a failure can be repeated.
                RecordFiller(seed * 1000 + m.id, fill).layout(l, native.data());

                // The buffer is exactly packedMax bytes long, so an encoding that needs more than
                // the program promises fails here.
                Bytes packed(program->packedMax);
                const int n = xc_Encode(id, native.data(), native.size(), packed.data(), packed.size());
                ASSERT_GT(n, 0);
                packed.resize(static_cast<size_t>(n));
                if (fill == Fill::Full)
                {
                    // Full lists and texts must reach the limit exactly; a smaller size would mean
                    // that packedMax is set too high.
                    EXPECT_EQ(packed.size(), program->packedMax);
                }

                // The whole image is written: padding, text tails and unused room come back as zeros.
                Bytes back(l.size, 0xCD);
                size_t consumed = 0;
                ASSERT_EQ(
                    zel::codec::Decode(id, packed.data(), packed.size(), back.data(), back.size(), &consumed),
                    static_cast<int>(l.size));
                // Decoding has to use up what encoding wrote. Leftover bytes would mean that the
                // two directions disagree about a field, even if the image matched.
                EXPECT_EQ(consumed, packed.size());
                EXPECT_EQ(back, native);
                ++checked;
            }
        }
    }
    // 224 messages, of which 16 have no body, with nine runs each: 1872. The fixed number notices
    // messages that drop out of the loop.
    EXPECT_EQ(checked, (224u - 16u) * 9u);
}

TEST(ZelCodecRoundTrip, EncodingWritesTheBodyAloneAndLeavesTheRestOfTheBuffer)
{
    for (const MessageDesc& m : Messages())
    {
        const LayoutDesc& l = GetLayout(m.layout);
        if (l.id == LayoutId::NO_BODY)
            continue;
        const auto id = static_cast<uint16_t>(m.id);
        SCOPED_TRACE(l.name);
        for (const Fill fill : {Fill::Empty, Fill::Partial})
        {
            Bytes native(l.size, 0);
            RecordFiller(m.id, fill).layout(l, native.data());
            const Bytes body = encode(id, native.data(), native.size());
            // Eight bytes beyond the largest possible body, all preset to 0xEE, so a write behind
            // the returned length shows up even for a body of full size.
            Bytes out(zel::codec::FindProgram(id)->packedMax + 8, 0xEE);
            ASSERT_EQ(xc_Encode(id, native.data(), native.size(), out.data(), out.size()),
                      static_cast<int>(body.size()));
            EXPECT_TRUE(std::equal(body.begin(), body.end(), out.begin()));
            EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(body.size()), out.end(),
                                    [](uint8_t b) { return b == 0xEE; }));
        }
    }
}

TEST(ZelCodecRoundTrip, TruncatedBodiesAndSmallBuffersAreRefused)
{
    for (const MessageDesc& m : Messages())
    {
        const LayoutDesc& l = GetLayout(m.layout);
        if (l.id == LayoutId::NO_BODY)
            continue;
        SCOPED_TRACE(l.name);
        const auto id = static_cast<uint16_t>(m.id);
        Bytes native(l.size, 0);
        RecordFiller(m.id, Fill::Partial).layout(l, native.data());
        const Bytes packed = encode(id, native.data(), native.size());
        // Fatal, since packed.size() - 1 below would wrap around for an empty body.
        ASSERT_FALSE(packed.empty());

        Bytes back(l.size);
        // Tries each shorter length from 0 up, so the input breaks off once inside or before every
        // field, including within a number and before a text's NUL.
        for (size_t length = 0; length < packed.size(); ++length)
        {
            // Exactly `length` bytes on the heap, so a read past them is caught.
            const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(length));
            ASSERT_EQ(xc_Decode(id, cut.data(), cut.size(), back.data(), back.size()), XC_SHORT_INPUT)
                << length;
        }
        // The input is complete here and the native buffer is one byte too small; the next check
        // shortens the native record handed to the encoder instead.
        EXPECT_EQ(xc_Decode(id, packed.data(), packed.size(), back.data(), back.size() - 1), XC_NO_ROOM);
        EXPECT_EQ(xc_Encode(id, native.data(), native.size() - 1, back.data(), back.size()), XC_NO_ROOM);
        // An output buffer one byte short is refused and not written past.
        Bytes out(packed.size() - 1);
        EXPECT_EQ(xc_Encode(id, native.data(), native.size(), out.data(), out.size()), XC_NO_ROOM);
    }
}

// ---- layouts the catalogue does not use --------------------------------------------------------------

struct Line
{
    uint16_t a;
    char t[3];
};

struct Synthetic
{
    char c;
    char t2[2];
    char t13[13];
    int16_t n_count;
    uint32_t n[10];
    uint16_t u;
    uint32_t fixed[3];
    int16_t lines_count;
    Line lines[5];
    uint64_t big;
};

struct RecordList
{
    int16_t lines_count;
    Line lines[3];
    uint16_t after;
};

int64_t g_line[] = {0, 2, -3, 7, 0};
// The words of Synthetic in order: a character (7), texts of 2 and 13, a list with room for ten
// 4-byte numbers, a 2-byte number, a fixed array of three 4-byte numbers, a list of up to five
// Line records, an 8-byte number. The two counts have no word of their own, since the list codes
// include them.
int64_t g_synthetic[] = {0, 7, -2, 7, -13, 7, -1010, 4, 2, -3, 4, -1005, reinterpret_cast<int64_t>(g_line),
                         8, 0};
// 9 is another way to write a record list: the room (3) and the record's address follow as
// separate words. Such a layout can be decoded but not encoded.
int64_t g_recordList[] = {0, 9, 3, reinterpret_cast<int64_t>(g_line), 2, 0};
int64_t g_badCode[] = {0, 2, 3, 0};
// SetUp puts the array's own address into the middle word, which makes the layout contain itself
// without end.
int64_t g_cycle[] = {0, 0, 0};
int64_t g_empty[] = {0, 0};
int64_t g_negativeWord[] = {0, 2, -2000, 0}; // below every array code: neither a code nor an address

// Native images around the 16 MiB limit: 4 KiB, 2 MiB, then 16 MiB exactly, one byte more, and 32 MiB
// held 128 times (2^32 bytes: a size that wraps to 0 in 32 bits).
int64_t g_4k[] = {0, -512, 8, 0};
int64_t g_2m[] = {0, -512, reinterpret_cast<int64_t>(g_4k), 0};
int64_t g_16m[] = {0, -8, reinterpret_cast<int64_t>(g_2m), 0};
int64_t g_16mPlus1[] = {0, -8, reinterpret_cast<int64_t>(g_2m), 1, 0};
int64_t g_32m[] = {0, -16, reinterpret_cast<int64_t>(g_2m), 0};
int64_t g_4g[] = {0, -128, reinterpret_cast<int64_t>(g_32m), 0};

constexpr uint16_t kSynthetic = 100;
constexpr uint16_t kRecordList = 101;
constexpr uint16_t kBadCode = 102;
constexpr uint16_t kCycle = 103;
constexpr uint16_t kEmpty = 104;
constexpr uint16_t kNegativeWord = 105;
constexpr uint16_t k16m = 106;
constexpr uint16_t k16mPlus1 = 107;
constexpr uint16_t k4g = 108;

X_MTABLE_TYPE g_table[] = {{kSynthetic, g_synthetic, 0},
                           {kRecordList, g_recordList, 1},
                           {kBadCode, g_badCode, 2},
                           {kCycle, g_cycle, 2},
                           {kEmpty, g_empty, 0},
                           {kNegativeWord, g_negativeWord, 0},
                           {k16m, g_16m, 0},
                           {k16mPlus1, g_16mPlus1, 0},
                           {k4g, g_4g, 0},
                           {0, nullptr, 0}};

// Replaces the table that ids are looked up in for the length of one test. The table is shared by
// the whole process, so TearDown must put the catalogue's own back, or tests that run later would
// find these layouts.
class ZelCodecSynthetic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before SetMTable, so that the cycle is already there when the table is taken
        // over.
        g_cycle[1] = reinterpret_cast<int64_t>(g_cycle);
        SetMTable(g_table);
    }
    void TearDown() override { SetMTable(_x_mtable); }

    static Synthetic sample()
    {
        Synthetic s{};
        s.c = '\xC0';
        std::memcpy(s.t2, "AB", 2); // full width, no NUL
        std::strcpy(s.t13, "ABCD");
        s.n_count = 3;
        s.n[0] = 1;
        s.n[1] = 2;
        s.n[2] = 3;
        s.u = 0x0102;
        s.fixed[0] = 4;
        s.fixed[1] = 5;
        s.fixed[2] = 6;
        s.lines_count = 1;
        s.lines[0].a = 9;
        std::strcpy(s.lines[0].t, "xy");
        s.big = 0x0102030405060708;
        return s;
    }

    // The tests below cut and insert at fixed places in these 51 bytes: c at 0, t2 at 1, t13 with
    // its NUL at 3 to 7, the count of n at 8, its three elements at 10 to 21, u at 22, fixed at
    // 24, the count of lines at 36, its one record at 38 to 42, big at 43. A change in sample()
    // moves them.
    static Bytes samplePacked()
    {
        return bytes({0x80, 'A', 'B', 'A', 'B', 'C', 'D', 0,   0, 3, 0, 0, 0, 1, 0, 0, 0,
                      2,    0,   0,   0,   3,   1,   2,   0,   0, 0, 4, 0, 0, 0, 5, 0, 0,
                      0,    6,   0,   1,   0,   9,   'x', 'y', 0, 1, 2, 3, 4, 5, 6, 7, 8});
    }
};

TEST_F(ZelCodecSynthetic, NativeOffsetsFollowNaturalAlignment)
{
    const zel::codec::Program* p = zel::codec::FindProgram(kSynthetic);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->valid);
    EXPECT_EQ(p->nativeSize, sizeof(Synthetic));
    EXPECT_EQ(p->alignment, alignof(Synthetic));
    // One entry for each operation, so n and lines are missing: they belong to the operation of
    // their count. Alignment leaves gaps, for example n_count at 16 takes two bytes, yet n starts
    // at 20 because its elements need a multiple of 4.
    const std::vector<uint32_t> offsets = {offsetof(Synthetic, c),           offsetof(Synthetic, t2),
                                           offsetof(Synthetic, t13),         offsetof(Synthetic, n_count),
                                           offsetof(Synthetic, u),           offsetof(Synthetic, fixed),
                                           offsetof(Synthetic, lines_count), offsetof(Synthetic, big)};
    ASSERT_EQ(p->ops.size(), offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i)
        EXPECT_EQ(p->ops[i].offset, offsets[i]) << i;
    EXPECT_EQ(p->ops[3].dataOffset, offsetof(Synthetic, n));
    EXPECT_EQ(p->ops[6].dataOffset, offsetof(Synthetic, lines));
    // A Line has five bytes of content but takes six, because its uint16_t needs an even address
    // in the next element.
    EXPECT_EQ(p->ops[6].elementSize, sizeof(Line));

    const zel::codec::Program* r = zel::codec::FindProgram(kRecordList);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nativeSize, sizeof(RecordList));
    EXPECT_EQ(r->ops[1].offset, offsetof(RecordList, after));
}

TEST_F(ZelCodecSynthetic, PackedFormByHand)
{
    const Synthetic s = sample();
    const Bytes packed = encode(kSynthetic, &s, sizeof s);
    EXPECT_EQ(packed, samplePacked());
    const auto back = decodeAs<Synthetic>(kSynthetic, packed);
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
}

TEST_F(ZelCodecSynthetic, ReceivedTextsEndWithinTheirField)
{
    // Thirteen characters without NUL: the field keeps twelve and ends with NUL. A text shorter than
    // four characters keeps all of them.
    Bytes packed = samplePacked();
    const Bytes full13 = bytes({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'});
    // Bytes 3 to 7 are "ABCD" with its NUL. The replacement fills the whole width and therefore
    // has no NUL.
    packed.erase(packed.begin() + 3, packed.begin() + 8);
    packed.insert(packed.begin() + 3, full13.begin(), full13.end());
    const auto back = decodeAs<Synthetic>(kSynthetic, packed);
    EXPECT_EQ(std::string(back.t13), "ABCDEFGHIJKL");
    EXPECT_EQ(back.t13[12], '\0');
    EXPECT_EQ(std::string(back.t2, 2), "AB");
    // Shows that all 13 characters were read although 12 were kept; otherwise u would start one
    // byte too early.
    EXPECT_EQ(back.u, 0x0102);
}

TEST_F(ZelCodecSynthetic, CountsOutsideTheRoom)
{
    // Twelve elements into room for ten: ten kept, two read and dropped, the next field in step.
    Bytes packed = samplePacked();
    const auto countAt = packed.begin() + 8;
    // Removes the count and its three 4-byte elements. The erase invalidates countAt, so the
    // insert below works out the position anew.
    packed.erase(countAt, countAt + 2 + 12);
    Bytes twelve = bytes({0, 12});
    for (int i = 1; i <= 12; ++i)
        twelve.insert(twelve.end(), {0, 0, 0, static_cast<uint8_t>(i)});
    packed.insert(packed.begin() + 8, twelve.begin(), twelve.end());
    auto back = decodeAs<Synthetic>(kSynthetic, packed);
    EXPECT_EQ(back.n_count, 10);
    EXPECT_EQ(back.n[9], 10u);
    EXPECT_EQ(back.u, 0x0102);
    EXPECT_EQ(back.big, 0x0102030405060708u);

    // A negative count (nothing was sent) is no element.
    packed = samplePacked();
    packed.erase(packed.begin() + 8, packed.begin() + 8 + 2 + 12);
    // 0xFFFF is -1 as a signed count. No element bytes follow it, so u must be read directly
    // behind the count.
    packed.insert(packed.begin() + 8, {0xFF, 0xFF});
    back = decodeAs<Synthetic>(kSynthetic, packed);
    EXPECT_EQ(back.n_count, 0);
    EXPECT_EQ(back.u, 0x0102);

    // A native count outside 0..room is sent clamped.
    Synthetic s = sample();
    s.n_count = 12;
    Bytes clamped = encode(kSynthetic, &s, sizeof s);
    EXPECT_EQ(clamped[8], 0);
    EXPECT_EQ(clamped[9], 10);
    // Ten elements are sent instead of three, which is 28 bytes more: 79 in place of 51. With the
    // count of -1 below, the three elements drop out and 39 bytes remain.
    EXPECT_EQ(clamped.size(), samplePacked().size() + 7 * 4);
    s.n_count = -1;
    clamped = encode(kSynthetic, &s, sizeof s);
    EXPECT_EQ(clamped.size(), samplePacked().size() - 3 * 4);
    EXPECT_EQ(clamped[8], 0);
    EXPECT_EQ(clamped[9], 0);
}

TEST_F(ZelCodecSynthetic, RecordListsDecodeOnly)
{
    // Four records for room of three: the fourth (number 4, empty text) must be read and dropped
    // so that 0x1234 lands in after.
    const Bytes packed = bytes({0, 4, 0, 1, 'a', 0, 0, 2, 'b', 'c', 0, 0, 3, 0, 0, 4, 0, 0x12, 0x34});
    const auto back = decodeAs<RecordList>(kRecordList, packed);
    EXPECT_EQ(back.lines_count, 3);
    EXPECT_EQ(back.lines[1].a, 2);
    EXPECT_STREQ(back.lines[1].t, "bc");
    EXPECT_EQ(back.lines[2].a, 3);
    EXPECT_EQ(back.after, 0x1234);
    EXPECT_EQ(xc_Encode(kRecordList, &back, sizeof back, Bytes(64).data(), 64), XC_BAD_LAYOUT);
}

TEST_F(ZelCodecSynthetic, BrokenAndEmptyLayouts)
{
    uint8_t native[64] = {};
    uint8_t packed[64] = {};
    // A broken layout is refused in both directions with an error of its own and not as an unknown
    // id: the table does contain the message, and its level can still be looked up.
    for (const uint16_t id : {kBadCode, kCycle, kNegativeWord, k16mPlus1, k4g})
    {
        EXPECT_EQ(xc_Encode(id, native, sizeof native, packed, sizeof packed), XC_BAD_LAYOUT) << id;
        EXPECT_EQ(xc_Decode(id, packed, sizeof packed, native, sizeof native), XC_BAD_LAYOUT) << id;
    }
    EXPECT_EQ(GetMLevel(kCycle), 2);
    // A layout without fields is valid, unlike the broken ones above. There is nothing to convert,
    // so null pointers with size 0 are accepted.
    EXPECT_EQ(xc_Encode(kEmpty, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(xc_Decode(kEmpty, nullptr, 0, nullptr, 0), 0);
    // The swapped table is the one ids are looked up in.
    EXPECT_EQ(GetMLevel(204), -1);

    // A native image of 16 MiB is the largest a layout may describe.
    const zel::codec::Program* largest = zel::codec::FindProgram(k16m);
    ASSERT_NE(largest, nullptr);
    EXPECT_TRUE(largest->valid);
    EXPECT_EQ(largest->nativeSize, 1u << 24);
    // A broken layout still has a program, marked as not valid, so a caller has to check valid as
    // well as null. For k4g the size must not be computed in 32 bits, where 128 times 32 MiB wraps
    // to 0 and would look small enough.
    for (const uint16_t id : {k16mPlus1, k4g})
        EXPECT_FALSE(zel::codec::FindProgram(id)->valid) << id;
}

} // namespace
