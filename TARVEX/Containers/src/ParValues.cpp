#include "Containers/ParValues.h"

#include "Containers/Class.h"
#include "Containers/FixedBlocks.h"

#include "zel/WireRecords.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace TS
{
namespace
{
template <typename V> V* FindByName(std::span<V* const> values, const std::string& name)
{
    for (V* value : values)
        if (value->GetName() == name)
            return value;
    return nullptr;
}

template <typename V> std::vector<std::string> Names(std::span<V* const> values)
{
    std::vector<std::string> names;
    names.reserve(values.size());
    for (const V* value : values)
        names.push_back(value->GetName());
    return names;
}

// Room after a registration found a list full: a quarter more, at least eight, never double.
std::size_t GrownRoom(std::size_t count)
{
    return count + std::max<std::size_t>(8, count / 4);
}

// Cell units of a parameter: two for a double, one for an integer.
uint16_t UnitsOf(const Data::CParameter& desc)
{
    return desc.IsDouble() ? 2 : 1;
}

const CParMask& EmptyMask()
{
    static const CParMask empty;
    return empty;
}

// Stores `value` in the cell (two units) and answers true when it differs from what the cell held.
bool Changed(uint32_t* cell, double value)
{
    double held;
    std::memcpy(&held, cell, sizeof held);
    if (held == value)
        return false;
    std::memcpy(cell, &value, sizeof value);
    return true;
}

bool Changed(uint32_t* cell, int value)
{
    const auto bits = static_cast<uint32_t>(value);
    if (*cell == bits)
        return false;
    *cell = bits;
    return true;
}

// The value as GetValue presents it, read in place for the stores the container knows.
int ReadValue(const IParValue<int>* value, ParValueStore store)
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

double ReadValue(const IParValue<double>* value, ParValueStore store)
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

// What a fill reads of the first `count` descriptions of a class: for each bound one, its position, its
// value index and kind, and where its cell lies among the reader's cells; and the cell units of all.
// Made once per state of the descriptions (their generation) and count, and kept per thread for the
// last few, so that the fill of each security walks only the bound descriptions' entries.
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
    std::size_t count = 0;
    uint16_t units = 0;
    std::size_t bound = 0;
    Entry entries[CParMask::Positions];
};

const FillPlan& PlanFor(const CClass& cls, std::size_t count)
{
    constexpr std::size_t Kept = 4;
    thread_local FillPlan plans[Kept];
    thread_local std::size_t replaced = 0;
    const uint64_t generation = cls.GetParDescsGeneration();
    for (const FillPlan& plan : plans)
        if (plan.generation == generation && plan.count == count)
            return plan;
    FillPlan& plan = plans[replaced++ % Kept];
    const std::vector<Data::CParameter>& descs = cls.GetParDescs();
    uint16_t unit = 0;
    std::size_t bound = 0;
    for (std::size_t p = 0; p < count; ++p)
    {
        const Data::CParameter& desc = descs[p];
        const auto& position = desc.GetSendPosition();
        if (!position.IsNull())
        {
            const uint64_t s = position.Value();
            plan.entries[bound++] = {s < UINT32_MAX ? static_cast<uint32_t>(s) : UINT32_MAX, unit,
                                     static_cast<uint8_t>(p), desc.IsDouble()};
        }
        unit = static_cast<uint16_t>(unit + UnitsOf(desc));
    }
    plan.generation = generation;
    plan.count = count;
    plan.units = unit;
    plan.bound = bound;
    return plan;
}
} // namespace

std::unique_ptr<CSecParContainer::ReaderState> CSecParContainer::ReaderState::Make(uint8_t reader,
                                                                                   uint16_t units)
{
    static_assert(sizeof(ReaderState) % alignof(uint32_t) == 0, "the cells follow the state aligned");
    void* storage = RecordBlocks().Take(BytesFor(units));
    std::memset(static_cast<char*>(storage) + sizeof(ReaderState), 0, BytesFor(units) - sizeof(ReaderState));
    std::unique_ptr<ReaderState> state(new (storage) ReaderState);
    state->room = units;
    state->reader = reader;
    return state;
}

