#pragma once
// The gate's security record: the kernel security plus 24 named market-data values registered in its
// parameter container, a block of up to 128 current parameter values as the server's data files give
// them (with a presence mask), and the flag that makes the block, not the registered values, the
// source of the current-parameter record once a reader has the description.

#include "Containers/ParValue.h"
#include "Containers/Security.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace TS::Data
{
class CKestrinClass;
}

namespace TS
{
// The 24 values in registration order: X(Accessor, "name", representation), where the representation
// is Price (64-bit scaled price, double list), Int (32-bit, integer list), Step (double times 10^6,
// double list) or StepT (32-bit rounded value times 10^6, integer list).
#define KESTRIN_SECURITY_VALUES(X)                                                                           \
    X(PrevPrice, "prevprice", Price)                                                                         \
    X(SecTypeValue, "sectype", Int)                                                                          \
    X(OptionTypeValue, "optiontype", Int)                                                                    \
    X(Bgonp, "bgonp", Int)                                                                                   \
    X(BuyDepo, "buydepo", Int)                                                                               \
    X(SellDepo, "selldepo", Int)                                                                             \
    X(Volatility, "volatility", Int)                                                                         \
    X(CurrencyId, "currencyid", Int)                                                                         \
    X(TradingPhase, "tradingphase", Int)                                                                     \
    X(TradingStatus, "tradingstatus", Int)                                                                   \
    X(Status, "status", Int)                                                                                 \
    X(StepPrice, "stepprice", Step)                                                                          \
    X(StepPriceT, "steppricet", StepT)                                                                       \
    X(ClPrice, "clprice", Price)                                                                             \
    X(SettlePrice, "settleprice", Price)                                                                     \
    X(PrevSettlePrice, "prevsettleprice", Price)                                                             \
    X(Last, "last", Price)                                                                                   \
    X(OptionKindValue, "optionkind", Int)                                                                    \
    X(PrimaryDist, "primarydist", Int)                                                                       \
    X(QuoteBasis, "quotebasis", Int)                                                                         \
    X(FullCoveredFlag, "fullcoveredflag", Int)                                                               \
    X(IsPercent, "ispercent", Int)                                                                           \
    X(FutureType, "futuretype", Int)                                                                         \
    X(Marg, "marg", Int)

// The current-parameter block laid out as the tail of the client library's current-parameters record.
struct CKestrinCurrentParams
{
    uint64_t mask[2];
    int32_t ldata[128];
    double ddata[128];
};

class CKestrinSecurity : public CSecurity
{
public:
    using CurrentParams = CKestrinCurrentParams;

    // Specific-flags bits the setters touch.
    static constexpr uint32_t FlagMarg = 0x10;

    // An empty block, the flag off and every value 0, registered in table order.
    CKestrinSecurity();
    ~CKestrinSecurity() override;

    // Securities live in blocks of their size that the process keeps: a load that replaces the
    // securities of the last one reuses their blocks instead of asking the heap for each.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    // Current parameters from the block (flag set, description sent, pack type 2); otherwise the
    // kernel security's fill.
    bool FillRecord(uint32_t reader, uint16_t packType) override;
    // "KestrinSecurity: " with the parameter texts, the kernel text and twelve stored values.
    void ToDataLog(std::string& text) const override;
    // The data-log text for one reader (the parameter texts of that reader's last fill).
    void ToDataLogFor(uint32_t reader, std::string& text) const override;
    // The same text in place when that reader's last fill has no parameter texts; null otherwise.
    char* WriteDataLogFor(uint32_t reader, char* out) const override;

    // Attaches the security to the class, or to its clone when it has one; false for null.
    bool SetClass(CClass* cls);
    // The class as a gate class, or null.
    Data::CKestrinClass* GetKestrinClass() const;

    // Keeps the block the data-file loader read: its mask and every non-zero cell (a block of 128 slots
    // holds some 30 values); an all-zero block keeps nothing.
    void SetCurrentParams(const CurrentParams& block);
    // The same, then leaves the block all zero (its mask and the cells kept cleared), ready for the next
    // security's values without clearing it whole.
    void TakeCurrentParams(CurrentParams& block);
    // The block as kept: all zero where no cell is kept, and for a security that was never given one
    // (a security of the CSV file).
    CurrentParams GetCurrentParams() const;
    // The slots of a block whose integer cell, and those whose double cell, has a bit set (a -0.0
    // included): bit s % 64 of word s / 64.
    struct CellSlots
    {
        std::array<uint64_t, 2> ints{};
        std::array<uint64_t, 2> doubles{};
    };
    // The block's cell slots, sixteen slots at a time where the processor can; ByWords a slot at a time.
    static CellSlots FindCellSlots(const CurrentParams& block);
    static CellSlots FindCellSlotsByWords(const CurrentParams& block);
    // Position of the lower-cased name in the class's parameter list; -1 when absent or no class.
    int FindParameterIndex(const std::string& name) const;
    void SetOwnCurrentParams(bool on) { m_ownParams = on ? 1 : 0; }
    bool HasOwnCurrentParams() const { return m_ownParams != 0; }

