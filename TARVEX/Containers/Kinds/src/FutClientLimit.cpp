/*
 * Keeps the limit amounts of one firm, account, currency and limit type, and writes them to a wire
 * record or a data-log line. FillRecord copies the members into the reader's slot and SendRecord
 * sends that slot, so the fill must come first. Handles decides for both which kinds apply.
 * Amounts are held already scaled and go to the record as kept, without being converted back.
 */
#include "Containers/FutClientLimit.h"

#include "Containers/DataLogFields.h"
#include "Containers/WireBuffers.h"
#include "foundation/Utils/Rounding.h"
#include "zel/RecordApi.h"

namespace TS
{
namespace
{
using namespace Library::Utils::DataLogging;

// For other kinds FillRecord returns false, as there is no record, while SendRecord returns true,
// as there is nothing to send.
bool Handles(uint16_t kind)
{
    return kind == 2 || kind == 8;
}

using Records = CWireBuffers<sFClientLimitEx5, &new_sFClientLimitEx5, &zero_sFClientLimitEx5>;

// A signed number as a text field.
CDataField<std::string> SignedField(int64_t value, uint16_t level)
{
    return CDataField<std::string>(std::to_string(value), level);
}
} // namespace

CFutClientLimit::CFutClientLimit() = default;
CFutClientLimit::~CFutClientLimit() = default;

// The text fields.
TS_FIXED_TEXT_ACCESSORS(CFutClientLimit, FirmId, m_firmId)
TS_FIXED_TEXT_ACCESSORS(CFutClientLimit, TrdAccId, m_trdAccId)
TS_FIXED_TEXT_ACCESSORS(CFutClientLimit, CurrCode, m_currCode)

double CFutClientLimit::FromUnits(double units)
{
    return static_cast<double>(Library::Utils::RoundHalfAwayFromZero(units, 2));
}

int64_t CFutClientLimit::Hundredths(double kept)
{
    // Nothing is multiplied here: the argument must already count hundredths, so a kept 1250 gives
    // 1250.
    return Library::Utils::RoundToInt64(kept);
}

// A scaled result of -150 wraps in the unsigned steps to 4294967146 in 32 bits and comes back as
// -150. The scaled value has to fit in 32 signed bits, since the upper bits are dropped.
void CFutClientLimit::SetKgo(double value)
{
    // Rounded as a signed number (a negative KGO stays negative), then kept in 32 bits.
    m_kgo = static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(Library::Utils::ScaleDouble(value, 2))));
}

CFutClientLimitKey CFutClientLimit::GetLimitKey() const
{
    // The limit type is part of the key, so limits that differ only in type remain separate
    // entries.
    return CFutClientLimitKey{m_firmId.Get(), m_trdAccId.Get(), m_currCode.Get(), m_limitType};
}

void CFutClientLimit::ToDataLog(std::string& text) const
{
    CDataOutStream out(text, "FutClientLimit");
    // The type is logged as a signed 16-bit number, so 65535 shows as -1. The transaction ids
    // below are likewise shown as signed 32-bit numbers.
    out << CDataField<const char*>(m_firmId.c_str(), 2) << CDataField<const char*>(m_trdAccId.c_str(), 2)
        << CDataField<const char*>(m_currCode.c_str(), 2)
        << SignedField(static_cast<int16_t>(m_limitType), 2);
    // The order of these lists is the order of the fields in the line. The KGO sits between them
    // on its own because it is an integer and not a double.
    for (const double value :
         {m_cbp_prev_limit, m_cbplimit, m_cbplused, m_cbplplanned, m_varmargin, m_accruedint})
        out << CDataField<double>(value, 2);
    out << SignedField(m_kgo, 2);
    for (const double value : {m_options_premium, m_net_option_value, m_ts_comission, m_real_vm,
                               m_cbplused_for_orders, m_cbplused_for_positions})
        out << CDataField<double>(value, 2);
    out << CDataField<double>(m_liquidity_coeff, 0) << SignedField(static_cast<int32_t>(m_setTransId), 0)
        << SignedField(static_cast<int32_t>(m_killTransId), 0);
}

bool CFutClientLimit::FillRecord(uint32_t reader, uint16_t kind)
{
    if (!Handles(kind))
        return false;
    sFClientLimitEx5* record = Records::Prepare(reader);
    if (record == nullptr)
        return false;
    set_sFClientLimitEx5_firmid(record, m_firmId.c_str());
    set_sFClientLimitEx5_trdaccid(record, m_trdAccId.c_str());
    set_sFClientLimitEx5_currency(record, m_currCode.c_str());
    set_sFClientLimitEx5_limit_type(record, m_limitType);
    set_sFClientLimitEx5_liquidity_coeff(record, m_liquidity_coeff);
    set_sFClientLimitEx5_cbp_prev_limit(record, m_cbp_prev_limit);
    set_sFClientLimitEx5_cbplimit(record, m_cbplimit);
    set_sFClientLimitEx5_cbplused(record, m_cbplused);
    set_sFClientLimitEx5_cbplplanned(record, m_cbplplanned);
    set_sFClientLimitEx5_varmargin(record, m_varmargin);
    set_sFClientLimitEx5_accruedint(record, m_accruedint);
    set_sFClientLimitEx5_kgo(record, m_kgo);
    set_sFClientLimitEx5_cbplused_for_orders(record, m_cbplused_for_orders);
    set_sFClientLimitEx5_cbplused_for_positions(record, m_cbplused_for_positions);
    set_sFClientLimitEx5_options_premium(record, m_options_premium);
    set_sFClientLimitEx5_net_option_value(record, m_net_option_value);
    set_sFClientLimitEx5_ts_comission(record, m_ts_comission);
    set_sFClientLimitEx5_real_vm(record, m_real_vm);
    set_sFClientLimitEx5_set_trans_id(record, m_setTransId);
    set_sFClientLimitEx5_kill_trans_id(record, m_killTransId);
    // The risk level and the three values after it go out in the record but are not part of the
    // data-log line.
    set_sFClientLimitEx5_risk_level(record, static_cast<int32_t>(m_riskLevel));
    set_sFClientLimitEx5_go_planned(record, m_go_planned);
    set_sFClientLimitEx5_go_without_orders(record, m_go_without_orders);
    set_sFClientLimitEx5_indicative_varmargin(record, m_indicative_varmargin);
    return true;
}

bool CFutClientLimit::SendRecord(uint32_t reader, uint32_t connection, uint16_t kind)
{
    if (!Handles(kind))
        return true;
    const sFClientLimitEx5* record = Records::Get(reader);
    // A slot without a record is a failure here, and so is any nonzero result of the send call.
    return record != nullptr && send_sFClientLimitEx5(connection, record) == 0;
}

} // namespace TS
