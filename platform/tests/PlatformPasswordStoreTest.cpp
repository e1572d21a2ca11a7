// The password store's fetch from its file leaves no copy of the file behind, neither on the stack below
// the caller nor in a freed heap block: not of the value fetched, not of the values nobody asked for,
// also when the reading fails. The store's code is linked into this program, so that the file steps fail
// where the test says.

#include "platform/FileFaults.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/SecretTraces.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

extern "C" int32_t fn_4(const char* hostProgram, const char* settingName, const char* settingsFile,
                        const char* section, const char* key, char* buffer, uint32_t* size);
extern "C" int32_t fn_1(int32_t* extendedCode, char* description, uint32_t size);

namespace
{
std::string RandomPassword(const std::string& prefix)
{
    std::random_device source;
    std::ostringstream word;
    word << prefix << std::hex << source() << source() << source();
    return word.str();
}

TEST(PlatformPasswordStore, AFetchLeavesNoPasswordOfTheFileInTheMemoryItUsed)
{
    const std::string asked = RandomPassword("asked-");
    const std::string other = RandomPassword("other-");
    const std::string lines = "connect.user-password=" + asked + "\nbackup.user-password=" + other + "\n";
    testsupport::TempDir dir("rz-traces");
    const std::string store = dir.Write("rz.store", "# two connections\n" + lines);
    ASSERT_EQ(::chmod(store.c_str(), 0600), 0);
    // The same lines in a file that grows while it is read (its first part is read before the failure).
    const testsupport::GrowingFile growing("\n" + lines + std::string(3 * 4096, '#'));

    const struct
    {
        const char* name;
        std::string path;
        int passingReads; // the reads that pass before one fails; -1 none fails
        int32_t answer;
        int32_t code;
    } cases[] = {
        {"read", store, -1, 1, 8},
        {"the first read fails", store, 0, 0, 2},
        {"a read after the first part fails", growing.Path(), 1, 0, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const testsupport::ScopedEnvironment file("KESTRIN_RZ_FILE", c.path);
        static char value[1024];
        value[0] = '\0';
        int32_t answer = -1;
        int32_t code = -1;
        int32_t extended = 0;
        testsupport::WatchedStack stack;
        const testsupport::FreedBlockWatch freed({asked, other});
        if (c.passingReads >= 0)
            Platform::FailFileStep(Platform::FileStep::Read, EIO, 1, c.passingReads);
        stack.Run(
            [&]
            {
                uint32_t size = sizeof value;
                answer = fn_4("/opt/kestrin/kestrin", "connect.user-password", "kestrin.ini", "connect",
                              "user-password", value, &size);
                code = fn_1(&extended, nullptr, 0);
            });
        Platform::ClearFileFaults();
        EXPECT_TRUE(freed.Found().empty()) << "a freed block held a password of the store";
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(std::string(value) == asked, c.answer == 1);
        if (c.answer != 1)
        {
            EXPECT_EQ(extended, EIO);
        }
        EXPECT_FALSE(stack.Holds(asked)) << "the stack held the password asked for";
        EXPECT_FALSE(stack.Holds(other)) << "the stack held a password nobody asked for";
    }
    if (!testsupport::FreedBlockWatch::Available())
        GTEST_SKIP() << "this allocator lets no freed block be searched (the sanitizers' do)";
}
} // namespace
