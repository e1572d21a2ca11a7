/*
 * Holds the values of a price range alert as decimals of a fixed scale and gives them out in two
 * forms, a line of data-log text and a wire record. FillRecord prepares the record that belongs to
 * a reader and lets the derived class append its fields through BuildBody; SendRecord later sends
 * whatever that reader's record holds. The records are found by reader and not by alert, so for
 * one reader a fill has to come before the send. Both act on a single record kind and differ in
 * what they answer for the others.
 */
#include "Containers/PriceRangeAlertsEx.h"

#include "Containers/DataLogFields.h"
#include "Containers/WireBuffers.h"
#include "PriceRangeFill.h"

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

// The wire records of the type 1401 alerts, one per reader: a table of their own, apart from every other
// alert family's (the zero function below is what tells the tables apart).
void ZeroPriceRangeExRecord(sAlertEx6* record)
{
    zero_sAlertEx6(record);
}
using WireRecords = CWireBuffers<sAlertEx6, &new_sAlertEx6, &ZeroPriceRangeExRecord>;

std::string Cut(const std::string& code)
{
    // A code shorter than the width comes back whole, and position 0 is valid even for an empty
    // code, so this does not throw out_of_range.
    return code.substr(0, CAlertPriceRangeBaseEx::CodeWidth);
}

template <typename T> bool Assign(T& field, const T& value)
{
    // The comparison has to come before the assignment, which overwrites the old value. Storing an
    // equal value returns false.
    const bool changed = field != value;
    field = value;
    return changed;
}
} // namespace

// The codes are cut once, here, so the key and the data id are both built from the cut codes.
CAlertPriceRangeBaseEx::CAlertPriceRangeBaseEx(const std::string& classCode, const std::string& secCode,
                                               const std::string& currCode, uint32_t number)
    : m_classCode(Cut(classCode)), m_secCode(Cut(secCode)), m_currCode(Cut(currCode)), m_number(number)
{
}

CAlertPriceRangeBaseEx::~CAlertPriceRangeBaseEx() = default;

bool CAlertPriceRangeBaseEx::SetDiscountL(const CDecimal64& value)
{
    // A decimal is stored as given; only the overload that takes a double applies the discount
    // scale.
    return Assign(m_discountL, value);
}

bool CAlertPriceRangeBaseEx::SetDiscountL(double value)
{
    // The conversion comes before the comparison, so two doubles that give the same decimal at
    // this scale count as no change.
    return Assign(m_discountL, CDecimal64::FromDouble(value, GetDiscountScale()));
}

bool CAlertPriceRangeBaseEx::SetDiscountH(const CDecimal64& value)
{
    return Assign(m_discountH, value);
}

bool CAlertPriceRangeBaseEx::SetDiscountH(double value)
{
    return Assign(m_discountH, CDecimal64::FromDouble(value, GetDiscountScale()));
}

// Unlike the discount setters, the quantity setters do not report whether the value changed.
void CAlertPriceRangeBaseEx::SetQtyBegin(double value)
{
    m_qtyBegin = CDecimal64::FromDouble(value, GetQtyScale());
}

void CAlertPriceRangeBaseEx::SetQtyEnd(double value)
{
    m_qtyEnd = CDecimal64::FromDouble(value, GetQtyScale());
}

void CAlertPriceRangeBaseEx::SetQtyBeginRub(double value)
{
    m_qtyBeginRub = CDecimal64::FromDouble(value, GetQtyScale());
}

void CAlertPriceRangeBaseEx::SetQtyEndRub(double value)
{
    m_qtyEndRub = CDecimal64::FromDouble(value, GetQtyScale());
}

bool CAlertPriceRangeBaseEx::SetChangeTime(uint32_t value)
{
    return Assign(m_changeTime, value);
}

const CDecimal64& CAlertPriceRangeBaseEx::GetMaxDiscount() const
{
    // Equal discounts give m_discountL. The result refers to a member, so a later SetDiscountL or
    // SetDiscountH can change what the caller sees.
    return m_discountL < m_discountH ? m_discountH : m_discountL;
}

std::string CAlertPriceRangeBaseEx::GetDataId() const
{
    return MakeDataId(m_secCode, m_number, m_currCode);
}

// Right-aligns the security code in 12 characters and the currency code in 4, with the number
// between them unpadded. "SBER", 7 and "RUB" give eight spaces, "SBER7", one space and "RUB".
std::string CAlertPriceRangeBaseEx::MakeDataId(const std::string& secCode, uint32_t number,
                                               const std::string& currCode)
{
    // Codes from outside the record may be longer than 12 characters; the text is then cut to the buffer.
    char buffer[DataIdBufferSize];
    const int length =
        std::snprintf(buffer, sizeof buffer, "%12s%u%4s", secCode.c_str(), number, currCode.c_str());
    // snprintf returns the length the whole text would have had, or a negative number on failure.
    // The clamp turns a failure into an empty string and a cut text into the characters that fit
    // before the terminator.
    return std::string(buffer, static_cast<size_t>(std::clamp(length, 0, int(sizeof buffer) - 1)));
}

std::string CAlertPriceRangeBaseEx::GetKey() const
{
    return m_classCode;
}

bool CAlertPriceRangeBaseEx::FillRecord(uint32_t reader, uint16_t kind)
{
    // Another kind leaves the reader's record untouched and counts as not filled.
    if (kind != 2)
        return false;
    sAlertEx6* record = WireRecords::Prepare(reader);
    return record != nullptr && FillPriceRangeRecord(record, GetAlertType(), m_classCode, GetDataId(),
                                                     [this](Library::Utils::CAlertFieldContainerEx& body)
                                                     { return BuildBody(body); });
}

bool CAlertPriceRangeBaseEx::SendRecord(uint32_t reader, uint32_t connection, uint16_t kind)
{
    // Another kind has nothing to send, and that counts as success here, whereas FillRecord
    // returns false for it.
    if (kind != 2)
        return true;
    sAlertEx6* record = WireRecords::Get(reader);
    return record != nullptr && send_sAlertEx6(connection, record) == 0;
}

const sAlertEx6* CAlertPriceRangeBaseEx::WireRecord(uint32_t reader)
{
    return WireRecords::Get(reader);
}

void CAlertPriceRangeFondEx::ToDataLog(std::string& text) const
{
    CDataOutStream out(text, "PriceRangeFondEx");
    out << CDataField<std::string>(GetKey(), High) << CDataField<std::string>(GetSecCode(), High)
        << CDataField<uint32_t>(GetNumber(), High) << CDataField<std::string>(GetCurrCode(), High);
    // The larger discount is written here as a value of its own, ahead of the two discounts it is
    // chosen from.
    for (const CDecimal64* value :
         {&GetRtlRub(), &GetRthRub(), &GetQtyBeginRub(), &GetQtyEndRub(), &GetMaxDiscount(), &GetRcRub()})
        out << CDataField<std::string>(value->ToString(), Normal);
    out << CDataField<uint32_t>(GetChangeTime(), Normal);
    for (const CDecimal64* value : {&GetDiscountL(), &GetDiscountH(), &GetQtyBegin(), &GetQtyEnd()})
        out << CDataField<std::string>(value->ToString(), Normal);
}

// Appends the values without names, so their order alone tells them apart. It is the same order as
// in ToDataLog, and a field added to one has to take the same place in the other to keep them
// alike.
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