std::size_t CSecParContainer::ReaderState::BytesFor(uint16_t room)
{
    return sizeof(ReaderState) + std::max<std::size_t>(room, 1) * sizeof(uint32_t);
}

void CSecParContainer::ReaderState::operator delete(ReaderState* state, std::destroying_delete_t)
{
    const std::size_t bytes = BytesFor(state->room);
    state->~ReaderState();
    RecordBlocks().Give(state, bytes);
}

CSecParContainer::CSecParContainer() = default;

CSecParContainer::~CSecParContainer()
{
    // Unlinked one by one, so that a long list is not freed by recursion.
    while (m_readers)
        m_readers = std::move(m_readers->next);
    RecordBlocks().Give(m_values, BlockBytes(m_intRoom, m_doubleRoom));
}

void CSecParContainer::Regrow(std::size_t intRoom, std::size_t doubleRoom)
{
    void* block = RecordBlocks().Take(BlockBytes(intRoom, doubleRoom));
    IParValue<int>** const oldInts = IntValues();
    IParValue<double>** const oldDoubles = DoubleValues();
    const ParValueStore* const oldIntStores = IntStores();
    const ParValueStore* const oldDoubleStores = DoubleStores();
    void* const old = m_values;
    const std::size_t oldBytes = BlockBytes(m_intRoom, m_doubleRoom);
    m_values = block;
    m_intRoom = static_cast<uint16_t>(intRoom);
    m_doubleRoom = static_cast<uint16_t>(doubleRoom);
    if (old != nullptr)
    {
        std::copy_n(oldInts, m_intCount, IntValues());
        std::copy_n(oldDoubles, m_doubleCount, DoubleValues());
        std::copy_n(oldIntStores, m_intCount, IntStores());
        std::copy_n(oldDoubleStores, m_doubleCount, DoubleStores());
    }
    RecordBlocks().Give(old, oldBytes);
}

void CSecParContainer::AddIntParameter(IParValue<int>* value)
{
    if (m_intCount == UINT16_MAX)
        throw std::length_error("too many integer parameter values");
    if (m_intCount == m_intRoom)
        Regrow(std::min<std::size_t>(GrownRoom(m_intCount), UINT16_MAX), m_doubleRoom);
    IntStores()[m_intCount] = value->GetStore();
    IntValues()[m_intCount++] = value;
}
void CSecParContainer::AddDoubleParameter(IParValue<double>* value)
{
    if (m_doubleCount == UINT16_MAX)
        throw std::length_error("too many double parameter values");
    if (m_doubleCount == m_doubleRoom)
        Regrow(m_intRoom, std::min<std::size_t>(GrownRoom(m_doubleCount), UINT16_MAX));
    DoubleStores()[m_doubleCount] = value->GetStore();
    DoubleValues()[m_doubleCount++] = value;
}

void CSecParContainer::PrefetchValues() const
{
    for (const IParValue<int>* value : GetIntParameters())
        __builtin_prefetch(value);
    for (const IParValue<double>* value : GetDoubleParameters())
        __builtin_prefetch(value);
}

void CSecParContainer::Reserve(std::size_t intValues, std::size_t doubleValues)
{
    if (intValues > UINT16_MAX || doubleValues > UINT16_MAX)
        throw std::length_error("too many parameter values to reserve");
    if (intValues > m_intRoom || doubleValues > m_doubleRoom)
        Regrow(std::max<std::size_t>(intValues, m_intRoom),
               std::max<std::size_t>(doubleValues, m_doubleRoom));
}

IParValue<int>* CSecParContainer::FindIntParameter(const std::string& name) const
{
    return FindByName(GetIntParameters(), name);
}

IParValue<double>* CSecParContainer::FindDoubleParameter(const std::string& name) const
{
    return FindByName(GetDoubleParameters(), name);
}

bool CSecParContainer::HasParameter(const std::string& name) const
{
    return FindIntParameter(name) != nullptr || FindDoubleParameter(name) != nullptr;
}

bool CSecParContainer::SetParameter(const std::string& name, int64_t value)
{
    if (IParValue<int>* i = FindIntParameter(name))
    {
        i->SetValue(static_cast<int32_t>(value));
        return true;
    }
    if (IParValue<double>* d = FindDoubleParameter(name))
    {
        d->SetValue(value);
        return true;
    }
    return false;
}

