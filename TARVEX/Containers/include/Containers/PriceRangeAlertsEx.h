#pragma once
// Extended price-range alerts of alert type 1401: one price range of a security in one currency, every
// amount a 64-bit decimal that travels with its own scale, published as one sAlertEx6 per reader.

#include "Containers/Data.h"

#include "foundation/Utils/AlertFieldStream.h"
#include "foundation/Utils/Decimal.h"
#include "zel/RecordApi.h"

#include <cstdint>
#include <string>

namespace TS
{
class CAlertPriceRangeBaseEx : public CData
{
public:
    // Width of the class, security and currency codes; longer codes are cut.
    static constexpr size_t CodeWidth = 12;
    // Room for the data id text: two codes of at most 12 characters and a number of at most 10 digits.
    static constexpr size_t DataIdBufferSize = 37;

    // Codes cut to 12 characters; every decimal 0 at scale 0, ChangeTime 0.
    CAlertPriceRangeBaseEx(const std::string& classCode, const std::string& secCode,
                           const std::string& currCode, uint32_t number);
    ~CAlertPriceRangeBaseEx() override;

    // The setters answering bool say whether the stored value differed (decimals compared by value).
    // Double forms store the discounts at scale 3 and the quantities at scale 2.
    bool SetDiscountL(const Library::Utils::CDecimal64& value);
    bool SetDiscountL(double value);
    bool SetDiscountH(const Library::Utils::CDecimal64& value);
    bool SetDiscountH(double value);
    void SetQtyBegin(const Library::Utils::CDecimal64& value) { m_qtyBegin = value; }
    void SetQtyBegin(double value);
    void SetQtyEnd(const Library::Utils::CDecimal64& value) { m_qtyEnd = value; }
    void SetQtyEnd(double value);
    void SetQtyBeginRub(const Library::Utils::CDecimal64& value) { m_qtyBeginRub = value; }
    void SetQtyBeginRub(double value);
    void SetQtyEndRub(const Library::Utils::CDecimal64& value) { m_qtyEndRub = value; }
    void SetQtyEndRub(double value);
    void SetRtlRub(const Library::Utils::CDecimal64& value) { m_rtlRub = value; }
    void SetRthRub(const Library::Utils::CDecimal64& value) { m_rthRub = value; }
    void SetRcRub(const Library::Utils::CDecimal64& value) { m_rcRub = value; }
    bool SetChangeTime(uint32_t value);

    const std::string& GetSecCode() const { return m_secCode; }
    const std::string& GetCurrCode() const { return m_currCode; }
    uint32_t GetNumber() const { return m_number; }
    uint32_t GetChangeTime() const { return m_changeTime; }
    const Library::Utils::CDecimal64& GetDiscountL() const { return m_discountL; }
    const Library::Utils::CDecimal64& GetDiscountH() const { return m_discountH; }
    const Library::Utils::CDecimal64& GetQtyBegin() const { return m_qtyBegin; }
    const Library::Utils::CDecimal64& GetQtyEnd() const { return m_qtyEnd; }
    const Library::Utils::CDecimal64& GetQtyBeginRub() const { return m_qtyBeginRub; }
    const Library::Utils::CDecimal64& GetQtyEndRub() const { return m_qtyEndRub; }
    const Library::Utils::CDecimal64& GetRtlRub() const { return m_rtlRub; }
    const Library::Utils::CDecimal64& GetRthRub() const { return m_rthRub; }
    const Library::Utils::CDecimal64& GetRcRub() const { return m_rcRub; }
    // DiscountH when DiscountL is less than it, else DiscountL.
    const Library::Utils::CDecimal64& GetMaxDiscount() const;
    static constexpr uint16_t GetDiscountScale() { return 3; }
    static constexpr uint16_t GetQtyScale() { return 2; }

    // "%12s%u%4s" of the security code, the number and the currency code: the key of "PriceRangesEx".
    std::string GetDataId() const;
    static std::string MakeDataId(const std::string& secCode, uint32_t number, const std::string& currCode);

    // The class code: the data portal filters the alert by it.
    std::string GetKey() const override;
    // Kind 2: fills this reader's wire record; other kinds answer false and touch nothing.
    bool FillRecord(uint32_t reader, uint16_t kind) override;
    // Kind 2: sends this reader's wire record, true when the send succeeded; other kinds true unsent.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t kind) override;

    // Appends the alert's body fields to `body`; answers whether there is a body.
    virtual bool BuildBody(Library::Utils::CAlertFieldContainerEx& body) const = 0;
    virtual uint32_t GetAlertType() const = 0;

    // The reader's wire record of the type 1401 alerts; null before that reader's first fill.
    static const sAlertEx6* WireRecord(uint32_t reader);

private:
    std::string m_classCode;
    std::string m_secCode;
    std::string m_currCode;
    uint32_t m_number;
    Library::Utils::CDecimal64 m_discountL;
    Library::Utils::CDecimal64 m_discountH;
    Library::Utils::CDecimal64 m_qtyBegin;
    Library::Utils::CDecimal64 m_qtyEnd;
    Library::Utils::CDecimal64 m_rtlRub;
    Library::Utils::CDecimal64 m_rthRub;
    Library::Utils::CDecimal64 m_qtyBeginRub;
    Library::Utils::CDecimal64 m_qtyEndRub;
    Library::Utils::CDecimal64 m_rcRub;
    uint32_t m_changeTime = 0;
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
