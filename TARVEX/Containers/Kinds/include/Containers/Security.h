#pragma once
// The kernel's record of one security of a class: codes and identifiers, names per language, the static
// description, its legs and its 14 named parameter values. The security container owns it; a reader of
// the container fills and sends its description record (chosen by the security's kind) and its current
// parameters through the client library.

#include "Containers/Data.h"
#include "Containers/DataLogFields.h"
#include "Containers/ParValues.h"
#include "Containers/SecurityIdentifiers.h"
#include "Containers/SecurityLegs.h"
#include "Containers/SecurityNames.h"
#include "Containers/SecurityRareTexts.h"

#include "foundation/Utils/Decimal.h"
#include "foundation/Utils/MultiLangString.h"
#include "foundation/Utils/SecurityStaticParamsProvider.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

struct sCurrentParams;

namespace TS
{
class CClass;

class CSecurity : public CData, public CBaseSecurity, public ISecurityStaticParamsProvider
{
public:
    // Specific flags set by named operations.
    static constexpr uint32_t FlagOptionCall = 0x4;
    static constexpr uint32_t FlagOptionKind = 0x8;
    static constexpr uint32_t FlagOptionExecType = 0x20;

    // Everything zero, quantity multiplier 1, complex product -100, sendable and known to all 20
    // readers; the 14 parameter values registered.
    CSecurity();
    // The same, with room in the parameter lists for the values a derived security registers after.
    CSecurity(std::size_t extraIntValues, std::size_t extraDoubleValues);
    CSecurity(const CSecurity&) = delete;
    CSecurity& operator=(const CSecurity&) = delete;
    ~CSecurity() override;

    // --- record operations (reader side) ---
    // "Security" with the key and code, plus complex product and close value at levels 0 and 1; written
    // in the line's room when the writer of the line offers it for `text` (CDataLogRoom).
    void ToDataLog(std::string& text) const override;
    // Fills the reader's description and/or current-parameter record for the pack type.
    bool FillRecord(uint32_t reader, uint16_t packType) override;
    // Sends what FillRecord filled; false (with Error 24) when a send fails or the pack type is unknown.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t packType) override;
    // The sendable flag.
    bool IsSendable(uint32_t reader, void* registryContext, const std::string& portalName) override;
    // Sets the reader's known bit when the security is sendable. Final and inline, as IsKnownTo: FillRecord
    // asks them of every security a pass takes.
    void MarkSent(uint32_t reader) final
    {
        // A bit already set is left alone: the locked change would wait for every store before it.
        if (!IsReaderSlot(reader) || !GetSendable())
            return;
        if (const uint32_t bit = 1u << reader; (m_knownMask.load(std::memory_order_relaxed) & bit) == 0)
            m_knownMask.fetch_or(bit);
    }
    // Info 36 for pack types 1, 4 and 16.
    void OnFilled(uint32_t reader, uint16_t packType) override;
    // Appends the reader's description (and current parameters when any are present) to the pack.
    bool PushToPack(uint32_t reader, sSecDescPack* pack) override;
    // True for a slot of 20 or more, otherwise the reader's known bit.
    bool IsKnownTo(uint32_t reader) const final
    {
        return !IsReaderSlot(reader) || (m_knownMask.load() & (1u << reader)) != 0;
    }
    // The class's code; empty without a class. Final: IsExcludedBy and the data-log line read the code
    // in place and must agree with it.
    std::string GetKey() const final;
    // The class filter's verdict on the class code (CClass::JudgeKey), without building GetKey's text.
    bool IsExcludedBy(const Library::Utils::CFilter<std::string>& filter) const override;
    // The security's own fields and the values it registered that lie in its object after them (a
    // derived security's members): a fill of the current values reads them all.
    std::size_t PassBytes() const override;

