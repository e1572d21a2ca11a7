#pragma once
// The record dump written to the connection log before some sends: label "<" value ">" per field of
// the record's dump list (RecordDumps.def), nothing between fields.

#include <string>

#include "zel/WireRecords.h"

#pragma GCC visibility push(hidden)

namespace zel::recordapi
{
std::string DumpOrder(const void* record);
std::string DumpPosition(const void* record);
std::string DumpTradeAccount(const void* record);
std::string DumpTransHeaderEx2(const void* record);
std::string DumpTransHeaderEx3(const void* record);
std::string DumpTransHeaderEx4(const void* record);
} // namespace zel::recordapi

#pragma GCC visibility pop
