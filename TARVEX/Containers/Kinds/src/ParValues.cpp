#include "Containers/ParValues.h"

#include "Containers/Class.h"
#include "Containers/FixedBlocks.h"
#include "SecParFill.h"

#include "zel/WireRecords.h"

#include <algorithm>
#include <bit>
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

using SecParFill::FillPlan;

// The plan of the class's first descriptions up to `limit` made into one of the plans kept per thread
// for the last few (see FillPlan), or found among them.
[[gnu::noinline]] const FillPlan& KeptPlanFor(const CClass& cls, std::size_t limit)
{
    constexpr std::size_t Kept = 4;
    thread_local FillPlan plans[Kept];
    thread_local std::size_t replaced = 0;
    const uint64_t generation = cls.GetParDescsGeneration();
    for (const FillPlan& plan : plans)
        if (plan.generation == generation && plan.limit == limit)
            return plan;
    FillPlan& plan = plans[replaced++ % Kept];
    const std::vector<Data::CParameter>& descs = cls.GetParDescs();
    const std::size_t count = std::min(limit, descs.size());
    FillPlan::Entry doubles[CParMask::Positions];
    uint16_t unit = 0;
    std::size_t ints = 0;
    std::size_t doubleCount = 0;
    plan.intTop = 0;
    plan.doubleTop = 0;
    for (std::size_t p = 0; p < count; ++p)
    {
        const Data::CParameter& desc = descs[p];
        const auto& position = desc.GetSendPosition();
        if (!position.IsNull())
        {
            const uint64_t s = position.Value();
            const FillPlan::Entry entry{s < UINT32_MAX ? static_cast<uint32_t>(s) : UINT32_MAX, unit,
                                        static_cast<uint8_t>(p), desc.IsDouble()};
            uint64_t& top = entry.isDouble ? plan.doubleTop : plan.intTop;
            top = std::max<uint64_t>(top, uint64_t{entry.value} + 1);
            if (entry.isDouble)
                doubles[doubleCount++] = entry;
            else
                plan.entries[ints++] = entry;
        }
        unit = static_cast<uint16_t>(unit + SecParFill::UnitsOf(desc));
    }
    std::copy_n(doubles, doubleCount, plan.entries + ints);
    plan.generation = generation;
    plan.limit = limit;
    plan.count = count;
    plan.firstWords = CParMask::FirstWords(descs.size());
    plan.units = unit;
    plan.ints = ints;
    plan.bound = ints + doubleCount;
    return plan;
}

// The plan of the class's first descriptions up to `limit`: the thread's last one when it is that plan
// (the fills of a pass run over the securities of one class after another).
inline const FillPlan& PlanFor(const CClass& cls, std::size_t limit)
{
    thread_local const FillPlan* last = nullptr;
    if (last != nullptr && last->generation == cls.GetParDescsGeneration() && last->limit == limit) [[likely]]
        return *last;
    last = &KeptPlanFor(cls, limit);
    return *last;
}

const CParMask& EmptyMask()
{
    static const CParMask empty;
    return empty;
}
} // namespace

inline std::size_t CSecParContainer::ReaderState::BytesFor(uint16_t room)
{
    return sizeof(ReaderState) + std::max<std::size_t>(room, 1) * sizeof(uint32_t);
}

// Inline: the reset of each security's reader makes its state this way on the reader's first connect.
inline std::unique_ptr<CSecParContainer::ReaderState> CSecParContainer::ReaderState::Make(uint8_t reader,
                                                                                          uint16_t units)
{
    static_assert(sizeof(ReaderState) % alignof(uint32_t) == 0, "the cells follow the state aligned");
    const std::size_t bytes = BytesFor(units);
    void* storage = RecordBlocks().Take(bytes);
    std::memset(static_cast<char*>(storage) + sizeof(ReaderState), 0, bytes - sizeof(ReaderState));
    std::unique_ptr<ReaderState> state(new (storage) ReaderState);
    state->room = units;
    state->reader = reader;
    return state;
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
    if (m_ownsBlock)
        RecordBlocks().Give(m_values, BlockBytes(m_intRoom, m_doubleRoom));
}

