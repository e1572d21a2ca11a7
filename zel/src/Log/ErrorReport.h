#pragma once
// Small reporting facilities of the client library: system error texts, and reports of exceptions
// that escaped a clean-up, written to the standard error stream.

#include <cstdint>

#pragma GCC visibility push(hidden)

inline namespace zel_internal
{

// The system's text for an error code; an empty text when it does not fit size - 1 characters.
void get_error_text(int32_t code, char* buffer, uint32_t size);
// The same for the calling thread's last system error (errno).
void get_error_text(char* buffer, uint32_t size);

} // namespace zel_internal

namespace Zel::Lib::Detail
{
inline namespace zel_internal
{

// Called inside a catch handler: reports the caught exception ("STANDART" with its text or "UNKNOWN")
// with the place; never raises.
void AssertFailNoExceptionImpl(const char* function, const char* file, int32_t line) noexcept;
// Reports a failed expression with its place; never raises.
void ReportAssertFail(const char* expression, const char* file, int32_t line) noexcept;

} // namespace zel_internal
} // namespace Zel::Lib::Detail

#pragma GCC visibility pop
