#pragma once
// The security's per-reader description buffers (one process-wide table of 20 per description record)
// and the choice of the description record by security kind, as one table of rows.

#include "Containers/Security.h"
#include "Containers/WireBuffers.h"

#include "zel/RecordApi.h"

#include <cstdint>

namespace TS::SecurityWire
{
template <typename R, R* (*New)(), void (*Zero)(R*), uint32_t (*Send)(uint32_t, const R*),
          void (*Push)(sSecDescPack*, const R*)>
struct CDescriptionBuffers : CWireBuffers<R, New, Zero>
{
    using Record = R;
    // The send of the reader's record; 0 when it never was filled (nothing to send is no failure of
    // the library, but the caller treats a missing buffer as failed, see SendDescription).
    static uint32_t SendFor(uint32_t reader, uint32_t connection, bool& present)
    {
        const R* record = CWireBuffers<R, New, Zero>::Get(reader);
        present = record != nullptr;
        return present ? Send(connection, record) : 0;
    }
    // Appends the reader's record to the pack; false when it never was filled.
    static bool PushFor(uint32_t reader, sSecDescPack* pack)
    {
        const R* record = CWireBuffers<R, New, Zero>::Get(reader);
        if (record == nullptr)
            return false;
        Push(pack, record);
        return true;
    }
};

#define TS_SECURITY_DESCRIPTION_BUFFERS(R)                                                                   \
    CDescriptionBuffers<R, &new_##R, &zero_##R, &send_##R, &push_back_##R>
using SecDescEx7Buffers = TS_SECURITY_DESCRIPTION_BUFFERS(sSecDescEx7);
using BondSecDescEx4Buffers = TS_SECURITY_DESCRIPTION_BUFFERS(sBondSecDescEx4);
using FutOptSecDescEx6Buffers = TS_SECURITY_DESCRIPTION_BUFFERS(sFutOptSecDescEx6);
using FxSecDescEx3Buffers = TS_SECURITY_DESCRIPTION_BUFFERS(sFxSecDescEx3);
using IndexSecDescExBuffers = TS_SECURITY_DESCRIPTION_BUFFERS(sIndexSecDescEx);
using MultilegSecDescEx3Buffers = TS_SECURITY_DESCRIPTION_BUFFERS(sMultilegSecDescEx3);
#undef TS_SECURITY_DESCRIPTION_BUFFERS

// One description record: its fill on the security, the send and the pack push of a reader's buffer.
struct DescriptionRow
{
    bool (CSecurity::*fill)(uint32_t reader);
    uint32_t (*send)(uint32_t reader, uint32_t connection, bool& present);
    bool (*push)(uint32_t reader, sSecDescPack* pack);
};

// The row of the description record for a security kind (GetSecType).
const DescriptionRow& DescriptionFor(uint16_t kind);
} // namespace TS::SecurityWire
