#pragma once
// Crash handling installed by the program's entry point and by every thread body.

namespace Library::SEH
{
// Installs the terminate handler: it reports the exception in flight (if any) to standard error and
// aborts the process; gives the calling thread its alternate signal stack. Safe to call any number of
// times from any thread.
void InstallExceptionHandlers();
} // namespace Library::SEH