    // The copy and the kernel word both get the flags; GetSpecificFlags answers the copy.
    void SetSpecificFlags(uint32_t flags);
    uint32_t GetSpecificFlags() const { return m_specificFlagsCopy; }
    // The kernel security's specific-flags word.
    uint32_t GetKernelSpecificFlags() const { return CSecurity::GetSpecificFlags(); }
    // Bit 1 << index of the kernel word for index 0 to 12; other indexes change nothing.
    void SetSpecificFlag(uint8_t index, bool on);
    // Bit 0x20 set exactly when the type is 0.
    void SetOptionExecType(int16_t type);

    // Value accessors. Prices are 64-bit mantissas at the price scale, stored unchanged.
    void SetPrevPrice(int64_t v) { m_PrevPrice.SetStored(v); }
    int64_t GetPrevPrice() const { return m_PrevPrice.GetStored(); }
    void SetClPrice(int64_t v) { m_ClPrice.SetStored(v); }
    int64_t GetClPrice() const { return m_ClPrice.GetStored(); }
    void SetSettlePrice(int64_t v) { m_SettlePrice.SetStored(v); }
    int64_t GetSettlePrice() const { return m_SettlePrice.GetStored(); }
    void SetPrevSettlePrice(int64_t v) { m_PrevSettlePrice.SetStored(v); }
    int64_t GetPrevSettlePrice() const { return m_PrevSettlePrice.GetStored(); }
    void SetLast(int64_t v) { m_Last.SetStored(v); }
    int64_t GetLast() const { return m_Last.GetStored(); }
    // Stored times 10^6; read back divided.
    void SetStepPrice(double v);
    double GetStepPrice() const;
    double GetStepPriceStored() const { return m_StepPrice.GetStored(); }
    // Stored as floor(v * 10^6 + 0.5 + 10^-8) in 32 bits; read back divided by 10^6.
    void SetStepPriceT(double v);
    double GetStepPriceT() const;
    int32_t GetStepPriceTStored() const { return m_StepPriceT.GetStored(); }
    // The 32-bit values, stored unchanged. "optiontype" also sets the kernel option type (bit 0x4 for
    // 1), "optionkind" the kernel option kind (its low 16 bits), "marg" 1 sets bit 0x10.
    void SetSecTypeValue(uint32_t v) { m_SecTypeValue.SetStored(static_cast<int>(v)); }
    uint32_t GetSecTypeValue() const { return static_cast<uint32_t>(m_SecTypeValue.GetStored()); }
    void SetOptionTypeValue(uint32_t v);
    uint32_t GetOptionTypeValue() const { return static_cast<uint32_t>(m_OptionTypeValue.GetStored()); }
    void SetOptionKindValue(uint32_t v);
    uint32_t GetOptionKindValue() const { return static_cast<uint32_t>(m_OptionKindValue.GetStored()); }
    void SetMarg(uint32_t v);
    uint32_t GetMarg() const { return static_cast<uint32_t>(m_Marg.GetStored()); }
    void SetCurrencyId(uint32_t v) { m_CurrencyId.SetStored(static_cast<int>(v)); }
#define KESTRIN_PLAIN_INT(Name)                                                                              \
    void Set##Name(uint32_t v)                                                                               \
    {                                                                                                        \
        m_##Name.SetStored(static_cast<int>(v));                                                             \
    }                                                                                                        \
    uint32_t Get##Name() const                                                                               \
    {                                                                                                        \
        return static_cast<uint32_t>(m_##Name.GetStored());                                                  \
    }
    KESTRIN_PLAIN_INT(Bgonp)
    KESTRIN_PLAIN_INT(BuyDepo)
    KESTRIN_PLAIN_INT(SellDepo)
    KESTRIN_PLAIN_INT(Volatility)
    KESTRIN_PLAIN_INT(TradingPhase)
    KESTRIN_PLAIN_INT(TradingStatus)
    KESTRIN_PLAIN_INT(Status)
    KESTRIN_PLAIN_INT(PrimaryDist)
    KESTRIN_PLAIN_INT(QuoteBasis)
    KESTRIN_PLAIN_INT(FullCoveredFlag)
    KESTRIN_PLAIN_INT(IsPercent)
    KESTRIN_PLAIN_INT(FutureType)
#undef KESTRIN_PLAIN_INT

private:
    // The block into the reader's entry of the kernel's current-parameter table.
    void FillCurrentParams(uint32_t reader);
    // One past the highest slot of a kept cell (0 when none is kept): the fill writes no slot from it on.
    std::size_t KeptSlots() const;
    // Whether the reader's line carries parameter texts (its last fill had values, the class is set).
    bool HasParameterTexts(uint32_t reader) const;
    // The line from `out` without the parameter texts: the title when `titled`, the kernel text and the
    // twelve stored values; answers its end. `out` has room for the longest such line.
    char* PutDataLogLine(char* out, bool titled) const;
    // How many of the values go to the integer list and to the double list.
    static constexpr std::size_t IntValueCount();
    static constexpr std::size_t DoubleValueCount();

    template <CParNameLiteral Name> using Price = CNamedParValue<int64_t, double, Name>;
    template <CParNameLiteral Name> using Int = CNamedParValue<int, int, Name>;
    template <CParNameLiteral Name> using Step = CNamedParValue<double, double, Name>;
    template <CParNameLiteral Name> using StepT = CNamedParValue<int, int, Name>;

    // The kept cells of the block, each with its slot: a block's values are integers or doubles, seldom
    // both in one slot, so each kind of cell is kept on its own.
    struct DoubleCell
    {
        double value;
        uint8_t slot;
    };
    struct IntCell
    {
        int32_t value;
        uint8_t slot;
    };

    // The kept cells replaced by room for that many double cells and that many integer cells (or, for a
    // run, integer values), to be written.
    void ReplaceCells(std::size_t doubles, std::size_t ints, bool intRun);
    DoubleCell* DoubleCells() const
    {
        return static_cast<DoubleCell*>(m_currentCells);
    }
    IntCell* IntCells() const
    {
        return reinterpret_cast<IntCell*>(static_cast<DoubleCell*>(m_currentCells) + m_doubleCellCount);
    }
    int32_t* IntRun() const
    {
        return reinterpret_cast<int32_t*>(static_cast<DoubleCell*>(m_currentCells) + m_doubleCellCount);
    }

    uint64_t m_currentMask[2] = {0, 0};
    // From the records' blocks: m_doubleCellCount double cells, then m_intCellCount integer cells, each in
    // slot order; null for none. Where it takes no more room the integers are kept as a run instead
    // (m_intRun): the values of the m_intCellCount slots from m_intFirstSlot on, zeros between them.
    void* m_currentCells = nullptr;
    uint8_t m_doubleCellCount = 0;
    uint8_t m_intCellCount = 0;
    uint8_t m_intFirstSlot = 0;
    uint8_t m_intRun = 0;
    uint32_t m_specificFlagsCopy = 0;
    uint8_t m_ownParams = 0;
    // Bit r: reader r has had the block's record since the block was set and since the reader last had
    // the description, so a full cycle does not send the same values again.
    std::atomic<uint32_t> m_ownParamsSent{0};
#define KESTRIN_VALUE_MEMBER(Name, text, Repr) Repr<text> m_##Name;
    KESTRIN_SECURITY_VALUES(KESTRIN_VALUE_MEMBER)
#undef KESTRIN_VALUE_MEMBER
    // The parameter container's lists of all the values (the kernel security's and the table's 18
    // integers and 6 doubles), held here rather than in a block of their own.
    static constexpr std::size_t ListedIntValues = OwnIntValues + 18;
    static constexpr std::size_t ListedDoubleValues = OwnDoubleValues + 6;
    alignas(void*) std::byte m_valueLists[CSecParContainer::BlockBytes(ListedIntValues, ListedDoubleValues)];
};
// Blocks of securities taken from their pool a batch at a time, for a thread that makes many securities
// while other threads make theirs: the pool's lock is asked once a batch, and a batch's securities lie
// side by side. The blocks left over go back to the pool.
class CKestrinSecurityBlocks
{
public:
    CKestrinSecurityBlocks() = default;
    ~CKestrinSecurityBlocks();
    CKestrinSecurityBlocks(const CKestrinSecurityBlocks&) = delete;
    CKestrinSecurityBlocks& operator=(const CKestrinSecurityBlocks&) = delete;
    // A new security in the batch's next block; deleted as any other, its block goes back to the pool.
    std::unique_ptr<CKestrinSecurity> Make();

private:
    std::array<void*, 64> m_blocks{};
    std::size_t m_next = 0;
    std::size_t m_count = 0; // blocks taken
};
} // namespace TS
