// Levelled data-log fields, their writers, the level setting and fixed-width text fields.

#include "Containers/DataLogFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using Library::Utils::DataLogging::CDataField;
using Library::Utils::DataLogging::CDataOutStream;

// Sets the process-wide level for one test and puts the previous one back.
class LevelScope
{
public:
    // The old level is read in the initialiser, before the body replaces it; the other way round
    // the test's own level would be put back.
    explicit LevelScope(uint16_t level) : m_previous(Library::Utils::DataLogging::DataLogLevel.load())
    {
        TS::SetDataLogLevel(level);
    }
    // Runs on every way out of the scope, including a failed ASSERT, so a changed level does not
    // leak into later tests.
    ~LevelScope() { TS::SetDataLogLevel(m_previous); }

private:
    uint16_t m_previous;
};

// The output parameter lets a test start from a line that already holds text.
std::string Line(const CDataOutStream& stream, std::string output = {})
{
    stream.GetText(output);
    return output;
}

TEST(DataLogFields, FieldIsWrittenWhenTheLevelIsAtMostTheFieldsLevel)
{
    struct Case
    {
        uint16_t setting;
        const char* expected; // fields of levels 0, 1 and 2 named by their level
    };
    // Setting 1 drops the field of level 0 and keeps those of levels 1 and 2; setting 3 is above
    // all three, so nothing is written, brackets included.
    for (const Case c : {Case{0, "[0][1][2]"}, Case{1, "[1][2]"}, Case{2, "[2]"}, Case{3, ""}})
    {
        const LevelScope level(c.setting);
        CDataOutStream stream("T", "[", "]", 15);
        stream << CDataField(uint32_t{0}, 0) << CDataField(uint32_t{1}, 1) << CDataField(uint32_t{2}, 2);
        EXPECT_EQ(stream.Text(), c.expected) << c.setting;
    }
}

TEST(DataLogFields, EachValueTypeIsWrittenInItsForm)
{
    const LevelScope level(0);
    struct Case
    {
        double value;
        const char* text;
    };
    // At 15 significant digits 0.30000000000000004 rounds to 0.3. The exponent form appears for
    // 1e20, whose exponent is not below 15, and for -2.5e-7, whose exponent is below -4.
    for (const Case c : {Case{1234.5, "[1234.5]"}, Case{0.1, "[0.1]"}, Case{1e20, "[1e+20]"},
                         Case{0.30000000000000004, "[0.3]"}, Case{-2.5e-7, "[-2.5e-07]"}, Case{0.0, "[0]"}})
    {
        CDataOutStream stream("T", "[", "]", 15);
        stream << CDataField(c.value, 2);
        EXPECT_EQ(stream.Text(), c.text) << c.text;
    }

    // The zero byte in the middle separates the two text forms: read through a pointer the field
    // ends after AB, and the C is never reached.
    const char raw[] = {'A', 'B', '\0', 'C', '\0'};
    // The explicit length 5 keeps the zero byte and the z after it, which a plain literal would
    // lose.
    const std::string text("x]y\0z", 5);
    CDataOutStream stream("Firm", "[", "]", 15);
    stream << CDataField(static_cast<const char*>(raw), 0) << CDataField(text, 0)
           << CDataField(uint32_t{4294967295u}, 0) << CDataField(static_cast<const char*>(nullptr), 0);
    // The length covers the embedded zero byte: 4 + 7 + 12 + 2 = 25 characters. The last pair of
    // brackets comes from the null pointer, which is written as an empty field.
    EXPECT_EQ(stream.Text(), std::string("[AB][x]y\0z][4294967295][]", 25))
        << "a C string ends at its zero byte, a text keeps all its characters, nothing is escaped";
}

TEST(DataLogFields, RecordWhoseFieldsAreAllSkippedStillGivesItsTitleToAnEmptyLine)
{
    // Level 2 is above both fields' levels, 0 and 1, so neither of them is written.
    const LevelScope level(2);
    CDataOutStream stream("Firm", "[", "]", 15);
    stream << CDataField(std::string("name"), 0) << CDataField(1.5, 1);
    EXPECT_EQ(Line(stream), "Firm: ");
    // A line that already has text is left as it was: the title goes only to an empty one.
    EXPECT_EQ(Line(stream, "MAIN: "), "MAIN: ");
}

