#pragma once
// The printout's documented differences from the catalogue's layouts, as rows of one table.

#include <cstdint>
#include <span>

#include "Printout/PrintDescription.h"

#pragma GCC visibility push(hidden)

inline namespace zel_internal
{
namespace printout
{

enum class Change : uint8_t
{
    SKIP,         // the fields are stored but not printed
    MOVE_AFTER,   // the field prints directly after `anchor` instead of in its stored place
    REPEAT_AFTER, // the field prints in its place and once more directly after `anchor`
    RENAME,       // the field prints under the name `anchor`
    KIND,         // the field prints by `kind` instead of its stored kind
};

struct Override
{
    const char* layout;
    Change change;
    const char* fields; // one field, or for SKIP names separated by blanks
    const char* anchor; // MOVE_AFTER, REPEAT_AFTER: the field it follows; RENAME: the new name
    PrintKind kind;     // KIND
};

// Every row, in the order they are applied.
std::span<const Override> Overrides();

} // namespace printout
} // namespace zel_internal

#pragma GCC visibility pop
