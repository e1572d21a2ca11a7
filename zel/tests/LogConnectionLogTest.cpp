/*
 * Checks the connection log from file rotation to the exact bytes of its entries and hex dumps,
 * and then the texts of the error reports. File tests work in a temporary folder of their own, and
 * the entry tests close the log before they read it back. Parts that depend on the clock are
 * matched by form, while thread ids are compared exactly. Error reports are captured from standard
 * error.
 */
#include "Log/ConnectionLog.h"
#include "Log/ErrorReport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

#include "testsupport/TempDir.h"
#include "testsupport/TextForm.h"

namespace
{

using testsupport::TempDir;

// Opening a log moves each copy up by one number and starts an empty file. With depth 2, "cur"
// becomes .1 and "one" becomes .2, while the old "two" is lost. Depth 0 still keeps one copy, .1.
// A gap does not stop the shift: with depth 3 and no .1, the copy .2 still moves to .3 and
// replaces the one there.
TEST(ConnectionLogFile, RotatesNumberedCopiesByDepth)
{
    const struct
    {
        uint32_t depth;
        std::vector<std::pair<std::string, std::string>> before; // file suffix, content
        std::vector<std::pair<std::string, std::string>> after;  // expected; "-" = missing
    } cases[] = {
        {2,
         {{"", "cur"}, {".1", "one"}, {".2", "two"}},
         {{"", ""}, {".1", "cur"}, {".2", "one"}, {".3", "-"}}},
        {0, {{"", "cur"}, {".1", "old"}}, {{"", ""}, {".1", "cur"}}},
        {3, {{"", "cur"}}, {{"", ""}, {".1", "cur"}, {".2", "-"}}},
        {2, {}, {{"", ""}, {".1", "-"}}},
        // Copies beyond the depth, printout logs ("<name>.<date>.<time>") and names that are no copy
        // ("<name>.01") are left as they are.
        {3,
         {{"", "cur"},
          {".2", "two"},
          {".3", "three"},
          {".5", "five"},
          {".01", "x"},
          {".20261225.93000123", "p"}},
         {{"", ""},
          {".1", "cur"},
          {".2", "-"},
          {".3", "two"},
          {".4", "-"},
          {".5", "five"},
          {".01", "x"},
          {".20261225.93000123", "p"}}},
        // The deepest rotation costs what the copies present cost: no look-up per number it could hold.
        {UINT32_MAX,
         {{"", "cur"}, {".1", "one"}, {".7", "seven"}},
         {{"", ""}, {".1", "cur"}, {".2", "one"}, {".7", "-"}, {".8", "seven"}}},
    };
    for (const auto& c : cases)
    {
        // A new folder for each case, so that files of one case cannot pass for copies in the
        // next.
        TempDir dir("connlog");
        for (const auto& [suffix, content] : c.before)
            dir.Write("logs/conn.log" + suffix, content);
        std::FILE* file = create_log_file((dir / "logs").c_str(), c.depth, "conn.log");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        for (const auto& [suffix, content] : c.after)
        {
            if (content == "-")
                EXPECT_FALSE(dir.Exists("logs/conn.log" + suffix)) << "depth " << c.depth << " " << suffix;
            else
                EXPECT_EQ(dir.Read("logs/conn.log" + suffix), content)
                    << "depth " << c.depth << " " << suffix;
        }
    }
}

TEST(ConnectionLogFile, CreatesMissingFoldersAndOpensNothingForAnEmptyName)
{
    TempDir dir("connlog");
    std::FILE* file = create_log_file((dir / "a/b/c").c_str(), 1, "x.log");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_TRUE(dir.Exists("a/b/c/x.log"));

    EXPECT_EQ(create_log_file(dir.Path().c_str(), 1, ""), nullptr);
    ConnectionLog log;
    EXPECT_FALSE(log.Open(dir.Path().c_str(), 1, ""));
    EXPECT_FALSE(log.isLogEnabled());
    // Logging to a log that is not open returns 1, just as a written entry does, so callers cannot
    // tell from the result that nothing was stored.
    EXPECT_EQ(log.log("nothing %d", 1), 1);
    EXPECT_EQ(log.log_hex(nullptr, nullptr, "ab", 2), 1);
}

class ConnectionLogEntries : public ::testing::Test
{
protected:
    // Closes the log first so that buffered entries are in the file before it is read. Call it
    // once, after the last entry of a test.
    std::string Content()
    {
        log.Close();
        return dir.Read("conn.log");
    }
    TempDir dir{"connlog"};
    ConnectionLog log;
};

TEST_F(ConnectionLogEntries, EntryHeadTextAndNullFormat)
{
    ASSERT_TRUE(log.Open(dir.Path().c_str(), 1, "conn.log"));
    log.SetConnectionId(17);
    EXPECT_EQ(log.log("sent %s", "order"), 1);
    // A null format returns 0 but still writes the entry head, which is why the expected text ends
    // with a second head and nothing behind it.
    EXPECT_EQ(log.log(nullptr), 0);
    const std::string tid = std::to_string(::gettid());
    const std::string expected = "\n@~~ %# ##:##:##.### (" + tid +
                                 ") conn id 17: sent order \n@~~ %# ##:##:##.### (" + tid + ") conn id 17: ";
    const std::string content = Content();
    EXPECT_TRUE(testsupport::IsOfForm(content, expected)) << content;
}

TEST_F(ConnectionLogEntries, LongEntryIsCutAtTheLimit)
{
    ASSERT_TRUE(log.Open(dir.Path().c_str(), 1, "conn.log"));
    const std::string text(30000, 'q');
    log.log("%s", text.c_str());
    const std::string content = Content();
    // The first colon followed by a space ends the head, because the colons within the time are
    // followed by digits. The one byte above the limit agrees with the space that follows the text
    // in the test before.
    const auto start = content.find(": ") + 2;
    EXPECT_EQ(content.size() - start, static_cast<size_t>(ConnectionLog::ENTRY_LIMIT) + 1);
}

TEST_F(ConnectionLogEntries, HexDumpOfAFullAndAShortRow)
{
    ASSERT_TRUE(log.Open(dir.Path().c_str(), 1, "conn.log"));
    std::string bytes = "ABCDEFGH\t\n\r";
    // The zero is appended separately because a C string literal would end at it. Together there
    // are 8 + 3 + 1 + 8 = 20 bytes, shown as 00000014 in hexadecimal: one full row of 16 and a
    // rest of 4.
    bytes.push_back('\0');
    bytes += "1234wxyz";
    ASSERT_EQ(bytes.size(), 20u);
    log.log_hex("before", "after", bytes.data(), static_cast<uint32_t>(bytes.size()));
    log.log_hex(nullptr, nullptr, "xyz", 3);
    // Each half of a row takes 24 columns, three for each of 8 bytes. Four bytes fill 11 columns
    // and need 13 spaces, three bytes fill 8 and need 16; the empty right half is 24 spaces.
    // Unprintable bytes appear as dots, and null titles add no line.
    const std::string expected =
        "\nbefore"
        "\nstart of buffer (00000014 bytes)"
        "\n00000000: 41 42 43 44 45 46 47 48 | 09 0A 0D 00 31 32 33 34 ABCDEFGH....1234"
        "\n00000010: 77 78 79 7A" +
        std::string(13, ' ') + "| " + std::string(24, ' ') + "wxyz" +
        "\nafter"
        "\nstart of buffer (00000003 bytes)"
        "\n00000000: 78 79 7A" +
        std::string(16, ' ') + "| " + std::string(24, ' ') + "xyz";
    EXPECT_EQ(Content(), expected);
}

TEST(ConnectionLogNames, TimeStampAndPrintoutFileName)
{
    char stamp[20];
    time_stamp(stamp);
    EXPECT_TRUE(testsupport::IsOfForm(stamp, "@~~ %# ##:##:##.###")) << stamp;
    EXPECT_EQ(printout_log_file_name("logs", "data_conn", 20250203, 90507045),
              "logs/data_conn.20250203.90507045");
    const std::string now = printout_log_file_name("d", "p");
    // "d/p.20" and six digits, a dot and the time of day as one number without leading zeros: one digit
    // just after midnight, nine in the evening.
    ASSERT_TRUE(now.size() >= 14 && now.size() <= 22) << now;
    // The prefix "d/p.20######." has 13 characters, so whatever is left is the time's digits.
    EXPECT_TRUE(testsupport::IsOfForm(now, "d/p.20######." + std::string(now.size() - 13, '#'))) << now;
    // A single 0 is valid in the first millisecond of the day; a longer number must not start with
    // 0.
    EXPECT_TRUE(now.size() == 14 || now[13] != '0') << now;
}

TEST(ErrorReports, SystemErrorTexts)
{
    char text[256];
    get_error_text(ENOENT, text, sizeof text);
    EXPECT_STREQ(text, "No such file or directory");
    // The old content shows that the buffer is really emptied and not just left alone.
    char small[8] = "keep";
    get_error_text(ENOENT, small, sizeof small);
    EXPECT_STREQ(small, "") << "a text that does not fit gives an empty text";
    // The overload without an error code reads errno, so nothing may come between setting it and
    // the call.
    errno = EACCES;
    get_error_text(text, sizeof text);
    EXPECT_STREQ(text, "Permission denied");
}

TEST(ErrorReports, EscapedExceptionsAndAssertions)
{
    const struct
    {
        std::function<void()> raise;
        std::string expected;
    } cases[] = {
        {[] { throw std::runtime_error("boom"); },
         "Unhandled STANDART exception caught in function Clean, file File.cpp, line 7: \"boom\".\n"},
        {[] { throw 5; }, "Unhandled UNKNOWN exception caught in function Clean, file File.cpp, line 7: "
                          "\"Unresolved Exception\".\n"},
    };
    for (const auto& c : cases)
    {
        ::testing::internal::CaptureStderr();
        try
        {
            c.raise();
        }
        catch (...)
        {
            // No exception is passed in, so the call has to stand inside the handler, where the
            // current exception can still be looked up. The thrown int carries no message and gets
            // the fixed text instead.
            Zel::Lib::Detail::AssertFailNoExceptionImpl("Clean", "File.cpp", 7);
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
    }
    ::testing::internal::CaptureStderr();
    Zel::Lib::Detail::ReportAssertFail("x > 0", "a.cpp", 12);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Assertion Failed (predefined): \"x > 0\" in file a.cpp, line 12.\n");
}

} // namespace
