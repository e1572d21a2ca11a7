#include "foundation/Utils/DataOutStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

using Library::Utils::DataLogging::CDataOutStream;

TEST(DataOutStream, DoublesUseGeneralNotationWithFifteenDigits)
{
    struct Case
    {
        double value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {1234.5, "1234.5"},
        {0.1, "0.1"},
        {0.7, "0.7"},
        {1e20, "1e+20"},
        {100.0, "100"},
        {1.0 / 3.0, "0.333333333333333"},
        {123456789012345678.0, "1.23456789012346e+17"},
        {0.00001, "1e-05"},
        {-2.5, "-2.5"},
        {0.0, "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CDataOutStream stream("T", "[", "]", 15);
        stream << c.value;
        EXPECT_EQ(stream.Text(), c.text);
    }
    CDataOutStream three("T", "[", "]", 3);
    three << 3.14159;
    EXPECT_EQ(three.Text(), "3.14");
}

// Doubles go through a shortcut when their shortest text is short; every value, however it is
// written, must read as printf's "%.*g" does.
TEST(DataOutStreamDoubles, MatchPrintfGeneralForEveryPrecision)
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1000.0,
                                  900.5,
                                  1e6,
                                  -1e6,
                                  0.0001,
                                  0.00012345,
                                  0.00001,
                                  1e14,
                                  1e15,
                                  -1e15,
                                  999999999999999.0,
                                  123456789012345.0,
                                  0.1,
                                  0.2,
                                  0.3,
                                  1.005,
                                  2.675,
                                  1e-300,
                                  1e300,
                                  5e-324,
                                  std::numeric_limits<double>::max(),
                                  1.0 / 3.0,
                                  0.5,
                                  9.5,
                                  99.95,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 random(61);
    for (int i = 0; i < 4000; ++i)
    {
        // Amounts with a few decimals, the way positions and prices hold them, and arbitrary bit patterns.
        values.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000000001) - 1000000000) /
                         std::pow(10.0, static_cast<double>(random() % 6)));
        double any = 0;
        const uint64_t bits = random();
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(any);
    }
    for (const int precision : {1, 3, 6, 14, 15, 17})
        for (const double value : values)
        {
            char expected[128];
            std::snprintf(expected, sizeof expected, "%.*g", precision, value);
            CDataOutStream stream("T", "[", "]", precision);
            stream << value;
            ASSERT_EQ(stream.Text(), expected) << "precision " << precision;
            // As a field, in one-character affixes and in longer ones.
            stream.WriteField(value);
            ASSERT_EQ(stream.Text(), std::string(expected) + "[" + expected + "]")
                << "precision " << precision;
            CDataOutStream wide("T", "<<", ">>", precision);
            wide.WriteField(value);
            ASSERT_EQ(wide.Text(), std::string("<<") + expected + ">>") << "precision " << precision;
            // And the formatter alone, as records that compose their lines themselves use it.
            char alone[Library::Utils::DataLogging::GeneralTextRoom];
            const std::size_t length = Library::Utils::DataLogging::FormatGeneral(alone, value, precision);
            ASSERT_EQ(std::string(alone, length), expected) << "precision " << precision;
        }
}

TEST(DataOutStream, FieldsAreEnclosedInPrefixAndSuffix)
{
    CDataOutStream stream("Security", "[", "]");
    const std::string code = "SBER";
    stream.WriteField(code)
        .WriteField("TQBR")
        .WriteField(int64_t{-42})
        .WriteField(uint32_t{4294967295u})
        .WriteField(std::numeric_limits<int64_t>::min())
        .WriteField(0.7)
        .WriteField("");
    EXPECT_EQ(stream.Text(), "[SBER][TQBR][-42][4294967295][-9223372036854775808][0.7][]");

    // Plain writes add no prefix or suffix; a record may enclose a composed value itself.
    CDataOutStream raw("", "<", ">");
    raw << raw.Prefix() << "name" << '=' << uint64_t{18446744073709551615u} << raw.Suffix();
    raw << static_cast<const char*>(nullptr);
    EXPECT_EQ(raw.Text(), "<name=18446744073709551615>");
}

