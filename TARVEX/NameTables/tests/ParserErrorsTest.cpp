// Messages of the scheme-loading error.

#include "NameTables/ParserErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using TS::Exception::ExLogParser;

// Builds the loading error piece by piece, first directly from a table of kinds and then as a
// thrown temporary, and reads it back through what() and Kind(). The message must be the kind's
// fixed text followed by the pieces in call order, with no separator added between them.
TEST(ParserErrorsTest, MessageIsKindTextThenPieces)
{
    struct Case
    {
        uint32_t kind;
        std::vector<std::string> pieces;
        const char* text;
    };
    // Kinds without a text of their own still give a message holding the number, printed as
    // unsigned: 4294967295 must not appear as -1. Kind 5 shows that a piece's own punctuation
    // stays, giving "scheme. . x".
    const Case cases[] = {
        {0, {}, "Unexpected error. "},
        {1, {"Unknown parameter flag ", "\"", "X", "\""}, "Parsing error. Unknown parameter flag \"X\""},
        {2, {"file.xml"}, "Loading scheme error. file.xml"},
        {3, {}, "XML interpreter error. "},
        {4,
         {"Invalid size of short name for parameter ", "\"", "lot", "\"", " [lang=", "ENG", "]"},
         "Validation error. Invalid size of short name for parameter \"lot\" [lang=ENG]"},
        {5, {". ", "x"}, "Error while loading client's specific scheme. . x"},
        {6, {}, "Unknown error code [6]. "},
        {9, {}, "Unknown error code [9]. "},
        {4294967295u, {"y"}, "Unknown error code [4294967295]. y"},
    };
    for (const Case& c : cases)
    {
        ExLogParser error(c.kind);
        for (const std::string& piece : c.pieces)
            error.Append(piece);
        EXPECT_STREQ(error.what(), c.text);
        EXPECT_EQ(error.Kind(), c.kind);
    }
}

// Pieces chain on the thrown value, and the copy caught as std::exception keeps the message.
TEST(ParserErrorsTest, ThrownChainIsCaughtAsStdException)
{
    try
    {
        // Append has to hand back the derived type, because throw copies by static type and the
        // dynamic_cast below would otherwise give null. The null piece adds nothing, so the text
        // ends in "ab".
        throw ExLogParser(TS::Exception::LoadingSchemeError)
            .Append("a")
            .Append(std::string("b"))
            .Append(nullptr);
    }
    catch (const std::exception& error)
    {
        EXPECT_STREQ(error.what(), "Loading scheme error. ab");
        const auto* parser = dynamic_cast<const ExLogParser*>(&error);
        ASSERT_NE(parser, nullptr);
        EXPECT_EQ(parser->Kind(), 2u);
        return;
    }
    FAIL() << "nothing was caught";
}
} // namespace
