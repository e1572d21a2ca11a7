#pragma once
// Packing of current parameter values: the present values of a full-size sCurrentParams, in parameter
// order, by the kinds the class description registered on the connection.

#include "Connection/EntryPoint.h"
#include "zel/RecordApi.h"

#pragma GCC visibility push(hidden)

// Clears what fill_enc_data reads and what the frame and its printout take of a packing: the codes,
// time, mask and the three counts. The values past the counts are left as they are (never read).
void ClearPacking(ZELF_CURRENT_PARAMS_EX& out);
// Packs record into out (cleared by the caller, in full or by ClearPacking) and logs what it packed; false,
// with nothing else done, when the class was never described on this connection. The caller holds the entry
// lock.
bool fill_enc_data(cEntryPoint& entry, const sCurrentParams& record, ZELF_CURRENT_PARAMS_EX& out);

// A packing with room behind it, where the send's packing copies its values 16 bytes at a time.
struct SendPacking
{
    ZELF_CURRENT_PARAMS_EX frame;
    unsigned char room[16];
};
// fill_enc_data without the log's line into a packing that need not be cleared: what the frame and its
// printout take of out.frame is written, the values past the counts and the room behind are not
// meaningful. The caller holds the entry lock.
bool PackForSend(cEntryPoint& entry, const sCurrentParams& record, SendPacking& out);

#pragma GCC visibility pop
