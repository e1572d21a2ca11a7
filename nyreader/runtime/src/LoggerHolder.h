#pragma once
// The process-wide logger of the events log: created by the first opening of an events file,
// destroyed by shutdown_logs or when the runtime is unloaded.

#include "runtime/Logger.h"

#include <memory>
#include <string>

namespace libv
{
// The logger, or empty when none exists.
std::shared_ptr<CLogger> CurrentLogger();
// Creates the plain-scheme logger on the path unless one exists; throws "Failed to init logger.".
void EnsureLogger(const std::string& path);
// Takes the logger out and destroys it once the last line handed to it is written.
void ReleaseLogger();
} // namespace libv
