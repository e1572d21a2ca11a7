/*
 * Builds the tables of flag names and the functions that write a flag word as text. The rows file
 * is read twice: first into constant arrays, then into an accessor and a render function for each
 * table. The accessor fills its table from the array on the first call and keeps it; the render
 * function hands the value and that table to FlagsText.
 */
#include "NameTables/FlagSetTexts.h"

namespace TS
{
namespace
{
// The rows of every table, as written in the rows file.
template <class T> struct FlagRow
{
    T value;
    const char* name;
};

// The array takes its name from the accessor, which is how the second reading finds it. A table
// needs at least one row, because Build cannot deduce N from an empty array.
#define FLAG_TABLE(render, accessor, type) constexpr FlagRow<type> accessor##Rows[] = {
#define FLAG_NAME(value, name) {value, name},
#define FLAG_END()                                                                                           \
    }                                                                                                        \
    ;
#include "NameTables/FlagSetTexts.def"

// A table built entry by entry from its rows.
template <class T, std::size_t N> FlagNameTable<T> Build(const FlagRow<T> (&rows)[N])
{
    FlagNameTable<T> table;
    table.reserve(N);
    for (const FlagRow<T>& row : rows)
        AddFlagName(table, row.value, row.name);
    return table;
}
} // namespace

#define FLAG_TABLE(render, accessor, type)                                                                   \
    const FlagNameTable<type>& accessor()                                                                    \
    {                                                                                                        \
        static const FlagNameTable<type> table = Build(accessor##Rows);                                      \
        return table;                                                                                        \
    }                                                                                                        \
    std::string render(type value)                                                                           \
    {                                                                                                        \
        return FlagsText<type>(value, accessor());                                                           \
    }
// The rows are already in the arrays, so here they expand to nothing.
#define FLAG_NAME(value, name)
#define FLAG_END()
#include "NameTables/FlagSetTexts.def"
} // namespace TS
