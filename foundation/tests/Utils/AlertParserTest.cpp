#include "foundation/Utils/AlertParser.h"

#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using Library::Buffer;
using Library::Lang;
using Library::Utils::CAlertFieldContainerEx;
using Library::Utils::CAlertParseError;
using Library::Utils::CAlertParserEx;
using Library::Utils::CDecimal16;
using Library::Utils::CDecimal32;
using Library::Utils::CDecimal64;
using Library::Utils::CMultiLangString;
using Library::Utils::CNullableValue;
namespace FieldType = Library::Utils::AlertFieldType;

namespace
{

constexpr const char* BytesExceeded =
    "String type field can't be read. Count of bytes remaining is exceeded.";

// Little-endian body built by hand, for inputs the writer never produces.
struct Body
{
    std::vector<uint8_t> bytes;

    Body& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Body& le(uint64_t v, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Body& u16(uint16_t v) { return le(v, 2); }
    Body& u32(uint32_t v) { return le(v, 4); }
    Body& u64(uint64_t v) { return le(v, 8); }
    Body& raw(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Body& append(const Body& other)
    {
        bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
        return *this;
    }
    uint64_t size() const { return bytes.size(); }
};

// The text of the CAlertParseError the action throws; empty when it throws none.
std::string ErrorOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const CAlertParseError& e)
    {
        return e.what();
    }
    return "";
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Round trips through the writer

TEST(AlertParser, ReadsBackEveryTypeTheWriterWrites)
{
    CAlertFieldContainerEx nested;
    nested.AddInt8(5);
    nested.AddString("inner");

    CMultiLangString names(std::string("Bond"), std::string("\xCE\xE1\xEB\xE8\xE3\xE0\xF6\xE8\xFF"));
    const Library::Utils::CDateTime stamp(1700000000, 123456700);
    const uint8_t blob[] = {0x00, 0xFF, 0x7F};

    CAlertFieldContainerEx c;
    c.AddInt8(-5);
    c.AddInt16(-1234);
    c.AddInt32(int32_t(-123456));
    c.AddInt32(uint32_t(0xFFFFFFF0u));
    c.AddInt64(std::numeric_limits<int64_t>::min());
    c.AddDateTime(stamp);
    c.AddDouble(-2.75);
    c.AddString("abc");
    c.AddString("");
    c.AddString("\xCF\xF0\xE8\xE2\xE5\xF2");
    c.AddBinary(blob, sizeof blob);
    c.AddBinary(nullptr, 0);
    c.AddComposite(nested);
    c.AddSizedComposite(nested);
    c.AddDecimal16(CDecimal16(-123, 2));
    c.AddDecimal32(CDecimal32(1234, 2));
    c.AddDecimal64(CDecimal64(-5, 1));
    c.AddScaled(std::bit_cast<int64_t>(1.5), 3, FieldType::ScaledDouble);
    c.AddNullable(CNullableValue<int32_t>(-7), FieldType::NullableInt32);
    c.AddNullable(CNullableValue<int32_t>(), FieldType::NullableInt32);
    c.AddNullable(CNullableValue<int64_t>(int64_t(1) << 40), FieldType::NullableInt64);
    c.AddNullableScaled(CNullableValue<CDecimal16>(CDecimal16(-42, 1)), FieldType::NullableScaled16);
    c.AddNullableScaled(CNullableValue<CDecimal64>(CDecimal64(987654321012LL, 4)),
                        FieldType::NullableScaled64);
    c.AddNullableScaled(CNullableValue<CDecimal64>(), FieldType::NullableScaled64);
    c.AddMultiLangString(names);
    c.AddInt8(99); // the last field: everything before was consumed exactly

    CAlertParserEx p(c.GetBuffer());
    EXPECT_EQ(p.FieldCount(), c.Count());

    int8_t i8 = 0;
    p.ReadField(i8);
    EXPECT_EQ(i8, -5);
    int16_t i16 = 0;
    p.ReadField(i16);
    EXPECT_EQ(i16, -1234);
    int32_t i32 = 0;
    p.ReadField(i32);
    EXPECT_EQ(i32, -123456);
    uint32_t u32 = 0;
    p.ReadField(u32);
    EXPECT_EQ(u32, 0xFFFFFFF0u);
    int64_t i64 = 0;
    p.ReadField(i64);
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
    p.ReadField(i64);
    EXPECT_EQ(i64, stamp.ToFileTime());
    EXPECT_EQ(p.ReadDouble(), -2.75);

    std::string text = "old";
    p.ReadString(text);
    EXPECT_EQ(text, "abc");
    p.ReadString(text);
    EXPECT_EQ(text, "");
    p.ReadString(text);
    EXPECT_EQ(text, "\xCF\xF0\xE8\xE2\xE5\xF2");

    Buffer binary(16, 16);
    binary.Append("junk", 4);
    p.ReadBinary(binary);
    ASSERT_EQ(binary.Size(), sizeof blob);
    EXPECT_EQ(std::memcmp(binary.Data(), blob, sizeof blob), 0);
    p.ReadBinary(binary);
    EXPECT_TRUE(binary.Empty());

    for (int sized = 0; sized < 2; ++sized)
    {
        CAlertParserEx child = p.ReadComposite();
        EXPECT_EQ(child.FieldCount(), 2u);
        int8_t inner = 0;
        child.ReadField(inner);
        EXPECT_EQ(inner, 5);
        child.ReadString(text);
        EXPECT_EQ(text, "inner");
        EXPECT_FALSE(child.HasMoreFields());
    }

    CDecimal16 d16;
    p.ReadScaledField(d16);
    EXPECT_EQ(d16.Mantissa(), -123);
    EXPECT_EQ(d16.Scale(), 2);
    CDecimal64 d64;
    p.ReadScaledField(d64); // a 32-bit mantissa widens into a 64-bit decimal
    EXPECT_EQ(d64.Mantissa(), 1234);
    EXPECT_EQ(d64.Scale(), 2);
    p.ReadScaledField(d64);
    EXPECT_EQ(d64.Mantissa(), -5);
    EXPECT_EQ(d64.Scale(), 1);
    EXPECT_EQ(p.ReadDouble(), 1.5);

    CNullableValue<int32_t> n32;
    p.ReadNullableField(n32);
    EXPECT_EQ(n32, CNullableValue<int32_t>(-7));
    p.ReadNullableField(n32);
    EXPECT_TRUE(n32.IsNull());
    CNullableValue<int64_t> n64;
    p.ReadNullableField(n64);
    EXPECT_EQ(n64, CNullableValue<int64_t>(int64_t(1) << 40));

    CNullableValue<CDecimal16> nd16;
    p.ReadNullableScaledField(nd16);
    ASSERT_TRUE(nd16.HasValue());
    EXPECT_EQ(nd16.Value().Mantissa(), -42);
    EXPECT_EQ(nd16.Value().Scale(), 1);
    CNullableValue<CDecimal64> nd64;
    p.ReadNullableScaledField(nd64);
    ASSERT_TRUE(nd64.HasValue());
    EXPECT_EQ(nd64.Value().Mantissa(), 987654321012LL);
    EXPECT_EQ(nd64.Value().Scale(), 4);
    p.ReadNullableScaledField(nd64);
    EXPECT_TRUE(nd64.IsNull());

    CMultiLangString read;
    p.ReadMultiLangString(read);
    EXPECT_EQ(read, names);

    p.ReadField(i8);
    EXPECT_EQ(i8, 99);
    EXPECT_FALSE(p.HasMoreFields());
    EXPECT_EQ(p.Position(), c.Size());
}

// Skipping each field of every defined type stops exactly where the writer ended that field.
TEST(AlertParser, SkipFieldStopsAtEveryFieldBoundary)
{
    CAlertFieldContainerEx nested;
    nested.AddInt16(1);
    CAlertFieldContainerEx deeper;
    deeper.AddComposite(nested);
    deeper.AddString("x");

    CAlertFieldContainerEx c;
    std::vector<uint64_t> ends;
    const auto add = [&](const std::function<void()>& write)
    {
        write();
        ends.push_back(c.Size());
    };
    add([&] { c.AddInt8(1); });
    add([&] { c.AddInt16(2); });
    add([&] { c.AddInt32(3); });
    add([&] { c.AddInt64(4); });
    add([&] { c.AddDouble(5.0); });
    add([&] { c.AddString("six"); });
    add([&] { c.AddBinary("seven", 5); });
    add([&] { c.AddComposite(deeper); });
    add([&] { c.AddDecimal16(CDecimal16(9, 1)); });
    add([&] { c.AddDecimal32(CDecimal32(10, 1)); });
    add([&] { c.AddDecimal64(CDecimal64(11, 1)); });
    add([&] { c.AddScaled(int64_t(12), 0, FieldType::ScaledDouble); });
    add([&] { c.AddSizedComposite(deeper); });
    for (bool present : {true, false})
    {
        add([&] { c.AddNullableBool(present ? CNullableValue<bool>(true) : CNullableValue<bool>()); });
        add(
            [&]
            {
                c.AddNullable(present ? CNullableValue<int16_t>(int16_t(15)) : CNullableValue<int16_t>(),
                              FieldType::NullableInt16);
            });
        add(
            [&]
            {
                c.AddNullable(present ? CNullableValue<int32_t>(16) : CNullableValue<int32_t>(),
                              FieldType::NullableInt32);
            });
        add(
            [&]
            {
                c.AddNullable(present ? CNullableValue<int64_t>(int64_t(17)) : CNullableValue<int64_t>(),
                              FieldType::NullableInt64);
            });
        add(
            [&]
            {
                c.AddNullableScaled(present ? CNullableValue<CDecimal16>(CDecimal16(19, 1))
                                            : CNullableValue<CDecimal16>(),
                                    FieldType::NullableScaled16);
            });
        add(
            [&]
            {
                c.AddNullableScaled(present ? CNullableValue<CDecimal64>(CDecimal64(21, 1))
                                            : CNullableValue<CDecimal64>(),
                                    FieldType::NullableScaled64);
            });
    }
    add([&] { c.AddMultiLangString(CMultiLangString(std::string("a"), std::string("b"))); });

    CAlertParserEx p(c.GetBuffer());
    for (std::size_t i = 0; i < ends.size(); ++i)
    {
        p.SkipField();
        EXPECT_EQ(p.Position(), ends[i]) << "field " << i;
        EXPECT_EQ(p.FieldsLeft(), ends.size() - i - 1);
    }
    EXPECT_FALSE(p.HasMoreFields());
    p.SkipField(); // nothing left: nothing happens
    EXPECT_EQ(p.Position(), c.Size());
}

// ---------------------------------------------------------------------------------------------------
// Hand-made bodies: values and positions

TEST(AlertParser, ContainerStateAndPeek)
{
    const Body empty = Body().u32(0);
    CAlertParserEx none(empty.size(), empty.bytes.data());
    EXPECT_FALSE(none.HasMoreFields());
    EXPECT_EQ(none.FieldsLeft(), 0u);
    EXPECT_EQ(ErrorOf([&] { (void)none.PeekType(); }),
              "Can't peek field type. Count of bytes remaining is exceeded.");

    CAlertParserEx nullData(16, nullptr);
    EXPECT_EQ(nullData.FieldCount(), 0u);
    EXPECT_EQ(ErrorOf(
                  [&]
                  {
                      int8_t v;
                      nullData.ReadField(v);
                  }),
              "String type field can't be read. Invalid buffer.");
    CAlertParserEx defaulted;
    EXPECT_FALSE(defaulted.HasMoreFields());
    EXPECT_TRUE(defaulted.RestAsBuffer().Empty());

    const Body two = Body().u32(2).u16(6).u32(4).raw(std::string("abc", 4)).u16(1).u8(7);
    CAlertParserEx p(two.size(), two.bytes.data());
    EXPECT_EQ(p.FieldCount(), 2u);
    EXPECT_EQ(p.PeekType(), FieldType::String);
    EXPECT_EQ(p.Position(), 4u);
    EXPECT_EQ(p.FieldsLeft(), 2u);
    const Buffer rest = p.RestAsBuffer();
    ASSERT_EQ(rest.Size(), two.size() - 4);
    EXPECT_EQ(std::memcmp(rest.Data(), two.bytes.data() + 4, rest.Size()), 0);
    std::string text;
    p.ReadString(text);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(p.FieldsLeft(), 1u);
    int8_t last = 0;
    p.ReadField(last);
    EXPECT_EQ(last, 7);
    EXPECT_EQ(ErrorOf([&] { (void)p.PeekType(); }),
              "Can't peek field type. Count of bytes remaining is exceeded.");
}

TEST(AlertParser, NumbersFromHandMadeFields)
{
    {
        const Body b = Body()
                           .u32(3)
                           .u16(10)
                           .u8(2)
                           .u32(uint32_t(-1234))
                           .u16(12)
                           .u8(3)
                           .u64(std::bit_cast<uint64_t>(1.5))
                           .u16(9)
                           .u8(0)
                           .u16(uint16_t(-3));
        CAlertParserEx p(b.size(), b.bytes.data());
        EXPECT_DOUBLE_EQ(p.ReadDouble(), -12.34);
        EXPECT_EQ(p.ReadDouble(), 1.5);
        EXPECT_EQ(p.ReadDouble(), -3.0);
    }
    {
        const Body b = Body().u32(2).u16(9).u8(1).u16(uint16_t(-5)).u16(11).u8(19).u64(1);
        CAlertParserEx p(b.size(), b.bytes.data());
        CDecimal64 d;
        p.ReadScaledField(d);
        EXPECT_EQ(d.Mantissa(), -5);
        EXPECT_EQ(d.Scale(), 1);
        EXPECT_EQ(d.ToString(), "-0.5");
        p.ReadScaledField(d); // scale 19 is the largest accepted
        EXPECT_EQ(d.Scale(), 19);
    }
    {
        // A nullable 32-bit scaled value (type 20), which the writer has no form for; and a 32-bit
        // nullable read into a 64-bit target keeps its sign.
        const Body b =
            Body().u32(2).u16(20).u8(1).u8(3).u32(uint32_t(-12345)).u16(16).u8(1).u32(uint32_t(-9));
        CAlertParserEx p(b.size(), b.bytes.data());
        CNullableValue<CDecimal32> d;
        p.ReadNullableScaledField(d);
        ASSERT_TRUE(d.HasValue());
        EXPECT_EQ(d.Value().ToString(), "-12.345");
        CNullableValue<int64_t> v;
        p.ReadNullableField(v);
        EXPECT_EQ(v, CNullableValue<int64_t>(int64_t(-9)));
    }
    {
        // Narrow integers widen into wider targets: with their sign into signed ones.
        const Body b = Body().u32(2).u16(1).u8(0xFE).u16(2).u16(0xFFFF);
        CAlertParserEx p(b.size(), b.bytes.data());
        int64_t s = 0;
        p.ReadField(s);
        EXPECT_EQ(s, -2);
        uint32_t u = 0;
        p.ReadField(u);
        EXPECT_EQ(u, 0xFFFFu);
    }
}

TEST(AlertParser, StringsAndRawFields)
{
    const Body b = Body()
                       .u32(4)
                       .u16(6)
                       .u32(0)
                       .u16(6)
                       .u32(5)
                       .raw(std::string("ab\0c\0", 5))
                       .u16(6)
                       .u32(3)
                       .raw("xyz")
                       .u16(7)
                       .u32(2)
                       .raw("pq");
    CAlertParserEx p(b.size(), b.bytes.data());
    std::string text = "kept";
    p.ReadString(text); // length 0 leaves the target as it was
    EXPECT_EQ(text, "kept");
    p.ReadString(text); // only trailing zero bytes go
    EXPECT_EQ(text, std::string("ab\0c", 4));

    char target[8] = {};
    EXPECT_EQ(p.ReadField(target, 3), 3u); // exactly the payload's size
    EXPECT_EQ(std::string(target, 3), "xyz");
    std::memset(target, 0, sizeof target);
    EXPECT_EQ(p.ReadField(target, sizeof target), 2u);
    EXPECT_EQ(std::string(target), "pq");
}

TEST(AlertParser, ChildReadersMoveTheirParent)
{
    // The 17-byte sized composite holding one 8-bit 5.
    const Body sized = Body().u32(1).u16(13).u32(7).u32(1).u16(1).u8(5);
    ASSERT_EQ(sized.size(), 17u);
    {
        CAlertParserEx p(sized.size(), sized.bytes.data());
        EXPECT_EQ(p.FieldCount(), 1u);
        {
            CAlertParserEx child = p.ReadComposite();
            EXPECT_EQ(child.Size(), 7u);
            EXPECT_EQ(child.FieldCount(), 1u);
            EXPECT_EQ(p.Position(), 14u); // the child's count bytes moved the parent too
            int8_t five = 0;
            child.ReadField(five);
            EXPECT_EQ(five, 5);
        }
        EXPECT_EQ(p.Position(), 17u);
        EXPECT_FALSE(p.HasMoreFields());
    }
    {
        // A type-8 composite of two fields, one read: its destruction skips the other.
        const Body b =
            Body().u32(2).u16(8).u32(2).u16(3).u32(1).u16(6).u32(2).raw(std::string("z\0", 2)).u16(2).u16(77);
        CAlertParserEx p(b.size(), b.bytes.data());
        {
            CAlertParserEx child = p.ReadComposite();
            EXPECT_EQ(child.Size(), b.size() - 6); // runs to the end of the parent
            int32_t one = 0;
            child.ReadField(one);
            EXPECT_EQ(one, 1);
        }
        int16_t after = 0;
        p.ReadField(after);
        EXPECT_EQ(after, 77);
        EXPECT_EQ(p.Position(), b.size());
    }
}

TEST(AlertParser, SkipsNullablesByPresence)
{
    struct Case
    {
        int16_t type;
        uint8_t presence;
        uint64_t advance; // type code, presence byte and value
    };
    const std::vector<Case> cases = {
        {14, 1, 4}, {14, 0, 3}, {15, 1, 5}, {16, 1, 7},  {17, 1, 11}, {17, 0, 3},
        {19, 1, 6}, {20, 1, 8}, {20, 0, 3}, {21, 1, 12}, {21, 7, 12},
    };
    for (const Case& c : cases)
    {
        Body b = Body().u32(2).u16(static_cast<uint16_t>(c.type)).u8(c.presence);
        while (b.size() < 4 + c.advance)
            b.u8(0);
        b.u16(1).u8(42);
        CAlertParserEx p(b.size(), b.bytes.data());
        p.SkipField();
        EXPECT_EQ(p.Position(), 4 + c.advance) << "type " << c.type << " presence " << int(c.presence);
        int8_t next = 0;
        p.ReadField(next);
        EXPECT_EQ(next, 42);
    }
}

TEST(AlertParser, MultiLangStringAcceptsBothCodeWidthsAndLaterEntriesWin)
{
    CAlertFieldContainerEx outer;
    const auto entry = [&](bool wide, uint32_t code, const std::string& text)
    {
        CAlertFieldContainerEx inner;
        if (wide)
            inner.AddInt32(code);
        else
            inner.AddInt16(static_cast<int16_t>(code));
        inner.AddString(text);
        outer.AddComposite(inner); // type 8 entries are read as well as type 13
    };
    entry(false, 9, "first");
    entry(true, 25, "\xD0\xF3\xF1");
    entry(true, 9, "second");
    CAlertFieldContainerEx body;
    body.AddComposite(outer);

    CMultiLangString value(Lang::None, "untouched");
    CAlertParserEx p(body.GetBuffer());
    p.ReadMultiLangString(value);
    EXPECT_EQ(value.Get(Lang::English), "second");
    EXPECT_EQ(value.Get(Lang::Russian), "\xD0\xF3\xF1");
    EXPECT_EQ(value.Get(Lang::None), "untouched");
    EXPECT_EQ(p.Position(), body.Size());
}

// ---------------------------------------------------------------------------------------------------
// Refusals: every malformed or unexpected field throws its text and nothing reads past the bytes.

TEST(AlertParser, RefusesMalformedFieldsWithTheirTexts)
{
    struct Case
    {
        const char* name;
        Body body;
        std::function<void(CAlertParserEx&)> read;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"three bytes", Body().u16(1).u8(0), nullptr, BytesExceeded},
        {"binary of length 0", Body().u32(1).u16(7).u32(0),
         [](CAlertParserEx& p)
         {
             char t[4];
             p.ReadField(t, sizeof t);
         },
         "Invalid field size [type=7, size=0]"},
        {"ReadField of a composite", Body().u32(1).u16(8).u32(0),
         [](CAlertParserEx& p)
         {
             int32_t v;
             p.ReadField(v);
         },
         "ReadField: invalid field type [8]"},
        {"ReadDouble of a string", Body().u32(1).u16(6).u32(1).u8(0),
         [](CAlertParserEx& p) { (void)p.ReadDouble(); }, "ReadField: invalid field type [6]"},
        {"ReadScaledField of a double", Body().u32(1).u16(5).u64(0),
         [](CAlertParserEx& p)
         {
             CDecimal64 d;
             p.ReadScaledField(d);
         },
         "ReadScaledField: invalid field type [5]"},
        {"ReadNullableField of a 16-bit nullable", Body().u32(1).u16(15).u8(0),
         [](CAlertParserEx& p)
         {
             CNullableValue<int64_t> v;
             p.ReadNullableField(v);
         },
         "ReadNullableField: invalid field type [15]"},
        {"ReadNullableScaledField of a nullable integer", Body().u32(1).u16(17).u8(0),
         [](CAlertParserEx& p)
         {
             CNullableValue<CDecimal64> v;
             p.ReadNullableScaledField(v);
         },
         "ReadNullableScaledField: invalid field type [17]"},
        {"ReadComposite of a string", Body().u32(1).u16(6).u32(1).u8(0),
         [](CAlertParserEx& p) { (void)p.ReadComposite(); }, "Invalid field type [6], expected [Composite]"},
        {"ReadString of binary", Body().u32(1).u16(7).u32(1).u8(0),
         [](CAlertParserEx& p)
         {
             std::string s;
             p.ReadString(s);
         },
         "Invalid field type [7], expected [String]"},
        {"ReadBinary of a string", Body().u32(1).u16(6).u32(1).u8(0),
         [](CAlertParserEx& p)
         {
             Buffer b;
             p.ReadBinary(b);
         },
         "Invalid field type [6], expected [Binary]"},
        {"language code of type 1",
         Body().u32(1).u16(13).u32(18).u32(1).u16(13).u32(8).u32(1).u16(1).u8(9).u8(0).u8(0),
         [](CAlertParserEx& p)
         {
             CMultiLangString m;
             p.ReadMultiLangString(m);
         },
         "Unexpected type of language code field [1]."},
        {"SkipField of type 18", Body().u32(1).u16(18).u8(0), [](CAlertParserEx& p) { p.SkipField(); },
         "SkipField: invalid field type [18]"},
        {"SkipField of a negative type", Body().u32(1).u16(0xFFFF), [](CAlertParserEx& p) { p.SkipField(); },
         "SkipField: invalid field type [-1]"},
        {"SkipField of type 0", Body().u32(1).u16(0).u8(0), [](CAlertParserEx& p) { p.SkipField(); },
         "SkipField: invalid field type [0]"},
        {"SkipField of the type after the last", Body().u32(1).u16(22).u8(0),
         [](CAlertParserEx& p) { p.SkipField(); }, "SkipField: invalid field type [22]"},
        {"no target", Body().u32(1).u16(1).u8(0), [](CAlertParserEx& p) { p.ReadField(nullptr, 1); },
         "String type field can't be read. Invalid buffer."},
        {"string past the end", Body().u32(1).u16(6).u32(100).raw("abc"),
         [](CAlertParserEx& p)
         {
             std::string s = "kept";
             try
             {
                 p.ReadString(s);
             }
             catch (...)
             {
                 EXPECT_EQ(s, "kept");
                 EXPECT_EQ(p.Position(), 10u); // nothing of the text was consumed
                 throw;
             }
         },
         BytesExceeded},
        {"integer past the end", Body().u32(1).u16(4).u32(0),
         [](CAlertParserEx& p)
         {
             int64_t v;
             p.ReadField(v);
         },
         BytesExceeded},
        // A scale byte is outside data: beyond 19 it has no power of ten.
        {"ReadDouble with scale 20", Body().u32(1).u16(9).u8(20).u16(1),
         [](CAlertParserEx& p) { (void)p.ReadDouble(); }, "ReadField: invalid field type [9]"},
        {"ReadScaledField with scale 255", Body().u32(1).u16(11).u8(255).u64(1),
         [](CAlertParserEx& p)
         {
             CDecimal64 d;
             p.ReadScaledField(d);
         },
         "ReadScaledField: invalid field type [11]"},
        {"ReadNullableScaledField with scale 20", Body().u32(1).u16(21).u8(1).u8(20).u64(1),
         [](CAlertParserEx& p)
         {
             CNullableValue<CDecimal64> d;
             p.ReadNullableScaledField(d);
         },
         "ReadNullableScaledField: invalid field type [21]"},
        // Targets narrower than the payload are refused, never overwritten past their end.
        {"string into a small target", Body().u32(1).u16(6).u32(4).raw(std::string("abc", 4)),
         [](CAlertParserEx& p)
         {
             char t[3];
             p.ReadField(t, sizeof t);
         },
         "Invalid field size [type=6, size=4]"},
        {"binary into a small target", Body().u32(1).u16(7).u32(9).raw("123456789"),
         [](CAlertParserEx& p)
         {
             char t[8];
             p.ReadField(t, sizeof t);
         },
         "Invalid field size [type=7, size=9]"},
        {"64-bit integer into 32 bits", Body().u32(1).u16(4).u64(1),
         [](CAlertParserEx& p)
         {
             int32_t v;
             p.ReadField(v);
         },
         "Invalid field size [type=4, size=8]"},
        {"64-bit mantissa into a 16-bit decimal", Body().u32(1).u16(11).u8(0).u64(1),
         [](CAlertParserEx& p)
         {
             CDecimal16 d;
             p.ReadScaledField(d);
         },
         "ReadScaledField: invalid field type [11]"},
        {"64-bit nullable into 32 bits", Body().u32(1).u16(17).u8(1).u64(1),
         [](CAlertParserEx& p)
         {
             CNullableValue<int32_t> v;
             p.ReadNullableField(v);
         },
         "ReadNullableField: invalid field type [17]"},
        {"32-bit nullable mantissa into a 16-bit decimal", Body().u32(1).u16(20).u8(1).u8(0).u32(1),
         [](CAlertParserEx& p)
         {
             CNullableValue<CDecimal16> v;
             p.ReadNullableScaledField(v);
         },
         "ReadNullableScaledField: invalid field type [20]"},
        // A sized composite never reaches beyond its parent, nor its fields beyond itself.
        {"sized composite longer than its parent", Body().u32(1).u16(13).u32(9).u32(1).u16(1).u8(5),
         [](CAlertParserEx& p) { (void)p.ReadComposite(); }, BytesExceeded},
        {"sized composite shorter than its count", Body().u32(1).u16(13).u32(3).u32(1).u16(1).u8(5),
         [](CAlertParserEx& p) { (void)p.ReadComposite(); }, BytesExceeded},
        {"field longer than its sized composite",
         Body().u32(2).u16(13).u32(10).u32(1).u16(6).u32(8).raw("ab").u16(6).u32(8).raw("abcdefgh"),
         [](CAlertParserEx& p)
         {
             CAlertParserEx child = p.ReadComposite();
             std::string s;
             child.ReadString(s);
         },
         BytesExceeded},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> bytes = c.body.bytes; // exactly the body, so overreads are caught
        const std::string error = ErrorOf(
            [&]
            {
                CAlertParserEx p(bytes.size(), bytes.data());
                if (c.read)
                    c.read(p);
            });
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(AlertParser, NestingDeeperThanTheLimitIsRefused)
{
    // Every level holds one type-8 composite: count 1, type 8, ... and finally an empty container.
    const auto nested = [](unsigned levels)
    {
        Body b;
        for (unsigned i = 0; i < levels; ++i)
            b.u32(1).u16(8);
        b.u32(0);
        return b.bytes;
    };
    const std::string tooDeep = "Invalid field type [8], expected [Composite]";

    // Reading down to the limit works; one level more is refused.
    {
        const std::vector<uint8_t> bytes = nested(CAlertParserEx::MaxNestingDepth + 1);
        const std::function<std::string(CAlertParserEx&, unsigned)> descend =
            [&](CAlertParserEx& p, unsigned depth) -> std::string
        {
            if (depth == CAlertParserEx::MaxNestingDepth + 1)
                return ErrorOf([&] { (void)p.ReadComposite(); });
            CAlertParserEx child = p.ReadComposite();
            return descend(child, depth + 1);
        };
        CAlertParserEx root(bytes.size(), bytes.data());
        EXPECT_EQ(descend(root, 1), tooDeep);
    }
    {
        const std::vector<uint8_t> bytes = nested(CAlertParserEx::MaxNestingDepth);
        CAlertParserEx root(bytes.size(), bytes.data());
        root.SkipField();
        EXPECT_EQ(root.Position(), bytes.size());
    }
    // A hostile depth is refused where the limit is reached instead of exhausting the stack: the
    // innermost skipping reader logs the refusal, and neither the skip nor a destruction throws.
    {
        testsupport::LogCapture::Start();
        const std::vector<uint8_t> bytes = nested(200000);
        CAlertParserEx root(bytes.size(), bytes.data());
        EXPECT_NO_THROW(root.SkipField());
        EXPECT_FALSE(root.HasMoreFields());
        {
            CAlertParserEx other(bytes.size(), bytes.data());
        }
        EXPECT_NE(testsupport::LogCapture::Text().find("[ERROR] " + tooDeep), std::string::npos);
    }
}

TEST(AlertParser, SizedCompositeLeavesItsParentAtItsDeclaredEnd)
{
    // Child: count 2, an 8-bit 1, then a string that claims 1000 bytes. Skipping it runs past the
    // child; the parent still goes on right after the composite and reads its own next field.
    const Body child = Body().u32(2).u16(1).u8(1).u16(6).u32(1000).raw("ab");
    const Body padded = Body().u32(1).u16(1).u8(2).raw("trailing");
    for (const Body* inner : {&child, &padded})
    {
        const Body b =
            Body().u32(2).u16(13).u32(static_cast<uint32_t>(inner->size())).append(*inner).u16(2).u16(4321);
        CAlertParserEx p(b.size(), b.bytes.data());
        {
            CAlertParserEx c = p.ReadComposite();
            int8_t first = 0;
            c.ReadField(first);
        }
        int16_t next = 0;
        p.ReadField(next);
        EXPECT_EQ(next, 4321);
        EXPECT_EQ(p.Position(), b.size());
    }
}

TEST(AlertParser, SkipPastTheEndMakesTheNextReadFail)
{
    const Body b = Body().u32(2).u16(7).u32(0xFFFFFFFFu).raw("xy").u16(1).u8(3);
    CAlertParserEx p(b.size(), b.bytes.data());
    p.SkipField();
    EXPECT_FALSE(p.RestAsBuffer().Data());
    EXPECT_EQ(ErrorOf(
                  [&]
                  {
                      int8_t v;
                      p.ReadField(v);
                  }),
              BytesExceeded);
}

TEST(AlertParser, DestructorLogsTheFailureOfItsSkip)
{
    testsupport::LogCapture::Start();
    {
        // Two fields announced, one present.
        const Body b = Body().u32(2).u16(1).u8(1);
        CAlertParserEx p(b.size(), b.bytes.data());
    }
    {
        const Body b = Body().u32(1).u16(18);
        CAlertParserEx p(b.size(), b.bytes.data());
    }
    const std::string log = testsupport::LogCapture::Text();
    EXPECT_NE(log.find(std::string("[ERROR] ") + BytesExceeded), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR] SkipField: invalid field type [18]"), std::string::npos) << log;
}

TEST(AlertParser, AnAbandonedReaderSkipsNothingWhenDestroyed)
{
    const testsupport::LogWatch log;
    {
        const Body b = Body().u32(3).u16(1).u8(1).u16(18);
        CAlertParserEx p(b.size(), b.bytes.data());
        int8_t first = 0;
        p.ReadField(first);
        p.Abandon();
        EXPECT_FALSE(p.HasMoreFields());
        EXPECT_EQ(p.FieldsLeft(), 0u);
    }
    EXPECT_EQ(log.Text(), "");
}
