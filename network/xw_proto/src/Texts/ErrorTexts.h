#pragma once
// The protocol layer's names of the error categories and the rules by which it composes the text of a
// last error (xw_shared::LastError keeps it).

#include "xw_shared/ErrorModel.h"

#include <cstdint>
#include <optional>
#include <string>

namespace xw_proto
{
// The category's name ("Transport level error" for -5, "Unknown error" for the transport statuses, ...).
const char* ProtoCategoryName(xw_error_category category);
// The thread's error is kept for -4 only; 0 otherwise.
uint32_t ProtoSystemCode(xw_error_category category, int threadError);
// "<name>: <system text>" with a non-zero code (nullopt when the system has no text for it), otherwise
// "<name>:<line feed for -5, else a blank><message>".
std::optional<std::string> ComposeProtoErrorText(xw_error_category category, uint32_t systemCode,
                                                 const char* message, uint16_t languageId);
inline constexpr xw_shared::ErrorRules PROTO_ERRORS{ProtoSystemCode, ComposeProtoErrorText};
} // namespace xw_proto
