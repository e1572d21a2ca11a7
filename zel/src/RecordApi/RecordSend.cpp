// The standard send of the plain records.

#include "RecordApi/RecordSend.h"

namespace zel::recordapi
{
uint32_t SendRecordHeld(cTCPEntryPoint& entry, uint16_t id, const void* record, const char* logName,
                        LogMode mode, std::string (*dump)(const void* record))
{
    switch (mode)
    {
    case LogMode::ALWAYS:
        entry.log("%s", logName);
        break;
    case LogMode::SHORT:
        if (entry.isLogEnabled())
            entry.log("%s", logName);
        break;
    case LogMode::DUMP:
        if (entry.isLogEnabled() && dump != nullptr)
            entry.log("%s: %s", logName, dump(record).c_str());
        break;
    }
    return entry.send_held(id, record, true);
}

uint32_t SendRecord(uint32_t handle, uint16_t id, const void* record, const char* logName, LogMode mode,
                    std::string (*dump)(const void* record))
{
    return WithOpenSlot(handle, [&](cTCPEntryPoint& entry)
                        { return SendRecordHeld(entry, id, record, logName, mode, dump); });
}
} // namespace zel::recordapi