void CSecParContainer::UseStorage(void* storage, std::size_t intRoom, std::size_t doubleRoom)
{
    if (m_values != nullptr || intRoom > UINT16_MAX || doubleRoom > UINT16_MAX)
        throw std::logic_error("the parameter lists are laid out already or the room is too large");
    m_values = storage;
    m_intRoom = static_cast<uint16_t>(intRoom);
    m_doubleRoom = static_cast<uint16_t>(doubleRoom);
    m_ownsBlock = false;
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
    if (m_ownsBlock)
        RecordBlocks().Give(old, oldBytes);
    m_ownsBlock = true;
}

inline uint8_t CSecParContainer::IntStoreBit(ParValueStore store)
{
    return store != ParValueStore::Int && store != ParValueStore::UInt ? IntByCall : 0;
}

inline uint8_t CSecParContainer::DoubleStoreBit(ParValueStore store)
{
    return store == ParValueStore::Int64    ? DoubleInt64
           : store == ParValueStore::Double ? DoubleDouble
                                            : DoubleByCall;
}

void CSecParContainer::AddIntParameter(IParValue<int>* value)
{
    if (m_intCount == UINT16_MAX)
        throw std::length_error("too many integer parameter values");
    if (m_intCount == m_intRoom)
        Regrow(std::min<std::size_t>(GrownRoom(m_intCount), UINT16_MAX), m_doubleRoom);
    const ParValueStore store = value->GetStore();
    m_storesSeen |= IntStoreBit(store);
    IntStores()[m_intCount] = store;
    IntValues()[m_intCount++] = value;
}
void CSecParContainer::AddDoubleParameter(IParValue<double>* value)
{
    if (m_doubleCount == UINT16_MAX)
        throw std::length_error("too many double parameter values");
    if (m_doubleCount == m_doubleRoom)
        Regrow(m_intRoom, std::min<std::size_t>(GrownRoom(m_doubleCount), UINT16_MAX));
    const ParValueStore store = value->GetStore();
    m_storesSeen |= DoubleStoreBit(store);
    DoubleStores()[m_doubleCount] = store;
    DoubleValues()[m_doubleCount++] = value;
}

void CSecParContainer::EnsureRoom(std::size_t intValues, std::size_t doubleValues)
{
    // The registrations one by one would stop at the value that passes the limit.
    if (intValues > UINT16_MAX)
        throw std::length_error("too many integer parameter values");
    if (doubleValues > UINT16_MAX)
        throw std::length_error("too many double parameter values");
    if (intValues > m_intRoom || doubleValues > m_doubleRoom)
        Regrow(std::max<std::size_t>(intValues, m_intRoom),
               std::max<std::size_t>(doubleValues, m_doubleRoom));
}

void CSecParContainer::AddParameters(const CParValueLayout& layout, void* owner)
{
    const std::size_t ints = layout.m_intOffsets.size();
    const std::size_t doubles = layout.m_doubleOffsets.size();
    EnsureRoom(m_intCount + ints, m_doubleCount + doubles);
    char* const base = static_cast<char*>(owner);
    IParValue<int>** const intValues = IntValues() + m_intCount;
    // Unrolled: a security registers some forty values this way as it is made.
#pragma GCC unroll 4
    for (std::size_t i = 0; i < ints; ++i)
        intValues[i] = reinterpret_cast<IParValue<int>*>(base + layout.m_intOffsets[i]);
    IParValue<double>** const doubleValues = DoubleValues() + m_doubleCount;
#pragma GCC unroll 4
    for (std::size_t i = 0; i < doubles; ++i)
        doubleValues[i] = reinterpret_cast<IParValue<double>*>(base + layout.m_doubleOffsets[i]);
    std::copy_n(layout.m_intStores.data(), ints, IntStores() + m_intCount);
    std::copy_n(layout.m_doubleStores.data(), doubles, DoubleStores() + m_doubleCount);
    m_intCount = static_cast<uint16_t>(m_intCount + ints);
    m_doubleCount = static_cast<uint16_t>(m_doubleCount + doubles);
    m_storesSeen |= layout.m_storesSeen;
}

std::size_t CParValueLayout::OffsetIn(const void* owner, const void* value)
{
    return static_cast<std::size_t>(static_cast<const char*>(value) - static_cast<const char*>(owner));
}

void CParValueLayout::Add(const void* owner, const IParValue<int>& value)
{
    m_intOffsets.push_back(OffsetIn(owner, &value));
    m_intStores.push_back(value.GetStore());
    m_storesSeen |= CSecParContainer::IntStoreBit(value.GetStore());
}

