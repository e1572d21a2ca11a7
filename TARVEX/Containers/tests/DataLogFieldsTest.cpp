// Levelled data-log fields, their writers, the level setting and fixed-width text fields.

#include "Containers/DataLogFields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using Library::Utils::DataLogging::CDataField;
using Library::Utils::DataLogging::CDataOutStream;

// Sets the process-wide level for one test and puts the previous one back.
class LevelScope
{
public:
    // The current level is saved in the initializer, before the body replaces it.
    explicit LevelScope(uint16_t level) : m_previous(Library::Utils::DataLogging::DataLogLevel.load())
    {
        TS::SetDataLogLevel(level);
    }
    ~LevelScope() { TS::SetDataLogLevel(m_previous); }

private:
    uint16_t m_previous;
};

// The optional output stands for text already on the line, which GetText receives and extends.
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
    // With setting 1 the field of level 0 is skipped and "[1][2]" remains; setting 3 lies above
    // all three fields, so nothing is written.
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
    // Level 0 lets every field through, so only the form of the values is tested.
    const LevelScope level(0);
    struct Case
    {
        double value;
        const char* text;
    };
    // 0.30000000000000004 needs 17 significant digits to be told apart from 0.3, and the expected
    // text shows that the stream writes fewer.
    for (const Case c : {Case{1234.5, "[1234.5]"}, Case{0.1, "[0.1]"}, Case{1e20, "[1e+20]"},
                         Case{0.30000000000000004, "[0.3]"}, Case{-2.5e-7, "[-2.5e-07]"}, Case{0.0, "[0]"}})
    {
        CDataOutStream stream("T", "[", "]", 15);
        stream << CDataField(c.value, 2);
        EXPECT_EQ(stream.Text(), c.text) << c.text;
    }

    const char raw[] = {'A', 'B', '\0', 'C', '\0'};
    // The explicit length keeps the zero byte and the character after it; without it the string
    // would end at "x]y".
    const std::string text("x]y\0z", 5);
    CDataOutStream stream("Firm", "[", "]", 15);
    stream << CDataField(static_cast<const char*>(raw), 0) << CDataField(text, 0)
           << CDataField(uint32_t{4294967295u}, 0) << CDataField(static_cast<const char*>(nullptr), 0);
    // The length is given because the expected text contains a zero byte: 4 + 7 + 12 + 2 = 25
    // characters.
    EXPECT_EQ(stream.Text(), std::string("[AB][x]y\0z][4294967295][]", 25))
        << "a C string ends at its zero byte, a text keeps all its characters, nothing is escaped";
}

TEST(DataLogFields, RecordWhoseFieldsAreAllSkippedStillGivesItsTitleToAnEmptyLine)
{
    const LevelScope level(2);
    CDataOutStream stream("Firm", "[", "]", 15);
    stream << CDataField(std::string("name"), 0) << CDataField(1.5, 1);
    // Both fields lie below level 2 and are skipped. The title still appears on an empty line,
    // while the line that already holds "MAIN: " stays as it was.
    EXPECT_EQ(Line(stream), "Firm: ");
    EXPECT_EQ(Line(stream, "MAIN: "), "MAIN: ");
}

TEST(DataLogFields, TextAndMultiLanguageWritersIgnoreTheLevel)
{
    const LevelScope level(2);
    Library::Utils::CMultiLangString names;
    // The names are set in the order Russian, English, None but expected as 0, 9, 25, so the
    // writer orders them by language number and not by insertion.
    names.Set(Library::Lang::Russian, "\xC0\xC1");
    names.Set(Library::Lang::English, "ABC");
    names.Set(Library::Lang::None, "");

    CDataOutStream stream("Security", "[", "]", 15);
    Library::Utils::DataLogging::WriteText(stream, "SBER");
    // A null text still takes its place as an empty pair of brackets, as does the empty set of
    // names below.
    Library::Utils::DataLogging::WriteText(stream, nullptr);
    Library::Utils::DataLogging::WriteMultiLang(stream, names);
    Library::Utils::DataLogging::WriteMultiLang(stream, Library::Utils::CMultiLangString());

    EXPECT_EQ(Line(stream), "Security: [SBER][][<0>=<><9>=<ABC><25>=<\xC0\xC1>][]");
}

TEST(DataLogFields, LevelNamesOfTheSetting)
{
    struct Case
    {
        const char* text;
        uint16_t level;
    };
    // Only the exact upper-case names count. Lower case, a trailing space, a digit and an empty
    // text all give 0, the same as LOW.
    for (const Case c : {Case{"LOW", 0}, Case{"NORMAL", 1}, Case{"HIGH", 2}, Case{"high", 0}, Case{"", 0},
                         Case{"HIGH ", 0}, Case{"2", 0}})
        EXPECT_EQ(TS::ParseDataLogLevel(c.text), c.level) << '"' << c.text << '"';
}

TEST(FixedText, AssignCutsToTheWidthAndAlwaysTerminates)
{
    TS::CFixedText<12> code;
    EXPECT_TRUE(code.IsEmpty());
    // Fifteen letters go into a width of 12, so the last three are lost.
    code.Assign("ABCDEFGHIJKLMNO");
    EXPECT_EQ(code.Get(), "ABCDEFGHIJKL");
    code = "XY";
    EXPECT_EQ(code.Get(), "XY");
    code.Assign("");
    EXPECT_TRUE(code.IsEmpty());
    // The view holds five characters, but the text ends at the zero byte inside it.
    code.Assign(std::string_view("AB\0CD", 5));
    EXPECT_EQ(code.Get(), "AB");
    // The size is the width plus one byte for the terminator, which leaves no room for a stored
    // length.
    EXPECT_EQ(sizeof(TS::CFixedText<12>), 13u);
    EXPECT_EQ(sizeof(TS::CFixedText<4>), 5u);
}

TEST(FixedText, EqualityLooksUpToTheFirstZeroByteOnly)
{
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

    // The field has held longer texts before, so the loop below checks that Clear zeroes all 13
    // bytes and not just the first.
    right.Clear();
    EXPECT_TRUE(right.IsEmpty());
    EXPECT_NE(left, right);
    const char* bytes = right.c_str();
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(bytes[i], '\0') << i;
}
// A record's doubles written together read as the stream writes them field by field, whatever part of
// the line's buffer the fields before them took (they are flushed first when the doubles do not fit).
TEST(DataLogFields, DoublesWrittenTogetherReadAsAStreamWritesThem)
{
    using Library::Utils::DataLogging::CFieldLine;
    // The values cover both zeros, fractions without an exact binary form, exponents in both
    // directions and the smallest positive double, 5e-324.
    const double amounts[] = {0.0,    -0.0,      1000.0, 900.5, 1e6,
                              0.1,    1.0 / 3.0, -2.675, 1e20,  123456789012345.0,
                              5e-324, -1e-5,     0.0001};
    // The leading text grows from 0 to 592 characters in steps of 37, so the doubles start at 17
    // different places in the buffer.
    for (std::size_t lead = 0; lead < 600; lead += 37)
    {
        const std::string leading(lead, 'x');
        std::string expected;
        {
            // The inner scopes end the stream and the line before their texts are compared, so
            // anything written on destruction is included.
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
        ASSERT_EQ(text, expected) << "after " << lead << " characters";
    }
}
} // namespace
