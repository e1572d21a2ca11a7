#pragma once
// What the two price-range alert families share: a price range of a security (class, security and
// currency codes, range number, quantity range in pieces and roubles, the low and high discounts, the
// range's rouble prices, the change time), published as one sAlertEx6 record per reader from a wire
// table of the family's own. The family's traits give the discount's type, the type of the rouble price
// RcRub, how a discount given as a double is stored, which record kinds the family serves, what a send of
// another kind answers and the zero function that tells its wire table apart from every other.

#include "Containers/Data.h"

#include "foundation/Utils/AlertFieldStream.h"
#include "foundation/Utils/Decimal.h"
#include "zel/RecordApi.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace TS
{
template <typename Traits> class CPriceRangeAlert : public CData
{
public:
    using Discount = typename Traits::Discount;
    using RcRub = typename Traits::RcRub;

    // Width of the class, security and currency codes; longer codes are cut.
    static constexpr std::size_t CodeWidth = 12;
    // The scale the double forms of the quantities store.
    static constexpr uint16_t QtyScale = 2;

    ~CPriceRangeAlert() override = default;

    // Decimal setters store the value as it is; the double forms of the quantities store QtyScale.
    void SetQtyBegin(const Library::Utils::CDecimal64& value) { m_qtyBegin = value; }
    void SetQtyBegin(double value);
    void SetQtyEnd(const Library::Utils::CDecimal64& value) { m_qtyEnd = value; }
    void SetQtyEnd(double value);
    void SetQtyBeginRub(const Library::Utils::CDecimal64& value) { m_qtyBeginRub = value; }
    void SetQtyBeginRub(double value);
    void SetQtyEndRub(const Library::Utils::CDecimal64& value) { m_qtyEndRub = value; }
    void SetQtyEndRub(double value);
    // True when the stored value differed; the double forms store what the traits make of them.
    bool SetDiscountL(const Discount& value);
    bool SetDiscountL(double value);
    bool SetDiscountH(const Discount& value);
    bool SetDiscountH(double value);
    void SetRtlRub(const Library::Utils::CDecimal64& value) { m_rtlRub = value; }
    void SetRthRub(const Library::Utils::CDecimal64& value) { m_rthRub = value; }
    void SetRcRub(const RcRub& value) { m_rcRub = value; }
    // True when the stored value differed.
    bool SetChangeTime(uint32_t value);

    const std::string& GetSecCode() const { return m_secCode; }
    const std::string& GetCurrCode() const { return m_currCode; }
    uint32_t GetNumber() const { return m_number; }
    uint32_t GetChangeTime() const { return m_changeTime; }
    const RcRub& GetRcRub() const { return m_rcRub; }
    const Discount& GetDiscountL() const { return m_discountL; }
    const Discount& GetDiscountH() const { return m_discountH; }
    const Library::Utils::CDecimal64& GetQtyBegin() const { return m_qtyBegin; }
    const Library::Utils::CDecimal64& GetQtyEnd() const { return m_qtyEnd; }
    const Library::Utils::CDecimal64& GetQtyBeginRub() const { return m_qtyBeginRub; }
    const Library::Utils::CDecimal64& GetQtyEndRub() const { return m_qtyEndRub; }
    const Library::Utils::CDecimal64& GetRtlRub() const { return m_rtlRub; }
    const Library::Utils::CDecimal64& GetRthRub() const { return m_rthRub; }

    // The key of the alert in its container.
    virtual std::string GetDataId() const = 0;
    // The class code: the data portal filters the alert by it.
    std::string GetKey() const override { return m_classCode; }
    // The kinds the family serves: fills this reader's wire record; other kinds answer false and touch
    // nothing.
    bool FillRecord(uint32_t reader, uint16_t kind) override;
    // The kinds the family serves: sends this reader's wire record, true when the send succeeded; other
    // kinds answer what the traits say, unsent.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t kind) override;

    // Appends the alert's body fields to `body`; answers whether there is a body.
    virtual bool BuildBody(Library::Utils::CAlertFieldContainerEx& body) const = 0;
    virtual uint32_t GetAlertType() const = 0;

    // The reader's wire record of the family; null before that reader's first fill.
    static const sAlertEx6* WireRecord(uint32_t reader);

protected:
    // Codes cut to CodeWidth characters; every decimal 0 at scale 0, ChangeTime 0.
    CPriceRangeAlert(const std::string& classCode, const std::string& secCode, const std::string& currCode,
                     uint32_t number);

    // The code cut to CodeWidth characters.
    static std::string Cut(const std::string& code) { return code.substr(0, CodeWidth); }

    std::string m_classCode;
    std::string m_secCode;
    std::string m_currCode;
    uint32_t m_number;
    Library::Utils::CDecimal64 m_qtyBegin;
    Library::Utils::CDecimal64 m_qtyEnd;
    Library::Utils::CDecimal64 m_rtlRub;
    Library::Utils::CDecimal64 m_rthRub;
    Library::Utils::CDecimal64 m_qtyBeginRub;
    Library::Utils::CDecimal64 m_qtyEndRub;
    Discount m_discountL;
    Discount m_discountH;
    RcRub m_rcRub{};
    uint32_t m_changeTime = 0;
};
} // namespace TS