TEST(DataLogFields, TextAndMultiLanguageWritersIgnoreTheLevel)
{
    // The highest level used by these fields would suppress anything of level 0 or 1, so the full
    // output below shows that these writers do not consult it.
    const LevelScope level(2);
    Library::Utils::CMultiLangString names;
    names.Set(Library::Lang::Russian, "\xC0\xC1");
    names.Set(Library::Lang::English, "ABC");
    names.Set(Library::Lang::None, "");

    CDataOutStream stream("Security", "[", "]", 15);
    Library::Utils::DataLogging::WriteText(stream, "SBER");
    Library::Utils::DataLogging::WriteText(stream, nullptr);
    Library::Utils::DataLogging::WriteMultiLang(stream, names);
    Library::Utils::DataLogging::WriteMultiLang(stream, Library::Utils::CMultiLangString());

    // Languages come out by ascending number, 0, 9, 25, although they were set in another order. A
    // language set to an empty text is still listed, whereas a null text and an object with no
    // languages each give an empty field.
    EXPECT_EQ(Line(stream), "Security: [SBER][][<0>=<><9>=<ABC><25>=<\xC0\xC1>][]");
}

TEST(DataLogFields, LevelNamesOfTheSetting)
{
    struct Case
    {
        const char* text;
        uint16_t level;
    };
    // Only the exact upper-case names count. Other case, a trailing blank, a digit or an empty
    // text all give 0, the same as LOW.
    for (const Case c : {Case{"LOW", 0}, Case{"NORMAL", 1}, Case{"HIGH", 2}, Case{"high", 0}, Case{"", 0},
                         Case{"HIGH ", 0}, Case{"2", 0}})
        EXPECT_EQ(TS::ParseDataLogLevel(c.text), c.level) << '"' << c.text << '"';
}

TEST(FixedText, AssignCutsToTheWidthAndAlwaysTerminates)
{
    TS::CFixedText<12> code;
    EXPECT_TRUE(code.IsEmpty());
    // Fifteen characters go into a width of 12, so the last three are cut.
    code.Assign("ABCDEFGHIJKLMNO");
    EXPECT_EQ(code.Get(), "ABCDEFGHIJKL");
    code = "XY";
    EXPECT_EQ(code.Get(), "XY");
    code.Assign("");
    EXPECT_TRUE(code.IsEmpty());
    // The view carries five characters, but the field's text ends at the first zero byte, leaving
    // AB.
    code.Assign(std::string_view("AB\0CD", 5));
    EXPECT_EQ(code.Get(), "AB");
    // Width plus one byte for the terminator, with no stored length or padding; the length
    // therefore has to be found from the bytes.
    EXPECT_EQ(sizeof(TS::CFixedText<12>), 13u);
    EXPECT_EQ(sizeof(TS::CFixedText<4>), 5u);
}

TEST(FixedText, EqualityLooksUpToTheFirstZeroByteOnly)
{
    // Twelve characters fill the width completely, so the only zero byte is the terminator in the
    // thirteenth place.
    TS::CFixedText<12> left("LONGCODE1234");
    TS::CFixedText<12> right("LONGCODE1234");
    EXPECT_EQ(left, right);

    // Same text, different bytes after the terminator.
    left.Assign("AB");
    right.Assign("ABCDEF");
    right.Assign("AB");
    EXPECT_EQ(left, right);
    right.Assign("ABC");
    EXPECT_NE(left, right);

    right.Clear();
    EXPECT_TRUE(right.IsEmpty());
    EXPECT_NE(left, right);
    const char* bytes = right.c_str();
    // Clear must zero all 13 bytes, not just the first, so that nothing of the former text
    // remains.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(bytes[i], '\0') << i;
}
// A record's doubles written together read as the stream writes them field by field, whatever part of
// the line's buffer the fields before them took (they are flushed first when the doubles do not fit).
TEST(DataLogFields, DoublesWrittenTogetherReadAsAStreamWritesThem)
{
    using Library::Utils::DataLogging::CFieldLine;
    const double amounts[] = {0.0,    -0.0,      1000.0, 900.5, 1e6,
                              0.1,    1.0 / 3.0, -2.675, 1e20,  123456789012345.0,
                              5e-324, -1e-5,     0.0001};
    // The step of 37 moves the start of the doubles through 17 positions, 0 to 592, so that they
    // meet the buffer's end at different places.
    for (std::size_t lead = 0; lead < 600; lead += 37)
    {
        const std::string leading(lead, 'x');
        std::string expected;
        {
            // The braces destroy the stream before the texts are compared, so anything it writes
            // out only at its end is included.
            CDataOutStream stream(expected, "Position");
            stream.WriteField(leading);
            for (const double amount : amounts)
                stream.WriteField(amount);
        }
        std::string text;
        {
            CFieldLine line(text, "Position");
            line.Field(leading).Fields(amounts);
        }
        // ASSERT stops at the first lead that differs, as the following ones would mostly repeat
        // the same failure.
        ASSERT_EQ(text, expected) << "after " << lead << " characters";
    }
}
} // namespace

