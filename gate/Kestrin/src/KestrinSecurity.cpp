#include "Kestrin/KestrinSecurity.h"

#include "Containers/FixedBlocks.h"
#include "Containers/ReadiedChunks.h"
#include "Containers/WireTexts.h"
#include "Kestrin/KestrinClass.h"
#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/StringUtils.h"
#include "zel/WireRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace TS
{
namespace
{
constexpr double Micro = 1000000.0;

static_assert(sizeof(CKestrinSecurity::CurrentParams::mask) == sizeof(sCurrentParams::mask));
static_assert(sizeof(CKestrinSecurity::CurrentParams::ldata) == sizeof(sCurrentParams::ldata));
static_assert(sizeof(CKestrinSecurity::CurrentParams::ddata) == sizeof(sCurrentParams::ddata));

// Blocks carved 256 to a chunk (about 300 KB) of the records' chunks; made once and never destroyed, so
// that a security deleted late in the process's end still finds its pool.
CFixedBlocks& SecurityBlocks()
{
    static CFixedBlocks* const blocks =
        new CFixedBlocks(sizeof(CKestrinSecurity), alignof(CKestrinSecurity), 256, &RecordChunks());
    return *blocks;
}
} // namespace

void* CKestrinSecurity::operator new(std::size_t size)
{
    // A class derived from this one has another size: it takes the heap's blocks.
    if (size != sizeof(CKestrinSecurity))
        return ::operator new(size);
    return SecurityBlocks().Take();
}

void CKestrinSecurity::operator delete(void* block, std::size_t size) noexcept
{
    if (size != sizeof(CKestrinSecurity))
        ::operator delete(block, size);
    else
        SecurityBlocks().Give(block);
}

CKestrinSecurityBlocks::~CKestrinSecurityBlocks()
{
    for (std::size_t at = m_next; at < m_count; ++at)
        SecurityBlocks().Give(m_blocks[at]);
}

std::unique_ptr<CKestrinSecurity> CKestrinSecurityBlocks::Make()
{
    if (m_next == m_count)
    {
        m_count = 0;
        m_next = 0;
        SecurityBlocks().TakeMany(m_blocks.data(), m_blocks.size());
        m_count = m_blocks.size();
    }
    // A constructor that throws leaves the block for the next security.
    auto* security = ::new (m_blocks[m_next]) CKestrinSecurity();
    ++m_next;
    return std::unique_ptr<CKestrinSecurity>(security);
}

#define KESTRIN_COUNT_VALUE(Name, text, Repr) +(std::is_base_of_v<IParValue<Presented>, Repr<text>> ? 1 : 0)
constexpr std::size_t CKestrinSecurity::IntValueCount()
{
    using Presented = int;
    return 0 KESTRIN_SECURITY_VALUES(KESTRIN_COUNT_VALUE);
}
constexpr std::size_t CKestrinSecurity::DoubleValueCount()
{
    using Presented = double;
    return 0 KESTRIN_SECURITY_VALUES(KESTRIN_COUNT_VALUE);
}
#undef KESTRIN_COUNT_VALUE

CKestrinSecurity::CKestrinSecurity() : CSecurity(ValuesOfDerived{})
{
    static_assert(IntValueCount() + DoubleValueCount() == 24, "every value goes to one list");
    static_assert(ListedIntValues == OwnIntValues + IntValueCount() &&
                  ListedDoubleValues == OwnDoubleValues + DoubleValueCount());
    // Where the values lie is the same in every security: it is found once, from the first. The kernel
    // security's values come first in both lists.
    static const CParValueLayout layout = [this]
    {
        CParValueLayout made;
        made.Append(ValueLayout(),
                    static_cast<std::size_t>(reinterpret_cast<const char*>(static_cast<CSecurity*>(this)) -
                                             reinterpret_cast<const char*>(this)));
#define KESTRIN_LAYOUT_VALUE(Name, text, Repr) made.Add(this, m_##Name);
        KESTRIN_SECURITY_VALUES(KESTRIN_LAYOUT_VALUE)
#undef KESTRIN_LAYOUT_VALUE
        return made;
    }();
    GetParContainer()->UseStorage(m_valueLists, ListedIntValues, ListedDoubleValues);
    GetParContainer()->AddParameters(layout, this);
}

// The values are members: they go in reverse order of registration, before the kernel security part.
CKestrinSecurity::~CKestrinSecurity()
{
    ReplaceCells(0, 0, false);
}

bool CKestrinSecurity::FillRecord(uint32_t reader, uint16_t packType)
{
    // The block's values go to a reader once after each description it has: the handshake's send of the
    // current values and the first cycle's full send would otherwise both carry them, as the values of the
    // parameter container go only when marked since the reader's last fill.
    const uint32_t bit = reader < 32 ? 1u << reader : 0u;
    if (HasOwnCurrentParams() && IsKnownTo(reader) && packType == PackType::ChangeKind1)
    {
        if ((m_ownParamsSent.fetch_or(bit) & bit) != 0)
            return false;
        FillCurrentParams(reader);
        return true;
    }
    if (packType == PackType::FullKind1 || !IsKnownTo(reader))
        m_ownParamsSent.fetch_and(~bit);
    return CSecurity::FillRecord(reader, packType);
}

void CKestrinSecurity::FillCurrentParams(uint32_t reader)
{
    // Cells the block does not keep are zero, as the clear leaves them: it takes the slots any fill may
    // have written before, and this fill writes none past the kept cells.
    sCurrentParams* const table = CSecurity::ClearedCurrentParams(reader, KeptSlots());
    if (table == nullptr)
        return;
    sCurrentParams& entry = *table;
    const uint32_t now = Library::Utils::CurrentTimeIntOfThisSecond();
    if (m_currentMask[0] == 0 && m_currentMask[1] == 0)
        return;
    if (const CClass* cls = GetClass())
        WireTexts::PutFixed(entry.class_code, cls->GetClassCodeCStr());
    WireTexts::PutText(entry.sec_code, GetSecCodeView());
    entry.server_time = now;
    static_assert(sizeof entry.mask == sizeof m_currentMask);
    static_assert(sizeof entry.ldata[0] == sizeof(int32_t));
    std::memcpy(entry.mask, m_currentMask, sizeof entry.mask);
    // Each cell read whole before its store: a store to the entry could otherwise be taken to change the
    // cell's slot byte, read again each time.
    double* const ddata = entry.ddata;
    const DoubleCell* const doublesEnd = DoubleCells() + m_doubleCellCount;
    for (const DoubleCell* cell = DoubleCells(); cell != doublesEnd; ++cell)
    {
        const std::size_t slot = cell->slot;
        const double value = cell->value;
        ddata[slot] = value;
    }
    uint32_t* const ldata = entry.ldata;
    if (m_intRun != 0)
    {
        std::memcpy(&ldata[m_intFirstSlot], IntRun(), m_intCellCount * sizeof ldata[0]);
        return;
    }
    const IntCell* const intsEnd = IntCells() + m_intCellCount;
#pragma GCC unroll 4
    for (const IntCell* cell = IntCells(); cell != intsEnd; ++cell)
    {
        const std::size_t slot = cell->slot;
        const auto value = static_cast<uint32_t>(cell->value);
        ldata[slot] = value;
    }
}

namespace
{
// The class as a gate class, or null. A class of exactly the gate's type (every class a gate loads) is
// known by its type alone; any other goes through the full cast.
Data::CKestrinClass* AsGateClass(CClass* cls)
{
    if (cls != nullptr && typeid(*cls) == typeid(Data::CKestrinClass))
        return static_cast<Data::CKestrinClass*>(cls);
    return dynamic_cast<Data::CKestrinClass*>(cls);
}
} // namespace

bool CKestrinSecurity::SetClass(CClass* cls)
{
    if (cls == nullptr)
        return false;
    auto* gateClass = AsGateClass(cls);
    if (gateClass != nullptr && gateClass->GetClone() != nullptr)
        cls = gateClass->GetClone();
    CSecurity::SetClass(cls);
    return true;
}

Data::CKestrinClass* CKestrinSecurity::GetKestrinClass() const
{
    return AsGateClass(const_cast<CClass*>(CSecurity::GetClass()));
}

int CKestrinSecurity::FindParameterIndex(const std::string& name) const
{
    const CClass* cls = CSecurity::GetClass();
    if (cls == nullptr)
        return -1;
    const std::vector<Data::CParameter>& list = cls->GetParDescs();
    const std::string lowered = Library::Utils::ToLower(name);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].GetDbName() == lowered)
            return static_cast<int>(i);
    return -1;
}

