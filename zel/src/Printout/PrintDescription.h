#pragma once
// The printout's description of every wire record: its printed fields in printed order, each with the
// literal that stands before its value, its print kind and where its bytes lie. Built once from the
// catalogue's layouts and the table of the printout's differences from them (PrintOverrides.cpp).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zel/Catalog.h"

#pragma GCC visibility push(hidden)

inline namespace zel_internal
{
namespace printout
{

// Print kinds. TEXT is an inline text of `capacity` bytes; RECORD a nested record; ARRAY a counted
// array of `element` values (a scalar kind, CHAR for a byte buffer, or RECORD).
enum class PrintKind : uint8_t
{
    CHAR,
    UCHAR,
    INT16,
    UINT16,
    INT32,
    UINT32,
    INT64,
    UINT64,
    DOUBLE,
    TEXT,
    RECORD,
    ARRAY,
};

struct PrintRecord;

struct PrintField
{
    std::string literal;       // "name=<" (arrays: the bare name, the array form adds "=<")
    PrintKind kind;            // how the value prints
    PrintKind element;         // ARRAY: kind of one element; otherwise equal to kind
    uint8_t width;             // bytes of one stored value; widened with its sign for a signed kind
    uint16_t capacity;         // TEXT: bytes of the field; ARRAY: room in elements; otherwise 1
    uint32_t offset;           // the value's offset; ARRAY: offset of its 16-bit count
    uint32_t elementOffset;    // ARRAY: offset of the first element; otherwise equal to offset
    uint32_t elementSize;      // ARRAY: bytes from one element to the next
    const PrintRecord* nested; // RECORD, or ARRAY of RECORD: the element's description
    std::string name;          // the printed name (tests and tools)
};

struct PrintRecord
{
    const char* name; // the layout's name
    zel::catalog::LayoutId layout;
    uint32_t size;                  // bytes of the record; a printer never reads beyond them
    std::vector<PrintField> fields; // in printed order
};

// The description of a layout (the empty layout has no fields).
const PrintRecord& Description(zel::catalog::LayoutId layout);
// Every description, indexed by layout id.
std::span<const PrintRecord> Descriptions();

} // namespace printout
} // namespace zel_internal

#pragma GCC visibility pop
