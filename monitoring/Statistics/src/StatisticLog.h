#pragma once
// The diagnostics the statistics module writes to the main log.

#include <cstdint>
#include <string>

namespace TS::Statistic::Log
{
// Info 32 "[{1}] Parameter '{2}' set to {3} sec."
void ParameterSet(const char* section, const char* key, uint32_t seconds);
// Info 33 "[{1}] Parameter '{2}' has been {3}." with "enabled" or "disabled".
void ParameterSwitched(const char* section, const char* key, bool enabled);
// Error 37 "Internal gateway error by cause: '{1}'."
void InternalError(const std::string& cause);
// Error 36 "General exception caught [method='{1}', desc='{2}']"
void ExceptionCaught(const char* method, const std::string& description);
} // namespace TS::Statistic::Log
