#include "MordalTesting.h"

#include "platform/HeapCheck.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
// Captures what vPrint writes while it lives.
class PrintCapture
{
public:
    PrintCapture() : previous_(vStdOut) { vStdOut = ::open_memstream(&data_, &size_); }
    ~PrintCapture()
    {
        std::fclose(vStdOut);
        vStdOut = previous_;
        std::free(data_);
    }
    std::string Text()
    {
        std::fflush(vStdOut);
        return std::string(data_, size_);
    }

private:
    FILE* previous_;
    char* data_ = nullptr;
    size_t size_ = 0;
};
} // namespace

TEST(MordalAllocation, ReallocCopiesZeroesAndCounts)
{
    const int32_t before = vGetMemTotal();
    auto* fresh = static_cast<unsigned char*>(vRealloc(nullptr, 8, 0));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fresh), 8), std::string(8, '\0'));
    EXPECT_GE(vGetMemTotal(), before + 8);
    std::memcpy(fresh, "abcdefgh", 8);
    auto* grown = static_cast<unsigned char*>(vRealloc(fresh, 16, 8));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(grown), 16),
              std::string("abcdefgh") + std::string(8, '\0'));
    EXPECT_EQ(vRealloc(grown, 0, 16), nullptr);
    EXPECT_EQ(vGetMemTotal(), before);
    EXPECT_EQ(vDummyRealloc(nullptr, 8, 0), nullptr);
    EXPECT_EQ(vCalloc(SIZE_MAX / 2, 4), nullptr);
}

TEST(MordalContext, EachThreadHasItsOwnAndFreeingEndsIt)
{
    std::thread(
        []
        {
            EXPECT_EQ(vIsContextInitialized(), V_INTERNAL);
            EXPECT_EQ(vInitContext(), V_OK);
            EXPECT_EQ(vIsContextInitialized(), V_OK);
            mordal::SetPacketEndResult(17);
            EXPECT_EQ(vFreeContext(), V_OK);
            EXPECT_EQ(vIsContextInitialized(), V_INTERNAL);
            EXPECT_EQ(mordal::PacketEndResult(), 0);
        })
        .join();
    EXPECT_EQ(vExit(), V_OK);
    EXPECT_EQ(vIsContextInitialized(), V_INTERNAL);
}

TEST(MordalText, CompareSplitAndFindArguments)
{
    EXPECT_EQ(vStrNICmp("Pubring", "PUBRING", 100), 0);
    EXPECT_EQ(vStrNICmp("abc", "abd", 2), 0);
    EXPECT_EQ(vStrNICmp("abc", "abd", 3), -1);
    EXPECT_EQ(vStrNICmp("b", "A", 1), 1);
    EXPECT_EQ(vMemICmp("a\0b", "A\0B", 3), 0);
    EXPECT_EQ(vMemICmp("a\0b", "A\0C", 3), -1);

    char text[] = "  -o out.txt\t-v  -kKEY ";
    char* argv[8];
    int count = 0;
    EXPECT_EQ(vMakeArgV(&count, argv, text), 4);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(argv[4], nullptr);
    EXPECT_STREQ(vArgument(argv, "-k", 0), "KEY");
    EXPECT_STREQ(vArgument(argv, "-O", 1), "out.txt"); // the next entry, both cut out
    EXPECT_STREQ(argv[0], "-v");
    EXPECT_EQ(vArgument(argv, "-v", 2), argv[0] + 2);
    EXPECT_EQ(vArgument(argv, "-x", 0), nullptr);
    char counted[] = "a b  c";
    EXPECT_EQ(vMakeArgV(nullptr, nullptr, counted), 3);

    char line[] = "-u user -pSECRET rest";
    char value[32];
    EXPECT_EQ(ArgStr(value, line, "-p", 1), 1);
    EXPECT_STREQ(value, "SECRET");
    EXPECT_STREQ(line, "-u user rest");
    EXPECT_EQ(ArgStr(value, line, "-u", 0), 1);
    EXPECT_STREQ(value, "user");
    EXPECT_EQ(ArgStr(value, line, "-z", 0), 0);
}

