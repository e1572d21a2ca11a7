// Control codes: messages without fields, one exported function per code (ControlCodes.def).

#include "Connection/ConnectionTable.h"
#include "RecordApi/RecordSend.h"
#include "zel/RecordApi.h"

namespace
{
constexpr uint32_t CONNECTION_TYPE = 2;
constexpr uint32_t OTHER_CONNECTION_TYPE = 0xFFFFFFFF;

using zel::recordapi::ControlMessageOf;

// The control code's log line, then its message through `send` (a code that is only logged sends
// nothing). The log is asked first: with it off the line is not formatted (the end point's log writes
// nothing then), and on the end point itself the question is inline.
template <typename Entry, typename Send> uint32_t SendControl(Entry& entry, uint16_t code, Send&& send)
{
    if (entry.isLogEnabled())
        entry.log("magic = %d", code);
    if (entry.get_connection_type() != CONNECTION_TYPE)
        return OTHER_CONNECTION_TYPE;
    const uint16_t id = ControlMessageOf(code);
    if (id == 0)
        return ZEL_OK;
    return send(id);
}
} // namespace

namespace zel::recordapi
{
uint32_t SendControlHeld(cTCPEntryPoint& entry, uint16_t code)
{
    // Inline into SendControl: one call fewer per control frame.
    return SendControl(
        entry,
        code, [&](uint16_t id) __attribute__((always_inline)) { return entry.send_held(id, nullptr, true); });
}
} // namespace zel::recordapi

extern "C"
{

    // Takes no slot lock: the end point, destroyed only one step after its slot was closed, is used as
    // read from the open slot, and sendmsg holds its own lock around the send.
    ZEL_API uint32_t vsend_magic(uint16_t code, uint32_t handle)
    {
        if (!zel::recordapi::SlotLooksOpen(handle))
            return ZEL_NOT_OPEN;
        cEntryPoint* entry = __atomic_load_n(&connection_array[handle].entry, __ATOMIC_ACQUIRE);
        if (entry == nullptr)
            return ZEL_NOT_OPEN;
        return SendControl(*entry, code, [entry](uint16_t id) { return entry->sendmagic(id); });
    }

#define ZEL_CONTROL(function, code)                                                                          \
    ZEL_API uint32_t send_##function(uint32_t handle)                                                        \
    {                                                                                                        \
        return vsend_magic(code, handle);                                                                    \
    }
#include "zel/ControlCodes.def"

} // extern "C"
