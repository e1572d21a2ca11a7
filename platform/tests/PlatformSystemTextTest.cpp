// Texts of system error codes and the last error of the calling thread.

#include "platform/SystemText.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <thread>

namespace
{

// Zero has a text of its own, while codes the system doesn't know, negative or too large, share
// one fixed text without the number.
TEST(PlatformSystemText, KnownCodesHaveTheSystemTextOthersUnknownError)
{
    const struct
    {
        int code;
        const char* text;
    } cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {ENOMEM, "Cannot allocate memory"},
        {0, "Success"},
        {-1, "unknown error"},
        {100000, "unknown error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::SystemErrorText(c.code), c.text) << c.code;
}

TEST(PlatformSystemText, LastErrorIsPerThread)
{
    Platform::SetLastSystemError(ENOENT);
    int other = -1;
    // The join comes before both checks: it makes the write to `other` visible here and ensures
    // that the second thread has already set EACCES, so a value shared between threads would show
    // up as EACCES instead of ENOENT.
    std::thread(
        [&]
        {
            Platform::SetLastSystemError(EACCES);
            other = Platform::LastSystemError();
        })
        .join();
    EXPECT_EQ(other, EACCES);
    EXPECT_EQ(Platform::LastSystemError(), ENOENT);
    EXPECT_EQ(Platform::ProcessId(), static_cast<unsigned>(::getpid()));
}

} // namespace
