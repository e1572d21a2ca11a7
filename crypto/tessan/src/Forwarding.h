#pragma once
// What the dispatcher's operations share: finding a provider behind a caller's handle, and the texts of
// a provider that is not there or lacks a function.

#include <cstdint>

#include "tessan/Tessan.h"

namespace tessan
{

inline constexpr const char* TEXT_NOT_INITIALIZED = "Crypto provider not initialized";
inline constexpr const char* TEXT_HANDLE_NOT_INSTALLED = "Provider not installed";
inline constexpr const char* TEXT_HANDLE_NOT_FOUND = "Can't find provider by handle";
inline constexpr const char* TEXT_NAMED_NOT_INITIALIZED = "Crypto provider \"%s\" not initialized";
inline constexpr const char* TEXT_ID_NOT_INITIALIZED = "Crypto provider %ld not initialized";
inline constexpr const char* TEXT_NOT_SUPPORTED_FUNCTION = "Crypto provider \"%s\" not support function [%s]";

// The registered record behind a handle whose marker is 1, or null.
CryptoProviderRecord* ValidRecord(CryptoProviderHandle provider);

// Writes "Crypto provider "<provider name>" not support function [<function>]" into the buffer.
void ReportNotSupported(char* errorText, uint32_t errorSize, const CryptoProviderRecord* record,
                        const char* function);

} // namespace tessan
