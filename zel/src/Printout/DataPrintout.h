#pragma once
// The record printout of the send path: one printout-log line per message sent.

#include <cstdint>

#include "Log/BaseLogger.h"

#pragma GCC visibility push(hidden)

inline namespace zel_internal
{

// Writes "<prefix>: <label><record fields>" for the message through logger at level 0; nothing for a
// null logger. The record is read only through the printer of the message's layout (never for control
// messages or ids without a printer) and never past its layout's size.
void DataPrintout(norv::CDefaultLogger* logger, const char* prefix, uint32_t id, const void* record);

} // namespace zel_internal

#pragma GCC visibility pop
