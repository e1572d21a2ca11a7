// Packing into an output with room for the largest packing (texts moved as 16-byte windows, integers
// swapped 16 bytes at a time) against bytes built by hand and against the checked walk that an exact
// output takes: texts of every length at every capacity near the window's, before other fields and at
// the end of the record, with characters above 127 before and after their NUL; lists of every count
// at odd packed positions. Runs and lists moved in 16-byte blocks and texts packed with the steps after
// them as one operation, against the plain walk: every width, length, count and neighbour that decides
// whether the blocks fit. Records and outputs are exact heap blocks, so that a byte read or written
// past them is caught by the address sanitizer. And the wide byte moves against plain ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Marshal/WideBytes.h"
#include "xw_proto/LayoutWalk.h"
#include "xw_proto/Marshal.h"

namespace
{

using namespace xw_proto;
using Bytes = std::vector<uint8_t>;

std::unique_ptr<MarshalTable> RoomyTable(int64_t* layout)
{
    X_MTABLE_TYPE table[] = {{1, layout, 0}, {0, nullptr, 0}};
    return MarshalTable::Prepare(table);
}

// Packs native into an output of exactly n bytes; the packed bytes, or none on a refusal (result kept).
Bytes PackRoomy(const MarshalTable& t, const Bytes& native, size_t n, TextMode mode, int& result)
{
    auto out = std::make_unique<uint8_t[]>(n == 0 ? 1 : n);
    result = t.Pack(1, native.data(), native.size(), out.get(), n, mode);
    return result < 0 ? Bytes{} : Bytes(out.get(), out.get() + result);
}

uint8_t WireChar(uint8_t c, TextMode mode)
{
    return mode == TextMode::CONVERT ? TextCharToWire(c) : c;
}

// The packed text of a field: up to and including its first NUL, else all of it, through the table.
Bytes PackedText(const uint8_t* field, size_t capacity, TextMode mode)
{
    Bytes b;
    for (size_t i = 0; i < capacity; ++i)
    {
        b.push_back(WireChar(field[i], mode));
        if (field[i] == 0)
            break;
    }
    return b;
}

// Text contents of a field of capacity: length characters (no NUL within them), a NUL when shorter,
// then what follows the NUL. high: where the characters above 127 go.
enum class High
{
    NONE,
    FIRST,      // the first character
    LAST,       // the last character before the NUL (or of a full field)
    AFTER_NUL,  // only behind the NUL
    EVERYWHERE, // every character and every byte behind the NUL
};

void FillText(uint8_t* field, size_t capacity, size_t length, High high)
{
    for (size_t i = 0; i < capacity; ++i)
    {
        uint8_t c = static_cast<uint8_t>('a' + i % 26);
        if (i == length)
            c = 0;
        else if (i > length)
            c = high == High::AFTER_NUL || high == High::EVERYWHERE ? 0xC1 : static_cast<uint8_t>('z');
        else if (high == High::EVERYWHERE || (high == High::FIRST && i == 0) ||
                 (high == High::LAST && i + 1 == length))
            c = static_cast<uint8_t>(0xC0 + i % 32);
        field[i] = c;
    }
}

constexpr int64_t kCapacities[] = {1, 2, 7, 8, 9, 13, 15, 16, 17, 24, 31, 33, 65};
constexpr High kHighs[] = {High::NONE, High::FIRST, High::LAST, High::AFTER_NUL, High::EVERYWHERE};
constexpr TextMode kModes[] = {TextMode::AS_IS, TextMode::CONVERT};

// Compares the packing into an output of the largest packing's size and into larger ones with the
// bytes by hand, and with the checked walk of an exact output; one byte less is refused.
void ExpectPacking(const MarshalTable& t, const Bytes& native, const Bytes& expected, TextMode mode)
{
    const size_t largest = t.Find(1)->program->packedMax;
    for (const size_t n : {largest, largest + 1, largest + 64})
    {
        SCOPED_TRACE(n);
        int result = 0;
        EXPECT_EQ(PackRoomy(t, native, n, mode, result), expected);
    }
    int result = 0;
    EXPECT_EQ(PackRoomy(t, native, expected.size(), mode, result), expected) << "exact output";
    if (!expected.empty())
    {
        PackRoomy(t, native, expected.size() - 1, mode, result);
        EXPECT_EQ(result, MARSHAL_NO_ROOM);
    }
}

// A text before a byte and a 32-bit integer, and a text alone (its window would pass the record's end).
TEST(XwMarshalRoomy, TextsOfEveryLengthBeforeFieldsAndAtTheEnd)
{
    for (const int64_t capacity : kCapacities)
    {
        SCOPED_TRACE(capacity);
        int64_t before[] = {0, -capacity, CODE_CHAR, CODE_BYTE, CODE_INT32, 0};
        int64_t alone[] = {0, CODE_BYTE, -capacity, CODE_CHAR, 0};
        auto first = RoomyTable(before);
        auto last = RoomyTable(alone);
        ASSERT_TRUE(first && last);
        const auto cap = static_cast<size_t>(capacity);
        for (size_t length = 0; length <= cap; ++length)
        {
            SCOPED_TRACE(length);
            for (const High high : kHighs)
            {
                SCOPED_TRACE(static_cast<int>(high));
                for (const TextMode mode : kModes)
                {
                    // text, byte 0x5A, u32 0x01020304 at the next multiple of 4.
                    Bytes a(first->Find(1)->nativeSize, 0);
                    FillText(a.data(), cap, length, high);
                    const size_t at = (cap + 1 + 3) & ~size_t{3};
                    a[cap] = 0x5A;
                    a[at] = 4;
                    a[at + 1] = 3;
                    a[at + 2] = 2;
                    a[at + 3] = 1;
                    Bytes expected = PackedText(a.data(), cap, mode);
                    expected.insert(expected.end(), {0x5A, 1, 2, 3, 4});
                    ExpectPacking(*first, a, expected, mode);

                    // byte 0x77, then the text to the end of the record.
                    Bytes b(last->Find(1)->nativeSize, 0);
                    b[0] = 0x77;
                    FillText(b.data() + 1, cap, length, high);
                    expected = {0x77};
                    const Bytes text = PackedText(b.data() + 1, cap, mode);
                    expected.insert(expected.end(), text.begin(), text.end());
                    ExpectPacking(*last, b, expected, mode);
                }
            }
        }
    }
}

// A text followed by one integer of each width (taken with the text as one step when the text's window
// fits), the integer last in the record or followed by two more of its width (a run, taken with the text
// only where it moves in blocks).
TEST(XwMarshalRoomy, TextsThenOneIntegerOrARunOfEachWidth)
{
    bool taken[9] = {};
    for (const int64_t width : {int64_t{2}, int64_t{4}, int64_t{8}})
    {
        for (const int64_t capacity : kCapacities)
        {
            for (const size_t integers : {size_t{1}, size_t{3}})
            {
                SCOPED_TRACE(testing::Message() << width << " " << capacity << " " << integers);
                int64_t layout[] = {0, -capacity, CODE_CHAR, width, width, width, 0};
                layout[3 + integers] = 0;
                auto t = RoomyTable(layout);
                ASSERT_TRUE(t);
                const layout::Program& program = *t->Find(1)->program;
                for (const layout::Step& step : program.roomy)
                    if (layout::FusedSteps(step.pack) > 1)
                        taken[width] = true;
                const auto cap = static_cast<size_t>(capacity);
                const auto w = static_cast<size_t>(width);
                const size_t at = (cap + w - 1) / w * w;
                for (size_t length = 0; length <= cap; ++length)
                {
                    for (const High high : kHighs)
                    {
                        for (const TextMode mode : kModes)
                        {
                            Bytes native(t->Find(1)->nativeSize, 0);
                            ASSERT_EQ(native.size(), at + integers * w) << "layout as assumed";
                            FillText(native.data(), cap, length, high);
                            Bytes expected = PackedText(native.data(), cap, mode);
                            // Native little-endian bytes 0x11, 0x12, ...; packed most significant first.
                            for (size_t i = 0; i < integers; ++i)
                            {
                                for (size_t b = 0; b < w; ++b)
                                    native[at + i * w + b] = static_cast<uint8_t>(0x11 + i * w + b);
                                for (size_t b = w; b-- > 0;)
                                    expected.push_back(static_cast<uint8_t>(0x11 + i * w + b));
                            }
                            ExpectPacking(*t, native, expected, mode);
                        }
                    }
                }
            }
        }
    }
    EXPECT_TRUE(taken[2] && taken[4] && taken[8]) << "a text and an integer taken as one step";
}

// Texts one after another, each of its own length: every packed position within a window.
TEST(XwMarshalRoomy, TextsAfterTextsOfEveryLength)
{
    int64_t layout[] = {0, -13, CODE_CHAR, -5, CODE_CHAR, -17, CODE_CHAR, -13, CODE_CHAR, 0};
    auto t = RoomyTable(layout);
    ASSERT_TRUE(t);
    const size_t caps[] = {13, 5, 17, 13};
    for (size_t seed = 0; seed < 200; ++seed)
    {
        SCOPED_TRACE(seed);
        Bytes native(t->Find(1)->nativeSize, 0);
        Bytes expected;
        size_t at = 0;
        for (size_t i = 0; i < 4; ++i)
        {
            const size_t length = (seed * (i + 3) + i * 7) % (caps[i] + 1);
            FillText(native.data() + at, caps[i], length, kHighs[(seed + i) % 5]);
            const Bytes text = PackedText(native.data() + at, caps[i], TextMode::CONVERT);
            expected.insert(expected.end(), text.begin(), text.end());
            at += caps[i];
        }
        ExpectPacking(*t, native, expected, TextMode::CONVERT);
    }
}

// A text of 3 (an odd packed position after it), then a counted list of room 20 of each element kind.
TEST(XwMarshalRoomy, ListsOfEveryCountAtAnOddPosition)
{
    struct Kind
    {
        int64_t code;
        size_t width;
    };
    for (const Kind kind : {Kind{CODE_BYTE, 1}, Kind{CODE_CHAR, 1}, Kind{CODE_INT16, 2}, Kind{CODE_INT32, 4},
                            Kind{CODE_INT64, 8}})
    {
        SCOPED_TRACE(kind.code);
        int64_t layout[] = {0, -3, CODE_CHAR, -1020, kind.code, CODE_BYTE, 0};
        auto t = RoomyTable(layout);
        ASSERT_TRUE(t);
        // The text at 0, the count at 4, the room from 6 at the element's alignment, then the byte.
        const size_t first = (6 + kind.width - 1) / kind.width * kind.width;
        for (size_t count = 0; count <= 20; ++count)
        {
            SCOPED_TRACE(count);
            Bytes native(t->Find(1)->nativeSize, 0);
            ASSERT_EQ(native.size(), first + 20 * kind.width + 1) << "layout as assumed";
            native[0] = 'a';
            native[1] = 'b';
            native[4] = static_cast<uint8_t>(count);
            for (size_t i = 0; i < 20 * kind.width; ++i)
                native[first + i] = static_cast<uint8_t>(0x80 + i);
            native.back() = 0x42;
            Bytes expected = {'a', 'b', 0, 0, static_cast<uint8_t>(count)};
            for (size_t e = 0; e < count; ++e)
                for (size_t b = 0; b < kind.width; ++b)
                {
                    const uint8_t v = native[first + e * kind.width + (kind.width - 1 - b)];
                    expected.push_back(kind.code == CODE_CHAR ? TextCharToWire(v) : v);
                }
            expected.push_back(0x42);
            ExpectPacking(*t, native, expected, TextMode::CONVERT);
        }
    }
}

// ---- runs and lists in blocks, texts fused with the steps after them ------------------------------

// The first step of each operation of the roomy program.
std::vector<layout::PackOp> RoomyOps(const layout::Program& program)
{
    std::vector<layout::PackOp> ops;
    for (size_t i = 0; i < program.roomy.size(); i += layout::FusedSteps(program.roomy[i].pack))
        ops.push_back(program.roomy[i].pack);
    return ops;
}

// Packs native (an exact block of the program's image) by the plain walk, and by the roomy program into
// an exact block of the largest packing: the same fault, and the same bytes.
void ExpectRoomyAsPlain(const layout::Program& program, const Bytes& native, const layout::CharTable& chars,
                        layout::CountRule counts)
{
    ASSERT_EQ(native.size(), program.end);
    const layout::Rules plain{&chars, counts, false};
    const layout::Rules roomy{&chars, counts, true};
    ASSERT_TRUE(layout::IsRoomy(program, program.packedMax, roomy));
    Bytes expected(program.packedMax + 16);
    size_t expectedSize = 0;
    const layout::Fault expectedFault =
        layout::Encode(program, native.data(), expected.data(), expected.size(), plain, expectedSize);
    expected.resize(expectedSize);
    auto out = std::make_unique<uint8_t[]>(program.packedMax);
    size_t written = 0;
    const layout::Fault fault =
        layout::Encode(program, native.data(), out.get(), program.packedMax, roomy, written);
    ASSERT_EQ(fault, expectedFault);
    ASSERT_EQ(Bytes(out.get(), out.get() + written), expected);
}

// Native bytes 0x80, 0x81, ... from `from` on (values that swap to other values).
void FillPattern(Bytes& native, size_t from, uint8_t seed)
{
    for (size_t i = from; i < native.size(); ++i)
        native[i] = static_cast<uint8_t>(0x80 + seed + i * 7);
}

// A byte or a short text, then a run of n bytes or integers of each width (one step), then nothing, a byte, a
// 64-bit value (after padding: more native bytes than packed ones) or a text of 16: the run moves in
// blocks where the record and the steps after it hold the bytes up to its next multiple of 16, after
// the text as one operation with it.
TEST(XwMarshalRoomy, RunsOfEveryWidthAndLengthInBlocksOrNot)
{
    std::vector<layout::PackOp> seen;
    for (const int64_t width : {CODE_BYTE, CODE_INT16, CODE_INT32, CODE_INT64})
        for (size_t n = 2; n <= 9; ++n)
            for (const int64_t lead : {CODE_BYTE, int64_t{-5}})
                for (const int64_t after : {int64_t{0}, CODE_BYTE, CODE_INT64, int64_t{-16}})
                {
                    SCOPED_TRACE(testing::Message()
                                 << width << " x " << n << " after " << lead << ", then " << after);
                    std::vector<int64_t> codes = {0, lead};
                    if (lead < 0)
                        codes.push_back(CODE_CHAR);
                    codes.insert(codes.end(), n, width);
                    codes.push_back(after);
                    if (after < 0)
                        codes.push_back(CODE_CHAR);
                    codes.push_back(0);
                    layout::Compiler compiler(false);
                    const layout::Program& program = *compiler.Compile(codes.data());
                    ASSERT_TRUE(program.valid);
                    const std::vector<layout::PackOp> ops = RoomyOps(program);
                    seen.insert(seen.end(), ops.begin(), ops.end());
                    for (uint8_t seed = 0; seed < 3; ++seed)
                    {
                        Bytes native(program.end, 0);
                        FillPattern(native, 0, seed);
                        if (lead < 0)
                            FillText(native.data(), 5, seed * 2, kHighs[seed]);
                        for (const layout::CharTable* chars : {&layout::TO_WIRE_CHARS, &layout::SAME_CHARS})
                            ExpectRoomyAsPlain(program, native, *chars, layout::CountRule::REFUSE);
                    }
                }
    using layout::PackOp;
    for (const PackOp op :
         {PackOp::COPY, PackOp::SWAP2, PackOp::SWAP4, PackOp::SWAP8, PackOp::COPY_BLOCKS,
          PackOp::SWAP2_BLOCKS, PackOp::SWAP4_BLOCKS, PackOp::SWAP8_BLOCKS, PackOp::TEXT_WIDE_SWAP2_BLOCKS,
          PackOp::TEXT_WIDE_SWAP4_BLOCKS, PackOp::TEXT_WIDE_SWAP8_BLOCKS})
        EXPECT_NE(std::find(seen.begin(), seen.end(), op), seen.end()) << static_cast<int>(op);
}

// A text of 3, then a counted list of each element kind and room, then nothing, a byte or a 64-bit value
// (after padding); every count within the room and the counts past it either way, refused and clamped.
TEST(XwMarshalRoomy, ListsOfEveryKindAndCountInBlocksOrNot)
{
    std::vector<layout::PackOp> seen;
    for (const int64_t element : {CODE_BYTE, CODE_CHAR, CODE_INT16, CODE_INT32, CODE_INT64})
        for (const int64_t room : {1, 2, 7, 8, 16, 17})
            for (const int64_t after : {int64_t{0}, CODE_BYTE, CODE_INT64})
            {
                SCOPED_TRACE(testing::Message() << element << " room " << room << " then " << after);
                int64_t codes[] = {0, -3, CODE_CHAR, -1000 - room, element, after, 0};
                layout::Compiler compiler(false);
                const layout::Program& program = *compiler.Compile(codes);
                ASSERT_TRUE(program.valid);
                const std::vector<layout::PackOp> ops = RoomyOps(program);
                seen.insert(seen.end(), ops.begin(), ops.end());
                const layout::Step& list = program.steps[1];
                ASSERT_EQ(list.kind, layout::StepKind::LIST);
                std::vector<int32_t> counts = {-1, INT16_MIN, INT16_MAX, static_cast<int32_t>(room + 1)};
                for (int32_t c = 0; c <= room; ++c)
                    counts.push_back(c);
                for (const int32_t count : counts)
                {
                    SCOPED_TRACE(count);
                    Bytes native(program.end, 0);
                    FillPattern(native, list.dataOffset, static_cast<uint8_t>(count));
                    native[0] = 'a';
                    native[1] = 0xC3;
                    const auto stored = static_cast<int16_t>(count);
                    std::memcpy(native.data() + list.offset, &stored, sizeof stored);
                    for (const layout::CountRule rule : {layout::CountRule::REFUSE, layout::CountRule::CLAMP})
                        ExpectRoomyAsPlain(program, native, layout::TO_WIRE_CHARS, rule);
                }
            }
    using layout::PackOp;
    for (const PackOp op : {PackOp::LIST, PackOp::LIST_COPY_BLOCKS, PackOp::LIST_SWAP2_BLOCKS,
                            PackOp::LIST_SWAP4_BLOCKS, PackOp::LIST_SWAP8_BLOCKS})
        EXPECT_NE(std::find(seen.begin(), seen.end(), op), seen.end()) << static_cast<int>(op);
}

// Two texts, one integer of each width or none, and a text of 16 after them: the texts of every length
// (longer than the window too) with characters above 127 here and there, packed as one operation.
TEST(XwMarshalRoomy, TwoTextsAndAnIntegerAsOneOperation)
{
    std::vector<layout::PackOp> seen;
    const int64_t capacities[] = {5, 13, 16, 17, 31};
    for (const int64_t first : capacities)
        for (const int64_t second : capacities)
            for (const int64_t integer : {int64_t{0}, CODE_INT16, CODE_INT32, CODE_INT64})
            {
                SCOPED_TRACE(testing::Message() << first << " " << second << " " << integer);
                std::vector<int64_t> codes = {0, -first, CODE_CHAR, -second, CODE_CHAR};
                if (integer != 0)
                    codes.push_back(integer);
                codes.insert(codes.end(), {-16, CODE_CHAR, 0});
                layout::Compiler compiler(false);
                const layout::Program& program = *compiler.Compile(codes.data());
                ASSERT_TRUE(program.valid);
                const std::vector<layout::PackOp> ops = RoomyOps(program);
                seen.insert(seen.end(), ops.begin(), ops.end());
                const auto a = static_cast<size_t>(first);
                const auto b = static_cast<size_t>(second);
                for (size_t round = 0; round < 40; ++round)
                {
                    Bytes native(program.end, 0);
                    FillPattern(native, a + b, static_cast<uint8_t>(round));
                    FillText(native.data(), a, (round * 3) % (a + 1), kHighs[round % 5]);
                    FillText(native.data() + a, b, (round * 7 + 2) % (b + 1), kHighs[(round / 5) % 5]);
                    FillText(native.data() + program.steps.back().offset, 16, round % 17, High::NONE);
                    for (const layout::CharTable* chars : {&layout::TO_WIRE_CHARS, &layout::SAME_CHARS})
                        ExpectRoomyAsPlain(program, native, *chars, layout::CountRule::REFUSE);
                }
            }
    using layout::PackOp;
    for (const PackOp op : {PackOp::TEXT_WIDE_TEXT_WIDE, PackOp::TEXT_WIDE_TEXT_WIDE_SWAP2,
                            PackOp::TEXT_WIDE_TEXT_WIDE_SWAP4, PackOp::TEXT_WIDE_TEXT_WIDE_SWAP8})
        EXPECT_NE(std::find(seen.begin(), seen.end(), op), seen.end()) << static_cast<int>(op);
}

// ---- the wide byte moves -------------------------------------------------------------------------

template <typename T> void ExpectSwapRuns()
{
    for (size_t n = 0; n <= 40; ++n)
        for (size_t shift = 0; shift < 4; ++shift)
        {
            SCOPED_TRACE(testing::Message() << sizeof(T) << " x " << n << " at +" << shift);
            Bytes src(shift + n * sizeof(T));
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = static_cast<uint8_t>(i * 37 + 11);
            Bytes expected(n * sizeof(T));
            for (size_t e = 0; e < n; ++e)
                for (size_t b = 0; b < sizeof(T); ++b)
                    expected[e * sizeof(T) + b] = src[shift + e * sizeof(T) + sizeof(T) - 1 - b];
            // Exact blocks: a byte moved past the run is caught.
            auto wideOut = std::make_unique<uint8_t[]>(expected.size() + 1);
            auto wordsOut = std::make_unique<uint8_t[]>(expected.size() + 1);
            xw_proto::layout::wide::SwapRun<T>(wideOut.get(), src.data() + shift, n);
            xw_proto::layout::wide::SwapRunWords<T>(wordsOut.get(), src.data() + shift, n);
            EXPECT_EQ(Bytes(wideOut.get(), wideOut.get() + expected.size()), expected);
            EXPECT_EQ(Bytes(wordsOut.get(), wordsOut.get() + expected.size()), expected);
        }
}

TEST(XwMarshalWideBytes, SwapRunsOfEveryLengthAndAlignment)
{
    ExpectSwapRuns<uint16_t>();
    ExpectSwapRuns<uint32_t>();
    ExpectSwapRuns<uint64_t>();
}

TEST(XwMarshalWideBytes, WindowsFindTheirZeroHighAndMarkedBytes)
{
    const uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
    for (size_t seed = 0; seed < 3000; ++seed)
    {
        uint8_t bytes[16];
        unsigned zeros = 0;
        unsigned highs = 0;
        for (size_t i = 0; i < 16; ++i)
        {
            bytes[i] = values[(seed * 7 + i * (seed % 13 + 1) + seed / 16) % 7];
            zeros |= (bytes[i] == 0 ? 1u : 0u) << i;
            highs |= (bytes[i] >= 0x80 ? 1u : 0u) << i;
        }
        SCOPED_TRACE(seed);
        const auto window = xw_proto::layout::wide::ReadWindow(bytes);
        EXPECT_EQ(window.zeros, zeros);
        EXPECT_EQ(window.highs, highs);
        unsigned wordZeros = 0;
        unsigned wordHighs = 0;
        xw_proto::layout::wide::ScanWords(bytes, wordZeros, wordHighs);
        EXPECT_EQ(wordZeros, zeros);
        EXPECT_EQ(wordHighs, highs);
        uint8_t out[16] = {};
        xw_proto::layout::wide::WriteWindow(out, window);
        EXPECT_EQ(std::memcmp(out, bytes, 16), 0);
        const auto marked = xw_proto::layout::wide::ReadMarkedWindow(bytes);
        EXPECT_EQ(marked.marks, zeros | highs);
        uint8_t markedOut[16] = {};
        xw_proto::layout::wide::WriteWindow(markedOut, marked);
        EXPECT_EQ(std::memcmp(markedOut, bytes, 16), 0);
    }
}

} // namespace
