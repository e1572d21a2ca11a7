#pragma once

// The crash handler (platform/CrashHandler.h) for a library whose host program may have none: installed
// only while the process handles no fatal signal itself, so that a host that reports its own faults
// keeps its handler.

#include "platform/CrashHandler.h"

namespace Platform
{

// Installs the crash handler unless a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) already
// has a handler or is ignored; true when this call installed it.
bool InstallCrashHandlerUnlessHandled(const CrashSettings& settings);

} // namespace Platform
