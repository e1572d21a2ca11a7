/*
 * Turns the stored values of one price-range alert family into a data id, a data-log text and a
 * wire body. Setters convert incoming doubles to scaled decimals, and the shared FillRecord calls
 * BuildBody to read them back in a fixed field order. The price scale given at construction
 * governs both the conversion of the two price bounds and their rounding in the body. The currency
 * code starts empty and has to be set separately before a fill that should carry it.
 */
#include "Containers/PriceRangeAlerts.h"

#include "Containers/DataLogFields.h"

#include "foundation/Utils/DataOutStream.h"
#include "foundation/Utils/Rounding.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace TS
{
namespace
{
// Data-log levels of the text-form fields.
constexpr uint16_t High = 2, Normal = 1;
using Library::Utils::CDecimal32;
using Library::Utils::CDecimal64;
using Library::Utils::RoundingMode;
using Library::Utils::DataLogging::CDataField;
using Library::Utils::DataLogging::CDataOutStream;

constexpr uint16_t QtyScale = 2;
constexpr uint16_t DiscountScale = 3;

// The decimal brought to one decimal place (further digits cut off), as its mantissa.
int32_t Tenths(const CDecimal32& value)
{
    return value.WithScale(1).Mantissa();
}

// Rounded half away from zero to `scale` decimals at the value's own scale. The foundation's Round
// gives a negative value back normalised (-0.125 as -13 at scale 2); the body sends the mantissa at the
// original scale for either sign, so the magnitude is rounded and the sign put back.
template <typename D> D RoundedTo(D value, uint16_t scale)
{
    using T = typename D::MantissaType;
    // The smallest mantissa has no positive counterpart in its type and negating it would
    // overflow, so that value goes to Round with its sign.
    const bool negative = value.IsNegative() && value.Mantissa() != std::numeric_limits<T>::min();
    if (negative)
        value.Set(static_cast<T>(-value.Mantissa()), value.Scale());
    // For -0.125 at scale 2, the mantissa 125 (scale 3) is rounded to 130, still at scale 3, and
    // leaves as -130.
    value.Round(scale, RoundingMode::Arithmetic);
    if (negative)
        value.Set(static_cast<T>(-value.Mantissa()), value.Scale());
    return value;
}

} // namespace

CDecimal32 RmPriceRangeTraits::DiscountFromDouble(double value)
{
    // The cast drops any fraction left after scaling. The scaled number must fit int32_t, which
    // limits a discount to about 2147483 in magnitude.
    return CDecimal32(static_cast<int32_t>(Library::Utils::ScaleDouble(value, DiscountScale)), DiscountScale);
}

// Must stay a function of its own even though the other family's does the same: its address is a
// template argument of the record table, and sharing it would merge the two tables.
void RmPriceRangeTraits::ZeroRecord(sAlertEx6* record)
{
    zero_sAlertEx6(record);
}

CAlertRmPriceRangeBase::CAlertRmPriceRangeBase(const std::string& classCode, const std::string& secCode,
                                               uint32_t number, uint16_t priceScale)
    : CPriceRangeAlert(classCode, secCode, "", number), m_priceScale(priceScale)
{
}

CAlertRmPriceRangeBase::~CAlertRmPriceRangeBase() = default;

void CAlertRmPriceRangeBase::SetRtlRub(double value)
{
    m_rtlRub = CDecimal64::FromDouble(value, m_priceScale);
}

void CAlertRmPriceRangeBase::SetRthRub(double value)
{
    m_rthRub = CDecimal64::FromDouble(value, m_priceScale);
}

void CAlertRmPriceRangeBase::SetCurrCode(const std::string& code)
{
    m_currCode = Cut(code);
}

// A non-zero m_discount wins, even a negative one; otherwise the larger bound is taken. The result
// is in tenths, and the bounds are compared after the cut: 1.29 and 1.21 both give 12.
int32_t CAlertRmPriceRangeBase::GetEffectiveDiscount() const
{
    if (m_discount != CDecimal32::Zero())
        return Tenths(m_discount);
    return std::max(Tenths(m_discountL), Tenths(m_discountH));
}

std::string CAlertRmPriceRangeBase::GetDataId() const
{
    return MakeDataId(m_secCode, m_number);
}

// The code is right-aligned to 12 characters: "ABC" with number 7 gives nine spaces and then
// "ABC7". A longer code is not shortened by the width.
std::string CAlertRmPriceRangeBase::MakeDataId(const std::string& secCode, uint32_t number)
{
    char buffer[DataIdBufferSize];
    const int length = std::snprintf(buffer, sizeof buffer, "%12s%1u", secCode.c_str(), number);
    // snprintf returns the length the full text would have had, so it is clamped to what the
    // buffer holds; an error's negative result gives an empty id.
    return std::string(buffer, static_cast<size_t>(std::clamp(length, 0, int(sizeof buffer) - 1)));
}

// Writes both discount bounds but not m_discount, so an override of the effective discount does
// not show in the log.
void CAlertRmPriceRangeBase::ToDataLog(std::string& text) const
{
    CDataOutStream out(text, "");
    out << CDataField<std::string>(m_classCode, High) << CDataField<std::string>(m_secCode, High)
        << CDataField<uint32_t>(m_number, High);
    for (const CDecimal64* value :
         {&m_qtyBegin, &m_qtyEnd, &m_rtlRub, &m_rthRub, &m_qtyBeginRub, &m_qtyEndRub})
        out << CDataField<std::string>(value->ToString(), Normal);
    out << CDataField<double>(m_rcRub, Normal) << CDataField<uint32_t>(m_changeTime, Normal)
        << CDataField<std::string>(m_discountL.ToString(), Normal)
        << CDataField<std::string>(m_discountH.ToString(), Normal)
        << CDataField<std::string>(m_currCode, Normal);
}

void CAlertRmPriceRangeFond::ToDataLog(std::string& text) const
{
    {
        // The title alone, in the text before the fields.
        const CDataOutStream title(text, "RmPriceRangeFond");
    }
    // The title stream's block has ended by now, so the base opens its own stream on the same text
    // with no other one alive.
    CAlertRmPriceRangeBase::ToDataLog(text);
}

// Fields are added by position, without names, so their order and types are the format.
bool CAlertRmPriceRangeFond::BuildBody(Library::Utils::CAlertFieldContainerEx& body) const
{
    const int32_t discount = GetEffectiveDiscount();
    body.AddString(GetKey());
    body.AddString(GetSecCode());
    // Only the low byte travels: 300 is sent as 44, and 200 as -56.
    body.AddInt8(static_cast<int8_t>(GetNumber() & 0xFF));
    // Whole quantities go here; the same two values follow near the end with their decimals.
    body.AddInt64(Library::Utils::FloorTolerant(GetQtyBegin().ToDouble()));
    body.AddInt64(Library::Utils::FloorTolerant(GetQtyEnd().ToDouble()));
    body.AddInt32(discount);
    // The rounded mantissas travel at the values' own scales, without rescaling.
    body.AddInt64(RoundedTo(GetRtlRub(), GetPriceScale()).Mantissa());
    body.AddInt64(RoundedTo(GetRthRub(), GetPriceScale()).Mantissa());
    body.AddInt64(RoundedTo(GetQtyBeginRub(), QtyScale).Mantissa());
    body.AddInt64(RoundedTo(GetQtyEndRub(), QtyScale).Mantissa());
    body.AddInt32(discount);
    // Two constant zeros hold their positions; dropping them would shift every later field.
    body.AddInt32(int32_t{0});
    body.AddInt32(int32_t{0});
    body.AddDouble(GetRcRub());
    body.AddInt32(GetChangeTime());
    body.AddDecimal32(RoundedTo(GetDiscountL(), DiscountScale));
    body.AddDecimal32(RoundedTo(GetDiscountH(), DiscountScale));
    body.AddDecimal64(RoundedTo(GetQtyBegin(), QtyScale));
    body.AddDecimal64(RoundedTo(GetQtyEnd(), QtyScale));
    body.AddString(GetCurrCode());
    return true;
}

} // namespace TS