bool CSecParContainer::SetParameterFromString(const std::string& name, const std::string& text)
{
    if (IParValue<int>* i = FindIntParameter(name))
    {
        i->SetFromString(text);
        return true;
    }
    if (IParValue<double>* d = FindDoubleParameter(name))
    {
        d->SetFromString(text);
        return true;
    }
    return false;
}

const CParMask& CSecParContainer::GetMask(uint32_t reader) const
{
    const ReaderState* state = reader < ReaderSlots ? FindState(reader) : nullptr;
    return state != nullptr ? state->mask : EmptyMask();
}

std::vector<std::string> CSecParContainer::IntNames() const
{
    return Names(GetIntParameters());
}
std::vector<std::string> CSecParContainer::DoubleNames() const
{
    return Names(GetDoubleParameters());
}

std::unique_ptr<CSecParContainer::ReaderState>& CSecParContainer::StateLink(uint32_t reader)
{
    std::unique_ptr<ReaderState>* link = &m_readers;
    while (*link && (*link)->reader != reader)
        link = &(*link)->next;
    return *link;
}

CSecParContainer::ReaderState* CSecParContainer::FindState(uint32_t reader) const
{
    ReaderState* state = m_readers.get();
    while (state != nullptr && state->reader != reader)
        state = state->next.get();
    return state;
}

CSecParContainer::ReaderState& CSecParContainer::StateWithRoom(uint32_t reader, uint16_t units)
{
    std::unique_ptr<ReaderState>& link = StateLink(reader);
    if (!link || link->room < units)
    {
        std::unique_ptr<ReaderState> made = ReaderState::Make(static_cast<uint8_t>(reader), units);
        if (link)
        {
            made->mask = link->mask;
            made->count = link->count;
            std::copy_n(link->Cells(), link->room, made->Cells());
            made->next = std::move(link->next);
        }
        link = std::move(made);
    }
    return *link;
}

void CSecParContainer::Prepare(uint32_t reader, CClass& cls)
{
    static_assert(CParMask::Positions <= UINT8_MAX && ReaderSlots <= UINT8_MAX);
    if (!cls.IsSendOrderApplied())
        cls.ApplySendOrder(IntNames(), DoubleNames());
    const CClass& described = cls;
    const auto cells =
        static_cast<uint8_t>(std::min<std::size_t>(described.GetParDescs().size(), CParMask::Positions));
    const auto units = static_cast<uint16_t>(cells + described.CountDoubleDescs(cells));
    // A state made now has its cells zero already.
    const bool made = !StateLink(reader);
    ReaderState& state = StateWithRoom(reader, units);
    state.count = cells;
    if (!made)
        std::fill_n(state.Cells(), units, uint32_t{0});
}

void CSecParContainer::ResetReader(uint32_t reader, CClass& cls)
{
    if (reader >= ReaderSlots)
        return;
    m_firstFill |= 1u << reader;
    Prepare(reader, cls);
}

bool CSecParContainer::FillCurrentParams(uint32_t reader, CClass& cls, sCurrentParams& record)
{
    if (reader >= ReaderSlots)
        return false;
    // Values filled before any description for this reader still go out as real values, never as zeros.
    ReaderState* found = FindState(reader);
    if (found == nullptr)
    {
        Prepare(reader, cls);
        found = FindState(reader);
    }
    if ((m_marks & TrackedBit) == 0)
        return FillChanged(reader, cls, found, record);
    if (IsUnmarked(reader, *found, cls))
    {
        found->mask.Clear();
        return false;
    }
    const bool filled = FillChanged(reader, cls, found, record);
    // The state may have been remade with more room.
    FindState(reader)->generation = cls.GetParDescsGeneration();
    m_marks |= 1u << reader;
    return filled;
}

bool CSecParContainer::IsUnmarked(uint32_t reader, const ReaderState& state, const CClass& cls) const
{
    const uint32_t readerBit = 1u << reader;
    return (m_marks & readerBit) != 0 && (m_firstFill & readerBit) == 0 &&
           state.generation == cls.GetParDescsGeneration();
}