    // --- further virtual operations ---
    // Copies the source's description (not its settle code, complex product, base price, publication
    // state or parameter container).
    virtual void CopyFrom(const CSecurity& source);
    // Always true.
    virtual bool HasDescription() const;
    // Description fills, one per description record; each answers true when the reader's buffer is set.
    virtual bool FillSecDescEx7(uint32_t reader);
    virtual bool FillFutOptSecDescEx6(uint32_t reader);
    virtual bool FillFxSecDescEx3(uint32_t reader);
    virtual bool FillBondSecDescEx4(uint32_t reader);
    virtual bool FillIndexSecDescEx(uint32_t reader);
    virtual bool FillMultilegSecDescEx3(uint32_t reader);
    // Code and the non-empty ISIN (1), SEDOL (5), registration number (6) and face unit (11); true.
    virtual bool GetIdentifiers(CSecurityIdentifiers& entry) const;
    bool FillIdentifiers(CSecurityIdentifiers& entry) const { return GetIdentifiers(entry); }
    // Security code, ISIN, registration number and SEDOL, each followed by the separator.
    virtual std::string GetIdentifiersText(char separator) const;
    std::string GetFaceUnit() const override;
    virtual void SetFaceUnit(const char* text);
    virtual void SetFaceUnit(const std::string& text);
    // The same from a view (a loader's cell), without a string of its own.
    void SetFaceUnit(std::string_view text);
    virtual void SetTradeCurrency(const char* text);
    virtual void SetTradeCurrency(const std::string& text);
    void SetTradeCurrency(std::string_view text);
    virtual uint32_t GetMatDate() const;
    virtual void SetMatDate(uint32_t yyyymmdd);
    virtual void SetSettleCode(const char* text);
    virtual void SetSettleCode(const std::string& text);
    // 0 clears the option-kind flag, 1 sets it, other values change nothing.
    virtual void SetOptionKind(uint16_t kind);
    // The class is set and its kind is 5.
    virtual bool IsSpreadClass() const;
    virtual std::string GetIsin() const;
    virtual void SetIsin(const char* text);
    virtual void SetIsin(const std::string& text);
    void SetIsin(std::string_view text);
    virtual std::string GetRegNumber() const;
    virtual void SetRegNumber(const char* text);
    virtual void SetRegNumber(const std::string& text);
    void SetRegNumber(std::string_view text);
    virtual void SetSecSubtype(uint16_t subtype);
    // The subtype, or 1 when it is 0.
    virtual uint16_t GetSecSubtype() const;

    // --- static parameters ---
    uint16_t GetScale() const override { return m_scale; }
    uint16_t GetQtyScale() const override { return m_qtyScale; }
    // 1 for a security of a futures or options class, else the lot size.
    uint32_t GetLotMultiplier() const override;
    // The security type, or the class's kind when the type is 0 (0 without a class).
    uint16_t GetSecType() const override;
    Library::Utils::CDecimal64 GetFaceValue() const override;
    Library::Utils::CDecimal64 GetMinStep() const override;
    Library::Utils::CDecimal64 GetAccruedIntDecimal() const override { return m_accruedIntDecimal; }
    std::string GetTradeCurrency() const override { return m_tradeCurrency.Get(); }
    std::string GetCcy1() const override { return std::string(m_rare.CStr(&Rare::ccy1)); }
    std::string GetCcy2() const override { return std::string(m_rare.CStr(&Rare::ccy2)); }
    Library::Utils::CPrice GetBasePrice() const override;

