#pragma once
// Price-range alerts of alert type 806: one price range of a security (quantity range, discounts,
// rouble amounts and prices, range number) published as one sAlertEx6 record per reader.

#include "Containers/PriceRangeAlert.h"

#include "foundation/Utils/AlertFieldStream.h"
#include "foundation/Utils/Decimal.h"
#include "zel/RecordApi.h"

#include <cstdint>
#include <string>

namespace TS
{
// The family of type 806: 32-bit discounts, the rouble price a double, record kinds 2 and 8.
struct RmPriceRangeTraits
{
    using Discount = Library::Utils::CDecimal32;
    using RcRub = double;

    // The discount at scale 3, rounded to the 32-bit mantissa.
    static Discount DiscountFromDouble(double value);
    static bool Serves(uint16_t kind) { return kind == 2 || kind == 8; }
    // Kinds that this alert does not serve answer false (not true, as most records do): the data portal
    // fills first, so the send is never reached for them.
    static constexpr bool UnservedSendAnswer = false;
    // Clears a wire record; the function that names the family's wire table.
    static void ZeroRecord(sAlertEx6* record);
};

// Made once, in PriceRangeAlert.cpp.
extern template class CPriceRangeAlert<RmPriceRangeTraits>;

class CAlertRmPriceRangeBase : public CPriceRangeAlert<RmPriceRangeTraits>
{
public:
    // Room for the data id text (security code right-aligned in 12 characters and the number).
    static constexpr size_t DataIdBufferSize = 39;

    // Codes cut to 12 characters; every decimal 0 at scale 0, RcRub 0.0, ChangeTime 0, no currency.
    CAlertRmPriceRangeBase(const std::string& classCode, const std::string& secCode, uint32_t number,
                           uint16_t priceScale);
    ~CAlertRmPriceRangeBase() override;

    using CPriceRangeAlert::SetRthRub;
    using CPriceRangeAlert::SetRtlRub;
    void SetDiscount(const Library::Utils::CDecimal32& value) { m_discount = value; }
    // The double forms store the value at the security's price scale.
    void SetRtlRub(double value);
    void SetRthRub(double value);
    // Cut to 12 characters.
    void SetCurrCode(const std::string& code);

    uint16_t GetPriceScale() const { return m_priceScale; }
    const Library::Utils::CDecimal32& GetDiscount() const { return m_discount; }

    // The discount in tenths: Discount when it is not zero, else the larger of DiscountL and DiscountH;
    // each brought to one decimal with further digits cut off.
    int32_t GetEffectiveDiscount() const;
    // "%12s%1u" of the security code and the number.
    std::string GetDataId() const override;
    static std::string MakeDataId(const std::string& secCode, uint32_t number);

    // The untitled field list of the text form (the derived record puts its title in front).
    void ToDataLog(std::string& text) const override;

private:
    Library::Utils::CDecimal32 m_discount;
    uint16_t m_priceScale;
};

// The price-range alert that is created: alert type 806, the 20-field body and the titled text form.
class CAlertRmPriceRangeFond : public CAlertRmPriceRangeBase
{
public:
    static constexpr uint32_t AlertType = 806;

    using CAlertRmPriceRangeBase::CAlertRmPriceRangeBase;

    // "RmPriceRangeFond: " (when the text was empty), then the base's fields.
    void ToDataLog(std::string& text) const override;
    bool BuildBody(Library::Utils::CAlertFieldContainerEx& body) const override;
    uint32_t GetAlertType() const override { return AlertType; }
};

} // namespace TS
