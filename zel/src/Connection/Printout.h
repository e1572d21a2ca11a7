#pragma once
// The printout of one outgoing message into a connection's printout log.

#include <cstdint>


namespace norv
{
class CDefaultLogger
{
};
}

// Writes "<prefix>: <message line>" through the logger at level 0; nothing when the logger is null.
void DataPrintout(norv::CDefaultLogger* logger, const char* prefix, uint32_t id, const void* record);

