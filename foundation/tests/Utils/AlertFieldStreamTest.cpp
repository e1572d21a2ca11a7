/*
 * Checks the bytes that alert field containers produce, and the hash taken over them, against
 * values spelled out by hand or computed by a separate reference. The table tests add one field to
 * a new container through a lambda and compare the whole content, count prefix included, after the
 * BytesOf helpers have turned it into a plain vector. The other tests cover nesting, handing
 * buffers over, growth, refused values and the older container with its 16-bit lengths. Tests
 * share the helpers but no state, so their order does not matter.
 */
#include "foundation/Utils/AlertFieldStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using Library::Buffer;
using Library::Utils::CAlertFieldContainerEx;
using Library::Utils::CLegacyAlertFieldContainer;
namespace FieldType = Library::Utils::AlertFieldType;
using Bytes = std::vector<uint8_t>;

namespace
{

// Size 0 gives an empty vector without looking at the pointer, so an empty container or buffer may
// pass null.
Bytes BytesOf(const uint8_t* data, uint64_t size)
{
    return size == 0 ? Bytes() : Bytes(data, data + size);
}

// Data starts with the four-byte count, so the expected values have to begin with it as well.
Bytes BytesOf(const CAlertFieldContainerEx& c)
{
    return BytesOf(c.Data(), c.Size());
}

Bytes BytesOf(const Buffer& b)
{
    return BytesOf(b.Data(), b.Size());
}

// Lets an expected value be put together from a header and fields built separately.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Reference MurmurHash64A as published (64-bit multiplier, shift 47), kept apart from the code under test.
uint64_t ReferenceMurmurHash64A(const void* key, int len, uint64_t seed)
{
    const uint64_t m = 0xc6a4a7935bd1e995ULL;
    const int r = 47;
    uint64_t h = seed ^ (len * m);
    const auto* data = static_cast<const unsigned char*>(key);
    // End of the whole eight-byte blocks: a length of 17 gives two blocks, 16 bytes, and leaves
    // one byte for the switch.
    const unsigned char* end = data + (len / 8) * 8;
    while (data != end)
    {
        uint64_t k;
        std::memcpy(&k, data, 8); // the test host is little-endian
        data += 8;
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    // data now stands at the first byte after the blocks. The cases fall through from the highest
    // remaining byte down to the first, so 3 left-over bytes enter at case 3 and take in data[2],
    // data[1] and data[0].
    switch (len & 7)
    {
    case 7:
        h ^= uint64_t(data[6]) << 48;
        [[fallthrough]];
    case 6:
        h ^= uint64_t(data[5]) << 40;
        [[fallthrough]];
    case 5:
        h ^= uint64_t(data[4]) << 32;
        [[fallthrough]];
    case 4:
        h ^= uint64_t(data[3]) << 24;
        [[fallthrough]];
    case 3:
        h ^= uint64_t(data[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= uint64_t(data[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= uint64_t(data[0]);
        // Reached once for a tail of any length; with no bytes left over the switch does nothing,
        // and this multiplication is skipped too.
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

} // namespace

// A field is a two-byte type code and its payload, low byte first. Each case holds just that part;
// the count is added in the comparison.
TEST(AlertFieldStream, EncodesEachFieldType)
{
    struct Case
    {
        const char* name;
        std::function<void(CAlertFieldContainerEx&)> add;
        Bytes field; // type code and payload
    };
    // The less obvious cases: a string's length counts its closing zero, so "abc" has length 4 and
    // a null pointer is written like an empty string. Decimals put the scale in one byte before
    // the number: 12.34 is scale 2 and 1234, or 0x04D2, written D2 04 00 00. Unsigned 32-bit
    // values share the code of signed ones, and dates the code of 64-bit integers.
    const std::vector<Case> cases = {
        {"int8", [](auto& c) { c.AddInt8(-2); }, {0x01, 0x00, 0xFE}},
        {"int16", [](auto& c) { c.AddInt16(-2); }, {0x02, 0x00, 0xFE, 0xFF}},
        {"int32", [](auto& c) { c.AddInt32(7); }, {0x03, 0x00, 0x07, 0x00, 0x00, 0x00}},
        {"uint32", [](auto& c) { c.AddInt32(uint32_t{0xA1B2C3D4}); }, {0x03, 0x00, 0xD4, 0xC3, 0xB2, 0xA1}},
        {"int64",
         [](auto& c) { c.AddInt64(int64_t{0x0102030405060708}); },
         {0x04, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"double 1.0",
         [](auto& c) { c.AddDouble(1.0); },
         {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
        {"empty string", [](auto& c) { c.AddString(""); }, {0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"null string",
         [](auto& c) { c.AddString(static_cast<const char*>(nullptr)); },
         {0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"string abc",
         [](auto& c) { c.AddString(std::string("abc")); },
         {0x06, 0x00, 0x04, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0x00}},
        {"binary",
         [](auto& c) { c.AddBinary("\x01\x02", 2); },
         {0x07, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02}},
        {"empty binary", [](auto& c) { c.AddBinary(nullptr, 0); }, {0x07, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"decimal16",
         [](auto& c) { c.AddDecimal16(Library::Utils::CDecimal16(-5, 1)); },
         {0x09, 0x00, 0x01, 0xFB, 0xFF}},
        {"decimal32 12.34",
         [](auto& c) { c.AddDecimal32(Library::Utils::CDecimal32(1234, 2)); },
         {0x0A, 0x00, 0x02, 0xD2, 0x04, 0x00, 0x00}},
        {"decimal64",
         [](auto& c) { c.AddDecimal64(Library::Utils::CDecimal64(-1, 18)); },
         {0x0B, 0x00, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"scaled 16",
         [](auto& c) { c.AddScaled(int16_t{300}, 2, FieldType::Scaled16); },
         {0x09, 0x00, 0x02, 0x2C, 0x01}},
        {"scaled 32 as nullable-coded type",
         [](auto& c) { c.AddScaled(int32_t{-1}, 0, int16_t{10}); },
         {0x0A, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"scaled 64",
         [](auto& c) { c.AddScaled(int64_t{1}, 3, FieldType::Scaled64); },
         {0x0B, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"unset date and time",
         [](auto& c) { c.AddDateTime(Library::Utils::CDateTime()); },
         {0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAlertFieldContainerEx container;
        c.add(container);
        EXPECT_EQ(container.Count(), 1u);
        // One field was added, so the four count bytes read 1.
        EXPECT_EQ(BytesOf(container), Concat({{0x01, 0x00, 0x00, 0x00}, c.field}));
    }
}

TEST(AlertFieldStream, EncodesNullableFields)
{
    using Library::Utils::CDecimal16;
    using Library::Utils::CDecimal64;
    using Library::Utils::CNullableValue;
    struct Case
    {
        const char* name;
        std::function<void(CAlertFieldContainerEx&)> add;
        Bytes field;
    };
    // After the type code comes a byte that is 1 if there is a value and 0 if not. A null field
    // ends there, with no room kept for the value: a null int16 takes 3 bytes, a set one 5. Scaled
    // values have their scale between that byte and the number.
    const std::vector<Case> cases = {
        {"null bool", [](auto& c) { c.AddNullableBool(CNullableValue<bool>()); }, {0x0E, 0x00, 0x00}},
        {"true", [](auto& c) { c.AddNullableBool(true); }, {0x0E, 0x00, 0x01, 0x01}},
        {"false", [](auto& c) { c.AddNullableBool(false); }, {0x0E, 0x00, 0x01, 0x00}},
        {"null int16",
         [](auto& c) { c.AddNullable(CNullableValue<int16_t>(), FieldType::NullableInt16); },
         {0x0F, 0x00, 0x00}},
        {"int16",
         [](auto& c) { c.AddNullable(CNullableValue<int16_t>(int16_t{-1}), FieldType::NullableInt16); },
         {0x0F, 0x00, 0x01, 0xFF, 0xFF}},
        {"int32",
         [](auto& c) { c.AddNullable(CNullableValue<int32_t>(0x01020304), FieldType::NullableInt32); },
         {0x10, 0x00, 0x01, 0x04, 0x03, 0x02, 0x01}},
        {"int64",
         [](auto& c) { c.AddNullable(CNullableValue<int64_t>(int64_t{2}), FieldType::NullableInt64); },
         {0x11, 0x00, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0}},
        {"null scaled 16",
         [](auto& c) { c.AddNullableScaled(CNullableValue<CDecimal16>(), FieldType::NullableScaled16); },
         {0x13, 0x00, 0x00}},
        {"scaled 16",
         [](auto& c)
         { c.AddNullableScaled(CNullableValue<CDecimal16>(CDecimal16(-5, 1)), FieldType::NullableScaled16); },
         {0x13, 0x00, 0x01, 0x01, 0xFB, 0xFF}},
        {"scaled 64",
         [](auto& c) {
             c.AddNullableScaled(CNullableValue<CDecimal64>(CDecimal64(1234, 2)),
                                 FieldType::NullableScaled64);
         },
         {0x15, 0x00, 0x01, 0x02, 0xD2, 0x04, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAlertFieldContainerEx container;
        c.add(container);
        EXPECT_EQ(container.Count(), 1u);
        EXPECT_EQ(BytesOf(container), Concat({{0x01, 0x00, 0x00, 0x00}, c.field}));
    }
}

TEST(AlertFieldStream, MultiLangTextsAsNestedSizedComposites)
{
    using Library::Lang;
    const Library::Utils::CMultiLangString text("Bond", "\xce\xe1"); // Russian in Windows-1251
    // One language entry: 13, length, [count 2, (2, lang), (6, 4+1 or 2+1 bytes)].
    const auto entry = [](uint8_t lang, const std::string& s)
    {
        // The casts keep one byte of each length, so the texts have to stay short. For "Bond" the
        // inner part is 4 count bytes, 4 for the language field and 6 + 5 for the text field, 19
        // in all.
        Bytes inner = {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, lang, 0x00, 0x06, 0x00, uint8_t(s.size() + 1),
                       0,    0,    0};
        inner.insert(inner.end(), s.begin(), s.end());
        inner.push_back(0);
        return Concat({{0x0D, 0x00, uint8_t(inner.size()), 0, 0, 0}, inner});
    };
    const auto outer = [](uint32_t count, const Bytes& entries)
    {
        // The count here is the number of language entries, while the container around it holds
        // one field. With both languages the body is 4 + 25 + 23 = 52 bytes.
        const Bytes body = Concat({{uint8_t(count), 0, 0, 0}, entries});
        return Concat({{0x01, 0, 0, 0, 0x0D, 0x00, uint8_t(body.size()), 0, 0, 0}, body});
    };
    struct Case
    {
        Lang filter;
        Bytes expected;
    };
    // Lang::None filters nothing and gives both entries, English (9) before Russian (25).
    const std::vector<Case> cases = {
        {Lang::None, outer(2, Concat({entry(9, "Bond"), entry(25, "\xce\xe1")}))},
        {Lang::Russian, outer(1, entry(25, "\xce\xe1"))},
        {Lang::English, outer(1, entry(9, "Bond"))},
        {Lang(7), outer(0, {})}, // no such entry: an empty outer composite
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.filter));
        CAlertFieldContainerEx container;
        container.AddMultiLangString(text, c.filter);
        EXPECT_EQ(container.Count(), 1u);
        EXPECT_EQ(BytesOf(container), c.expected);
    }
    // A text without any language is still written as a field, so the reader finds the same shape
    // with a count of 0.
    CAlertFieldContainerEx none;
    none.AddMultiLangString(Library::Utils::CMultiLangString());
    EXPECT_EQ(BytesOf(none), outer(0, {}));
}

TEST(AlertFieldStream, DateTimeIsWrittenAsFileTime)
{
    // File time counts steps of 100 ns from 1601. The start of 1970 is 116444736000000000, and one
    // second adds 10000000.
    const Library::Utils::CDateTime oneSecond(1);
    CAlertFieldContainerEx container;
    container.AddDateTime(oneSecond);
    // 116444736010000000 = 0x019DB1DED5D71680 (file time of 1970-01-01 00:00:01).
    const Bytes expected = {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x80,
                            0x16, 0xD7, 0xD5, 0xDE, 0xB1, 0x9D, 0x01};
    EXPECT_EQ(BytesOf(container), expected);
}

TEST(AlertFieldStream, EmptyAndCountedContainers)
{
    const CAlertFieldContainerEx empty;
    EXPECT_EQ(BytesOf(empty), (Bytes{0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(empty.GetBuffer().Capacity(), 1024u);
    EXPECT_EQ(empty.GetBuffer().Step(), 1024u);

    // A size given to the constructor sets both the first capacity and the step, replacing the
    // default of 1024.
    const CAlertFieldContainerEx sized(16);
    EXPECT_EQ(sized.GetBuffer().Capacity(), 16u);
    EXPECT_EQ(sized.GetBuffer().Step(), 16u);

    // Three fields, one of them a nested container of five: the count is 3.
    CAlertFieldContainerEx nested;
    for (int i = 0; i < 5; ++i)
        nested.AddInt8(int8_t(i));
    CAlertFieldContainerEx outer;
    outer.AddInt16(1);
    outer.AddComposite(nested);
    outer.AddString("x");
    EXPECT_EQ(outer.Count(), 3u);
    EXPECT_EQ(BytesOf(outer.Data(), 4), (Bytes{0x03, 0x00, 0x00, 0x00}));
    EXPECT_EQ(nested.Count(), 5u); // the nested container is unchanged
}

TEST(AlertFieldStream, NestedContainersWithAndWithoutLength)
{
    CAlertFieldContainerEx inner;
    inner.AddInt8(5);

    CAlertFieldContainerEx sized;
    // The length, 7, is the nested container's four count bytes plus the three bytes of its field.
    // The plain form below has type 8 and no length, so its end is known only by reading its
    // fields.
    sized.AddSizedComposite(inner);
    const Bytes sizedExpected = {0x01, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x07, 0x00, 0x00,
                                 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05};
    EXPECT_EQ(BytesOf(sized), sizedExpected);

    CAlertFieldContainerEx plain;
    plain.AddComposite(inner);
    const Bytes plainExpected = {0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01,
                                 0x00, 0x00, 0x00, 0x01, 0x00, 0x05};
    EXPECT_EQ(BytesOf(plain), plainExpected);

    // An empty nested container is its four count bytes, and the length counts them.
    CAlertFieldContainerEx withEmpty;
    withEmpty.AddSizedComposite(CAlertFieldContainerEx());
    EXPECT_EQ(BytesOf(withEmpty), (Bytes{0x01, 0, 0, 0, 0x0D, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0}));

    // A container nested into itself takes its state before the add.
    CAlertFieldContainerEx self;
    self.AddInt8(5);
    self.AddComposite(self);
    EXPECT_EQ(BytesOf(self),
              (Bytes{0x02, 0, 0, 0, 0x01, 0x00, 0x05, 0x08, 0x00, 0x01, 0, 0, 0, 0x01, 0x00, 0x05}));
}

TEST(AlertFieldStream, BuffersTakenMovedAndWritten)
{
    CAlertFieldContainerEx container;
    container.AddInt8(1);
    const Bytes encoded = BytesOf(container);

    // WriteTo appends: what the target held before stays in front.
    Buffer target("ab", 2);
    container.WriteTo(target);
    EXPECT_EQ(BytesOf(target), Concat({{'a', 'b'}, encoded}));

    CAlertFieldContainerEx copy(container);
    EXPECT_EQ(BytesOf(copy), encoded);

    CAlertFieldContainerEx moved(std::move(copy));
    EXPECT_EQ(BytesOf(moved), encoded);
    EXPECT_EQ(moved.Count(), 1u);

    // Taking the buffer leaves the container without even its count bytes, so its size is 0, not 4
    // as for a new container.
    Buffer taken = container.TakeBuffer();
    EXPECT_EQ(BytesOf(taken), encoded);
    EXPECT_EQ(container.GetBuffer().Size(), 0u);
    EXPECT_EQ(container.Count(), 0u);
    // Reused after TakeBuffer, it starts a fresh container instead of writing fields without a count.
    container.AddInt8(2);
    EXPECT_EQ(BytesOf(container), (Bytes{0x01, 0, 0, 0, 0x01, 0x00, 0x02}));

    // Taken over as they are: a buffer and its count.
    CAlertFieldContainerEx rebuilt(std::move(taken), 1);
    EXPECT_EQ(BytesOf(rebuilt), encoded);
    // The count passed along with the buffer is carried on: the next add raises it from 1 to 2 and
    // rewrites the first four bytes. It must therefore match the fields already in the buffer.
    rebuilt.AddInt8(3);
    EXPECT_EQ(BytesOf(rebuilt), (Bytes{0x02, 0, 0, 0, 0x01, 0x00, 0x01, 0x01, 0x00, 0x03}));
}

TEST(AlertFieldStream, GrowsGeometricallyFromTheDefaultCapacity)
{
    CAlertFieldContainerEx container;
    const std::string text(1000, 'x');
    container.AddString(text); // 4 + 2 + 4 + 1001 = 1011 bytes: fits 1024
    EXPECT_EQ(container.GetBuffer().Capacity(), 1024u);
    // Each further text takes 2 + 4 + 1001 = 1007 bytes: two make 2018, which fits 2048, and four
    // make 4032, which fits 4096.
    container.AddString(text);
    EXPECT_EQ(container.GetBuffer().Capacity(), 2048u);
    container.AddString(text);
    container.AddString(text);
    EXPECT_EQ(container.GetBuffer().Capacity(), 4096u);
    EXPECT_EQ(container.Count(), 4u);
}

TEST(AlertFieldStream, RefusesValuesItCannotEncode)
{
    CAlertFieldContainerEx container;
    // A null pointer is accepted with length 0, as the encoding test shows, but not when bytes are
    // asked for.
    EXPECT_THROW(container.AddBinary(nullptr, 3), std::invalid_argument);
    // The scale has one byte in the stream, so 256 does not fit.
    EXPECT_THROW(container.AddDecimal64(Library::Utils::CDecimal64(1, 256)), std::out_of_range);
    // Nothing was written by the refused adds.
    EXPECT_EQ(container.Count(), 0u);
    EXPECT_EQ(BytesOf(container), (Bytes{0, 0, 0, 0}));
}

TEST(AlertFieldStream, LegacyContainer)
{
    CLegacyAlertFieldContainer legacy;
    // Unlike the newer container, this one keeps its count out of Data and Size; WriteTo puts it
    // in front as two bytes.
    EXPECT_EQ(legacy.Size(), 0u);
    EXPECT_EQ(legacy.GetBuffer().Capacity(), 1024u);
    legacy.AddField("ab", 2);

    CLegacyAlertFieldContainer nested;
    nested.AddField("x", 1);
    legacy.AddContainer(nested);
    EXPECT_EQ(legacy.Count(), 2u);
    // Field: length 2, "ab". Container: 3 + 2, count 1, then length 1 and "x".
    const Bytes fields = {0x02, 0x00, 'a', 'b', 0x05, 0x00, 0x01, 0x00, 0x01, 0x00, 'x'};
    EXPECT_EQ(BytesOf(legacy.Data(), legacy.Size()), fields);

    Buffer out;
    legacy.WriteTo(out);
    EXPECT_EQ(BytesOf(out), Concat({{0x02, 0x00}, fields}));

    // Appended into the newer container: the count grows by the legacy count, its bytes follow.
    CAlertFieldContainerEx container;
    container.AddInt8(9);
    // The legacy bytes go in as they are, without type codes or the legacy count. The count
    // becomes 1 + 2 = 3.
    container.Append(legacy);
    EXPECT_EQ(container.Count(), 3u);
    EXPECT_EQ(BytesOf(container), Concat({{0x03, 0, 0, 0, 0x01, 0x00, 0x09}, fields}));

    // Nested into itself: the header comes from its state before the add.
    CLegacyAlertFieldContainer self;
    self.AddField("q", 1);
    self.AddContainer(self);
    EXPECT_EQ(BytesOf(self.Data(), self.Size()),
              (Bytes{0x01, 0x00, 'q', 0x05, 0x00, 0x01, 0x00, 0x01, 0x00, 'q'}));

    // A nested container too large for its 16-bit length is refused.
    CLegacyAlertFieldContainer big;
    // One chunk fits a 16-bit length, whose limit is 65535. Two of them with their length bytes
    // make 130004, too much for the container that should hold them, and the refused add leaves
    // its count at 0.
    const std::string chunk(65000, 'z');
    big.AddField(chunk.data(), uint16_t(chunk.size()));
    big.AddField(chunk.data(), uint16_t(chunk.size()));
    CLegacyAlertFieldContainer holder;
    EXPECT_THROW(holder.AddContainer(big), std::length_error);
    EXPECT_EQ(holder.Count(), 0u);
}

TEST(AlertFieldStream, BodyHashMatchesMurmurHash64A)
{
    const uint8_t bytes[] = {0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x07, 0x00, 0x00,
                             0x00, 0xAB, 0xCD, 0xEF, 0x10, 0x20, 0x30, 0xFF};
    // The lengths cover the paths of the hash: nothing, a tail alone, one block, a block and a
    // tail, two blocks, two blocks and a tail.
    for (int length : {0, 7, 8, 9, 16, 17})
    {
        SCOPED_TRACE(length);
        const uint64_t expected = ReferenceMurmurHash64A(bytes, length, 0x1234ABCD);
        EXPECT_EQ(Library::Utils::AlertBodyHash(bytes, uint64_t(length)), expected);
        const std::string text(reinterpret_cast<const char*>(bytes), std::size_t(length));
        EXPECT_EQ(Library::Utils::AlertBodyHash(text), expected);
        EXPECT_EQ(Library::Utils::HashText(text), expected);
        EXPECT_EQ(Library::Utils::AlertBodyHash(Buffer(bytes, uint64_t(length))), expected);
    }
    // Null data is hashed as an empty input, whatever length is passed with it.
    EXPECT_EQ(Library::Utils::AlertBodyHash(nullptr, 5), ReferenceMurmurHash64A(bytes, 0, 0x1234ABCD));

    CAlertFieldContainerEx container;
    container.AddInt32(7);
    // The hash covers the whole buffer, count bytes included: 10 bytes here. The seed 305441741 is
    // 0x1234ABCD in decimal, the one used above.
    EXPECT_EQ(Library::Utils::AlertBodyHash(container.GetBuffer()),
              ReferenceMurmurHash64A(container.Data(), int(container.Size()), 305441741));
}
