// The description records of securities with a record of their own: bonds, futures and options,
// currency pairs and metals, indices, and multi-leg instruments. Each fill takes the reader's buffer,
// clears it, sets the fields in the record's order and answers true.

#include "SecurityWireBuffers.h"

namespace TS
{
namespace
{
// A text that stands in for an empty one.
const char* OrElse(const char* text, const char* fallback)
{
    // Returns one of the two pointers and copies nothing, so the result lives as long as the text
    // it came from. The first character of `text` is read, so it must not be null. The fallback is
    // not tested and may itself be empty.
    return text[0] != '\0' ? text : fallback;
}
} // namespace

// Describes a bond, with its coupon, buy-back, yield and accrued interest fields. Codes, names and
// flags come straight from the members, while the lot size, settle date, list level and type go
// through their getters. The type can thus come from the class when the security has none of its
// own.
bool CSecurity::FillBondSecDescEx4(uint32_t reader)
{
    sBondSecDescEx4* d = SecurityWire::BondSecDescEx4Buffers::Prepare(reader);
    // Without a buffer nothing is written, and false tells the caller that there is no record to
    // read.
    if (d == nullptr)
        return false;
    // ClassCode returns a temporary string that lives until the end of this statement, so the
    // setter has to take the characters during the call. A security without a class gives an empty
    // code.
    set_sBondSecDescEx4_class_code(d, ClassCode().c_str());
    set_sBondSecDescEx4_sec_code(d, m_secCode.c_str());
    set_sBondSecDescEx4_regnumber(d, m_regNumber.c_str());
    set_sBondSecDescEx4_ISIN(d, m_isin.c_str());
    set_sBondSecDescEx4_CFI(d, m_cfi.c_str());
    set_sBondSecDescEx4_cusip_code(d, m_rare.CStr(&Rare::cusipCode));
    set_sBondSecDescEx4_sedol_code(d, m_rare.CStr(&Rare::sedolCode));
    set_sBondSecDescEx4_ric_code(d, m_rare.CStr(&Rare::ricCode));
    set_sBondSecDescEx4_bsid(d, m_rare.CStr(&Rare::bsid));
    set_sBondSecDescEx4_stock_code(d, m_rare.CStr(&Rare::stockCode));
    // Pushes one name per language rather than setting a field, and may add a Latin spelling under
    // English that the table does not hold. The push function receives `d` as its context.
    EmitSecurityNames(m_names, &push_sBondSecDescEx4_name, d);
    set_sBondSecDescEx4_face_unit(d, m_faceUnit.c_str());
    // A bond with no trade currency is described with the currency of its face value: an empty
    // text and a face unit of USD give USD.
    set_sBondSecDescEx4_trade_currency(d, OrElse(m_tradeCurrency.c_str(), m_faceUnit.c_str()));
    set_sBondSecDescEx4_scale(d, m_scale);
    set_sBondSecDescEx4_qty_multiplier(d, m_qtyMultiplier);
    set_sBondSecDescEx4_mat_date(d, m_matDate);
    set_sBondSecDescEx4_min_step(d, m_minStep);
    set_sBondSecDescEx4_face_value(d, m_faceValue);
    set_sBondSecDescEx4_lot_size(d, GetLotSize());
    set_sBondSecDescEx4_settle_date(d, GetSettleDate());
    set_sBondSecDescEx4_settle_code(d, m_settleCode.c_str());
    set_sBondSecDescEx4_list_level(d, static_cast<uint16_t>(GetListLevel()));
    set_sBondSecDescEx4_sectype(d, GetSecType());
    // The stored subtype is written as it is, so an unset one goes out as 0. The futures and
    // options record uses GetSecSubtype instead, which turns 0 into 1.
    set_sBondSecDescEx4_sec_subtype(d, m_secSubtype);
    set_sBondSecDescEx4_specific_flags(d, m_specificFlags);
    set_sBondSecDescEx4_couponvalue(d, static_cast<double>(m_couponValue.GetStored()));
    set_sBondSecDescEx4_couponperiod(d, m_couponPeriod.GetStored());
    set_sBondSecDescEx4_nextcoupon(d, m_nextCoupon.GetStored());
    set_sBondSecDescEx4_buybackdate(d, m_buyBackDate.GetStored());
    set_sBondSecDescEx4_buybackprice(d, m_buyBackPrice.GetStored());
    set_sBondSecDescEx4_yieldatprevwaprice(d, m_yield.GetValue());
    // Mantissa and scale are written separately from the decimal form, so the digits arrive as
    // they were set, without the rounding to m_scale that m_accruedInt has.
    set_sBondSecDescEx4_accruedint(d, m_accruedIntDecimal.Mantissa(),
                                   static_cast<int16_t>(m_accruedIntDecimal.Scale()));
    set_sBondSecDescEx4_benchmark(d, m_rare.CStr(&Rare::benchmark));
    return true;
}

// Serves futures and options with one record; which of the two it describes is settled near the
// end from the type and the strike.
bool CSecurity::FillFutOptSecDescEx6(uint32_t reader)
{
    sFutOptSecDescEx6* d = SecurityWire::FutOptSecDescEx6Buffers::Prepare(reader);
    if (d == nullptr)
        return false;
    set_sFutOptSecDescEx6_class_code(d, ClassCode().c_str());
    set_sFutOptSecDescEx6_sec_code(d, m_secCode.c_str());
    set_sFutOptSecDescEx6_ISIN(d, m_isin.c_str());
    set_sFutOptSecDescEx6_CFI(d, m_cfi.c_str());
    set_sFutOptSecDescEx6_cusip_code(d, m_rare.CStr(&Rare::cusipCode));
    set_sFutOptSecDescEx6_sedol_code(d, m_rare.CStr(&Rare::sedolCode));
    set_sFutOptSecDescEx6_ric_code(d, m_rare.CStr(&Rare::ricCode));
    set_sFutOptSecDescEx6_bsid(d, m_rare.CStr(&Rare::bsid));
    set_sFutOptSecDescEx6_stock_code(d, m_rare.CStr(&Rare::stockCode));
    set_sFutOptSecDescEx6_stock_name(d, m_rare.CStr(&Rare::stockName));
    EmitSecurityNames(m_names, &push_sFutOptSecDescEx6_name, d);
    set_sFutOptSecDescEx6_min_step(d, m_minStep);
    set_sFutOptSecDescEx6_scale(d, m_scale);
    set_sFutOptSecDescEx6_mat_date(d, m_matDate);
    set_sFutOptSecDescEx6_lot_size(d, GetLotSize());
    set_sFutOptSecDescEx6_trade_currency(d, m_faceUnit.c_str());
    // Falls back to the face unit when the security has no step price currency of its own, so the
    // field is empty only if both are.
    set_sFutOptSecDescEx6_step_price_currency(
        d, OrElse(m_rare.CStr(&Rare::stepPriceCurrency), m_faceUnit.c_str()));
    set_sFutOptSecDescEx6_base_active_class_code(d, m_rare.CStr(&Rare::baseActiveClassCode));
    set_sFutOptSecDescEx6_base_active_sec_code(d, m_rare.CStr(&Rare::baseActiveSecCode));
    set_sFutOptSecDescEx6_exp_date(d, GetExpDate());
    set_sFutOptSecDescEx6_tick_size_table_id(d, m_rare.CStr(&Rare::tickSizeTableId));
    // A futures security with a positive strike is described as an option.
    const uint16_t kind = GetSecType();
    // The strike is taken in its stored, scaled form, and the same number is both tested and
    // written.
    const int64_t strike = m_strike.GetStored();
    // For type 3 a stored strike of 15000 is sent as type 4 with that strike, while a strike of 0
    // is sent as type 3 with no strike set. Only the record changes: m_secType stays as it was,
    // and GetSecType still answers 3.
    if (kind == 3 && strike > 0)
    {
        set_sFutOptSecDescEx6_sectype(d, 4);
        set_sFutOptSecDescEx6_sec_subtype(d, GetSecSubtype());
        set_sFutOptSecDescEx6_option_strike(d, strike);
    }
    else
    {
        set_sFutOptSecDescEx6_sectype(d, kind);
        set_sFutOptSecDescEx6_sec_subtype(d, GetSecSubtype());
        // A security already of type 4 has its strike written even when it is zero or negative.
        // For other types the field keeps the state the cleared buffer gave it.
        if (kind == 4)
            set_sFutOptSecDescEx6_option_strike(d, strike);
    }
    set_sFutOptSecDescEx6_specific_flags(d, m_specificFlags);
    return true;
}

// Describes a currency pair or metal. Besides the common fields it carries the two currency codes,
// each with a quantity scale of its own.
bool CSecurity::FillFxSecDescEx3(uint32_t reader)
{
    sFxSecDescEx3* d = SecurityWire::FxSecDescEx3Buffers::Prepare(reader);
    if (d == nullptr)
        return false;
    set_sFxSecDescEx3_class_code(d, ClassCode().c_str());
    set_sFxSecDescEx3_sec_code(d, m_secCode.c_str());
    set_sFxSecDescEx3_ric_code(d, m_rare.CStr(&Rare::ricCode));
    set_sFxSecDescEx3_bsid(d, m_rare.CStr(&Rare::bsid));
    set_sFxSecDescEx3_stock_code(d, m_rare.CStr(&Rare::stockCode));
    EmitSecurityNames(m_names, &push_sFxSecDescEx3_name, d);
    set_sFxSecDescEx3_face_unit(d, m_faceUnit.c_str());
    set_sFxSecDescEx3_face_value(d, m_faceValue);
    set_sFxSecDescEx3_CFI(d, m_cfi.c_str());
    set_sFxSecDescEx3_CCY1(d, m_rare.CStr(&Rare::ccy1));
    set_sFxSecDescEx3_CCY2(d, m_rare.CStr(&Rare::ccy2));
    set_sFxSecDescEx3_scale(d, m_scale);
    // These scales apply to quantities in the first and the second currency and are separate from
    // m_scale, which goes with the minimum step.
    set_sFxSecDescEx3_qty_scale_CCY1(d, m_qtyScaleCcy1);
    set_sFxSecDescEx3_qty_scale_CCY2(d, m_qtyScaleCcy2);
    set_sFxSecDescEx3_qty_multiplier(d, m_qtyMultiplier);
    set_sFxSecDescEx3_lot_size(d, GetLotSize());
    set_sFxSecDescEx3_min_step(d, m_minStep);
    set_sFxSecDescEx3_settle_date(d, GetSettleDate());
    set_sFxSecDescEx3_settle_code(d, m_settleCode.c_str());
    set_sFxSecDescEx3_sectype(d, GetSecType());
    set_sFxSecDescEx3_sec_subtype(d, m_secSubtype);
    set_sFxSecDescEx3_specific_flags(d, m_specificFlags);
    return true;
}

// Describes an index with fewer fields than the other records: no face value, lot size or dates,
// but a closing value.
bool CSecurity::FillIndexSecDescEx(uint32_t reader)
{
    sIndexSecDescEx* d = SecurityWire::IndexSecDescExBuffers::Prepare(reader);
    if (d == nullptr)
        return false;
    set_sIndexSecDescEx_class_code(d, ClassCode().c_str());
    set_sIndexSecDescEx_sec_code(d, m_secCode.c_str());
    set_sIndexSecDescEx_ric_code(d, m_rare.CStr(&Rare::ricCode));
    set_sIndexSecDescEx_bsid(d, m_rare.CStr(&Rare::bsid));
    set_sIndexSecDescEx_stock_code(d, m_rare.CStr(&Rare::stockCode));
    EmitSecurityNames(m_names, &push_sIndexSecDescEx_name, d);
    // The type is a constant here, so neither m_secType nor the kind of the class has any effect
    // on it.
    set_sIndexSecDescEx_sectype(d, 9);
    set_sIndexSecDescEx_scale(d, m_scale);
    // Written as 0 whatever m_specificFlags holds, unlike in the other four records.
    set_sIndexSecDescEx_specific_flags(d, 0);
    set_sIndexSecDescEx_closeval(d, m_closeValue);
    return true;
}

// Describes a multi-leg instrument: the fields of the instrument itself come first, followed by
// one row per leg and then the two currency codes.
bool CSecurity::FillMultilegSecDescEx3(uint32_t reader)
{
    sMultilegSecDescEx3* d = SecurityWire::MultilegSecDescEx3Buffers::Prepare(reader);
    if (d == nullptr)
        return false;
    set_sMultilegSecDescEx3_class_code(d, ClassCode().c_str());
    set_sMultilegSecDescEx3_sec_code(d, m_secCode.c_str());
    set_sMultilegSecDescEx3_CFI(d, m_cfi.c_str());
    set_sMultilegSecDescEx3_cusip_code(d, m_rare.CStr(&Rare::cusipCode));
    set_sMultilegSecDescEx3_sedol_code(d, m_rare.CStr(&Rare::sedolCode));
    set_sMultilegSecDescEx3_ric_code(d, m_rare.CStr(&Rare::ricCode));
    set_sMultilegSecDescEx3_bsid(d, m_rare.CStr(&Rare::bsid));
    set_sMultilegSecDescEx3_stock_code(d, m_rare.CStr(&Rare::stockCode));
    set_sMultilegSecDescEx3_stock_name(d, m_rare.CStr(&Rare::stockName));
    EmitSecurityNames(m_names, &push_sMultilegSecDescEx3_name, d);
    set_sMultilegSecDescEx3_face_unit(d, m_faceUnit.c_str());
    set_sMultilegSecDescEx3_face_value(d, m_faceValue);
    set_sMultilegSecDescEx3_scale(d, m_scale);
    set_sMultilegSecDescEx3_mat_date(d, m_matDate);
    set_sMultilegSecDescEx3_min_step(d, m_minStep);
    set_sMultilegSecDescEx3_lot_size(d, GetLotSize());
    set_sMultilegSecDescEx3_sectype(d, GetSecType());
    set_sMultilegSecDescEx3_sec_subtype(d, m_secSubtype);
    set_sMultilegSecDescEx3_specific_flags(d, m_specificFlags);
    // The list of legs is optional, and without one the record simply has no rows. ForEach goes
    // through the list in order, so the rows follow the order in which the legs were added.
    if (m_legs)
        m_legs->ForEach(
            [d](const CSecurityLeg* leg)
            {
                // The texts behind the c_str() calls need to last just for this push, which must
                // take what it needs before it returns.
                push_back_sMultilegSecDescEx3_leg(d, leg->GetClassCode().c_str(), leg->GetSecCode().c_str(),
                                                  leg->GetCfi().c_str(), leg->GetRatioQty(),
                                                  leg->GetLegSide(), leg->GetSettleDate());
            });
    set_sMultilegSecDescEx3_CCY1(d, m_rare.CStr(&Rare::ccy1));
    set_sMultilegSecDescEx3_CCY2(d, m_rare.CStr(&Rare::ccy2));
    return true;
}
} // namespace TS