void CParValueLayout::Add(const void* owner, const IParValue<double>& value)
{
    m_doubleOffsets.push_back(OffsetIn(owner, &value));
    m_doubleStores.push_back(value.GetStore());
    m_storesSeen |= CSecParContainer::DoubleStoreBit(value.GetStore());
}

void CParValueLayout::Append(const CParValueLayout& part, std::size_t offset)
{
    for (const std::size_t at : part.m_intOffsets)
        m_intOffsets.push_back(at + offset);
    for (const std::size_t at : part.m_doubleOffsets)
        m_doubleOffsets.push_back(at + offset);
    m_intStores.insert(m_intStores.end(), part.m_intStores.begin(), part.m_intStores.end());
    m_doubleStores.insert(m_doubleStores.end(), part.m_doubleStores.begin(), part.m_doubleStores.end());
    m_storesSeen |= part.m_storesSeen;
}

namespace
{
// Starts the loads of the objects the pointers point to, four a step. Always inlined: GCC 12 takes a
// function of prefetches alone for one without effect and drops its calls.
template <typename V> [[gnu::always_inline]] inline void PrefetchEach(V* const* values, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __builtin_prefetch(values[i]);
        __builtin_prefetch(values[i + 1]);
        __builtin_prefetch(values[i + 2]);
        __builtin_prefetch(values[i + 3]);
    }
    for (; i < count; ++i)
        __builtin_prefetch(values[i]);
}
} // namespace

