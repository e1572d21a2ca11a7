#pragma once
// The steps of a whole-file replacement that tests make fail one at a time: each with the error the
// injected fault answers there and a name for the failure messages.

#include "platform/FileFaults.h"

#include <cerrno>

namespace testsupport
{
struct FailingFileStep
{
    Platform::FileStep step;
    int error;
    const char* name;
};

// Creating the temporary file, writing it, syncing it and renaming it over the old file.
inline constexpr FailingFileStep FailingFileSteps[] = {
    {Platform::FileStep::CreateTemporary, EACCES, "create"},
    {Platform::FileStep::Write, ENOSPC, "write"},
    {Platform::FileStep::Sync, EIO, "sync"},
    {Platform::FileStep::Rename, EXDEV, "rename"},
};
} // namespace testsupport
