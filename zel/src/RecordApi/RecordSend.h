#pragma once
// The frame of every record sender: the slot is checked without its lock (a closed slot answers 2 and
// takes no lock), then the slot lock and the end point's entry lock are held around the work and
// released on every path.

#include <cstdint>
#include <string>

#include "Connection/ConnectionTable.h"

#pragma GCC visibility push(hidden)

namespace zel::recordapi
{
// What a standard send writes to the connection log before it sends.
enum class LogMode
{
    SHORT,  // the log name, while the log is on
    ALWAYS, // the log name, handed to the log whether or not it is on
    DUMP,   // "name: fields" with the record's dump, built only while the log is on
};

// False for a handle of 1024 or more and for a closed slot; reads the state without the slot lock.
inline bool SlotLooksOpen(uint32_t handle)
{
    return handle < ZEL_CONNECTION_COUNT &&
           __atomic_load_n(&connection_array[handle].state, __ATOMIC_ACQUIRE) != 0;
}

// Runs work(entry) under the slot lock and the entry lock and returns its result; 2 when the slot is
// not open (checked before and again after the slot lock is taken).
template <typename Work> uint32_t WithOpenSlot(uint32_t handle, Work&& work)
{
    if (!SlotLooksOpen(handle))
        return ZEL_NOT_OPEN;
    OpenSlot slot(handle);
    if (!slot)
        return ZEL_NOT_OPEN;
    cTCPEntryPoint& entry = *slot.entry();
    entry.lock_entry();
    struct Release
    {
        cTCPEntryPoint& entry;
        ~Release() { entry.unlock_entry(); }
    } release{entry};
    return work(entry);
}

// The message id a control code is sent as; 0 for a code that is only logged (ControlCodes.def).
constexpr uint16_t ControlMessageOf(uint16_t code)
{
    switch (code)
    {
#define ZEL_CONTROL_MESSAGE(c, id)                                                                           \
    case c:                                                                                                  \
        return id;
#include "zel/ControlCodes.def"
    default:
        return 0;
    }
}

// The standard send of one record as message `id`, with its log line; `dump` builds the dump text.
uint32_t SendRecord(uint32_t handle, uint16_t id, const void* record, const char* logName, LogMode mode,
                    std::string (*dump)(const void* record));
// SendRecordHeld's log line, for a mode that logs always or while the log is on.
[[gnu::noinline]] void LogRecordSend(cTCPEntryPoint& entry, const void* record, const char* logName,
                                     LogMode mode, std::string (*dump)(const void* record));
// SendRecord's log line and send on an end point whose slot and entry locks the caller holds. Inline,
// the log line out of line: the record senders send every record through it.
[[gnu::always_inline]] inline uint32_t SendRecordHeld(cTCPEntryPoint& entry, uint16_t id, const void* record,
                                                      const char* logName, LogMode mode,
                                                      std::string (*dump)(const void* record))
{
    // The log is asked once, and not at all for a line written whether or not it is on.
    if (mode == LogMode::ALWAYS || entry.isLogEnabled()) [[unlikely]]
        LogRecordSend(entry, record, logName, mode, dump);
    return entry.send_held(id, record, true);
}
// vsend_magic's log line and send of a control code on an end point whose slot and entry locks the
// caller holds.
uint32_t SendControlHeld(cTCPEntryPoint& entry, uint16_t code);
} // namespace zel::recordapi

#pragma GCC visibility pop
