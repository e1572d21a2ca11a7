// The locks a run takes on its log files: a second taker of one file is refused and keeps nothing, one
// file under two names is one lock of the run, a missing folder is made, and a lock that cannot be made
// does not stop the run.

#include "LogFileLocks.h"

#include "testsupport/TempDir.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell_test
{
namespace
{
using TS::Kernel::CLogFileLocks;

TEST(LogFileLocks, ASecondTakerOfAFileIsRefusedNamingItAndItsHolderAndKeepsNothing)
{
    testsupport::TempDir dir("locks");
    const std::string shared = dir / "logs/data.mte";
    const std::string own = dir / "other/trans.mte";

    CLogFileLocks first;
    // The same file by a second name is no second lock of the run, and no refusal of itself.
    ASSERT_EQ(first.Take({dir / "gateway.log", shared, dir / "logs/../logs/data.mte"}), "");
    EXPECT_EQ(first.HeldCount(), 2u);
    EXPECT_EQ(testsupport::ReadFile(CLogFileLocks::LockPathOf(shared)), std::to_string(::getpid()) + "\n");

    // Open descriptions of one file exclude each other within one process too.
    CLogFileLocks second;
    const std::string refusal = second.Take({own, shared, dir / "gateway.log"});
    EXPECT_EQ(
        refusal.rfind("[EXCEPTION] The log files of this gateway are in use by another running gateway: " +
                          shared + " (process " + std::to_string(::getpid()) + "), " +
                          dir / "gateway.log (process " + std::to_string(::getpid()) + "). ",
                      0),
        0u)
        << refusal;
    EXPECT_EQ(refusal.find(own), std::string::npos) << refusal;
    EXPECT_EQ(second.HeldCount(), 0u);
    // What the refused one took on the way is free again.
    CLogFileLocks third;
    EXPECT_EQ(third.Take({own}), "");
    EXPECT_EQ(third.HeldCount(), 1u);

    // The holder's locks end with it.
    first = CLogFileLocks();
    EXPECT_EQ(second.Take({shared, dir / "gateway.log"}), "");
    EXPECT_EQ(second.HeldCount(), 2u);
}

TEST(LogFileLocks, AFolderThatCannotBeMadeLeavesItsFileUnguardedWithAWarningAndTheRunGoesOn)
{
    testsupport::TempDir dir("locks");
    // A file stands where the log's folder would be.
    dir.Write("blocker", "");
    CLogFileLocks locks;
    testing::internal::CaptureStderr();
    const std::string refusal = locks.Take({dir / "blocker/data.mte", dir / "made/logs/trans.mte"});
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(locks.HeldCount(), 1u);
    EXPECT_TRUE(dir.Exists("made/logs/trans.mte.lock"));
    EXPECT_NE(warning.find("[WARNING] The log file " + dir / "blocker/data.mte" +
                           " is not guarded against a second gateway: its lock file " +
                           dir / "blocker/data.mte.lock cannot be taken: "),
              std::string::npos)
        << warning;
}
} // namespace
} // namespace shell_test