bool CSecParContainer::SkipUnmarked(uint32_t reader, const CClass& cls)
{
    if ((m_marks & TrackedBit) == 0 || reader >= ReaderSlots)
        return false;
    ReaderState* state = FindState(reader);
    if (state == nullptr || !IsUnmarked(reader, *state, cls))
        return false;
    state->mask.Clear();
    return true;
}

bool CSecParContainer::FillChanged(uint32_t reader, const CClass& cls, ReaderState* state,
                                   sCurrentParams& record)
{
    // The cells of a first fill are zero (laid out by Prepare since the reader's last fill).
    return (m_firstFill & (1u << reader)) != 0 ? FillValues<true>(reader, cls, state, record)
                                               : FillValues<false>(reader, cls, state, record);
}

template <bool First>
bool CSecParContainer::FillValues(uint32_t reader, const CClass& cls, ReaderState* state,
                                  sCurrentParams& record)
{
    const std::size_t descriptions = cls.GetParDescs().size();
    const FillPlan& plan = PlanFor(cls, std::min<std::size_t>(descriptions, state->count));
    const uint32_t readerBit = 1u << reader;
    PrefetchValues();
    // A description that turned double since the cells were laid out needs more room.
    if (plan.units > state->room) [[unlikely]]
        state = &StateWithRoom(reader, plan.units);
    CParMask::Words changed{};
    const ValueList<int> ints{IntValues(), IntStores(), m_intCount};
    const ValueList<double> doubles{DoubleValues(), DoubleStores(), m_doubleCount};
    uint32_t* const ldata = record.ldata;
    double* const ddata = record.ddata;
    uint32_t* const cells = state->Cells();
    for (std::size_t e = 0; e < plan.bound; ++e)
    {
        const FillPlan::Entry entry = plan.entries[e];
        uint32_t* const cell = cells + entry.unit;
        if (entry.isDouble)
        {
            double v;
            if (!(First ? doubles.ChangedFromZeroAt(entry.value, cell, v)
                        : doubles.ChangedAt(entry.value, cell, v)))
                continue;
            ddata[entry.position] = v;
        }
        else
        {
            int v;
            if (!(First ? ints.ChangedFromZeroAt(entry.value, cell, v)
                        : ints.ChangedAt(entry.value, cell, v)))
                continue;
            ldata[entry.position] = static_cast<uint32_t>(v);
        }
        if constexpr (!First)
            changed[entry.position / 64] |= uint64_t{1} << (entry.position % 64);
    }
    // A first fill carries every position, changed or not.
    if constexpr (First)
        state->mask.SetFirst(std::min<std::size_t>(descriptions, CParMask::Positions));
    else
        state->mask.Assign(changed);
    const bool filled = First || (changed[0] | changed[1]) != 0;
    if (filled)
        std::memcpy(record.mask, state->mask.GetBits(),
                    std::min<std::size_t>(state->mask.GetTop() + 1, CParMask::Bytes));
    m_firstFill &= ~readerBit;
    return filled;
}

void CSecParContainer::ForEachParameter(uint32_t reader, const CClass& cls,
                                        Library::Utils::DataLogging::CDataOutStream& stream) const
{
    if (reader >= ReaderSlots)
        return;
    const CParMask& mask = GetMask(reader);
    const std::vector<Data::CParameter>& descs = cls.GetParDescs();
    for (std::size_t p = 0; p < descs.size(); ++p)
    {
        const auto& position = descs[p].GetSendPosition();
        if (!mask.Test(p) || position.IsNull())
            continue;
        const uint64_t s = position.Value();
        std::string text;
        if (descs[p].IsDouble())
        {
            if (s >= m_doubleCount)
                continue;
            text = DoubleValues()[s]->ToString();
        }
        else
        {
            if (s >= m_intCount)
                continue;
            text = IntValues()[s]->ToString();
        }
        stream.WritePrefix() << std::string_view(descs[p].db_name) << '=' << std::string_view(text);
        stream.WriteSuffix();
    }
}

CBaseSecurity::CBaseSecurity() = default;
CBaseSecurity::~CBaseSecurity() = default;
} // namespace TS
