// The reason a C interface reports for what it caught: out of memory for std::bad_alloc, the text of
// any other standard exception, and a text that says so for anything else.

#include "shlib/CaughtText.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace
{
// Reaches the case of a standard exception that has nothing to say: CaughtText then gives its own
// sentence instead of an empty reason.
struct EmptyText : std::exception
{
    const char* what() const noexcept override { return ""; }
};

// CaughtText gets no exception as an argument, so it has to be called while the handler is still
// active, which is why the call sits inside catch (...). A null outOfMemory selects the call
// without arguments and so the default text. If thrower returns normally, the result is "nothing
// thrown", which matches no expected text and fails the case.
std::string TextOf(const std::function<void()>& thrower, const char* outOfMemory = nullptr)
{
    try
    {
        thrower();
    }
    catch (...)
    {
        return outOfMemory != nullptr ? shlib::CaughtText(outOfMemory) : shlib::CaughtText();
    }
    return "nothing thrown";
}

TEST(ShlibCaughtText, EachKindOfExceptionGivesItsOwnReason)
{
    struct Case
    {
        const char* name;
        std::function<void()> thrower;
        const char* outOfMemory;
        // Held as a std::string because the system error row takes what() from a temporary
        // exception; the copy outlives it.
        std::string expected;
    };
    const Case cases[] = {
        {"bad_alloc, default text", [] { throw std::bad_alloc(); }, nullptr, "Memory allocation error"},
        {"bad_alloc, caller's text", [] { throw std::bad_alloc(); }, "out of memory", "out of memory"},
        {"standard exception", [] { throw std::runtime_error("disk on fire"); }, nullptr, "disk on fire"},
        {"system error",
         [] { throw std::system_error(std::make_error_code(std::errc::permission_denied), "open"); }, nullptr,
         std::system_error(std::make_error_code(std::errc::permission_denied), "open").what()},
        {"empty text", [] { throw EmptyText(); }, nullptr, "Exception caught without a text"},
        {"not a standard exception", [] { throw 42; }, nullptr, shlib::UNKNOWN_EXCEPTION_TEXT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOf(c.thrower, c.outOfMemory), c.expected) << c.name;
}

TEST(ShlibCaughtText, ReportWithoutBufferNamesLibraryFunctionAndReason)
{
    // Capture has to start before the report is written; GetCapturedStderr ends it and hands over
    // the text.
    testing::internal::CaptureStderr();
    try
    {
        throw std::runtime_error("registry unreadable");
    }
    catch (...)
    {
        shlib::ReportCaught("tessan", "CPDAPI_UninitializeLib");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessan: CPDAPI_UninitializeLib: registry unreadable\n");
}
} // namespace
