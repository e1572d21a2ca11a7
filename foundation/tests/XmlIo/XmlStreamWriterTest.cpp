/*
 * Checks the XML writer twice over: against an in-memory stream, where the exact text is compared,
 * and against a file stream, where the target must change as a whole or not at all. COutput
 * formats into a stream it is given, and the scoped objects write their end tags when they are
 * destroyed. The inner blocks therefore matter: the text or file is complete only once they have
 * closed.
 */
#include "XmlIo/StreamHelpers.h"
#include "foundation/XmlIo/Exceptions.h"
#include "foundation/XmlIo/Output.h"
#include "testsupport/TempDir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

using namespace Library::XmlIo;
using XmlIoTest::StringOutput;

TEST(XmlStreamWriter, DeclarationAndBlockLayout)
{
    StringOutput stream;
    COutput out(stream);
    {
        // Declared before the root, so destroyed after it: the root's end tag is written while the
        // document is still open.
        CScopedDocument document(out, "1.0", "windows-1251");
        CScopedElementAttrs root(out, "FavoriteInstruments", IndentBlock);
        out.EndStartTag(IndentBlock);
        {
            CScopedElementAttrs cls(out, "Class", IndentBlock);
            out.WriteAttribute("ID", "TQBR");
            out.EndStartTag(IndentBlock);
            // No scoped object here: CloseEmptyElement ends the start tag itself with "/>", so
            // EndStartTag is not called.
            out.BeginElement("Security");
            out.WriteAttribute("Code", "SBER");
            out.CloseEmptyElement(IndentBlock);
        }
        {
            // Inline keeps text and end tag on the start tag's line. WriteText escapes, so "a < b"
            // comes out as "a &lt; b".
            CScopedElementAttrs note(out, "Note", IndentInline);
            out.EndStartTag(IndentInline);
            out.WriteText("a < b");
        }
        // One call in place of BeginElement and EndStartTag, for an element without attributes.
        out.OpenElement("Open", IndentBlock);
        out.CloseElement(IndentBlock);
    }
    EXPECT_EQ(stream.text, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                           "<FavoriteInstruments>\n"
                           "  <Class ID=\"TQBR\">\n"
                           "    <Security Code=\"SBER\"/>\n"
                           "  </Class>\n"
                           "  <Note>a &lt; b</Note>\n"
                           "  <Open>\n"
                           "  </Open>\n"
                           "</FavoriteInstruments>\n");
    EXPECT_EQ(out.Depth(), 0);
}

TEST(XmlStreamWriter, InlineModesAndRawWrites)
{
    StringOutput stream;
    COutput out(stream);
    out.BeginElement("a");
    out.EndStartTag(IndentInline);
    // A start tag is indented by depth even in inline mode: at depth 1 both b and c get two
    // spaces, and no line feed follows "<b/>".
    out.BeginElement("b");
    out.CloseEmptyElement(IndentInline);
    out.OpenElement("c", IndentInline);
    // The explicit types select the overload for each width; the 64-bit values below would not fit
    // in 32 bits.
    out.Write("x&y").Write(' ').Write(int32_t{-3}).Write(' ').Write(uint32_t{4}).Write(' ');
    out.Write(int64_t{-5000000000}).Write(' ').Write(uint64_t{18446744073709551615ull}).Write(' ');
    // Without a precision six decimals are written, so 1.5 gives "1.500000". 1e20 must come out as
    // all 21 digits, not with an exponent.
    out.Write(1.5).Write(' ').Write(2.345, 2).Write(' ').Write(1e20, 1);
    out.CloseElement(IndentInline);
    out.CloseElement(IndentInline);
    // Inline: no line feed after the start tags, no indentation before the end tags, a line feed
    // after each end tag. Raw writes are unchanged.
    EXPECT_EQ(stream.text, "<a>  <b/>  <c>x&y -3 4 -5000000000 18446744073709551615 1.500000 2.35 "
                           "100000000000000000000.0</c>\n</a>\n");
}

// An unmatched close must not take the depth below zero either.
TEST(XmlStreamWriter, CloseWithoutOpenElementWritesNothing)
{
    StringOutput stream;
    COutput out(stream);
    out.CloseElement(IndentBlock);
    out.CloseEmptyElement(IndentBlock);
    EXPECT_EQ(stream.text, "");
    EXPECT_EQ(out.Depth(), 0);
}

class XmlFileOutput : public ::testing::Test
{
protected:
    // Writes a small document through a file stream.
    static void WriteDocument(CFileOutputStream& stream, const std::string& value)
    {
        // The writer and its scoped objects end with this function, so the root's end tag has gone
        // to the stream before the caller checks or commits it.
        COutput out(stream);
        CScopedDocument document(out, "1.0", "windows-1251");
        CScopedElementAttrs root(out, "Root", IndentBlock);
        out.WriteAttribute("v", value);
        out.EndStartTag(IndentBlock);
    }

    testsupport::TempDir dir;
};

TEST_F(XmlFileOutput, ReplacesTheFileWhenEverythingWasWritten)
{
    const std::string path = dir / "sub/fav.xml"; // the missing folder is created
    {
        // Commit is not called here: leaving the block must replace the file by itself.
        CFileOutputStream stream(path);
        WriteDocument(stream, "one");
        EXPECT_TRUE(stream.IsGood());
    }
    EXPECT_EQ(dir.Read("sub/fav.xml"),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Root v=\"one\">\n</Root>\n");
    {
        CFileOutputStream stream(path);
        WriteDocument(stream, "two");
        EXPECT_TRUE(stream.Commit());
        EXPECT_TRUE(stream.Commit()); // already done: the same answer, nothing more happens
    }
    EXPECT_EQ(dir.Read("sub/fav.xml"),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Root v=\"two\">\n</Root>\n");
    // No temporary file is left behind.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "sub"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST_F(XmlFileOutput, AFailedSaveKeepsTheOldFile)
{
    const std::string old = "<?xml version=\"1.0\"?>\n<Root v=\"old\"/>\n";
    const std::string path = dir.Write("fav.xml", old);

    // A save abandoned by an exception.
    try
    {
        CFileOutputStream stream(path);
        WriteDocument(stream, "new");
        // The document was written in full, yet the stream's destructor, run by the unwinding,
        // must not replace the file as it does on a normal exit.
        throw std::runtime_error("snapshot failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ(dir.Read("fav.xml"), old);

    // A write that fails part-way: the file size limit stops it with EFBIG.
    struct rlimit saved
    {
    };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; when it is ignored, the write returns an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    {
        CFileOutputStream stream(path);
        struct rlimit small = saved;
        // Only the soft limit is lowered, so it can be raised again afterwards.
        small.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        COutput out(stream);
        out.Write(std::string(1000, 'x'));
        // Restored before the checks, so the stream must remember a failure that happened while
        // the limit held.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(stream.IsGood());
        EXPECT_FALSE(stream.Commit());
    }
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(dir.Read("fav.xml"), old);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST_F(XmlFileOutput, UnwritablePathThrows)
{
    dir.Write("plain", "x");
    const std::string path = dir / "plain/fav.xml"; // a folder that is a file
    try
    {
        // The constructor itself must throw, since no folder can be made under a regular file.
        CFileOutputStream stream(path);
        ADD_FAILURE() << "no exception";
    }
    catch (const CFileException& e)
    {
        EXPECT_STREQ(e.what(), ("Unable to open file for write:" + path).c_str());
    }
}
