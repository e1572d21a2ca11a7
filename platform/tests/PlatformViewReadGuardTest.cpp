// Guarded reads of a shared file view: a read of pages the file no longer has ends that read, not the
// process, on the thread that made it; reads of the pages the file keeps run through.

#include "platform/FileHandle.h"
#include "platform/SharedView.h"
#include "platform/ViewReadGuard.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace
{
TEST(PlatformViewReadGuard, AReadBeyondTheShortenedFileEndsTheReadNotTheProcess)
{
    testsupport::TempDir dir("guard");
    const std::size_t page = static_cast<std::size_t>(Platform::ViewGranularity());
    const std::string path = dir.Write("shared.bin", std::string(4 * page, 'x'));
    Platform::FileHandle file;
    ASSERT_EQ(file.Open(path, Platform::FileAccess::ReadWrite, Platform::FileCreation::MustExist), 0);
    void* view = nullptr;
    ASSERT_EQ(Platform::MapSharedView(file.Descriptor(), 0, 4 * page, true, view), 0);
    const auto* bytes = static_cast<const unsigned char*>(view);
    std::filesystem::resize_file(path, page);

    unsigned char copy[64] = {};
    auto kept = [&] { std::memcpy(copy, bytes + page - sizeof copy, sizeof copy); };
    EXPECT_TRUE(Platform::GuardedViewRead(kept));
    EXPECT_EQ(copy[0], 'x');
    auto cut = [&] { std::memcpy(copy, bytes + 3 * page, sizeof copy); };
    EXPECT_FALSE(Platform::GuardedViewRead(cut));
    // A guarded read inside another: the inner one is cut short, the outer goes on.
    bool innerRead = true;
    auto outer = [&]
    {
        innerRead = Platform::GuardedViewRead(cut);
        kept();
    };
    EXPECT_TRUE(Platform::GuardedViewRead(outer));
    EXPECT_FALSE(innerRead);
    // On another thread too, and again after a cut read.
    bool threadRead = true;
    std::thread other([&] { threadRead = Platform::GuardedViewRead(cut); });
    other.join();
    EXPECT_FALSE(threadRead);
    EXPECT_TRUE(Platform::GuardedViewRead(kept));
    EXPECT_EQ(Platform::UnmapSharedView(view, 4 * page), 0);
}
} // namespace
