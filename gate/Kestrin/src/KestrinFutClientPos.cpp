// The gate's futures client position record and its wire record.

#include "Kestrin/KestrinFutClientPos.h"

#include "Kestrin/GateLog.h"

#include "Containers/Security.h"
#include "Containers/WireBuffers.h"

#include "foundation/Utils/Rounding.h"

#include "zel/RecordApi.h"

namespace TS::Data
{
namespace
{
using PositionBuffers = TS::CWireBuffers<sFClientPosEx4, &new_sFClientPosEx4, &zero_sFClientPosEx4>;

// The two record kinds this position answers to; FillRecord and SendRecord both test with it, so
// they accept the same kinds.
bool IsPositionKind(uint16_t kind)
{
    return kind == 2 || kind == 8;
}
} // namespace

CKestrinFutClientPos::CKestrinFutClientPos() = default;
CKestrinFutClientPos::~CKestrinFutClientPos() = default;

Library::Utils::CDecimal64 CKestrinFutClientPos::Hundredths(double units)
{
    // Rounds to two decimals: 12.346 becomes 12.35.
    return Library::Utils::CDecimal64::FromDoubleRounded(units, 2);
}

// Takes the price in units and rounds it to the security's scale, so the security must be set
// first. Without one, an error is logged and the earlier price stays.
void CKestrinFutClientPos::SetAvgPosPrice(double units)
{
    const TS::CSecurity* security = GetSecurity();
    if (security == nullptr)
    {
        TS::Kestrin::Log::Error(Syslog::Error::ErrorFreeText,
                                "Unknown FutPos security to set original average price");
        return;
    }
    m_avgPosPrice = Library::Utils::CDecimal64::FromDoubleRounded(units, security->GetScale());
}

// Takes the price already scaled to an integer: with scale 2, 10126 means 101.26. The argument's
// type picks the overload, so passing 101.0 and 101 as int64_t sets different prices.
void CKestrinFutClientPos::SetAvgPosPrice(int64_t scaled)
{
    const TS::CSecurity* security = GetSecurity();
    if (security == nullptr)
    {
        TS::Kestrin::Log::Error(Syslog::Error::ErrorFreeText,
                                "Unknown FutPos security to set scaled average price");
        return;
    }
    m_avgPosPrice = Library::Utils::CDecimal64(scaled, security->GetScale());
}

bool CKestrinFutClientPos::FillRecord(uint32_t reader, uint16_t kind)
{
    // Other kinds are turned away before the base class is asked to fill anything.
    if (!IsPositionKind(kind) || !CFutClientPos::FillRecord(reader, kind))
        return false;
    sFClientPosEx4* record = PositionBuffers::Get(reader);
    if (record == nullptr)
        return false;
    set_sFClientPosEx4_openbuys(record, m_openBuys);
    set_sFClientPosEx4_opensells(record, m_openSells);
    // The money fields carry the mantissa, the integer without its decimal point, in a double:
    // 12.35 held with two decimals goes out as 1235.0.
    set_sFClientPosEx4_varmargin(record, static_cast<double>(m_VarMargin.Mantissa()));
    set_sFClientPosEx4_real_vm(record, static_cast<double>(m_RealVarMargin.Mantissa()));
    set_sFClientPosEx4_cl_vm(record, static_cast<double>(m_TotalVarMargin.Mantissa()));
    set_sFClientPosEx4_positionvalue(record, static_cast<double>(m_PositionValue.Mantissa()));
    set_sFClientPosEx4_avrposnprice(record, m_avgPosPrice.Mantissa());
    set_sFClientPosEx4_cbplplanned(record, static_cast<double>(m_PlannedAmount.Mantissa()));
    set_sFClientPosEx4_premium(record, static_cast<double>(m_Premium.Mantissa()));
    return true;
}

bool CKestrinFutClientPos::SendRecord(uint32_t reader, uint32_t connection, uint16_t kind)
{
    // A kind this position does not send counts as success, so it does not look like a failed
    // connection.
    if (!IsPositionKind(kind))
        return true;
    // This is the reader's buffer that FillRecord wrote, so the fill must come before the send for
    // the same reader.
    sFClientPosEx4* record = PositionBuffers::Get(reader);
    return record != nullptr && send_sFClientPosEx4(connection, record) == 0;
}
} // namespace TS::Data
