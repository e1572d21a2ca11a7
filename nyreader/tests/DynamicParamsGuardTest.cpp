// The guard of the reads of data.ny in the library as the gateway loads it: a cut read of a forked
// child's new thread is named as a shortening, and a fault in the caller's own buffer is the caller's.

#include "LoadedReader.h"
#include "NyFixtures.h"
#include "nygen/DataFile.h"
#include "nyreader/NyReader.h"

#include "testsupport/Sanitizers.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <barrier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace
{
constexpr std::size_t ValuesBuffer = 1552;

// Class A (id 1) with securities 1 and 300; sec_id 300 has its element on the second data page of a
// file of 400 elements.
class NyReadGuard : public testing::Test
{
protected:
    void SetUp() override
    {
        nygen::ClassPlan a = nytest::Class(1, "A", 0);
        nygen::DataFilePlan plan;
        plan.maxElements = 400;
        for (const uint32_t secId : {1u, 300u})
        {
            a.securities.push_back(nytest::Security(secId, ("A" + std::to_string(secId)).c_str()));
            nygen::ElementPlan element;
            element.sec_id = secId;
            element.class_id = 1;
            element.ints = {{0, static_cast<int32_t>(secId)}};
            plan.elements.push_back(element);
        }
        nytest::WriteClassFile(reader.Dir(), {a});
        reader.Dir().Write("data.ny", nygen::DataFileBytes(plan));
        cutAt = nygen::ElementOffset(plan, 300);
        ini = reader.Settings(
            {{"classes", reader.Sub() + "/class.ny"}, {"dynparams", reader.Sub() + "/data.ny"}});
        ASSERT_EQ(NY_FN(reader, init_nyreader_classes)(ini.c_str(), "Export"), 1) << reader.Error();
        ASSERT_EQ(Init(), 1) << reader.Error();
    }
    int Init() { return NY_FN(reader, init_nyreader_dyn_params)(ini.c_str(), "Export"); }
    int Last(uint32_t secId, void* buffer)
    {
        SECURITY_DESC security = nytest::Security(secId, "A");
        return NY_FN(reader, get_sSecurityDesc_last_dynamic_params)(&security, buffer);
    }
    std::string Shortened() const
    {
        return "Current-data file '" + (reader.Dir() / "data.ny") + "' was shortened while read";
    }

    nytest::LoadedReader reader;
    std::string ini;
    uint64_t cutAt = 0;
};

// What a walk over the securities of class A read in the child: the shortening is made when the walk
// reaches sec_id 1, and sec_id 300's read is kept.
struct ChildWalk
{
    std::function<void()> cut;
    std::function<int(uint32_t, void*)> last;
    std::function<std::string()> error;
    int answer = -1;
    std::string text;
};
ChildWalk* g_walk = nullptr;

int32_t CutThenRead(const sClassParUnitedDesc*, const sSecurityDesc* security)
{
    if (security->sec_id == 1)
        g_walk->cut();
    if (security->sec_id == 300)
    {
        unsigned char buffer[ValuesBuffer] = {};
        g_walk->answer = g_walk->last(300, buffer);
        g_walk->text = g_walk->error();
    }
    return 1;
}

// A thread that read stays alive while the process forks. In the child a new thread, which may get the
// reading thread's identity, walks the securities; the server cuts the file before the element of
// sec_id 300 during the walk, whose reads check the file only at its start: that element's read faults,
// and answers 0 with the shortening named.
TEST_F(NyReadGuard, AForkedChildsNewThreadHasItsCutReadNamed)
{
    TESTSUPPORT_SKIP_UNDER_THREAD_SANITIZER(
        "a child forked from a threaded process may start no thread there");
    GTEST_FLAG_SET(death_test_style, "fast");
    std::barrier turn(2);
    std::thread reading(
        [&]
        {
            unsigned char buffer[ValuesBuffer] = {};
            EXPECT_EQ(Last(1, buffer), 1) << reader.Error();
            turn.arrive_and_wait();
            turn.arrive_and_wait();
        });
    turn.arrive_and_wait();
    const auto childReads = [&]
    {
        ChildWalk walk;
        walk.cut = [&] { std::filesystem::resize_file(reader.Dir() / "data.ny", cutAt); };
        walk.last = [&](uint32_t secId, void* buffer) { return Last(secId, buffer); };
        walk.error = [&] { return reader.Error(); };
        g_walk = &walk;
        int walked = -1;
        std::thread fresh([&] { walked = NY_FN(reader, for_each_security_in_class)("A", CutThenRead); });
        fresh.join();
        std::fprintf(stderr, "walk %d, answer %d: %s", walked, walk.answer, walk.text.c_str());
        std::_Exit(walked == 1 && walk.answer == 0 && walk.text.rfind(Shortened(), 0) == 0 ? 0 : 3);
    };
    EXPECT_EXIT(childReads(), testing::ExitedWithCode(0),
                "walk 1, answer 0: Current-data file '.*' was shortened while read: a read reached beyond");
    turn.arrive_and_wait();
    reading.join();
}

// The caller's buffer is a mapping of a file of its own that was cut: the copy of the values into it
// faults there, not in the server's file. The fault reaches the handler the caller installed, as it
// would without the reader, instead of being taken for a shortening of data.ny.
void CallersOwnHandler(int, siginfo_t*, void*)
{
    static const char said[] = "the caller's handler";
    static_cast<void>(::write(STDERR_FILENO, said, sizeof said - 1));
    std::_Exit(42);
}

TEST_F(NyReadGuard, AFaultInTheCallersBufferReachesTheCallersHandler)
{
    const std::string own = reader.Dir().Write("own.bin", std::string(4096, 'o'));
    const auto readIntoACutBuffer = [&]
    {
        struct sigaction callers
        {
        };
        sigemptyset(&callers.sa_mask);
        callers.sa_sigaction = &CallersOwnHandler;
        callers.sa_flags = SA_SIGINFO;
        const int fd = ::open(own.c_str(), O_RDWR | O_CLOEXEC);
        void* buffer = fd < 0 ? MAP_FAILED : ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // The store opened again puts its guard above the caller's handler, as at the gateway's start.
        if (::sigaction(SIGBUS, &callers, nullptr) != 0 || buffer == MAP_FAILED || ::ftruncate(fd, 0) != 0 ||
            Init() != 1)
            std::_Exit(2);
        const int answer = Last(1, buffer);
        std::fprintf(stderr, "answer %d: %s", answer, reader.Error().c_str());
        std::_Exit(3);
    };
    EXPECT_EXIT(readIntoACutBuffer(), testing::ExitedWithCode(42), "the caller's handler");
}
} // namespace
