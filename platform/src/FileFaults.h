#pragma once

// The armed faults of the file-step test hook, for the file code of this layer.

#include "platform/FileFaults.h"

namespace Platform::Detail
{

// The errno value that the step must fail with now (using up one armed run), or 0 to run it.
int InjectedFault(FileStep step) noexcept;

} // namespace Platform::Detail
