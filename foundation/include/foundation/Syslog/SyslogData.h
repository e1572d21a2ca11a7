#pragma once
// Diagnostic messages. Until the message model lands, only the two printf-style helpers exist.

#include <cstdint>

// Formats the text printf-style (at most 2047 characters) and reports it to the global diagnostics
// log under the given catalog code of level Error (respectively Info).
void LogErrorFormatted(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogInfoFormatted(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