namespace
{
// A fixed field that held a longer text before: the bytes after its zero byte are not part of it.
template <std::size_t N> TS::CFixedText<N> Reassigned(std::string_view longer, std::string_view text)
{
    // The longer text is cut to N and fills the whole width, so nonzero bytes can remain behind
    // the shorter text's terminator.
    TS::CFixedText<N> field(longer);
    field.Assign(text);
    return field;
}
} // namespace

// The length of a fixed field, found a word at a time, is the index of its first zero byte for every
// length up to the width, whatever the bytes after it, for widths around the word size.
TEST(FixedText, LengthIsTheIndexOfTheFirstZeroByte)
{
    // Longer than the widest field tested through it, 31, so each one starts out full.
    const std::string full(40, 'w');
    for (std::size_t length = 0; length <= 12; ++length)
    {
        // Bytes with the top bit set, and the 0x01, 0x7f and 0xff used below, are the ones a
        // word-wise search for zero easily mistakes when its bit arithmetic is wrong.
        const std::string text(length, static_cast<char>(0x80 + length));
        const auto field = Reassigned<12>(full, text);
        EXPECT_EQ(field.Length(), std::strlen(field.c_str())) << length;
        EXPECT_EQ(field.View(), text) << length;
    }
    // Five bytes with the terminator, fewer than an eight-byte word holds.
    for (std::size_t length = 0; length <= 4; ++length)
        EXPECT_EQ(Reassigned<4>(full, std::string(length, '\x01')).Length(), length);
    // Thirty-two bytes with the terminator, exactly four eight-byte words.
    for (std::size_t length = 0; length <= 31; ++length)
        EXPECT_EQ(Reassigned<31>(full, std::string(length, '\xff')).Length(), length);
    // Widths whose last word overlaps the one before it, or not, with the text ending in either word.
    for (std::size_t length = 0; length <= 15; ++length)
        EXPECT_EQ(Reassigned<15>(full, std::string(length, '\x7f')).Length(), length) << length;
    // Seventeen bytes with the terminator, one more than two eight-byte words hold.
    for (std::size_t length = 0; length <= 16; ++length)
        EXPECT_EQ(Reassigned<16>(full, std::string(length, '\x80')).Length(), length) << length;
    for (std::size_t length = 0; length <= 17; ++length)
        EXPECT_EQ(Reassigned<17>(full, std::string(length, 'x')).Length(), length) << length;
    // The zero byte comes with the assigned text itself here, not from the terminator: the length
    // is 3 although seven characters were given.
    EXPECT_EQ(TS::CFixedText<7>(std::string_view("abc\0def", 7)).Length(), 3u);
    EXPECT_EQ(TS::CFixedText<8>().Length(), 0u);
}

// Fields composed in place (fixed fields copied whole, integers, doubles, texts) read as the stream
// writes the same values field by field, over edge values and wherever the line's buffer stands.
TEST(DataLogFields, FieldsComposedInPlaceReadAsAStreamWritesThem)
{
    using Library::Utils::DataLogging::CFieldLine;
    const std::string full(20, 'z');
    // Empty, short and full-width codes, then two that held a longer text before. A copy of the
    // whole field may carry old bytes along, and none of them may show in the line.
    const TS::CFixedText<12> codes[] = {TS::CFixedText<12>(), TS::CFixedText<12>("F1"),
                                        TS::CFixedText<12>("ABCDEFGHIJKL"), Reassigned<12>(full, "T0"),
                                        Reassigned<12>(full, "")};
    const TS::CFixedText<4> tags[] = {TS::CFixedText<4>(), TS::CFixedText<4>("EQTV"),
                                      Reassigned<4>(full, "Q")};
    // Includes both sides of a change in digit count, 9 and 10, 99 and 100, and the extremes of 32
    // and 64 bits, whose minimums have no positive counterpart.
    const int64_t integers[] = {0,         -1,       -100, 9, 10, 99, 100, 2147483647, -2147483647 - 1,
                                INT64_MAX, INT64_MIN};
    const uint32_t unsignedIntegers[] = {0u, 1u, 4294967295u};
    // Holds neighbours on both sides of a change in form: 999999999999999 is the largest whole
    // number written plainly with 15 digits, while 1e15 takes an exponent. The values around
    // 4294967296 straddle the 32-bit range.
    const double doubles[] = {0.0,
                              -0.0,
                              5e-324,
                              -5e-324,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              1e15,
                              999999999999999.0,
                              1e-4,
                              0.05,
                              0.5,
                              9.95,
                              -1234.25,
                              1e300,
                              1.0,
                              -1.0,
                              10.0,
                              4294967295.0,
                              -4294967295.0,
                              4294967296.0,
                              4294967295.5};
    const std::string texts[] = {std::string(), std::string("x]y"), std::string(600, 't')};
    for (std::size_t lead = 0; lead < 560; lead += 61)
    {
        const std::string leading(lead, 'x');
        std::string expected;
        {
            CDataOutStream stream(expected, "Line");
            stream.WriteField(leading);
            // View ends at the first zero byte, so the expected line cannot contain leftovers of
            // an earlier text.
            for (const auto& code : codes)
                stream.WriteField(code.View());
            for (const auto& tag : tags)
                stream.WriteField(tag.View());
            for (const int64_t value : integers)
                stream.WriteField(value);
            for (const uint32_t value : unsignedIntegers)
                stream.WriteField(value);
            for (const double value : doubles)
                stream.WriteField(value);
            for (const std::string& value : texts)
                stream.WriteField(value);
        }
        std::string text;
        {
            CFieldLine line(text, "Line");
            line.Field(leading);
            // PutField receives only a pointer and cannot check for space, so the room for all the
            // fields of the loop must be reserved beforehand.
            char* end = line.Reserve(std::size(codes) * CFieldLine::FieldRoom(codes[0]));
            for (const auto& code : codes)
                end = CFieldLine::PutField(end, code);
            // Commit hands the line the end of what was really written, which may be less than was
            // reserved. It has to come before the next Field call, which continues from there.
            line.Commit(end);
            for (const auto& tag : tags)
                line.Field(tag);
            for (const int64_t value : integers)
                line.Field(value);
            // The same sequence for integers: reserve for three fields, chain the end pointer from
            // one PutField to the next, then commit once.
            end = line.Reserve(std::size(unsignedIntegers) * CFieldLine::FieldRoom(unsignedIntegers[0]));
            for (const uint32_t value : unsignedIntegers)
                end = CFieldLine::PutField(end, value);
            line.Commit(end);
            for (const double value : doubles)
                line.Field(value);
            for (const std::string& value : texts)
                line.Field(value);
        }
        ASSERT_EQ(text, expected) << "after " << lead << " characters";
    }
}

