/*
 * Serves the price-range family whose data id includes the currency code, so alerts differing only
 * in currency have separate ids. Values are kept as 64-bit decimals and go into the wire body as
 * they are, with no rounding step. The data log and the body list the same fields in the same
 * order, and the larger discount is worked out on each read instead of being stored.
 */
#include "Containers/PriceRangeAlertsEx.h"

#include "Containers/DataLogFields.h"

#include "foundation/Utils/DataOutStream.h"

#include <algorithm>
#include <cstdio>

namespace TS
{
namespace
{
// Data-log levels of the text-form fields.
constexpr uint16_t High = 2, Normal = 1;
using Library::Utils::CDecimal64;
using Library::Utils::DataLogging::CDataField;
using Library::Utils::DataLogging::CDataOutStream;

} // namespace

// Uses the class-wide discount scale, so every discount set from a double has the same number of
// decimals.
CDecimal64 PriceRangeExTraits::DiscountFromDouble(double value)
{
    return CDecimal64::FromDouble(value, CAlertPriceRangeBaseEx::GetDiscountScale());
}

void PriceRangeExTraits::ZeroRecord(sAlertEx6* record)
{
    zero_sAlertEx6(record);
}

CAlertPriceRangeBaseEx::CAlertPriceRangeBaseEx(const std::string& classCode, const std::string& secCode,
                                               const std::string& currCode, uint32_t number)
    : CPriceRangeAlert(classCode, secCode, currCode, number)
{
}

CAlertPriceRangeBaseEx::~CAlertPriceRangeBaseEx() = default;

// Equal bounds give the low one. The result refers to a member, so it is valid only while the
// alert lives and follows later changes to that bound.
const CDecimal64& CAlertPriceRangeBaseEx::GetMaxDiscount() const
{
    return m_discountL < m_discountH ? m_discountH : m_discountL;
}

std::string CAlertPriceRangeBaseEx::GetDataId() const
{
    return MakeDataId(m_secCode, m_number, m_currCode);
}

// "ABC", 7 and "USD" give nine spaces, "ABC7", one space and "USD". The number is not padded, so
// the currency's position moves with its digit count.
std::string CAlertPriceRangeBaseEx::MakeDataId(const std::string& secCode, uint32_t number,
                                               const std::string& currCode)
{
    // Codes from outside the record may be longer than 12 characters; the text is then cut to the buffer.
    char buffer[DataIdBufferSize];
    const int length =
        std::snprintf(buffer, sizeof buffer, "%12s%u%4s", secCode.c_str(), number, currCode.c_str());
    // The clamp also turns a negative snprintf result into an empty id.
    return std::string(buffer, static_cast<size_t>(std::clamp(length, 0, int(sizeof buffer) - 1)));
}

void CAlertPriceRangeFondEx::ToDataLog(std::string& text) const
{
    CDataOutStream out(text, "PriceRangeFondEx");
    out << CDataField<std::string>(GetKey(), High) << CDataField<std::string>(GetSecCode(), High)
        << CDataField<uint32_t>(GetNumber(), High) << CDataField<std::string>(GetCurrCode(), High);
    for (const CDecimal64* value :
         {&GetRtlRub(), &GetRthRub(), &GetQtyBeginRub(), &GetQtyEndRub(), &GetMaxDiscount(), &GetRcRub()})
        out << CDataField<std::string>(value->ToString(), Normal);
    out << CDataField<uint32_t>(GetChangeTime(), Normal);
    for (const CDecimal64* value : {&GetDiscountL(), &GetDiscountH(), &GetQtyBegin(), &GetQtyEnd()})
        out << CDataField<std::string>(value->ToString(), Normal);
}

// Keep the order in step with ToDataLog. Unlike the other family's body, the number goes out as 32
// bits instead of its low byte, and each decimal is passed whole instead of as a bare mantissa.
bool CAlertPriceRangeFondEx::BuildBody(Library::Utils::CAlertFieldContainerEx& body) const
{
    body.AddString(GetKey());
    body.AddString(GetSecCode());
    body.AddInt32(GetNumber());
    body.AddString(GetCurrCode());
    for (const CDecimal64* value :
         {&GetRtlRub(), &GetRthRub(), &GetQtyBeginRub(), &GetQtyEndRub(), &GetMaxDiscount(), &GetRcRub()})
        body.AddDecimal64(*value);
    body.AddInt32(GetChangeTime());
    for (const CDecimal64* value : {&GetDiscountL(), &GetDiscountH(), &GetQtyBegin(), &GetQtyEnd()})
        body.AddDecimal64(*value);
    return true;
}

} // namespace TS
