// Opening with retries and the read lock, debug messages, source file names and trimming.

#include "RuntimeLogCapture.h"
#include "runtime/CommonRoutines.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Exercises the file-opening lock and the small text helpers of the runtime against captured log
// lines. The lock tests pass a pause function that records the milliseconds in this fixture
// instead of sleeping, so ten attempts a second apart cost no time and the pauses can be counted.
// The lines are cleared before each lock test because the capture is shared.
class NyReadLock : public ::testing::Test
{
protected:
    void SetUp() override { nytest::ClearLines(); }

    testsupport::TempDir dir{"nylock"};
    std::vector<int> pauses;
};

TEST_F(NyReadLock, AnExistingFileIsLockedAtOnce)
{
    const std::string path = dir.Write("a.txt", "line\n");
    // The arguments after the path are the number of attempts, the pause in milliseconds and the
    // function called for each pause. Constructing the lock does not open the file; Lock does.
    libv::FReadLock lock(path.c_str(), 10, 1000, [this](int ms) { pauses.push_back(ms); });
    EXPECT_FALSE(lock.IsLocked());
    lock.Lock();
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(nytest::Lines().empty());
    lock.Lock(); // already held: nothing logged
    EXPECT_TRUE(nytest::Lines().empty());
    lock.Unlock();
    EXPECT_FALSE(lock.IsLocked());
    lock.Unlock(); // not open: stays closed
    EXPECT_FALSE(lock.File().IsOpen());
}

TEST_F(NyReadLock, AMissingFileCostsEveryAttemptWithNumberedLines)
{
    const std::string path = dir / "never.txt";
    libv::FReadLock lock(path.c_str(), 10, 1000, [this](int ms) { pauses.push_back(ms); });
    lock.Lock();
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(pauses, std::vector<int>(10, 1000)); // the pause after the last attempt included
    const auto lines = nytest::Lines();
    // Ten numbered lines, one per failed attempt, and a closing line after the last.
    ASSERT_EQ(lines.size(), 11u);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(lines[i].kind, "oserror");
        EXPECT_EQ(lines[i].text,
                  "Can't read file <name=" + path + "><attempt=" + std::to_string(i + 1) + ">");
        EXPECT_EQ(lines[i].lastError, ENOENT);
    }
    EXPECT_EQ(lines[10].kind, "error");
    // The number after "at " is a source line of the runtime and may move, so the text before and
    // after it is checked separately.
    EXPECT_EQ(lines[10].text.rfind("(CommonRoutines.cpp at ", 0), 0u) << lines[10].text;
    EXPECT_NE(lines[10].text.find(") Can't read file <name=" + path + ">"), std::string::npos)
        << lines[10].text;
}

TEST_F(NyReadLock, AFileCreatedDuringTheRetriesIsOpenedAtTheNextAttempt)
{
    const std::string path = dir / "late.txt";
    libv::FReadLock lock(path.c_str(), 10, 5,
                         [&](int ms)
                         {
                             pauses.push_back(ms);
                             // The file appears during the second pause, so attempts 1 and 2 fail
                             // and the third opens it. That leaves two attempt lines and no
                             // closing error.
                             if (pauses.size() == 2)
                                 dir.Write("late.txt", "content\n");
                         });
    lock.Lock();
    ASSERT_TRUE(lock.IsLocked());
    EXPECT_EQ(nytest::TextsOf("oserror").size(), 2u);
    EXPECT_TRUE(nytest::TextsOf("error").empty());

    // The file vanishes while it is locked: what was opened is still read whole.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    std::string content;
    // ReadToEnd answers 0 on success. An open file stays readable on Linux after its name is
    // removed.
    EXPECT_EQ(lock.File().ReadToEnd(content), 0);
    EXPECT_EQ(content, "content\n");
}

TEST_F(NyReadLock, AttemptsBelowOneOpenNothing)
{
    const std::string path = dir.Write("a.txt", "x");
    // The file exists, so only the attempt count can keep the lock from opening it. No closing
    // error is logged either.
    for (int attempts : {0, -3})
    {
        libv::FReadLock lock(path.c_str(), attempts, 1000, [this](int ms) { pauses.push_back(ms); });
        lock.Lock();
        EXPECT_FALSE(lock.IsLocked());
    }
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(nytest::Lines().empty());
}

TEST(NySourceFileName, ThePartAfterTheLastSeparator)
{
    // Backslash, slash and colon all count as separators, and the last one wins even when they are
    // mixed. A path ending in a separator gives an empty name.
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {
        {"D:\\src\\reader\\x.cpp", "x.cpp"}, {"C:x.cpp", "x.cpp"},      {"x.cpp", "x.cpp"}, {"D:\\src\\", ""},
        {"/home/b/x.cpp", "x.cpp"},          {"a\\b/c:d.cpp", "d.cpp"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(libv::SourceFileName(c.path), c.name) << c.path;
    const char* path = "a/b.cpp";
    EXPECT_EQ(libv::SourceFileName(path), path + 2); // points into the argument
}

TEST(NyTrim, StripsTheSetAtBothEndsOnly)
{
    // An empty set strips nothing, and a text made only of set characters becomes empty. The
    // zero-byte case gives its lengths explicitly, since a plain literal would end at the first
    // zero.
    const struct
    {
        std::string text;
        std::string set;
        std::string trimmed;
    } cases[] = {
        {" \t a \t b\t ", " \t", "a \t b"},
        {" \t\t ", " \t", ""},
        {"", " \t", ""},
        {"  x  ", "", "  x  "},
        {std::string("\0x\0", 3), std::string("\0", 1), "x"},
        {"\xFFy\xFF", "\xFF", "y"},
    };
    for (const auto& c : cases)
    {
        // Trim changes its argument, so it works on a copy of the constant case.
        std::string text = c.text;
        libv::Trim(text, c.set);
        EXPECT_EQ(text, c.trimmed);
    }
}

TEST(NyDebugMessage, WrittenAtItsEndWhenTheLevelAllows)
{
    nytest::ClearLines();
    // The message's level 2 is above the allowed 1, so it is disabled and has no stream; callers
    // must check before writing.
    nytest::SetDebugLevel(1);
    {
        libv::DebugMessage m("reader", 2);
        EXPECT_TRUE(m.disabled);
        EXPECT_EQ(m.stream, nullptr);
    }
    EXPECT_TRUE(nytest::Lines().empty());
    nytest::SetDebugLevel(2);
    {
        libv::DebugMessage m("reader", 2);
        // Stops the test here if the message is disabled, because the next line would write
        // through a null stream.
        ASSERT_FALSE(m.disabled);
        *m.stream << "recNo<" << 5 << ">";
        EXPECT_TRUE(nytest::Lines().empty()); // nothing before its end
    }
    nytest::SetDebugLevel(0);
    {
        libv::ErrorLine always("x", -4); // 0 and negative levels are always written
        *always.stream << "y";
    }
    const auto lines = nytest::Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The name and a colon are put before the collected text. The level recorded with the line is
    // 0, not the 2 given to the message.
    EXPECT_EQ(lines[0].text, "reader:recNo<5>");
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_EQ(lines[1].text, "x:y");
}

} // namespace
