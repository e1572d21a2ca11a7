#pragma once
// Reader slots: the index under which one data portal reads a container. Every per-reader state of
// containers and records (queues, wire-record buffers, description masks) is indexed by it.

#include <cstdint>

namespace TS
{
// Readers per container.
inline constexpr uint32_t ReaderSlotCount = 20;
// "No slot": any value of ReaderSlotCount or more means the same; operations never index with it.
inline constexpr uint32_t NoReaderSlot = 0xFFFFFFFFu;

// True for a value that names a slot.
constexpr bool IsReaderSlot(uint32_t reader)
{
    return reader < ReaderSlotCount;
}
} // namespace TS
