#pragma once

// The process's environment variables: read here and nowhere else above the platform layer.

#include <optional>
#include <string>

namespace Platform
{

// The value of the environment variable, or nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

} // namespace Platform
