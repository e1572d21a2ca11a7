#pragma once

// Writes the server's class file ("class.ny") from a description of its classes: the head, the format
// version, the header with the slot count, one slot per class and, after the slots, each class's
// security block and parameter block.

#include "jddata/Descriptors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nygen
{

struct ClassPlan
{
    uint16_t magic = 0x2045; // 0 writes an empty slot
    uint32_t class_id = 0;
    std::string class_code;
    std::string fh, fl, ch, cl;
    std::vector<PARAMS_DESC> params;
    std::vector<SECURITY_DESC> securities;
    // Writes no block (offset 0xFFFFFFFF) though the counts stand.
    bool securitiesAbsent = false;
    bool paramsAbsent = false;
};

// The file's bytes.
std::string ClassFileBytes(const std::vector<ClassPlan>& classes, uint32_t version = 15);

// File offsets the tests patch.
inline constexpr std::size_t ClassSlotOffset(std::size_t index)
{
    return 145 + 3464 * index;
}

} // namespace nygen
