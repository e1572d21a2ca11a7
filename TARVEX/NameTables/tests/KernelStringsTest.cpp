// Joins, chunks, splitting, broker references and decimal counts.

#include "NameTables/KernelStrings.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(KernelStringsTest, Joins)
{
    // The set is filled out of order on purpose: the joined text follows the set's sorting, not
    // the order of insertion.
    const TS::TextSet abc = {"C", "A", "B"};
    EXPECT_EQ(TS::Join(abc, ", "), "A, B, C");
    // An element that the function turns into an empty text is left out together with its
    // separator, so the result is not "A, , C".
    EXPECT_EQ(TS::Join(abc, ", ", [](const std::string& s) { return s == "B" ? std::string() : s; }), "A, C");
    EXPECT_EQ(TS::Join(abc, "", [](const std::string& s) { return s + s; }), "AABBCC");
    // Dropping the first element must not leave a separator at the front.
    EXPECT_EQ(TS::Join(abc, "|", [](const std::string& s) { return s == "A" ? std::string() : s; }), "B|C");
    EXPECT_EQ(TS::Join(TS::TextSet{}, ", "), "");
    // Byte order: a shorter text first on a common prefix, upper case before lower case.
    EXPECT_EQ(TS::Join(TS::TextSet{"ab", "a", "B"}, "|"), "B|a|ab");
    EXPECT_EQ(TS::JoinWithChar(TS::TextSet{}, '|'), "");
    // A zero character stands for no separator and is not written into the text.
    EXPECT_EQ(TS::JoinWithChar(TS::TextSet{"A", "B"}, '\0'), "AB");
    EXPECT_EQ(TS::JoinWithChar(TS::TextSet{"A", "B"}, ';'), "A;B");
    // An empty set gives the word "null" here, not a pair of separators.
    EXPECT_EQ(TS::JoinEnclosed(TS::TextSet{}, '|'), "null");
    EXPECT_EQ(TS::JoinEnclosed(TS::TextSet{"A", "B"}, '|'), "|A|B|");
    EXPECT_EQ(TS::JoinEnclosed(TS::TextSet{"A"}, ','), ",A,");
}

