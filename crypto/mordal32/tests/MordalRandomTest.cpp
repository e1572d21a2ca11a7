/*
 * Drives the random pool through its calls and checks, number by number, how entropy credit is
 * earned, capped and spent, and when the seed file is read, refused or written. Credit sits in
 * counters indexed by class, and a draw is paid from them. Tests that use the calling thread's
 * pool start a thread of their own, so they begin with a fresh pool and leave no credit behind for
 * the next test. A thread saves its seed as it ends, so a saved file is examined only after the
 * join. The seed file's name comes from settings that threads share, which the fixture clears
 * before and after each test.
 */
#include "Idea.h"
#include "MordalTesting.h"
#include "RandomPool.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

using mordal_testing::MessageRecorder;

namespace
{
// Time in milliseconds that the keystroke test sets by hand, so that intervals between keys are
// exact.
uint64_t g_now = 0;
uint64_t TestClock()
{
    return g_now;
}

// This thread's pool with its seed and noise steps done and every counter at the given value.
mordal::RandomPool& QuietPool(uint64_t counters = 0)
{
    mordal::RandomPool* pool = mordal::ThreadPool();
    // With both steps marked as done, a later call does not run them and add credit of its own,
    // which would upset the exact counter values the tests expect.
    pool->seedRead = 1;
    pool->noise = 1;
    for (uint64_t& c : pool->counters)
        c = counters;
    return *pool;
}

// Gives each test its own temporary folder and cleared settings, so a seed file named by one test
// is not picked up by another.
class MordalSeedFile : public ::testing::Test
{
protected:
    void SetUp() override { mordal_testing::ClearSettings(); }
    void TearDown() override { mordal_testing::ClearSettings(); }

    std::string WriteSeed(const std::string& content, mode_t mode) const
    {
        // The mode is set after writing because chmod, unlike file creation, is not narrowed by
        // the process's umask; the tests depend on the exact mode.
        const std::string path = dir.Write("randseed.bin", content);
        ::chmod(path.c_str(), mode);
        return path;
    }

    testsupport::TempDir dir{"mordal-seed"};
};
} // namespace

TEST(MordalRandomPool, TheFirstBytesOfANewPoolComeAfterAStir)
{
    mordal::RandomPool* pool = mordal::NewPool();
    ASSERT_NE(pool, nullptr);
    // The pool holds 256 bytes, so position 256 means nothing is left to hand out and the first
    // draw has to stir.
    EXPECT_EQ(pool->position, 256u);
    // The copy is taken before the draw, so stirring it by hand starts from the same state and
    // predicts the bytes TakeOut gives.
    mordal::RandomPool stirred = *pool;
    mordal::Stir(stirred);
    unsigned char out[4];
    mordal::TakeOut(*pool, out, 4, true);
    EXPECT_EQ(mordal_testing::Hex(out, 4), mordal_testing::Hex(stirred.pool, 4));
    EXPECT_NE(mordal_testing::Hex(out, 4), "00000000");
    mordal::DeletePool(pool);
}

TEST(MordalRandomPool, CreditsAreCappedAndChargedToAllClasses)
{
    std::thread(
        []
        {
            mordal::RandomPool& pool = QuietPool();
            const unsigned char bytes[4] = {1, 2, 3, 4};
            // The 3000 bits claimed exceed what 256 bytes can hold, so each counter stops at 256 *
            // 8 = 2048. Credit for class 2 also counts for classes 0 and 1.
            EXPECT_EQ(vSetRandomBytes(bytes, 4, 3000, 2), V_OK);
            EXPECT_EQ(pool.counters[0], 2048u);
            EXPECT_EQ(pool.counters[1], 2048u);
            EXPECT_EQ(pool.counters[2], 2048u);
            EXPECT_EQ(vSetRandomBytes(bytes, 4, -1, 0), V_OK); // 32 bits, class 0 only: capped again
            EXPECT_EQ(pool.counters[0], 2048u);

            MessageRecorder messages;
            unsigned char out[16];
            // A bit count of -1 means eight bits for each byte: 16 * 8 = 128, and 2048 - 128 =
            // 1920.
            EXPECT_EQ(vGetRandomBytes(out, 16, -1, 2), V_OK); // 128 bits
            EXPECT_TRUE(messages.Messages().empty());
            EXPECT_EQ(pool.counters[0], 1920u);
            EXPECT_EQ(pool.counters[2], 1920u);
        })
        .join();
}