void CKestrinSecurity::SetSpecificFlags(uint32_t flags)
{
    m_specificFlagsCopy = flags;
    CSecurity::SetSpecificFlags(flags);
}

void CKestrinSecurity::SetSpecificFlag(uint8_t index, bool on)
{
    if (index > 12)
        return;
    const uint32_t bit = 1u << index;
    const uint32_t flags = CSecurity::GetSpecificFlags();
    CSecurity::SetSpecificFlags(on ? (flags | bit) : (flags & ~bit));
}

void CKestrinSecurity::SetOptionExecType(int16_t type)
{
    ClearOptionExecTypeFlag();
    if (type == 0)
        SetOptionExecTypeFlag();
}

void CKestrinSecurity::SetStepPrice(double v)
{
    m_StepPrice.SetStored(v * Micro);
}

double CKestrinSecurity::GetStepPrice() const
{
    return m_StepPrice.GetStored() / Micro;
}

void CKestrinSecurity::SetStepPriceT(double v)
{
    // Out of the 32-bit range the value saturates (a plain conversion would be undefined).
    const double scaled = std::floor(v * Micro + 0.5 + 0.00000001);
    const double lowest = std::numeric_limits<int32_t>::min();
    const double highest = std::numeric_limits<int32_t>::max();
    m_StepPriceT.SetStored(std::isnan(scaled) ? 0
                                              : static_cast<int32_t>(std::clamp(scaled, lowest, highest)));
}

double CKestrinSecurity::GetStepPriceT() const
{
    return m_StepPriceT.GetStored() / Micro;
}

void CKestrinSecurity::SetOptionTypeValue(uint32_t v)
{
    m_OptionTypeValue.SetStored(static_cast<int>(v));
    SetOptionType(v == 1 ? 1 : 2);
}

void CKestrinSecurity::SetOptionKindValue(uint32_t v)
{
    m_OptionKindValue.SetStored(static_cast<int>(v));
    SetOptionKind(static_cast<uint16_t>(v & 0xFFFF));
}

void CKestrinSecurity::SetMarg(uint32_t v)
{
    m_Marg.SetStored(static_cast<int>(v));
    if (v == 1)
        CSecurity::SetSpecificFlags(CSecurity::GetSpecificFlags() | FlagMarg);
}
} // namespace TS