TEST(KernelStringsTest, Chunks)
{
    struct Case
    {
        TS::TextSet set;
        std::size_t maximum;
        TS::TextList chunks;
    };
    // A chunk may be as long as the maximum: "AAAA|BBBB" has 9 characters and fits into 9, while
    // adding "|CCCC" needs 14, so 10 still splits. An element longer than the maximum is kept
    // whole in a chunk of its own. The empty set gives one empty chunk, not an empty list.
    const Case cases[] = {
        {{}, 900, {""}},
        {{}, 0, {""}},
        {{"AAAA", "BBBB", "CCCC"}, 9, {"AAAA|BBBB", "CCCC"}},
        {{"AAAA", "BBBB", "CCCC"}, 10, {"AAAA|BBBB", "CCCC"}},
        {{"AAAA", "BBBB", "CCCC"}, 14, {"AAAA|BBBB|CCCC"}},
        // The first element at the maximum starts with an empty chunk.
        {{"AAAA", "BBBB", "CCCC"}, 4, {"", "AAAA", "BBBB", "CCCC"}},
        {{"AAAAAAAAAA", "B"}, 4, {"", "AAAAAAAAAA", "B"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TS::JoinInChunks(c.set, c.maximum, '|'), c.chunks) << c.maximum;
}

// Class codes of a firm: 200 five-character codes make 150 in 899 characters, then 50; no chunk
// passes 900 and the chunks rejoined give the whole list.
TEST(KernelStringsTest, ClassCodesInWireChunks)
{
    TS::TextSet codes;
    // Counting from 1000 keeps every code at five characters, from "C1000" to "C1199", which the
    // sizes below rely on.
    for (int i = 0; i < 200; ++i)
        codes.insert("C" + std::to_string(1000 + i));
    const TS::TextList chunks = TS::JoinInChunks(codes, 900, '|');
    ASSERT_EQ(chunks.size(), 2u);
    // 150 codes and 149 separators make 750 + 149 = 899. One more code with its separator would
    // make 905 and pass the maximum.
    EXPECT_EQ(chunks[0].size(), 899u);
    EXPECT_EQ(chunks[1].size(), 50u * 6 - 1);
    EXPECT_EQ(chunks[0] + "|" + chunks[1], TS::Join(codes, "|"));

    TS::TextSet mixed;
    // The letters repeat 1 to 12 times and the number makes every entry distinct. The longest has
    // 15 characters, far below 900, so no empty first chunk is expected.
    for (int i = 0; i < 1000; ++i)
        mixed.insert(std::string(1 + i % 12, static_cast<char>('A' + i % 26)) + std::to_string(i));
    std::string rejoined;
    for (const std::string& chunk : TS::JoinInChunks(mixed, 900, '|'))
    {
        EXPECT_LE(chunk.size(), 900u);
        EXPECT_FALSE(chunk.empty());
        // A chunk boundary takes the place of one separator, so putting it back between chunks
        // must restore the whole list.
        rejoined += (rejoined.empty() ? "" : "|") + chunk;
    }
    EXPECT_EQ(rejoined, TS::Join(mixed, "|"));
}

TEST(KernelStringsTest, Split)
{
    struct Case
    {
        std::string text;
        TS::TextList pieces;
    };
    // Separators in front of a piece are skipped, so ",,a,,b" gives two pieces. One separator at
    // the end adds nothing, but two leave an empty piece: "a," gives "a", while "a,," gives "a"
    // and an empty text.
    const Case cases[] = {
        {"", {}},      {"a", {"a"}},       {"a,b", {"a", "b"}}, {",,a,,b", {"a", "b"}},
        {"a,", {"a"}}, {"a,,", {"a", ""}}, {",,", {""}},
    };
    // The list starts with an old entry and is reused by all cases, which shows that a call
    // replaces the contents and does not add to them.
    TS::TextList list = {"old"};
    for (const Case& c : cases)
        EXPECT_EQ(TS::SplitByChar(c.text, ',', list), c.pieces) << c.text;
}

TEST(KernelStringsTest, MakeBrokerRef)
{
    struct Case
    {
        const char* code;
        const char* comment;
        bool twoLevel;
        const char* reference;
    };
    // An empty comment leaves the code as it is. Otherwise one slash joins the two, and a comment
    // that brings its own gets no second one: "/X" gives "C1/X". In two-level mode a code without
    // a slash gets two, as in "C1//X", so that the second level is present but empty; "C1/S1"
    // already has both levels and gets one.
    const Case cases[] = {
        {"C1", "X", false, "C1/X"},      {"C1", "/X", false, "C1/X"}, {"C1", "X", true, "C1//X"},
        {"C1/S1", "X", true, "C1/S1/X"}, {"C1", "", false, "C1"},     {"C1", "", true, "C1"},
        {"C1", "//X", true, "C1//X"},    {"C1", "/X", true, "C1//X"}, {"C1/S1", "/X", true, "C1/S1/X"},
        {"C1", "//X", false, "C1//X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TS::MakeBrokerRef(c.code, c.comment, c.twoLevel), c.reference)
            << c.code << " + " << c.comment << (c.twoLevel ? " two-level" : "");
}

// Code, tail and comment of references; code + tail always gives the reference back.
TEST(KernelStringsTest, BrokerRefParts)
{
    struct Case
    {
        const char* reference;
        bool twoLevel;
        const char* code;
        const char* tail;
        const char* comment;
    };
    // The code ends at the first slash, or in two-level mode at the second: "C1/S1/X" gives "C1"
    // or "C1/S1". An empty second level goes to the tail, so "C1//X" has the code "C1" in both
    // modes. The comment is then "X" in two-level mode but "/X" in single-level mode, where one
    // slash is removed.
    const Case cases[] = {
        {"C1/S1/X", false, "C1", "/S1/X", "S1/X"},
        {"C1/S1/X", true, "C1/S1", "/X", "X"},
        {"C1//X", true, "C1", "//X", "X"},
        {"C1//X", false, "C1", "//X", "/X"},
        {"C1/S1", true, "C1/S1", "", ""},
        {"C1/S1", false, "C1", "/S1", "S1"},
        {"C1/", true, "C1", "/", ""},
        {"C1/", false, "C1", "/", ""},
        {"C1", true, "C1", "", ""},
        {"C1", false, "C1", "", ""},
        {"", true, "", "", ""},
        {"/X", false, "", "/X", "X"},
        {"C1/S1/X/Y", true, "C1/S1", "/X/Y", "X/Y"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.reference) + (c.twoLevel ? " two-level" : " single-level"));
        const std::string code = TS::BrokerRefCode(c.reference, c.twoLevel);
        const std::string tail = TS::BrokerRefTail(c.reference, c.twoLevel);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(tail, c.tail);
        EXPECT_EQ(TS::BrokerRefComment(c.reference, c.twoLevel), c.comment);
        EXPECT_EQ(code + tail, c.reference);
    }
}

TEST(KernelStringsTest, Decimals)
{
    struct NumberCase
    {
        double number;
        uint16_t decimals;
    };
    // Values such as 0.1 have no exact binary form, yet the shortest decimal notation must be
    // counted: 1 digit for 0.1 and 6 for 0.000001.
    const NumberCase numbers[] = {{2.5, 1},  {3.0, 0},      {0.125, 3}, {0.1, 1},
                                  {1.05, 2}, {0.000001, 6}, {12345, 0}};
    for (const NumberCase& c : numbers)
        EXPECT_EQ(TS::DecimalsOfNumber(c.number), c.decimals) << c.number;
    struct TextCase
    {
        const char* text;
        uint16_t decimals;
    };
    // Leading blanks are skipped and reading stops at the first character that does not belong to
    // the number, so "1.5xyz" has 1 decimal. A comma is no decimal point: "1,5" reads as 1 and has
    // none.
    const TextCase texts[] = {{"1.05", 2}, {"  0.25", 2}, {"7", 0},  {"abc", 0},
                              {"", 0},     {"1.5xyz", 1}, {"1,5", 0}};
    for (const TextCase& c : texts)
        EXPECT_EQ(TS::DecimalsOfText(c.text), c.decimals) << c.text;
}

TEST(KernelStringsTest, IdRange)
{
    // Both ends belong to the range, so their outer neighbours 5000 and 5101 are checked as well.
    EXPECT_FALSE(TS::IsIdInRange5001To5100(5000));
    EXPECT_TRUE(TS::IsIdInRange5001To5100(5001));
    EXPECT_TRUE(TS::IsIdInRange5001To5100(5100));
    EXPECT_FALSE(TS::IsIdInRange5001To5100(5101));
}
} // namespace