TEST(DataOutStream, GetTextWritesTheTitleOnlyIntoAnEmptyOutput)
{
    struct Case
    {
        const char* title;
        const char* output;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Class", "", "Class: [A][1]"},
        {"Class", "prev", "prev[A][1]"},
        {"", "", "[A][1]"},
        {"", "prev", "prev[A][1]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.title) + "|" + c.output);
        CDataOutStream stream(c.title, "[", "]");
        stream.WriteField("A").WriteField(1);
        std::string output = c.output;
        stream.GetText(output);
        EXPECT_EQ(output, c.expected);
    }

    // A titled stream with no fields still gives the title.
    const CDataOutStream empty("RmPriceRangeFond", "[", "]");
    std::string output;
    empty.GetText(output);
    EXPECT_EQ(output, "RmPriceRangeFond: ");
}

// Integers of every width and sign as their decimal text: the single digits, written in one store, and
// their neighbours, the negative values that turn into large unsigned ones, and the bounds.
TEST(DataOutStream, IntegersOfEveryTypeAsTheirDecimalText)
{
    std::string expected;
    CDataOutStream stream("", "[", "]");
    const auto write = [&](auto value)
    {
        stream.WriteField(value);
        stream << value;
        expected += "[" + std::to_string(value) + "]" + std::to_string(value);
    };
    for (const int64_t v :
         {int64_t{-10}, int64_t{-9}, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{9}, int64_t{10},
          int64_t{99}, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()})
    {
        write(v);
        write(static_cast<int32_t>(v));
        write(static_cast<int16_t>(v));
        write(static_cast<int8_t>(v));
        write(static_cast<uint64_t>(v));
        write(static_cast<uint32_t>(v));
        write(static_cast<uint16_t>(v));
        write(static_cast<uint8_t>(v));
    }
    EXPECT_EQ(stream.Text(), expected);
}

// GetText gives the whole text whether it still waits in the stream or went out in pieces (fields
// around the stream's room for pending characters), and again after further writes; for the thread's
// first stream and for one made while another is alive alike.
TEST(DataOutStream, GetTextGivesTheWholeTextAtAnyPoint)
{
    const std::size_t lengths[] = {0, 1, 250, 253, 254, 255, 256, 257, 600, 5000};
    for (const bool nested : {false, true})
        for (const std::size_t length : lengths)
        {
            SCOPED_TRACE(std::to_string(length) + (nested ? " nested" : ""));
            CDataOutStream outer("Outer", "[", "]");
            outer.WriteField("o");
            std::optional<CDataOutStream> inner;
            if (nested)
                inner.emplace("Line", "[", "]");
            CDataOutStream& stream = nested ? *inner : outer;
            const std::string before = nested ? "" : "[o]";
            const std::string field = "[" + std::string(length, 'x') + "]";
            stream.WriteField(std::string(length, 'x')).WriteField(7);
            std::string first;
            stream.GetText(first);
            EXPECT_EQ(first, (nested ? "Line: " : "Outer: ") + before + field + "[7]");
            std::string again = "prev";
            stream.GetText(again);
            EXPECT_EQ(again, "prev" + before + field + "[7]");
            stream.WriteField(std::string(length, 'y'));
            std::string after;
            stream.GetText(after);
            EXPECT_EQ(after, first + "[" + std::string(length, 'y') + "]");
            EXPECT_EQ(stream.Text(), after.substr(after.find(": ") + 2));
        }
}

// A stream that writes into the caller's text gives there what a collecting stream's GetText gives: the
// title only into an empty text, the fields after what the text held, all of it once the stream ends.
TEST(DataOutStreamInto, GivesTheTextGetTextWouldGive)
{
    struct Case
    {
        const char* title;
        const char* output;
    };
    const std::vector<Case> cases = {{"Class", ""}, {"Class", "prev"}, {"", ""}, {"", "prev"}};
    const std::string longText(600, 'x'); // more than the stream gathers before it appends
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.title) + "|" + c.output);
        const auto write = [&](CDataOutStream& stream)
        {
            stream.WriteField("A")
                .WriteField(1)
                .WriteField(0.5)
                .WriteField(0.0)
                .WriteField(longText)
                .WriteField("B");
        };
        std::string expected = c.output;
        CDataOutStream collected(c.title, "[", "]");
        write(collected);
        collected.GetText(expected);

        std::string output = c.output;
        std::string other;
        {
            CDataOutStream direct(output, c.title);
            write(direct);
            EXPECT_EQ(direct.Text(), collected.Text());
            // Another output receives the text as GetText gives it; the stream's own has it already.
            direct.GetText(other);
            direct.GetText(output);
        }
        EXPECT_EQ(output, expected);
        std::string fromEmpty;
        collected.GetText(fromEmpty);
        EXPECT_EQ(other, fromEmpty);
    }
}

// Streams of one thread pass their text buffer on: a stream begins empty after a long one, and streams
// alive at the same time (a record's line made while another is being made) keep their own texts.
TEST(DataOutStream, EachStreamStartsEmptyAndKeepsItsOwnText)
{
    {
        CDataOutStream longOne("Long", "[", "]");
        longOne.WriteField(std::string(5000, 'x'));
    }
    CDataOutStream outer("Outer", "[", "]");
    EXPECT_EQ(outer.Text(), "");
    outer.WriteField("o1");
    {
        CDataOutStream inner("Inner", "[", "]");
        EXPECT_EQ(inner.Text(), "");
        inner.WriteField("i1");
        outer.WriteField("o2");
        EXPECT_EQ(inner.Text(), "[i1]");
    }
    outer.WriteField("o3");
    EXPECT_EQ(outer.Text(), "[o1][o2][o3]");
    CDataOutStream next("Next", "[", "]");
    EXPECT_EQ(next.Text(), "");
}
