#pragma once

// The exception report of the server runtime: a crash dump (when automatic dumps are on), the
// exception's description, the module list and call stack, framed by a header and a line of asterisks.

#include <string>

namespace Platform
{
struct CrashRecord;
}

namespace libv
{
// "Exception 0x<code> occurred at address 0x<address> (<section>:<offset> <module>) params: 0x..., ...";
// the empty text for null.
std::string DescribeException(const Platform::CrashRecord* record);
// The whole report of the exception (null: the calling thread without an exception); answers 1.
int WriteExceptionReport(const Platform::CrashRecord* record);
} // namespace libv
