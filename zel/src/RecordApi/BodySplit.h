#pragma once
// Bodies sent in pieces: consecutive pieces of at most a given size, each a variable buffer whose part
// flag the sender chooses from the piece's place (first, last).

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Connection/EntryPoint.h"
#include "zel/WireRecords.h"

#pragma GCC visibility push(hidden)

namespace zel::recordapi
{
inline constexpr uint16_t PART_FIRST = 1;
inline constexpr uint16_t PART_LATER = 2;
inline constexpr uint16_t PART_LAST = 4;
inline constexpr size_t VBUFFER_BYTES = sizeof(ZELF_VBUFFER::vbuffer);

// The piece of `bytes` that starts at `offset`, at most `pieceSize` bytes, with the part flag.
inline ZELF_VBUFFER PieceAt(const uint8_t* bytes, size_t length, size_t offset, size_t pieceSize,
                            uint16_t flag)
{
    ZELF_VBUFFER piece{};
    piece.part_flag = flag;
    const size_t n = std::min({length - offset, pieceSize, VBUFFER_BYTES});
    piece.vbuffer_count = static_cast<int16_t>(n);
    std::copy_n(bytes + offset, n, piece.vbuffer);
    return piece;
}

// Sends bytes as message `id` in pieces of `pieceSize`, flush set on each; flag(first, last) is the
// part flag of a piece. Nothing for no bytes; the first failure ends it and is answered.
template <typename Flag>
uint32_t SendPieces(cTCPEntryPoint& entry, uint16_t id, const uint8_t* bytes, size_t length, size_t pieceSize,
                    Flag flag)
{
    for (size_t offset = 0; offset < length; offset += pieceSize)
    {
        const bool last = offset + pieceSize >= length;
        const ZELF_VBUFFER piece = PieceAt(bytes, length, offset, pieceSize, flag(offset == 0, last));
        if (const uint32_t result = entry.sendmsg(id, &piece, true); result != 0)
            return result;
    }
    return 0;
}

// Part flags 1 on the first piece, 2 on later ones, 4 instead on the last.
inline uint16_t FirstLaterLast(bool first, bool last)
{
    return last ? PART_LAST : (first ? PART_FIRST : PART_LATER);
}
} // namespace zel::recordapi

#pragma GCC visibility pop
