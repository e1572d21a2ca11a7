// The members both price-range alert families share, made for each family's traits.

#include "Containers/PriceRangeAlert.h"

#include "Containers/PriceRangeAlerts.h"
#include "Containers/PriceRangeAlertsEx.h"
#include "Containers/WireBuffers.h"
#include "PriceRangeFill.h"

namespace TS
{
namespace
{
// The answer compares against the old value, so the comparison has to come before the store. The
// store happens even when the two compare equal, leaving the field holding exactly what was
// passed.
template <typename T> bool AssignChanged(T& field, const T& value)
{
    const bool changed = field != value;
    field = value;
    return changed;
}

// The wire records of a family, one per reader: a table of its own, apart from every other alert
// family's (the traits' zero function is what tells the tables apart).
template <typename Traits> using WireRecords = CWireBuffers<sAlertEx6, &new_sAlertEx6, &Traits::ZeroRecord>;
} // namespace

// The three codes are stored as Cut returns them, so later reads may differ from the arguments;
// the number is kept as given.
template <typename Traits>
CPriceRangeAlert<Traits>::CPriceRangeAlert(const std::string& classCode, const std::string& secCode,
                                           const std::string& currCode, uint32_t number)
    : m_classCode(Cut(classCode)), m_secCode(Cut(secCode)), m_currCode(Cut(currCode)), m_number(number)
{
}

// Unlike the discount setters, the quantity setters give no answer about a change; a caller that
// needs one must compare for itself.
template <typename Traits> void CPriceRangeAlert<Traits>::SetQtyBegin(double value)
{
    m_qtyBegin = Library::Utils::CDecimal64::FromDouble(value, QtyScale);
}

template <typename Traits> void CPriceRangeAlert<Traits>::SetQtyEnd(double value)
{
    m_qtyEnd = Library::Utils::CDecimal64::FromDouble(value, QtyScale);
}

template <typename Traits> void CPriceRangeAlert<Traits>::SetQtyBeginRub(double value)
{
    m_qtyBeginRub = Library::Utils::CDecimal64::FromDouble(value, QtyScale);
}

template <typename Traits> void CPriceRangeAlert<Traits>::SetQtyEndRub(double value)
{
    m_qtyEndRub = Library::Utils::CDecimal64::FromDouble(value, QtyScale);
}

template <typename Traits> bool CPriceRangeAlert<Traits>::SetDiscountL(const Discount& value)
{
    return AssignChanged(m_discountL, value);
}

// The double is converted before it is compared, so two inputs that convert to the same decimal
// count as no change.
template <typename Traits> bool CPriceRangeAlert<Traits>::SetDiscountL(double value)
{
    return AssignChanged(m_discountL, Traits::DiscountFromDouble(value));
}

template <typename Traits> bool CPriceRangeAlert<Traits>::SetDiscountH(const Discount& value)
{
    return AssignChanged(m_discountH, value);
}

template <typename Traits> bool CPriceRangeAlert<Traits>::SetDiscountH(double value)
{
    return AssignChanged(m_discountH, Traits::DiscountFromDouble(value));
}

template <typename Traits> bool CPriceRangeAlert<Traits>::SetChangeTime(uint32_t value)
{
    return AssignChanged(m_changeTime, value);
}

// Fills the record that SendRecord and WireRecord later look up under the same reader. The record
// belongs to the family's table and not to this alert, so another alert of the family filling for
// that reader takes its place; send before that happens. False means an unserved kind, no record,
// or a body that failed to build.
template <typename Traits> bool CPriceRangeAlert<Traits>::FillRecord(uint32_t reader, uint16_t kind)
{
    // Checked before Prepare, so an unserved kind leaves the reader's record untouched.
    if (!Traits::Serves(kind))
        return false;
    sAlertEx6* record = WireRecords<Traits>::Prepare(reader);
    return record != nullptr && FillPriceRangeRecord(record, GetAlertType(), m_classCode, GetDataId(),
                                                     [this](Library::Utils::CAlertFieldContainerEx& body)
                                                     { return BuildBody(body); });
}

template <typename Traits>
bool CPriceRangeAlert<Traits>::SendRecord(uint32_t reader, uint32_t connection, uint16_t kind)
{
    // The answer for an unserved kind comes from the traits, so it need not mean failure.
    if (!Traits::Serves(kind))
        return Traits::UnservedSendAnswer;
    sAlertEx6* record = WireRecords<Traits>::Get(reader);
    // The send function reports success as 0, which becomes true here.
    return record != nullptr && send_sAlertEx6(connection, record) == 0;
}

template <typename Traits> const sAlertEx6* CPriceRangeAlert<Traits>::WireRecord(uint32_t reader)
{
    return WireRecords<Traits>::Get(reader);
}

// The member bodies are defined in this source file, so a new family needs its own instantiation
// line here, or its users fail to link.
template class CPriceRangeAlert<RmPriceRangeTraits>;
template class CPriceRangeAlert<PriceRangeExTraits>;
} // namespace TS