    // --- class, codes and names ---
    CClass* GetClass() { return m_class; }
    const CClass* GetClass() const { return m_class; }
    void SetClass(CClass* cls) { m_class = cls; }
    std::string GetSecCode() const { return m_secCode.Get(); }
    std::string_view GetSecCodeView() const { return m_secCode.View(); }
    void SetSecCode(const char* text) { m_secCode.Assign(Text(text)); }
    void SetSecCode(const std::string& text) { m_secCode.Assign(Text(text)); }
    void SetSecCode(std::string_view text) { m_secCode.Assign(text); }
    std::string GetRicCode() const { return std::string(m_rare.CStr(&Rare::ricCode)); }
    void SetRicCode(const char* text) { m_rare.Assign(&Rare::ricCode, Text(text)); }
    void SetRicCode(const std::string& text) { m_rare.Assign(&Rare::ricCode, Text(text)); }
    std::string GetBsid() const { return std::string(m_rare.CStr(&Rare::bsid)); }
    void SetBsid(const char* text) { m_rare.Assign(&Rare::bsid, Text(text)); }
    void SetBsid(const std::string& text) { m_rare.Assign(&Rare::bsid, Text(text)); }
    std::string GetSedolCode() const { return std::string(m_rare.CStr(&Rare::sedolCode)); }
    void SetSedolCode(const char* text) { m_rare.Assign(&Rare::sedolCode, Text(text)); }
    void SetSedolCode(const std::string& text) { m_rare.Assign(&Rare::sedolCode, Text(text)); }
    std::string GetCusipCode() const { return std::string(m_rare.CStr(&Rare::cusipCode)); }
    void SetCusipCode(const char* text) { m_rare.Assign(&Rare::cusipCode, Text(text)); }
    void SetCusipCode(const std::string& text) { m_rare.Assign(&Rare::cusipCode, Text(text)); }
    std::string GetStockCode() const { return std::string(m_rare.CStr(&Rare::stockCode)); }
    void SetStockCode(const char* text) { m_rare.Assign(&Rare::stockCode, Text(text)); }
    void SetStockCode(const std::string& text) { m_rare.Assign(&Rare::stockCode, Text(text)); }
    std::string GetStockName() const { return std::string(m_rare.CStr(&Rare::stockName)); }
    void SetStockName(const char* text) { m_rare.Assign(&Rare::stockName, Text(text)); }
    void SetStockName(const std::string& text) { m_rare.Assign(&Rare::stockName, Text(text)); }
    std::string GetCfi() const { return m_cfi.Get(); }
    void SetCfi(const char* text) { m_cfi.Assign(Text(text)); }
    void SetCfi(const std::string& text) { m_cfi.Assign(Text(text)); }
    std::string GetSettleCode() const { return m_settleCode.Get(); }
    std::string GetStepPriceCurrency() const { return std::string(m_rare.CStr(&Rare::stepPriceCurrency)); }
    void SetStepPriceCurrency(const char* text) { m_rare.Assign(&Rare::stepPriceCurrency, Text(text)); }
    void SetStepPriceCurrency(const std::string& text)
    {
        m_rare.Assign(&Rare::stepPriceCurrency, Text(text));
    }
    std::string GetTickSizeTableId() const { return std::string(m_rare.CStr(&Rare::tickSizeTableId)); }
    void SetTickSizeTableId(const char* text) { m_rare.Assign(&Rare::tickSizeTableId, Text(text)); }
    std::string GetBaseActiveClassCode() const
    {
        return std::string(m_rare.CStr(&Rare::baseActiveClassCode));
    }
    void SetBaseActiveClassCode(const char* text) { m_rare.Assign(&Rare::baseActiveClassCode, Text(text)); }
    void SetBaseActiveClassCode(const std::string& text)
    {
        m_rare.Assign(&Rare::baseActiveClassCode, Text(text));
    }
    std::string GetBaseActiveSecCode() const { return std::string(m_rare.CStr(&Rare::baseActiveSecCode)); }
    void SetBaseActiveSecCode(const char* text) { m_rare.Assign(&Rare::baseActiveSecCode, Text(text)); }
    void SetBaseActiveSecCode(const std::string& text)
    {
        m_rare.Assign(&Rare::baseActiveSecCode, Text(text));
    }
    // Both underlying codes from another security: its class code and its security code.
    void SetBaseActive(const CSecurity& underlying);
    void SetCcy1(const char* text) { m_rare.Assign(&Rare::ccy1, Text(text)); }
    void SetCcy1(const std::string& text) { m_rare.Assign(&Rare::ccy1, Text(text)); }
    void SetCcy2(const char* text) { m_rare.Assign(&Rare::ccy2, Text(text)); }
    void SetCcy2(const std::string& text) { m_rare.Assign(&Rare::ccy2, Text(text)); }
    std::string GetBenchmark() const { return std::string(m_rare.CStr(&Rare::benchmark)); }
    void SetBenchmark(const std::string& text) { m_rare.Assign(&Rare::benchmark, Text(text)); }
    // Currency comparisons with a code (byte for byte).
    bool IsFaceUnit(const std::string& code) const { return code == m_faceUnit.c_str(); }
    bool IsTradeCurrency(const std::string& code) const { return code == m_tradeCurrency.c_str(); }

