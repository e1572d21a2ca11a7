// The standard send of the plain records.

#include "RecordApi/RecordSend.h"

namespace zel::recordapi
{
void LogRecordSend(cTCPEntryPoint& entry, const void* record, const char* logName, LogMode mode,
                   std::string (*dump)(const void* record))
{
    switch (mode)
    {
    case LogMode::ALWAYS:
    case LogMode::SHORT:
        entry.log("%s", logName);
        break;
    case LogMode::DUMP:
        if (dump != nullptr)
            entry.log("%s: %s", logName, dump(record).c_str());
        break;
    }
}

// Flattened: the slot's frame, the log question and the send in one body.
[[gnu::flatten]] uint32_t SendRecord(uint32_t handle, uint16_t id, const void* record, const char* logName,
                                     LogMode mode, std::string (*dump)(const void* record))
{
    return WithOpenSlot(handle, [&](cTCPEntryPoint& entry)
                        { return SendRecordHeld(entry, id, record, logName, mode, dump); });
}
} // namespace zel::recordapi