TEST(MordalRandomPool, TooLittleEntropyWarnsAndStillDelivers)
{
    std::thread(
        []
        {
            mordal::RandomPool& pool = QuietPool(0);
            pool.counters[0] = 500;
            pool.counters[1] = 100;
            unsigned char out[8] = {};
            {
                MessageRecorder messages;
                // Asks for 300 bits where class 1 holds 100, so the message names the 200 missing.
                // The bit count is independent of the 8 bytes drawn.
                EXPECT_EQ(vGetRandomBytes(out, 8, 300, 1), V_OK);
                ASSERT_EQ(messages.Messages().size(), 1u);
                EXPECT_EQ(messages.Messages()[0].kind, 9);
                EXPECT_EQ(messages.Messages()[0].title, "Attention!");
                EXPECT_EQ(messages.Messages()[0].text,
                          "Not enough 200 random bytes -- operation reliability not guarantee!\n");
            }
            EXPECT_NE(mordal_testing::Hex(out, 8), "0000000000000000");
            // The full 300 bits are charged although class 1 was short: 500 - 300 leaves 200,
            // while the counters holding 100 and 0 stop at 0 instead of wrapping round.
            EXPECT_EQ(pool.counters[0], 200u);
            EXPECT_EQ(pool.counters[1], 0u);
            EXPECT_EQ(pool.counters[2], 0u);

            // The recorder answers the warning with V_CANCELLED, and the draw hands that answer
            // back as its own result.
            MessageRecorder refusing(V_CANCELLED);
            EXPECT_EQ(vGetRandomBytes(out, 8, 300, 3),
                      V_CANCELLED); // a class above 2 counts as class 0 (200 bits)
        })
        .join();
}

TEST(MordalRandomPool, KeystrokeTimingCredits)
{
    std::thread(
        []
        {
            mordal::SetKeystrokeClock(TestClock);
            mordal::RandomPool& pool = QuietPool(0);
            g_now = 1000;
            EXPECT_EQ(vAsynchEvent('a'), 0);  // no earlier keystroke: no interval
            EXPECT_EQ(pool.counters[0], 32u); // the key code's 32 bits, class 0 only
            EXPECT_EQ(pool.counters[2], 0u);
            g_now = 1100;
            // 100 lies between 64 and 127 and so takes 7 binary digits. Timing bits are credited
            // to class 2 as well as class 0, unlike the key code's bits.
            EXPECT_EQ(vAsynchEvent('a'), 7); // 100 ms: 7 bits
            EXPECT_EQ(pool.counters[2], 7u);
            EXPECT_EQ(pool.counters[0], 32u + 7u + 32u);
            g_now = 1400;
            // This is the third 'a' in a row; the second still earned timing bits.
            EXPECT_EQ(vAsynchEvent('a'), 0); // a held key repeating
            g_now = 1400;
            EXPECT_EQ(vAsynchEvent('b'), 0); // 0 ms: no timing bits, the key code still counts
            EXPECT_EQ(pool.counters[2], 7u);
            g_now = 100000;
            EXPECT_EQ(vAsynchEvent('c'), 8); // capped at 8 bits
            // The noise arrays are rings of 16 entries and vStatNoiseInd is the next slot to fill,
            // so adding 15 modulo 16 gives the latest one. The interval is 100000 - 1400 = 98600.
            EXPECT_EQ(vStatNoiseDelta[(vStatNoiseInd + 15) % 16], 98600u);
            EXPECT_EQ(vStatNoiseVal[(vStatNoiseInd + 15) % 16], 100000u);
            // The clock outlives this thread, so it is taken out again. The checks above are
            // EXPECT, not ASSERT, so a failing one does not skip this line.
            mordal::SetKeystrokeClock(nullptr);
        })
        .join();
}

TEST(MordalRandomPool, EncryptingThePoolUsesACopyOfTheContext)
{
    std::thread(
        []
        {
            mordal::RandomPool& pool = QuietPool();
            const unsigned char key[16] = {5, 4, 3, 2, 1};
            vIdeaCfb context;
            mordal::IdeaInit(context, key, nullptr);
            const vIdeaCfb before = context;
            unsigned char expected[256];
            std::memcpy(expected, pool.pool, sizeof expected);
            // Encrypting advances the context it is given, so the expected bytes are made with a
            // copy and the original reaches vEncryptRandom unused.
            vIdeaCfb copy = context;
            mordal::IdeaEncrypt(copy, expected, expected, sizeof expected);
            EXPECT_EQ(vEncryptRandom(&context), V_OK);
            EXPECT_EQ(std::memcmp(pool.pool, expected, sizeof expected), 0);
            EXPECT_EQ(std::memcmp(&context, &before, sizeof context), 0);
        })
        .join();
}

TEST_F(MordalSeedFile, ReadingCreditsEightBitsAByteToClassesZeroAndOne)
{
    const std::string path = WriteSeed(std::string(100, 's'), 0600);
    std::thread(
        [&]
        {
            mordal::RandomPool& pool = QuietPool(0);
            EXPECT_EQ(vReadRandomSeed(path.c_str()), V_OK);
            // 100 bytes * 8 = 800 bits, below the cap of 2048, so the figure shows the true rate.
            EXPECT_EQ(pool.counters[0], 800u);
            EXPECT_EQ(pool.counters[1], 800u);
            EXPECT_EQ(pool.counters[2], 0u);
            EXPECT_EQ(vReadRandomSeed(nullptr), V_BAD_ARGUMENT);
            EXPECT_EQ(vReadRandomSeed((dir / "absent.bin").c_str()), V_FILE_NOT_FOUND);
        })
        .join();
}

