#pragma once
// Extended price-range alerts of alert type 1401: one price range of a security in one currency, every
// amount a 64-bit decimal that travels with its own scale, published as one sAlertEx6 per reader.

#include "Containers/PriceRangeAlert.h"

#include "foundation/Utils/AlertFieldStream.h"
#include "foundation/Utils/Decimal.h"
#include "zel/RecordApi.h"

#include <cstdint>
#include <string>

namespace TS
{
// The family of type 1401: every amount a 64-bit decimal, record kind 2.
struct PriceRangeExTraits
{
    using Discount = Library::Utils::CDecimal64;
    using RcRub = Library::Utils::CDecimal64;

    // The discount at scale 3.
    static Discount DiscountFromDouble(double value);
    static bool Serves(uint16_t kind) { return kind == 2; }
    // Kinds that this alert does not serve answer true, unsent.
    static constexpr bool UnservedSendAnswer = true;
    // Clears a wire record; the function that names the family's wire table.
    static void ZeroRecord(sAlertEx6* record);
};

// Made once, in PriceRangeAlert.cpp.
extern template class CPriceRangeAlert<PriceRangeExTraits>;

class CAlertPriceRangeBaseEx : public CPriceRangeAlert<PriceRangeExTraits>
{
public:
    // Room for the data id text: two codes of at most 12 characters and a number of at most 10 digits.
    static constexpr size_t DataIdBufferSize = 37;

    // Codes cut to 12 characters; every decimal 0 at scale 0, ChangeTime 0.
    CAlertPriceRangeBaseEx(const std::string& classCode, const std::string& secCode,
                           const std::string& currCode, uint32_t number);
    ~CAlertPriceRangeBaseEx() override;

    // DiscountH when DiscountL is less than it, else DiscountL.
    const Library::Utils::CDecimal64& GetMaxDiscount() const;
    static constexpr uint16_t GetDiscountScale() { return 3; }
    static constexpr uint16_t GetQtyScale() { return QtyScale; }

    // "%12s%u%4s" of the security code, the number and the currency code: the key of "PriceRangesEx".
    std::string GetDataId() const override;
    static std::string MakeDataId(const std::string& secCode, uint32_t number, const std::string& currCode);
};

// The extended price-range alert that is created: alert type 1401, the 15-field body, the text form.
class CAlertPriceRangeFondEx : public CAlertPriceRangeBaseEx
{
public:
    static constexpr uint32_t AlertType = 1401;

    using CAlertPriceRangeBaseEx::CAlertPriceRangeBaseEx;

    // "PriceRangeFondEx: " (when the text was empty) and the fields.
    void ToDataLog(std::string& text) const override;
    bool BuildBody(Library::Utils::CAlertFieldContainerEx& body) const override;
    uint32_t GetAlertType() const override { return AlertType; }
};

} // namespace TS
