#pragma once
// Reports shared by the socket classes; each keeps the caller's errno.

#include <cstdint>
#include <string>

namespace Library::Network::Detail
{
// An Error message whose one parameter is the error code.
void ReportErrorCode(uint32_t code, int error);
// Warning 10 CouldNotSetSocketOption with the error code.
void ReportOptionFailure(const char* name, uint32_t value, int error);
// Warning 10 CouldNotSetSocketOption with the error text.
void ReportOptionFailure(const char* name, uint32_t value, const std::string& errorText);
} // namespace Library::Network::Detail
