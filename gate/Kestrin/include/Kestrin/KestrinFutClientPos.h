#pragma once
// The gate's futures client position: the kernel's position with the open order quantities, the
// variation margins, position value, planned amount, average price and premium. Money values are kept
// in hundredths (scale 2), the average price at the price scale of the position's security. Filled into
// and sent as the client library's sFClientPosEx4 for record kinds 2 and 8.

#include "Containers/FutClientPos.h"

#include "foundation/Utils/Decimal.h"

#include <cstdint>

namespace TS::Data
{
class CKestrinFutClientPos : public TS::CFutClientPos
{
public:
    CKestrinFutClientPos();
    CKestrinFutClientPos(const CKestrinFutClientPos&) = default;
    CKestrinFutClientPos& operator=(const CKestrinFutClientPos&) = default;
    ~CKestrinFutClientPos() override;

    void SetOpenBuys(int32_t value) { m_openBuys = value; }
    void SetOpenSells(int32_t value) { m_openSells = value; }
    int32_t GetOpenBuys() const { return m_openBuys; }
    int32_t GetOpenSells() const { return m_openSells; }

    // Per amount: Set<Name>(double units) keeps units x 100 rounded half away from zero at scale 2;
    // Set<Name>(int64_t) keeps the number as hundredths; Get<Name>() answers the mantissa.
#define TS_KESTRIN_FUTPOS_AMOUNT(Name)                                                                       \
    void Set##Name(double units)                                                                             \
    {                                                                                                        \
        m_##Name = Hundredths(units);                                                                        \
    }                                                                                                        \
    void Set##Name(int64_t hundredths)                                                                       \
    {                                                                                                        \
        m_##Name = Library::Utils::CDecimal64(hundredths, 2);                                                \
    }                                                                                                        \
    int64_t Get##Name() const                                                                                \
    {                                                                                                        \
        return m_##Name.Mantissa();                                                                          \
    }
    TS_KESTRIN_FUTPOS_AMOUNT(VarMargin)
    TS_KESTRIN_FUTPOS_AMOUNT(RealVarMargin)
    TS_KESTRIN_FUTPOS_AMOUNT(TotalVarMargin)
    TS_KESTRIN_FUTPOS_AMOUNT(PositionValue)
    TS_KESTRIN_FUTPOS_AMOUNT(PlannedAmount)
    TS_KESTRIN_FUTPOS_AMOUNT(Premium)
#undef TS_KESTRIN_FUTPOS_AMOUNT

    // The average price from units (x 10^scale of the security, rounded half away from zero) or already
    // at that scale. Without a security: Error 63 and the price unchanged.
    void SetAvgPosPrice(double units);
    void SetAvgPosPrice(int64_t scaled);
    int64_t GetAvgPosPrice() const
    {
        return m_avgPosPrice.Mantissa();
    }
    uint16_t GetAvgPosPriceScale() const
    {
        return m_avgPosPrice.Scale();
    }

    // Kinds 2 and 8: the kernel's fields, then the open quantities and the amounts' mantissas; others false.
    bool FillRecord(uint32_t reader, uint16_t kind) override;
    // Kinds 2 and 8: sends the reader's record (true when the send answers 0); others true.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t kind) override;

private:
    static Library::Utils::CDecimal64 Hundredths(double units);

    int32_t m_openBuys = 0;
    int32_t m_openSells = 0;
    Library::Utils::CDecimal64 m_VarMargin{0, 2};
    Library::Utils::CDecimal64 m_RealVarMargin{0, 2};
    Library::Utils::CDecimal64 m_TotalVarMargin{0, 2};
    Library::Utils::CDecimal64 m_PositionValue{0, 2};
    Library::Utils::CDecimal64 m_PlannedAmount{0, 2};
    Library::Utils::CDecimal64 m_avgPosPrice{0, 0};
    Library::Utils::CDecimal64 m_Premium{0, 2};
};
} // namespace TS::Data