    // The (short, full) names of a language; for language 0 without an entry of its own the entry of
    // the lowest language id; otherwise a shared empty pair.
    const std::pair<std::string, std::string>& GetName(Library::Lang lang) const;
    // Inserts or replaces the language's names, cut to 32 and 128 characters.
    void SetName(const std::string& shortName, const std::string& fullName, Library::Lang lang);
    // The same from views (a loader's cells).
    void SetNameText(std::string_view shortName, std::string_view fullName, Library::Lang lang);
    bool HasName(Library::Lang lang) const { return m_names.count(lang) != 0; }
    const SecurityNameTable& GetNames() const { return m_names; }

    // --- numbers ---
    double GetFaceValueDouble() const { return m_faceValue; }
    void SetFaceValue(double value) { m_faceValue = value; }
    uint32_t GetMinStepValue() const { return m_minStep; }
    void SetMinStep(uint32_t mantissa) { m_minStep = mantissa; }
    void SetScale(uint16_t scale) { m_scale = scale; }
    void SetQtyScale(uint16_t scale) { m_qtyScale = scale; }
    int64_t GetQtyMultiplier() const { return m_qtyMultiplier; }
    void SetQtyMultiplier(int64_t multiplier) { m_qtyMultiplier = multiplier; }
    uint16_t GetQtyScaleCcy1() const { return m_qtyScaleCcy1; }
    void SetQtyScaleCcy1(uint16_t scale) { m_qtyScaleCcy1 = scale; }
    uint16_t GetQtyScaleCcy2() const { return m_qtyScaleCcy2; }
    void SetQtyScaleCcy2(uint16_t scale) { m_qtyScaleCcy2 = scale; }
    uint16_t GetSecTypeValue() const { return m_secType; }
    void SetSecType(uint16_t type) { m_secType = type; }
    uint16_t GetSecSubtypeValue() const { return m_secSubtype; }
    uint32_t GetSpecificFlags() const { return m_specificFlags; }
    void SetSpecificFlags(uint32_t flags) { m_specificFlags = flags; }
    uint32_t GetCloseValue() const { return m_closeValue; }
    void SetCloseValue(uint32_t value) { m_closeValue = value; }

    int GetLotSize() const { return m_lotSize.GetValue(); }
    void SetLotSize(int lots) { m_lotSize.SetStored(lots); }
    int64_t GetStrike() const { return m_strike.GetStored(); }
    // Strike mantissa ScaleDouble(v, price scale).
    void SetStrike(double value);
    // Strike mantissa at the price scale, stored unchanged.
    void SetStrikeStored(int64_t mantissa) { m_strike.SetStored(mantissa); }
    uint32_t GetSettleDate() const { return m_settleDate.GetStored(); }
    void SetSettleDate(uint32_t yyyymmdd) { m_settleDate.SetStored(yyyymmdd); }
    int GetListLevel() const { return m_listLevel.GetStored(); }
    void SetListLevel(int level) { m_listLevel.SetStored(level); }
    int GetComplexProduct() const { return m_complexProduct.GetStored(); }
    void SetComplexProduct(int value) { m_complexProduct.SetStored(value); }
    uint32_t GetExpDate() const { return m_expDate.GetStored(); }
    void SetExpDate(uint32_t yyyymmdd) { m_expDate.SetStored(yyyymmdd); }
    int GetCouponPeriod() const { return m_couponPeriod.GetStored(); }
    void SetCouponPeriod(uint16_t days) { m_couponPeriod.SetStored(days); }
    uint32_t GetNextCoupon() const { return m_nextCoupon.GetStored(); }
    void SetNextCoupon(uint32_t yyyymmdd) { m_nextCoupon.SetStored(yyyymmdd); }
    uint32_t GetBuyBackDate() const { return m_buyBackDate.GetStored(); }
    void SetBuyBackDate(uint32_t yyyymmdd) { m_buyBackDate.SetStored(yyyymmdd); }
    int64_t GetBuyBackPrice() const { return m_buyBackPrice.GetStored(); }
    void SetBuyBackPrice(int64_t mantissa) { m_buyBackPrice.SetStored(mantissa); }
    // At the price scale, rounded half away from zero.
    void SetBuyBackPriceFromDouble(double value);
    int64_t GetCouponValue() const { return m_couponValue.GetStored(); }
    void SetCouponValue(int64_t mantissa) { m_couponValue.SetStored(mantissa); }
    // At scale 2, rounded half away from zero.
    void SetCouponValueFromDouble(double value);
    int64_t GetYieldAtPrevWaPrice() const { return m_yield.GetStored(); }
    void SetYieldAtPrevWaPrice(int64_t mantissa) { m_yield.SetStored(mantissa); }
    // At scale 2, rounded half away from zero.
    void SetYieldAtPrevWaPriceFromDouble(double value);
    int64_t GetBasePriceMantissa() const { return m_basePrice.GetStored(); }
    void SetBasePrice(int64_t mantissa) { m_basePrice.SetStored(mantissa); }
    // The accrued interest value (price scale) and the decimal at its own scale.
    int64_t GetAccruedIntValue() const { return m_accruedInt.GetStored(); }
    double GetAccruedInt() const;
    void SetAccruedInt(double value, uint16_t scale);
    void SetAccruedIntScaled(int64_t mantissa, uint16_t scale);
    void SetAccruedIntDecimal(const Library::Utils::CDecimal64& value);

