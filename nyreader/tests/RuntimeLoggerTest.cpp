// The logger engine: rendering by scheme and parameter type, what is dropped, the worker and a
// draining thread keeping queue order, and the end of a logger.

#include "runtime/Logger.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Submits messages to a logger that writes into a temporary folder, then compares the file's text
// with what was submitted; one test looks only at how a message stores its parameters. This helper
// builds a message on the heap and adds the texts in order, so the first becomes parameter 1. The
// tests hand the pointer to SubmitLogMessage and do not delete it afterwards. Each logger sits in
// an inner block because its destruction writes what is still queued, and the file is read only
// after that block; reading it earlier could miss waiting lines.
LogMessage* Strings(SyslogLevel level, std::initializer_list<const char*> texts)
{
    auto* message = new LogMessage(level, 1);
    for (const char* text : texts)
        message->AddString(text);
    return message;
}

TEST(NyLogger, StampedLineHasTheHeaderAndThreeParameters)
{
    const testsupport::TempDir dir("logger");
    {
        CLogger logger(dir / "s.log", Stamped);
        SubmitLogMessage(Strings(SyslogLevel::Info, {"A", "B", "C"}), logger);
        SubmitLogMessage(Strings(SyslogLevel::Info, {"two", "only"}), logger); // count differs: dropped
        SubmitLogMessage(Strings(SyslogLevel::Error, {"x", "y", "z"}), logger);
    }
    const std::string text = dir.Read("s.log");
    // The header starts with the line break, so the file ends without one. Parameters 1 and 2 are
    // joined and a space precedes the third: A, B, C gives "<AB C". The match must cover the whole
    // text, which also proves that the two-parameter message left nothing behind.
    const std::regex line(R"(\n\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3} <AB C)"
                          R"(\n\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3} <xy z)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(NyLogger, ParametersAreWrittenAsTheirTypeSays)
{
    struct Case
    {
        SyslogParamType type;
        std::vector<unsigned char> bytes;
        const char* written;
    };
    // The integer values sit where a wrong width or sign would show: -9000000000 does not fit 32
    // bits, and 18000000000000000000 is above the largest signed 64-bit value.
    const double half = 2.5;
    const int16_t minusThree = -3;
    const int64_t big = -9000000000;
    const uint64_t huge = 18000000000000000000u;
    // Copies the value's bytes as they lie in memory, so the vector's size is also the size that
    // AddScalar is given.
    auto bytesOf = [](const auto& v)
    {
        std::vector<unsigned char> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    // UInt8 is written as a character, not a number: 65 gives "A". Bool gives Y or N, and Double
    // has six decimals.
    const std::vector<Case> cases = {
        {SyslogParamType::UInt8, {65}, "A"},
        {SyslogParamType::Char, {'z'}, "z"},
        {SyslogParamType::Bool, {1}, "Y"},
        {SyslogParamType::Bool, {0}, "N"},
        {SyslogParamType::Double, bytesOf(half), "2.500000"},
        {SyslogParamType::Int16, bytesOf(minusThree), "-3"},
        {SyslogParamType::Int32, bytesOf(int32_t{-70000}), "-70000"},
        {SyslogParamType::UInt16, bytesOf(uint16_t{65535}), "65535"},
        {SyslogParamType::UInt32, bytesOf(uint32_t{4000000000u}), "4000000000"},
        {SyslogParamType::Int64, bytesOf(big), "-9000000000"},
        {SyslogParamType::UInt64, bytesOf(huge), "18000000000000000000"},
    };
    const testsupport::TempDir dir("logger");
    {
        CLogger logger(dir / "t.log", Stamped);
        for (const Case& c : cases)
        {
            auto* message = new LogMessage(SyslogLevel::Warning, 7);
            message->AddScalar(c.type, c.bytes.data(), c.bytes.size());
            // The stamped scheme drops a message without exactly three parameters, so an empty
            // second and a "|" third fill up the count. The scalar 65 then comes out as "<A |".
            message->AddString("");
            message->AddString("|");
            SubmitLogMessage(message, logger);
        }
    }
    std::istringstream lines(dir.Read("t.log"));
    std::string line;
    std::getline(lines, line); // the text before the first header's line break
    for (const Case& c : cases)
    {
        ASSERT_TRUE(std::getline(lines, line));
        // The header after its line break is 24 characters long: 10 for the date, a space, 12 for
        // the time with milliseconds, and a space. The text from index 24 on is therefore the
        // parameters alone.
        EXPECT_EQ(line.substr(24), std::string("<") + c.written + " |") << line;
    }
}

TEST(NyLogger, PlainLineIsItsOneParameterExactly)
{
    const testsupport::TempDir dir("logger");
    {
        CLogger logger(dir / "p.log", Plain);
        // The plain scheme adds neither header nor line break; the "\r\n" in the file comes from
        // the parameter itself.
        SubmitLogMessage(Strings(SyslogLevel::Info, {"abc\r\n"}), logger);
        // Debug has no severity bit, 0 and 5 are no levels, two parameters do not match the scheme.
        SubmitLogMessage(Strings(SyslogLevel::Debug, {"debug"}), logger);
        SubmitLogMessage(Strings(SyslogLevel::Unknown, {"zero"}), logger);
        SubmitLogMessage(Strings(static_cast<SyslogLevel>(5), {"five"}), logger);
        SubmitLogMessage(Strings(SyslogLevel::Info, {"one", "two"}), logger);
    }
    EXPECT_EQ(dir.Read("p.log"), "abc\r\n");
}

// Two separate limits are at work: the length decides whether a text fits inside its parameter,
// and the position decides whether the parameter itself is inline or overflow. A text of 31
// characters takes 32 bytes with its terminator and stays in place; one of 32 characters does not.
TEST(NyLogger, ShortStringsStayInPlaceLongOnesOnTheHeap)
{
    const std::string inlineText(31, 'i');
    const std::string heapText(32, 'h');
    // This message is never submitted, so it can live on the stack.
    LogMessage message(SyslogLevel::Info, 1);
    message.AddString(inlineText.c_str());
    message.AddString(heapText.c_str());
    message.AddString(nullptr); // adds nothing
    message.AddString("third");
    // Two parameters are inline and the third goes to overflow, although "third" is short. The
    // null text took no slot, or "third" would not be parameter 3.
    ASSERT_EQ(message.inlineCount, 2);
    ASSERT_EQ(message.overflowCount, 1);
    // Param counts from 1 and gives null past the last parameter.
    const LogParam& first = *message.Param(1);
    const LogParam& second = *message.Param(2);
    EXPECT_EQ(first.Text(), reinterpret_cast<const char*>(first.value));
    EXPECT_NE(second.Text(), reinterpret_cast<const char*>(second.value));
    EXPECT_EQ(std::string(first.Text()), inlineText);
    EXPECT_EQ(std::string(second.Text()), heapText);
    // With the text on the heap, the first 24 bytes of the in-place buffer are expected to be
    // zero, with no remains of the text in them.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(second.value[i], 0) << i;
    EXPECT_STREQ(message.Param(3)->Text(), "third");
    EXPECT_EQ(message.Param(4), nullptr);
    // A null overflow parameter is refused and the count stays as it was.
    EXPECT_FALSE(message.AddOverflowParam(nullptr));
    EXPECT_EQ(message.overflowCount, 1);
}

// Order is promised per writer only: lines of different writers may mix freely, but the numbers of
// one writer must rise by one even while a second thread takes messages off the queue.
TEST(NyLogger, ThreadsKeepTheirOrderWhileAnotherThreadDrains)
{
    constexpr int Writers = 4;
    constexpr int PerWriter = 400;
    const testsupport::TempDir dir("logger");
    {
        CLogger logger(dir / "o.log", Plain);
        std::atomic<bool> done{false};
        std::thread drainer(
            [&]
            {
                while (!done)
                    logger.Drain();
            });
        std::vector<std::thread> writers;
        for (int w = 0; w < Writers; ++w)
            writers.emplace_back(
                [&logger, w]
                {
                    for (int k = 0; k < PerWriter; ++k)
                    {
                        // The 40 filler characters push the text past the 31 that fit in place, so
                        // this run also exercises heap texts across threads.
                        const std::string line = "w" + std::to_string(w) + " " + std::to_string(k) + " " +
                                                 std::string(40, static_cast<char>('a' + w)) + "\n";
                        SubmitLogMessage(Strings(SyslogLevel::Info, {line.c_str()}), logger);
                    }
                });
        for (std::thread& t : writers)
            t.join();
        // Set only after the writers have ended, so draining competes with them for the whole run.
        // The drainer must be joined inside this block because it uses the logger by reference.
        done = true;
        drainer.join();
    }
    std::istringstream lines(dir.Read("o.log"));
    // Holds the next number expected from each writer, starting at 0 for a new key. A lost,
    // repeated or swapped line breaks the sequence.
    std::map<int, int> next;
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        int w = -1, k = -1;
        char filler[64] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "w%d %d %63s", &w, &k, filler), 3) << line;
        EXPECT_EQ(k, next[w]++) << line;
        EXPECT_EQ(std::string(filler), std::string(40, static_cast<char>('a' + w))) << line;
        ++count;
    }
    // The total of 1600 catches lines lost at a writer's end, which the sequence check alone would
    // not notice.
    EXPECT_EQ(count, Writers * PerWriter);
}

