// Checked allocation: big requests reported, zero fill, a failing request raised with its place, and
// the free counter.

#include "RuntimeLogCapture.h"
#include "runtime/Alloc.h"
#include "runtime/Errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A request the heap cannot satisfy must come back as null, also under the sanitizers.
extern "C" const char* __asan_default_options()
{
    // By default the sanitizer ends the process on an oversized request, and the test of the
    // impossible request would never see the exception.
    return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace
{

TEST(NyAlloc, BigRequestsAreWrittenToTheEventLog)
{
    // The event starts one byte above 3000000. The path is cut after its last slash or backslash,
    // and a plain name stays whole.
    const struct
    {
        std::size_t size;
        const char* path;
        std::vector<std::string> events;
    } cases[] = {
        {3000000, "D:\\src\\x.cpp", {}},
        {3000001, "D:\\src\\x.cpp", {"Allocating big chunk of memory(3000001) at x.cpp:12"}},
        {3000001, "/src/x.cpp", {"Allocating big chunk of memory(3000001) at x.cpp:12"}},
        {3000001, "plain.cpp", {"Allocating big chunk of memory(3000001) at plain.cpp:12"}},
        {16, "D:\\src\\", {}},
    };
    for (const auto& c : cases)
    {
        // Drops the lines of the previous row, so the comparison sees this request alone.
        nytest::ClearLines();
        void* block = jdalloc(c.size, c.path, 12, false);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(nytest::TextsOf("event"), c.events) << c.size << " " << c.path;
        jdfree(&block);
    }
}

TEST(NyAlloc, ZeroFillAndTheFreeCounter)
{
    void* block = jdalloc(64, __FILE__, __LINE__, true);
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    // Read after the allocation, so the difference below counts frees only.
    const int32_t before = libv::FreedBlockCount();
    jdfree(&block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(libv::FreedBlockCount(), before + 1);
    jdfree(&block); // the variable holds null now
    jdfree(nullptr);
    EXPECT_EQ(libv::FreedBlockCount(), before + 1);
}

TEST(NyAlloc, AnImpossibleRequestRaisesWithTheCallersPlace)
{
    // Stays 4096 below the top of the range: no heap can meet the request, yet a small addition to
    // it does not wrap round to a small size.
    const std::size_t huge = SIZE_MAX - 4096;
    try
    {
        (void)jdalloc(huge, "D:\\src\\x.cpp", 12, true);
        FAIL() << "no error";
    }
    catch (const COSError& e)
    {
        const std::string text = e.what();
        // The text opens with the place of the raise inside the allocator, whose line is left
        // open; the caller's x.cpp:12 belongs to the message that follows.
        EXPECT_EQ(text.rfind("(Alloc.cpp at ", 0), 0u) << text;
        EXPECT_NE(text.find("): Can't allocate memory at x.cpp:12. Required size " + std::to_string(huge) +
                            ". OS error description is 'Cannot allocate memory'."),
                  std::string::npos)
            << text;
    }
}

} // namespace