// A double field composed in place reads as "[" printf's "%.15g" "]": whole numbers around every power of
// ten and 2^32, amounts of one or two decimals of either sign (those ending in a zero, those next to
// 10^-1, 10^-2 and 10^-4 where the decimals stop being the text, those just below a power of ten they
// round to), and the values the general formatter writes.
TEST(DataLogFields, DoubleFieldsReadAsPrintfWritesThem)
{
    using Library::Utils::DataLogging::CFieldLine;
    // Several of these have 16 significant digits and round up to a power of ten at 15:
    // 99.99999999999999 reads as 100, and 999999999999999.9 as 1e+15, changing its form as well.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  4294967295.0,
                                  4294967296.0,
                                  4294967295.5,
                                  4294967296.5,
                                  9.999999999999998,
                                  99.99999999999999,
                                  0.09999999999999999,
                                  999999999999999.9,
                                  99999999999999.99,
                                  1e15,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  5e-324,
                                  1e-5};
    // Powers of ten up to 1e16 are exact in a double, so the loop reaches its bound precisely.
    // Power 100 gives 99, 100 and 101, each with every fraction, such as 99.05; power 1 gives 0
    // and thus the bare fractions.
    for (double power = 1; power <= 1e16; power *= 10)
        for (const double whole : {power - 1, power, power + 1})
            for (const double fraction : {0.0, 0.5, 0.25, 0.1, 0.05, 0.01, 0.99, 0.9, 0.125})
                values.push_back(whole + fraction);
    for (const double bound : {0.1, 0.01, 0.0001})
        for (const double near : {std::nextafter(bound, 0.0), bound, std::nextafter(bound, 1.0)})
            values.push_back(near);
    // Every hundredth from 0.01 to 3.00, so also those whose last decimal is dropped: 110 gives
    // 1.1, and 200 gives 2.
    for (int hundredths = 1; hundredths <= 300; ++hundredths)
        values.push_back(hundredths / 100.0);
    // Taken before the loop because each round appends to the same vector; testing against the
    // growing size would never end. Indexes are used since appending may move the elements.
    const std::size_t count = values.size();
    for (std::size_t at = 0; at < count; ++at)
        values.push_back(-values[at]);
    for (const double value : values)
    {
        char expected[64];
        std::snprintf(expected, sizeof expected, "[%.15g]", value);
        // Serving as an array bound, the room is a compile-time constant of the type, so it has to
        // be enough for the longest double, not just for 0.0.
        char text[CFieldLine::FieldRoom(0.0)];
        const char* end = CFieldLine::PutField(text, value);
        // The text's length comes from the returned end pointer, so no terminator is needed.
        // Hexfloat names the failing value exactly, where neighbouring doubles could look the same
        // in decimal.
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(end - text)), expected)
            << std::hexfloat << value;
    }
}