TEST(NyLogger, ALoggerDestroyedRightAfterASubmissionWritesIt)
{
    const testsupport::TempDir dir("logger");
    for (int i = 0; i < 50; ++i)
    {
        // Each pass opens the same file again, and the expected text "0;1;2;" and so on up to
        // "49;" holds only if opening appends.
        CLogger logger(dir / "d.log", Plain);
        SubmitLogMessage(Strings(SyslogLevel::Info, {(std::to_string(i) + ";").c_str()}), logger);
    }
    std::string expected;
    for (int i = 0; i < 50; ++i)
        expected += std::to_string(i) + ";";
    EXPECT_EQ(dir.Read("d.log"), expected);
}

TEST(NyLogger, FailuresOfTheFileAndTheScheme)
{
    const testsupport::TempDir dir("logger");
    try
    {
        CLogger logger(dir / "missing/x.log", Plain);
        // Reached only if the constructor did not throw; the missing folder must not be created
        // either.
        ADD_FAILURE() << "a logger in a missing folder was made";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Failed to init logger.");
    }
    EXPECT_FALSE(dir.Exists("missing"));

    testing::internal::CaptureStderr();
    {
        // Neither scheme matches this value, yet the logger is still made. The complaint is
        // expected exactly once, although two messages follow.
        CLogger logger(dir / "u.log", static_cast<LogSchemeType>(2));
        SubmitLogMessage(new LogMessage(SyslogLevel::Info, 1), logger);    // no parameters: the header alone
        SubmitLogMessage(Strings(SyslogLevel::Info, {"dropped"}), logger); // one parameter: dropped
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown log scheme type.\n");
    EXPECT_TRUE(
        std::regex_match(dir.Read("u.log"), std::regex(R"(\n\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3} )")))
        << dir.Read("u.log");
}

} // namespace