TEST_F(MordalSeedFile, ASeedOthersCanReadIsRefused)
{
    const std::string path = WriteSeed(std::string(24, 's'), 0644);
    std::thread(
        [&]
        {
            mordal::RandomPool& pool = QuietPool(0);
            EXPECT_EQ(vReadRandomSeed(path.c_str()), V_IO_ERROR);
            EXPECT_EQ(pool.counters[1], 0u);
        })
        .join();
}

TEST_F(MordalSeedFile, WritingReplacesTheFileOwnerOnly)
{
    // The old file starts out readable by others, so finding 0600 afterwards shows that writing
    // sets the mode and does not inherit it.
    const std::string path = WriteSeed("old seed", 0644);
    std::thread(
        [&]
        {
            QuietPool(2048);
            EXPECT_EQ(vWriteRandomSeed(path.c_str(), 24, 0), V_OK);
        })
        .join();
    EXPECT_EQ(dir.Read("randseed.bin").size(), 24u);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MordalSeedFile, AThreadSavesItsSeedWhenItEndsAfterReadingTheOldOne)
{
    const std::string path = WriteSeed(std::string(24, 'o'), 0600);
    mordal::ReplaceText(&vSettings->seed_file, path.c_str());
    std::thread(
        []
        {
            // QuietPool is not used here: the first draw itself must read the seed and gather the
            // noise, which the two flags then confirm.
            unsigned char out[4];
            MessageRecorder quiet;
            EXPECT_EQ(vGetRandomBytes(out, 4, 0, 0), V_OK);
            EXPECT_EQ(mordal::ThreadPool()->seedRead, 1);
            EXPECT_EQ(mordal::ThreadPool()->noise, 1);
        })
        .join();
    const std::string saved = dir.Read("randseed.bin");
    EXPECT_EQ(saved.size(), 24u);
    EXPECT_NE(saved, std::string(24, 'o'));
}

TEST_F(MordalSeedFile, CheckingAsksForTheMissingBitsAndSavesTheSeed)
{
    const std::string path = dir / "randseed.bin";
    mordal::ReplaceText(&vSettings->seed_file, path.c_str());
    std::thread(
        []
        {
            mordal::RandomPool& pool = QuietPool(0);
            // Reopens the seed step that QuietPool closed, so the check below can show that
            // vCheckRandomBytes performs it.
            pool.seedRead = 0;
            MessageRecorder messages;
            EXPECT_EQ(vCheckRandomBytes(16, 2), V_OK);
            // Headless, the kernel's random source gives the 8 * 16 + 192 bits a user would have typed.
            EXPECT_GE(pool.counters[2], 128u);
            EXPECT_EQ(pool.seedRead, 1);
            EXPECT_EQ(vCheckRandomBytes(0, 2), V_OK);
        })
        .join();
    EXPECT_EQ(dir.Read("randseed.bin").size(), 24u);
}

// A seed whose folder cannot be written (here a file stands where its folder would be, which not even root
// can write under) is never kept. That is said once, naming the seed, its folder and the setting that
// places the seed elsewhere, however often it is saved: by every thread that ends, after random text.
TEST_F(MordalSeedFile, ASeedThatCannotBeKeptIsReportedOnceNamingItsFolder)
{
    const std::string folder = dir.Write("not-a-folder", "x");
    const std::string path = folder + "/randseed.bin";
    mordal::ReplaceText(&vSettings->seed_file, path.c_str());
    MessageRecorder messages;
    // Each of these threads tries to save its seed on ending, and the recorder in the main thread
    // collects what they report.
    for (int i = 0; i < 3; ++i)
        std::thread([] { QuietPool(2048); }).join();
    std::thread(
        []
        {
            // An empty pool makes vCheckRandomBytes collect bits and save as well, a second route
            // to the same failure; still only one message may appear in total.
            QuietPool(0);
            EXPECT_EQ(vCheckRandomBytes(16, 2), V_OK);
        })
        .join();
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].title, "Attention");
    EXPECT_EQ(
        messages.Messages()[0].text,
        "The random seed is not kept: " + path + " cannot be written in the folder " + folder +
            " (Not a directory). The seed is kept in the folder that MORDLPATH names when it is set to one "
            "the process may write (with a mordal.cfg in use, when an owner-only randseed.bin is there)");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The system noise is guessable; every pool also gets 32 bytes of the kernel's random source with it.
TEST(MordalRandomPool, SystemNoiseAlwaysBringsTheKernelsRandomBytes)
{
    mordal_testing::ClearSettings(); // no work folder: no free-disk figure
    mordal::RandomPool* pool = mordal::NewPool();
    // Starts from zero so that the sums below are GatherNoise's credit alone: 64 + 128 + 256 = 448
    // bits.
    for (uint64_t& c : pool->counters)
        c = 0;
    mordal::GatherNoise(*pool);
    EXPECT_EQ(pool->counters[1], 64u + 4 * 32u + 8 * 32u); // time, clock, tick, process, thread; kernel bytes
    EXPECT_EQ(pool->counters[0], pool->counters[1]);
    EXPECT_EQ(pool->counters[2], 0u);
    mordal::DeletePool(pool);
}