TEST(MordalOutput, DumpRowsFillersAndFrame)
{
    PrintCapture capture;
    unsigned char data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = static_cast<unsigned char>(i < 16 ? 'A' + i : (i == 16 ? '[' : i));
    EXPECT_EQ(vDump("title", "<>", data, 5, 20), 20);
    const std::string expected = "\n|title           ================     5 (   20) =++=================|\n"
                                 "<41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 >< ABCDEFGHIJKLMNOP>\n"
                                 "<5b 11 12 13 " +
                                 std::string(36, ' ') + "><" +
                                 " ....>\n"
                                 "|================================================++=================|\n";
    EXPECT_EQ(capture.Text(), expected);
    EXPECT_EQ(vDump("nothing", "||", nullptr, 0, 4), 0);
    EXPECT_EQ(capture.Text(), expected + "\nnothing          == NULL\n");
}

namespace
{
// Steps the checking child takes before its checks, for what may end it.
[[noreturn]] void AllocatorAborts()
{
    std::abort(); // as the allocator does at the damage it finds
}
[[noreturn]] void Stopped(int number)
{
    ::raise(number);
    std::_Exit(0);
}
[[noreturn]] void StoppedByTheGroupStop()
{
    Stopped(SIGTERM);
}
[[noreturn]] void KilledForMemory()
{
    Stopped(SIGKILL);
}
// Another process sends the child the signal the allocator aborts with.
[[noreturn]] void AbortSentFromOutside()
{
    if (::fork() == 0)
    {
        ::kill(::getppid(), SIGABRT);
        std::_Exit(0);
    }
    for (;;)
        ::pause();
}

class HeapCheckStep
{
public:
    explicit HeapCheckStep(void (*step)()) { Platform::SetHeapCheckChildStep(step); }
    ~HeapCheckStep() { Platform::SetHeapCheckChildStep(nullptr); }
    HeapCheckStep(const HeapCheckStep&) = delete;
    HeapCheckStep& operator=(const HeapCheckStep&) = delete;
};
} // namespace

TEST(MordalOutput, AHealthyHeapPassesItsCheck)
{
    PrintCapture capture;
    EXPECT_EQ(vHeapCheck("healthy"), 0);
    EXPECT_EQ(vHeapCheck(nullptr), 0);
    EXPECT_EQ(capture.Text(), "");
}

// Damage the allocator finds ends the checking child with its abort: reported, and the process ends.
// (The damage itself is found in a program of its own, built without the sanitizers, whose allocators
// take the C library's place: platform/tests/heapcheck.)
TEST(MordalOutput, ADamagedHeapIsReportedAndEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vStdOut = stderr;
            const HeapCheckStep step(&AllocatorAborts);
            vHeapCheck("after the stray write");
        },
        ::testing::ExitedWithCode(1), "!!! Heap corrupted \\(6\\) after the stray write\n");
}

// A check that another process ended (a stop sent to the whole group, the out-of-memory killer, an abort
// sent by hand) or that could not start is no finding on the heap, and no proof of its health either:
// what happened is said, the process goes on and the answer is -1.
TEST(MordalOutput, ACheckEndedFromOutsideOrNeverMadeIsNoVerdict)
{
    const struct
    {
        void (*step)();
        std::string said;
    } cases[] = {
        {&StoppedByTheGroupStop, "by signal 15 (Terminated)"},
        {&KilledForMemory, "by signal 9 (Killed)"},
        {&AbortSentFromOutside, "by signal 6 (Aborted)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.said);
        PrintCapture capture;
        const HeapCheckStep step(c.step);
        EXPECT_EQ(vHeapCheck("the check"), -1);
        EXPECT_EQ(capture.Text(), "!!! Heap not checked: the checking process was ended from outside " +
                                      c.said + " the check\n");
    }

    // No child process: a user allowed none (root is not held to the limit, so the check drops to nobody).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vStdOut = stderr;
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                     ::setresuid(65534, 65534, 65534) != 0))
                std::_Exit(2);
            const rlimit none{};
            if (::setrlimit(RLIMIT_NPROC, &none) != 0)
                std::_Exit(2);
            std::_Exit(vHeapCheck("the check") == -1 ? 3 : 4);
        },
        ::testing::ExitedWithCode(3),
        "!!! Heap not checked: no checking process \\(Resource temporarily unavailable\\) the check\n");
}
