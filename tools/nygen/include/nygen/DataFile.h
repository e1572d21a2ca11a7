#pragma once

// Writes the server's current-data file ("data.ny"): the head block at 0, the data pages of 1080-byte
// elements one after another, then the index pages holding the change records, every block with its
// 28-byte header (magic, capacity, used, own position, record count). An element's number is the
// security's sec_id, so sec_ids must be unique across the class file and below the maximum element count.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nygen
{

// One element: the security's class and its current values by parameter index (0 to 127), each a 32-bit
// integer or a double as the class's parameter flags say.
struct ElementPlan
{
    uint32_t sec_id = 0;
    uint32_t class_id = 0;
    std::map<uint8_t, int32_t> ints;
    std::map<uint8_t, double> doubles;
};

// One change record of the index pages.
struct ChangePlan
{
    int32_t number = 0; // record number; a negative number ends a reader's walk
    uint32_t value4 = 0, value12 = 0;
    uint32_t sec_id = 0, class_id = 0;
    std::vector<uint8_t> mask;     // at most 16 bytes
    std::vector<uint32_t> values4; // at most 255
    std::vector<uint64_t> values8; // at most 255
};

struct DataFilePlan
{
    uint32_t maxElements = 182;
    uint32_t dataPageCapacity = 0x30000;
    uint32_t indexPageCapacity = 0x14000;
    std::vector<ElementPlan> elements;
    std::vector<ChangePlan> changes;
};

inline constexpr uint32_t ElementSize = 1080;
inline constexpr uint32_t BlockHeaderSize = 28;
inline constexpr uint64_t FirstDataPagePosition = 132;

// The number of data pages of a file with this maximum element count.
uint32_t DataPageCount(const DataFilePlan& plan);
// The position of the first index page block.
uint64_t FirstIndexPagePosition(const DataFilePlan& plan);
// The file offset of element n's first byte.
uint64_t ElementOffset(const DataFilePlan& plan, uint32_t n);

// The file's bytes; throws std::invalid_argument for an element beyond the maximum, a mask longer than
// 16 bytes or a change record larger than an index page.
std::string DataFileBytes(const DataFilePlan& plan);

} // namespace nygen
