#pragma once
// The walks of a current-values fill (CSecParContainer::FillValues): the plan of a class's descriptions
// they follow, and the walks that compare a security's values with a reader's last-sent cells and
// write the changed ones into the record, in place or by each value's store.

#include "Containers/ParMask.h"
#include "Containers/ParValue.h"
#include "Containers/Parameter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace TS::SecParFill
{
// Cell units of a parameter: two for a double, one for an integer.
inline uint16_t UnitsOf(const Data::CParameter& desc)
{
    return desc.IsDouble() ? 2 : 1;
}

// Stores `value` in the cell (two units) and answers true when it differs from what the cell held.
inline bool Changed(uint32_t* cell, double value)
{
    double held;
    std::memcpy(&held, cell, sizeof held);
    if (held == value)
        return false;
    std::memcpy(cell, &value, sizeof value);
    return true;
}

inline bool Changed(uint32_t* cell, int value)
{
    const auto bits = static_cast<uint32_t>(value);
    if (*cell == bits)
        return false;
    *cell = bits;
    return true;
}

// The value as GetValue presents it, read in place for the stores the container knows.
inline int ReadValue(const IParValue<int>* value, ParValueStore store)
{
    switch (store)
    {
    case ParValueStore::Int:
        return CParValueBase<int, int>::ValueOf(value);
    case ParValueStore::UInt:
        return CParValueBase<unsigned int, int>::ValueOf(value);
    default:
        return value->GetValue();
    }
}

inline double ReadValue(const IParValue<double>* value, ParValueStore store)
{
    switch (store)
    {
    case ParValueStore::Int64:
        return CParValueBase<int64_t, double>::ValueOf(value);
    case ParValueStore::Double:
        return CParValueBase<double, double>::ValueOf(value);
    default:
        return value->GetValue();
    }
}

// One list of values and their stores, held in locals for the fill's walk.
template <typename T> struct ValueList
{
    IParValue<T>* const* values;
    const ParValueStore* stores;
    std::size_t count;

    // Value s when the list has it: stored into the cell when it differs from what the cell held; answers
    // whether it did (and then `read` has it).
    bool ChangedAt(uint64_t s, uint32_t* cell, T& read) const
    {
        if (s >= count)
            return false;
        read = ReadValue(values[s], stores[s]);
        return Changed(cell, read);
    }
    // ChangedAt into a zero cell. An integer is stored whatever it is: a zero changes neither the cell nor
    // the zeroed slot it goes to. A double is compared, as -0.0 equals the zero cell and is not stored.
    bool ChangedFromZeroAt(uint64_t s, uint32_t* cell, T& read) const
    {
        if constexpr (std::is_same_v<T, int>)
        {
            if (s >= count)
                return false;
            read = ReadValue(values[s], stores[s]);
            *cell = static_cast<uint32_t>(read);
            return true;
        }
        else
            return ChangedAt(s, cell, read);
    }
};

// What a fill reads of the first `count` descriptions of a class (at most `limit`, the reader's cells):
// for each bound one, its position, its value index and kind, and where its cell lies among the reader's
// cells; the cell units of all; and the positions a first fill carries. Made once per state of the
// descriptions (their generation, which fixes their number too) and limit, and kept per thread for the
// last few, so that the fill of each security walks only the bound descriptions' entries. The integer
// entries come first, then the double ones (each kind in the descriptions' order): every entry has a
// position, a slot and a cell of its own, so the order of the walk changes nothing it fills.
struct FillPlan
{
    struct Entry
    {
        uint32_t value;   // the send position (a value index), or UINT32_MAX past any list
        uint16_t unit;    // the first cell unit
        uint8_t position; // the description's position, below 128
        bool isDouble;
    };
    uint64_t generation = 0;
    std::size_t limit = 0;        // the key beside the generation: at most this many descriptions
    std::size_t count = 0;        // the descriptions read: min(limit, all of them)
    CParMask::Words firstWords{}; // CParMask::FirstWords of all the descriptions: a first fill's positions
    uint16_t units = 0;
    std::size_t ints = 0;  // the integer entries: entries[0 .. ints - 1]
    std::size_t bound = 0; // all entries: the double ones are entries[ints .. bound - 1]
    // One past the highest value index of the integer entries and of the double ones (0 for none).
    uint64_t intTop = 0;
    uint64_t doubleTop = 0;
    Entry entries[CParMask::Positions];
};

// Where a fill writes: the reader's cells, the record's slots and the positions it changed.
struct FillTarget
{
    uint32_t* cells;
    uint32_t* ldata;
    double* ddata;
    CParMask::Words& changed;

    void MarkChanged(uint8_t position) { changed[position / 64] |= uint64_t{1} << (position % 64); }
};

// The plan's integer entries of a container whose integer values all keep their number in place (the
// two integer stores, one representation): each read from its value's cell, without a store to choose.
template <bool First>
void FillIntsInPlace(const FillPlan& plan, IParValue<int>* const* values, FillTarget& target)
{
    // The ends in locals: the stores below could otherwise reach the plan's counts for all the compiler
    // knows, which it would then read again for every entry.
    const FillPlan::Entry* const end = plan.entries + plan.ints;
    // Unrolled: the entries are some tens, each a few loads and two stores.
#pragma GCC unroll 4
    for (const FillPlan::Entry* e = plan.entries; e != end; ++e)
    {
        const int v = static_cast<const CParValueCell<int>*>(values[e->value])->Read<int>();
        uint32_t* const cell = target.cells + e->unit;
        if constexpr (First)
            *cell = static_cast<uint32_t>(v); // as ChangedFromZeroAt: a zero changes nothing
        else
        {
            if (!Changed(cell, v))
                continue;
            target.MarkChanged(e->position);
        }
        target.ldata[e->position] = static_cast<uint32_t>(v);
    }
}

// The same for the double entries of a container whose double values all store a Stored.
template <bool First, typename Stored>
void FillDoublesInPlace(const FillPlan& plan, IParValue<double>* const* values, FillTarget& target)
{
    const FillPlan::Entry* const end = plan.entries + plan.bound;
    for (const FillPlan::Entry* e = plan.entries + plan.ints; e != end; ++e)
    {
        const auto v =
            static_cast<double>(static_cast<const CParValueCell<double>*>(values[e->value])->Read<Stored>());
        uint32_t* const cell = target.cells + e->unit;
        if constexpr (First)
        {
            // The cell holds 0.0: a value equal to it (either zero) leaves the cell and the slot zero.
            if (v == 0.0)
                continue;
            std::memcpy(cell, &v, sizeof v);
        }
        else
        {
            if (!Changed(cell, v))
                continue;
            target.MarkChanged(e->position);
        }
        target.ddata[e->position] = v;
    }
}

// Every entry of the plan, each value read by its store and looked up within its list.
template <bool First>
void FillByStores(const FillPlan& plan, const ValueList<int>& ints, const ValueList<double>& doubles,
                  FillTarget& target)
{
    const std::size_t bound = plan.bound;
    for (std::size_t e = 0; e < bound; ++e)
    {
        const FillPlan::Entry entry = plan.entries[e];
        uint32_t* const cell = target.cells + entry.unit;
        if (entry.isDouble)
        {
            double v;
            if (!(First ? doubles.ChangedFromZeroAt(entry.value, cell, v)
                        : doubles.ChangedAt(entry.value, cell, v)))
                continue;
            target.ddata[entry.position] = v;
        }
        else
        {
            int v;
            if (!(First ? ints.ChangedFromZeroAt(entry.value, cell, v)
                        : ints.ChangedAt(entry.value, cell, v)))
                continue;
            target.ldata[entry.position] = static_cast<uint32_t>(v);
        }
        if constexpr (!First)
            target.MarkChanged(entry.position);
    }
}
} // namespace TS::SecParFill
