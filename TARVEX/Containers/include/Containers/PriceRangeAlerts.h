#pragma once
// Price-range alerts of alert type 806: one price range of a security (quantity range, discounts,
// rouble amounts and prices, range number) published as one sAlertEx6 record per reader.

#include "Containers/Data.h"

#include "foundation/Utils/AlertFieldStream.h"
#include "foundation/Utils/Decimal.h"
#include "zel/RecordApi.h"

#include <cstdint>
#include <string>

namespace TS
{
class CAlertRmPriceRangeBase : public CData
{
public:
    // Width of the class, security and currency codes; longer codes are cut.
    static constexpr size_t CodeWidth = 12;
    // Room for the data id text (security code right-aligned in 12 characters and the number).
    static constexpr size_t DataIdBufferSize = 39;

    // Codes cut to 12 characters; every decimal 0 at scale 0, RcRub 0.0, ChangeTime 0, no currency.
    CAlertRmPriceRangeBase(const std::string& classCode, const std::string& secCode, uint32_t number,
                           uint16_t priceScale);
    ~CAlertRmPriceRangeBase() override;

    // Decimal setters store the value as it is; double forms of the quantities store scale 2.
    void SetQtyBegin(const Library::Utils::CDecimal64& value) { m_qtyBegin = value; }
    void SetQtyBegin(double value);
    void SetQtyEnd(const Library::Utils::CDecimal64& value) { m_qtyEnd = value; }
    void SetQtyEnd(double value);
    void SetQtyBeginRub(const Library::Utils::CDecimal64& value) { m_qtyBeginRub = value; }
    void SetQtyBeginRub(double value);
    void SetQtyEndRub(const Library::Utils::CDecimal64& value) { m_qtyEndRub = value; }
    void SetQtyEndRub(double value);
    void SetDiscount(const Library::Utils::CDecimal32& value) { m_discount = value; }
    // True when the stored value differed; the double forms store scale 3.
    bool SetDiscountL(const Library::Utils::CDecimal32& value);
    bool SetDiscountL(double value);
    bool SetDiscountH(const Library::Utils::CDecimal32& value);
    bool SetDiscountH(double value);
    // The double forms store the value at the security's price scale.
    void SetRtlRub(const Library::Utils::CDecimal64& value) { m_rtlRub = value; }
    void SetRtlRub(double value);
    void SetRthRub(const Library::Utils::CDecimal64& value) { m_rthRub = value; }
    void SetRthRub(double value);
    void SetRcRub(double value) { m_rcRub = value; }
    // True when the stored value differed.
    bool SetChangeTime(uint32_t value);
    // Cut to 12 characters.
    void SetCurrCode(const std::string& code);

    const std::string& GetSecCode() const { return m_secCode; }
    const std::string& GetCurrCode() const { return m_currCode; }
    uint32_t GetNumber() const { return m_number; }
    uint16_t GetPriceScale() const { return m_priceScale; }
    uint32_t GetChangeTime() const { return m_changeTime; }
    double GetRcRub() const { return m_rcRub; }
    const Library::Utils::CDecimal32& GetDiscount() const { return m_discount; }
    const Library::Utils::CDecimal32& GetDiscountL() const { return m_discountL; }
    const Library::Utils::CDecimal32& GetDiscountH() const { return m_discountH; }
    const Library::Utils::CDecimal64& GetQtyBegin() const { return m_qtyBegin; }
    const Library::Utils::CDecimal64& GetQtyEnd() const { return m_qtyEnd; }
    const Library::Utils::CDecimal64& GetQtyBeginRub() const { return m_qtyBeginRub; }
    const Library::Utils::CDecimal64& GetQtyEndRub() const { return m_qtyEndRub; }
    const Library::Utils::CDecimal64& GetRtlRub() const { return m_rtlRub; }
    const Library::Utils::CDecimal64& GetRthRub() const { return m_rthRub; }

    // The discount in tenths: Discount when it is not zero, else the larger of DiscountL and DiscountH;
    // each brought to one decimal with further digits cut off.
    int32_t GetEffectiveDiscount() const;
    // "%12s%1u" of the security code and the number.
    std::string GetDataId() const;
    static std::string MakeDataId(const std::string& secCode, uint32_t number);

    // The class code: the data portal filters the alert by it.
    std::string GetKey() const override;
    // The untitled field list of the text form (the derived record puts its title in front).
    void ToDataLog(std::string& text) const override;
    // Kinds 2 and 8: fills this reader's wire record; other kinds answer false and touch nothing.
    bool FillRecord(uint32_t reader, uint16_t kind) override;
    // Kinds 2 and 8: sends this reader's wire record, true when the send succeeded; other kinds false.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t kind) override;

    // Appends the alert's body fields to `body`; answers whether there is a body.
    virtual bool BuildBody(Library::Utils::CAlertFieldContainerEx& body) const = 0;
    virtual uint32_t GetAlertType() const = 0;

    // The reader's wire record of the type 806 alerts; null before that reader's first fill.
    static const sAlertEx6* WireRecord(uint32_t reader);

private:
    std::string m_classCode;
    std::string m_secCode;
    uint32_t m_number;
    Library::Utils::CDecimal64 m_qtyBegin;
    Library::Utils::CDecimal64 m_qtyEnd;
    Library::Utils::CDecimal32 m_discount;
    Library::Utils::CDecimal64 m_rtlRub;
    Library::Utils::CDecimal64 m_rthRub;
    Library::Utils::CDecimal64 m_qtyBeginRub;
    Library::Utils::CDecimal64 m_qtyEndRub;
    Library::Utils::CDecimal32 m_discountL;
    Library::Utils::CDecimal32 m_discountH;
    double m_rcRub = 0.0;
    uint32_t m_changeTime = 0;
    uint16_t m_priceScale;
    std::string m_currCode;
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
