#include "Containers/ParValues.h"

#include "Containers/Class.h"

#include "zel/WireRecords.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace TS
{
namespace
{
template <typename V> V* FindByName(const std::vector<V*>& values, const std::string& name)
{
    for (V* value : values)
        if (value->GetName() == name)
            return value;
    return nullptr;
}

template <typename V> std::vector<std::string> Names(const std::vector<V*>& values)
{
    std::vector<std::string> names;
    names.reserve(values.size());
    for (const V* value : values)
        names.push_back(value->GetName());
    return names;
}

const CParMask& EmptyMask()
{
    static const CParMask empty;
    return empty;
}

// Stores `value` in the cell and answers true when it differs from what the cell held.
bool Changed(uint64_t& cell, double value)
{
    if (std::bit_cast<double>(cell) == value)
        return false;
    cell = std::bit_cast<uint64_t>(value);
    return true;
}

bool Changed(uint64_t& cell, int value)
{
    const auto bits = static_cast<uint32_t>(value);
    if (static_cast<uint32_t>(cell) == bits)
        return false;
    cell = bits;
    return true;
}
// Starts the loads of the values that a fill of the first `count` class parameters reads. Each value is
// an object of its own on the heap: reading them one after another would wait for one cache miss after
// another.
void PrefetchValues(const std::vector<Data::CParameter>& descs, std::size_t count,
                    const std::vector<IParValue<int>*>& ints, const std::vector<IParValue<double>*>& doubles)
{
    for (std::size_t p = 0; p < descs.size() && p < count; ++p)
    {
        const auto& position = descs[p].GetSendPosition();
        if (position.IsNull())
            continue;
        const uint64_t s = position.Value();
        if (descs[p].IsDouble())
        {
            if (s < doubles.size())
                __builtin_prefetch(doubles[s]);
        }
        else if (s < ints.size())
            __builtin_prefetch(ints[s]);
    }
}
} // namespace

std::unique_ptr<CSecParContainer::ReaderState> CSecParContainer::ReaderState::Make(uint8_t capacity)
{
    static_assert(sizeof(ReaderState) % alignof(uint64_t) == 0, "the cells follow the state aligned");
    const std::size_t room = std::max<std::size_t>(capacity, 1);
    void* storage = ::operator new(sizeof(ReaderState) + room * sizeof(uint64_t));
    std::memset(static_cast<char*>(storage) + sizeof(ReaderState), 0, room * sizeof(uint64_t));
    std::unique_ptr<ReaderState> state(new (storage) ReaderState);
    state->capacity = capacity;
    return state;
}

CSecParContainer::CSecParContainer() = default;
CSecParContainer::~CSecParContainer() = default;

void CSecParContainer::AddIntParameter(IParValue<int>* value)
{
    m_intValues.push_back(value);
}
void CSecParContainer::AddDoubleParameter(IParValue<double>* value)
{
    m_doubleValues.push_back(value);
}

void CSecParContainer::Reserve(std::size_t intValues, std::size_t doubleValues)
{
    m_intValues.reserve(intValues);
    m_doubleValues.reserve(doubleValues);
}

IParValue<int>* CSecParContainer::FindIntParameter(const std::string& name) const
{
    return FindByName(m_intValues, name);
}

IParValue<double>* CSecParContainer::FindDoubleParameter(const std::string& name) const
{
    return FindByName(m_doubleValues, name);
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
    return reader < ReaderSlots && m_readers[reader] ? m_readers[reader]->mask : EmptyMask();
}

std::vector<std::string> CSecParContainer::IntNames() const
{
    return Names(m_intValues);
}
std::vector<std::string> CSecParContainer::DoubleNames() const
{
    return Names(m_doubleValues);
}

void CSecParContainer::Prepare(uint32_t reader, CClass& cls)
{
    static_assert(CParMask::Positions <= UINT8_MAX);
    const auto cells =
        static_cast<uint8_t>(std::min<std::size_t>(cls.GetParDescs().size(), CParMask::Positions));
    std::unique_ptr<ReaderState>& state = m_readers[reader];
    if (!state || state->capacity < cells)
    {
        std::unique_ptr<ReaderState> made = ReaderState::Make(cells);
        if (state)
            made->mask = state->mask;
        state = std::move(made);
    }
    state->count = cells;
    std::fill_n(state->Cells(), cells, uint64_t{0});
    if (!cls.IsSendOrderApplied())
        cls.ApplySendOrder(IntNames(), DoubleNames());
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
    if (!m_readers[reader])
        Prepare(reader, cls);
    ReaderState& state = *m_readers[reader];
    CParMask& mask = state.mask;
    const uint32_t readerBit = 1u << reader;
    const bool first = (m_firstFill & readerBit) != 0;
    const std::vector<Data::CParameter>& descs = cls.GetParDescs();
    if (first)
        mask.SetFirst(std::min<std::size_t>(descs.size(), CParMask::Positions));
    else
        mask.Clear();
    bool filled = first;
    uint64_t* const cells = state.Cells();
    const std::size_t cellCount = state.count;
    PrefetchValues(descs, cellCount, m_intValues, m_doubleValues);
    for (std::size_t p = 0; p < descs.size() && p < cellCount; ++p)
    {
        const auto& position = descs[p].GetSendPosition();
        if (position.IsNull())
            continue;
        const uint64_t s = position.Value();
        if (descs[p].IsDouble())
        {
            if (s >= m_doubleValues.size())
                continue;
            const double v = m_doubleValues[s]->GetValue();
            if (!Changed(cells[p], v))
                continue;
            record.ddata[p] = v;
        }
        else
        {
            if (s >= m_intValues.size())
                continue;
            const int v = m_intValues[s]->GetValue();
            if (!Changed(cells[p], v))
                continue;
            record.ldata[p] = static_cast<uint32_t>(v);
        }
        // A first fill has every position in the mask already.
        if (!first)
            mask.Set(p);
        filled = true;
    }
    if (filled)
        std::memcpy(record.mask, mask.GetBits(), std::min<std::size_t>(mask.GetTop() + 1, CParMask::Bytes));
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
            if (s >= m_doubleValues.size())
                continue;
            text = m_doubleValues[s]->ToString();
        }
        else
        {
            if (s >= m_intValues.size())
                continue;
            text = m_intValues[s]->ToString();
        }
        stream.WritePrefix() << std::string_view(descs[p].db_name) << '=' << std::string_view(text);
        stream.WriteSuffix();
    }
}

CBaseSecurity::CBaseSecurity() : m_params(std::make_shared<CSecParContainer>()) {}
CBaseSecurity::~CBaseSecurity() = default;
} // namespace TS
