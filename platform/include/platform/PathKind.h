#pragma once
// What stands at a path where a regular file was expected, in words for a message.

#include <string>

namespace Platform
{
// "<path> is a folder", "<path> is a link to <target>, which names nothing" (or "..., which names a
// folder"), "<path> is a device, a pipe or a socket"; empty when a regular file (or a link to one) or
// nothing at all is there.
std::string DescribeNonFile(const std::string& path);
} // namespace Platform
