#pragma once
// Codec of the gateway protocol's message layouts, exported by libzel.so.
//
// Every message id has a layout in the message layout table (_x_mtable). The codec turns a native
// record (the layout's in-memory image: natural alignment, little-endian, windows-1251 text) into its
// packed network form (no alignment, big-endian, CP866 text, texts up to their NUL, lists as count and
// elements) and back. The table's alignments and per-level layout hashes are prepared once, when the
// library is loaded.
//
// Both directions take the size of every buffer they touch: a packed body that is short, truncated or
// malformed is refused, never read past, and the native record is written only within its layout.

#include <cstddef>
#include <cstdint>

#include "xw_proto/MessageTable.h"

#define ZEL_CODEC_EXPORT __attribute__((visibility("default")))

extern "C"
{

    // Results below zero of xc_Encode and xc_Decode.
    enum
    {
        XC_UNKNOWN_ID = -1,  // the id is not in the table
        XC_SHORT_INPUT = -2, // the packed body ended before its layout (decoding)
        XC_NO_ROOM = -3,     // a buffer is smaller than the layout needs
        XC_BAD_LAYOUT = -4,  // the layout holds codes the codec cannot handle (code 9 cannot be encoded)
    };

    // Highest protocol level of the table (set by xc_EDInit).
    ZEL_CODEC_EXPORT extern int16_t MaxLVer;
    // Size of the level-type table less one: 32.
    ZEL_CODEC_EXPORT extern int16_t MaxLT;
    // 2; read by nothing.
    ZEL_CODEC_EXPORT extern const int32_t VlfLevelHugeValues;

    // Prepares the codec for the table: stores each layout's alignment in its word 0 and computes the
    // per-level layout hashes. Runs once per process (the library calls it with _x_mtable when it is
    // loaded); later calls do nothing. A table whose highest level is above 400 ends the process.
    ZEL_CODEC_EXPORT void xc_EDInit(X_MTABLE_TYPE* table);

    // Packs the native record of message id (nativeSize bytes readable) into out (outSize bytes).
    // Answers the packed size (0 for a message without body) or a result below zero. A counted list's
    // count is sent clamped to 0..capacity.
    ZEL_CODEC_EXPORT int xc_Encode(uint16_t id, const void* native, size_t nativeSize, void* out,
                                   size_t outSize);

    // Unpacks packedSize bytes of message id into native (nativeSize bytes writable). Answers the number
    // of native bytes written (the layout's whole image: gaps, text tails and unused list room are zeros;
    // 0 for a message without body) or a result below zero. A received count above a list's room keeps
    // the room full and drops the rest; a negative count is 0; a text of 4 or more characters always ends
    // with NUL in its last byte.
    ZEL_CODEC_EXPORT int xc_Decode(uint16_t id, const void* packed, size_t packedSize, void* native,
                                   size_t nativeSize);

    // The 32-bit value exchanged with the peer for a level: its layout hash with the digest marker bit.
    // 0 for a level outside 0..400.
    ZEL_CODEC_EXPORT uint32_t GetHSum(int16_t level);
    // 0 when value equals GetHSum(level), else -1 (also for a level outside 0..400).
    ZEL_CODEC_EXPORT int CheckHSum(int16_t level, uint32_t value);
    // The message's protocol level, or -1 when the id is not in the table in use.
    ZEL_CODEC_EXPORT int GetMLevel(uint16_t id);
    // Makes table the one that GetMLevel, xc_Encode and xc_Decode look ids up in (the level hashes stay).
    ZEL_CODEC_EXPORT void SetMTable(X_MTABLE_TYPE* table);
    // Index of value in the level-type table: 0 for 0, -1 for anything else.
    ZEL_CODEC_EXPORT int xc_GetLt(int32_t value);

    // One character windows-1251 -> CP866 and back; characters without a counterpart become '~'.
    ZEL_CODEC_EXPORT unsigned char c_hton(unsigned char c);
    ZEL_CODEC_EXPORT unsigned char c_ntoh(unsigned char c);

} // extern "C"