    // --- flags ---
    // Flag 0x4 set for option type 1, cleared otherwise; GetOptionType answers 1 or 2 by it.
    void SetOptionType(uint16_t type);
    uint16_t GetOptionType() const { return (m_specificFlags & FlagOptionCall) != 0 ? 1 : 2; }
    void SetOptionExecTypeFlag() { m_specificFlags |= FlagOptionExecType; }
    void ClearOptionExecTypeFlag() { m_specificFlags &= ~FlagOptionExecType; }
    // Bits 0-5 and 8-13 of the specific flags; other bits read false and write nothing.
    bool GetSpecificFlag(unsigned bit) const;
    void SetSpecificFlag(unsigned bit, bool on);
    // Kind-dependent flags: n of 6-10 is bit n for SPOT and bit n + 8 for BOND; 19 and 20 are bits of
    // BOND only. Other kinds and numbers read false and write nothing.
    bool GetKindFlag(unsigned n) const;
    void SetKindFlag(unsigned n, bool on);

    // Kind tests by GetSecType.
    bool IsSpot() const { return GetSecType() == 1; }
    bool IsBond() const { return GetSecType() == 2; }
    bool IsFutures() const { return GetSecType() == 3; }
    bool IsSwap() const { return GetSecType() == 6; }

    // --- legs ---
    CSecurityLegs* GetLegs() { return m_legs.get(); }
    const CSecurityLegs* GetLegs() const { return m_legs.get(); }
    void SetLegs(std::unique_ptr<CSecurityLegs> legs) { m_legs = std::move(legs); }

    // --- publication state ---
    bool GetSendable() const { return (m_flags & SendableBit) != 0; }
    void SetSendable(bool on);
    bool IsFavourite() const { return (m_flags & FavouriteBit) != 0; }
    void SetFavourite(bool on);
    // All 20 known bits set.
    bool IsKnownToAll() const { return m_knownMask == AllKnown; }
    // Sendable flag cleared and no reader knows the description.
    void ResetDescriptionState();
    // Counts, over the process, the times a security became sendable with a known bit clear (made
    // sendable again after a description state reset, before every reader knew it), the only way one
    // comes to be: while it has not moved, a walk of MarkAllKnown that found every sendable security
    // known still holds.
    static uint64_t UnknownEpoch();

    // The reader's current-parameters record as last filled; null for a slot of 20 or more. Its holder may
    // write into it: the next fill for the reader clears the whole record again.
    static const sCurrentParams* GetCurrentParams(uint32_t reader);
    // The reader's current-parameters record for a derived security's fill of its own values: cleared, but
    // only in the value slots an earlier fill may have used (the whole record once it was handed out);
    // null for a slot of 20 or more. The fill writes no value slot from `slots` on (at most 128).
    static sCurrentParams* ClearedCurrentParams(uint32_t reader, std::size_t slots);

protected:
    // The kind's description fill, then the reader's parameter send state reset.
    bool FillDescription(uint32_t reader);
    // The reader's current-parameters record: changed values, class and security code, time.
    bool FillParams(uint32_t reader);
    // The kind's description send; Error 24 "Security" on failure.
    bool SendDescription(uint32_t reader, uint32_t connection);
    // The current-parameters send when any position is present; Error 24 "CurrentParams" on failure.
    bool SendParams(uint32_t reader, uint32_t connection);
    // The class's code text (empty without a class).
    std::string ClassCode() const;