void CSecParContainer::PrefetchValues() const
{
    PrefetchEach(IntValues(), m_intCount);
    PrefetchEach(DoubleValues(), m_doubleCount);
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

inline std::unique_ptr<CSecParContainer::ReaderState>& CSecParContainer::StateLink(uint32_t reader)
{
    std::unique_ptr<ReaderState>* link = &m_readers;
    while (*link && (*link)->reader != reader)
        link = &(*link)->next;
    return *link;
}

CSecParContainer::ReaderState& CSecParContainer::StateWithRoom(uint32_t reader, uint16_t units)
{
    return StateWithRoom(StateLink(reader), reader, units);
}

CSecParContainer::ReaderState& CSecParContainer::StateWithRoom(std::unique_ptr<ReaderState>& link,
                                                               uint32_t reader, uint16_t units)
{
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

[[gnu::always_inline]] inline void CSecParContainer::Prepare(uint32_t reader, CClass& cls)
{
    static_assert(CParMask::Positions <= UINT8_MAX && ReaderSlots <= UINT8_MAX);
    if (!cls.IsSendOrderApplied()) [[unlikely]]
        cls.ApplySendOrder(IntNames(), DoubleNames());
    const CClass& described = cls;
    const auto cells =
        static_cast<uint8_t>(std::min<std::size_t>(described.GetParDescs().size(), CParMask::Positions));
    // The plan the fill reads next (its key is the cells' count): its units are those of the cells.
    const uint16_t units = PlanFor(described, cells).units;
    std::unique_ptr<ReaderState>& link = StateLink(reader);
    if (!link)
    {
        // A state made now has its cells zero already (the reader's first description of the security).
        link = ReaderState::Make(static_cast<uint8_t>(reader), units);
        link->count = cells;
        return;
    }
    // A kept one is cleared over its whole room: a description that turns double before the next fill
    // takes a cell past these descriptions' units, which must read zero then as well.
    ReaderState& state = StateWithRoom(link, reader, units);
    state.count = cells;
    std::fill_n(state.Cells(), state.room, uint32_t{0});
}

void CSecParContainer::ResetReader(uint32_t reader, CClass& cls)
{
    if (reader >= ReaderSlots)
        return;
    m_firstFill |= 1u << reader;
    Prepare(reader, cls);
}

inline bool CSecParContainer::IsUnmarked(uint32_t reader, const ReaderState& state, const CClass& cls) const
{
    const uint32_t readerBit = 1u << reader;
    return (m_marks & readerBit) != 0 && (m_firstFill & readerBit) == 0 &&
           state.generation == cls.GetParDescsGeneration();
}

bool CSecParContainer::FillCurrentParams(uint32_t reader, CClass& cls, sCurrentParams& record)
{
    if (reader >= ReaderSlots)
        return false;
    // Values filled before any description for this reader still go out as real values, never as zeros.
    ReaderState* found = FindState(reader);
    if (found == nullptr) [[unlikely]]
    {
        // Out of line: Prepare inlined here would widen the frame of every fill.
        [&]() __attribute__((noinline))
        {
            Prepare(reader, cls);
        }
        ();
        found = FindState(reader);
    }
    const bool tracked = (m_marks & TrackedBit) != 0;
    if (tracked && IsUnmarked(reader, *found, cls))
    {
        found->mask.Clear();
        return false;
    }
    // The cells of a first fill are zero (laid out by Prepare since the reader's last fill).
    const bool filled = (m_firstFill & (1u << reader)) != 0 ? FillValues<true>(reader, cls, found, record)
                                                            : FillValues<false>(reader, cls, found, record);
    if (tracked)
    {
        found->generation = cls.GetParDescsGeneration();
        m_marks |= 1u << reader;
    }
    return filled;
}

template <bool First>
bool CSecParContainer::FillValues(uint32_t reader, const CClass& cls, ReaderState*& state,
                                  sCurrentParams& record)
{
    using namespace SecParFill;
    const FillPlan& plan = PlanFor(cls, state->count);
    const uint32_t readerBit = 1u << reader;
    // A description that turned double since the cells were laid out needs more room.
    if (plan.units > state->room) [[unlikely]]
        state = &StateWithRoom(reader, plan.units);
    CParMask::Words changed{};
    FillTarget target{state->Cells(), record.ldata, record.ddata, changed};
    // In place when every value the plan reads lies within its list and keeps its number in its cell, the
    // doubles all in one stored type; otherwise each by its store.
    const uint8_t doubles = m_storesSeen & (DoubleInt64 | DoubleDouble | DoubleByCall);
    const bool inPlace = (m_storesSeen & IntByCall) == 0 && plan.intTop <= m_intCount &&
                         plan.doubleTop <= m_doubleCount &&
                         (plan.bound == plan.ints || doubles == DoubleInt64 || doubles == DoubleDouble);
    if (inPlace)
    {
        FillIntsInPlace<First>(plan, IntValues(), target);
        if (doubles == DoubleDouble)
            FillDoublesInPlace<First, double>(plan, DoubleValues(), target);
        else
            FillDoublesInPlace<First, int64_t>(plan, DoubleValues(), target);
    }
    else
    {
        // The by-store walk waits on each value's call in turn: its values' loads are started together
        // first. The in-place walks read the values by loads of their own, which the processor overlaps.
        PrefetchValues();
        FillByStores<First>(plan, ValueList<int>{IntValues(), IntStores(), m_intCount},
                            ValueList<double>{DoubleValues(), DoubleStores(), m_doubleCount}, target);
    }
    // A first fill carries every position, changed or not.
    const CParMask::Words positions = First ? plan.firstWords : changed;
    state->mask.Assign(positions);
    const bool filled = First || (changed[0] | changed[1]) != 0;
    // The record's mask is zero: its bytes past the mask's top stay so.
    static_assert(sizeof positions == sizeof record.mask && std::endian::native == std::endian::little);
    if (filled)
        std::memcpy(record.mask, positions.data(), sizeof record.mask);
    m_firstFill &= ~readerBit;
    return filled;
}

void CSecParContainer::ForEachParameter(uint32_t reader, const CClass& cls,
                                        Library::Utils::DataLogging::CDataOutStream& stream) const
{
    if (reader >= ReaderSlots)
        return;
    const std::vector<Data::CParameter>& descs = cls.GetParDescs();
    // Only the set positions are visited, lowest first: most lines carry few parameters or none.
    const CParMask::Words words = GetMask(reader).GetWords();
    for (std::size_t w = 0; w < words.size(); ++w)
        for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1)
        {
            const std::size_t p = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            if (p >= descs.size())
                return;
            WriteParameter(descs[p], stream);
        }
}

void CSecParContainer::WriteParameter(const Data::CParameter& desc,
                                      Library::Utils::DataLogging::CDataOutStream& stream) const
{
    const auto& position = desc.GetSendPosition();
    if (position.IsNull())
        return;
    const uint64_t s = position.Value();
    std::string text;
    if (desc.IsDouble())
    {
        if (s >= m_doubleCount)
            return;
        text = DoubleValues()[s]->ToString();
    }
    else
    {
        if (s >= m_intCount)
            return;
        text = IntValues()[s]->ToString();
    }
    stream.WritePrefix() << std::string_view(desc.db_name) << '=' << std::string_view(text);
    stream.WriteSuffix();
}

CBaseSecurity::CBaseSecurity() = default;
CBaseSecurity::~CBaseSecurity() = default;
} // namespace TS