    // For a derived security that registers the 14 values itself, at the head of its own layout
    // (ValueLayout): the same security with none of its values registered yet.
    struct ValuesOfDerived
    {
    };
    explicit CSecurity(ValuesOfDerived);
    // Where the 14 values lie in a security, in registration order (found once, from the first one).
    const CParValueLayout& ValueLayout() const;
    // The values ValueLayout holds in each list.
    static constexpr std::size_t OwnIntValues = 8;
    static constexpr std::size_t OwnDoubleValues = 6;
    // The fields of the text form (ToDataLog's text after its title) written from `end`, which has the
    // room for them (two code fields and two integer fields of the data log); answers their end.
    char* WriteDataLogFields(char* end) const;

private:
    // The fields of the text form written from `end`, which has the room for them; answers their end.
    char* PutDataLogFields(char* end) const;

    static constexpr uint8_t SendableBit = 0x1;
    static constexpr uint8_t FavouriteBit = 0x2;
    static constexpr uint32_t AllKnown = (1u << 20) - 1;

    void RegisterValues();
    // FillParams for a security with a class (inline where the fills ask it).
    bool FillClassParams(uint32_t reader);
    // FillParams for a reader slot of a security with a class, once the fill is known to read the values
    // (CSecParContainer::SkipUnmarked said no).
    bool FillReadParams(uint32_t reader);
    // Info 36 "UpdateSecurity" for a filled description (OnFilled's line, its parameters when kept).
    void SubmitUpdateLine(uint16_t packType) const;
    // A null text reads as empty.
    static std::string_view Text(const char* text)
    {
        return text == nullptr ? std::string_view("") : std::string_view(text);
    }
    static std::string_view Text(const std::string& text) { return text; }
    using Rare = CSecurityRareTexts::Fields;

    // Ordered by size so that no padding falls between them.
    CClass* m_class = nullptr;
    double m_faceValue = 0;
    int64_t m_qtyMultiplier = 1;
    CNamedParValue<int, int, "lotsize"> m_lotSize;
    CNamedParValue<int64_t, double, "strike"> m_strike;
    CNamedParValue<unsigned int, int, "settledate"> m_settleDate;
    CNamedParValue<int, int, "listlevel"> m_listLevel;
    CNamedParValue<int, int, "complexproduct"> m_complexProduct{-100};
    CNamedParValue<unsigned int, int, "expDate"> m_expDate;
    CNamedParValue<int64_t, double, "accruedint"> m_accruedInt;
    CNamedParValue<int64_t, double, "couponvalue"> m_couponValue;
    CNamedParValue<int, int, "couponperiod"> m_couponPeriod;
    CNamedParValue<unsigned int, int, "nextcoupon"> m_nextCoupon;
    CNamedParValue<unsigned int, int, "buybackdate"> m_buyBackDate;
    CNamedParValue<int64_t, double, "buybackprice"> m_buyBackPrice;
    CNamedParValue<int64_t, double, "yieldatprevwapri"> m_yield;
    CNamedParValue<int64_t, double, "baseprice"> m_basePrice;
    Library::Utils::CDecimal64 m_accruedIntDecimal;
    SecurityNameTable m_names;
    std::unique_ptr<CSecurityLegs> m_legs;
    CSecurityRareTexts m_rare;
    uint32_t m_matDate = 0;
    uint32_t m_minStep = 0;
    uint32_t m_specificFlags = 0;
    uint32_t m_closeValue = 0;
    // Changed by atomic operations: readers mark their bits outside the registry's lock.
    std::atomic<uint32_t> m_knownMask{AllKnown};
    uint16_t m_scale = 0;
    uint16_t m_qtyScale = 0;
    uint16_t m_secType = 0;
    uint16_t m_secSubtype = 0;
    uint16_t m_qtyScaleCcy1 = 0;
    uint16_t m_qtyScaleCcy2 = 0;
    CFixedText<12> m_secCode;
    CFixedText<12> m_isin;
    CFixedText<12> m_faceUnit;
    CFixedText<12> m_settleCode;
    CFixedText<12> m_tradeCurrency;
    CFixedText<30> m_regNumber;
    CFixedText<6> m_cfi;
    std::atomic<uint8_t> m_flags{SendableBit};
};
} // namespace TS
