// The central counterparty's price-range CSV file into the price-range containers.

#include "Loaders/Csv/CcpPriceRangeCsv.h"

#include "Loaders/Csv/CsvFile.h"

#include "Kestrin/GateLog.h"

#include "Kestrin/GateNames.h"
#include "NameTables/GlobalConstants.h"

#include "Containers/Class.h"
#include "Containers/Security.h"

#include "foundation/Utils/Decimal.h"

#include <array>
#include <memory>

namespace TS::Kestrin
{
namespace
{
namespace RangeWords = PriceRangesCsvColumns;
using Library::Utils::CDecimal32;
using Library::Utils::CDecimal64;

// The values of one row; every one zero or empty unless its column is present.
struct CcpRow
{
    // The code as the file writes it: it serves the lookups and the skip messages, while both
    // alerts carry the code held by the class object found.
    std::string classCode;
    std::string secCode;
    uint32_t number = 0;
    std::string currCode;
    CDecimal64 qtyBegin, qtyEnd;
    CDecimal32 discount, discountL, discountH;
    // Kept as decimals up to the alerts; of these five, rcRub alone is turned into a double, and
    // just for the stock-market alert.
    CDecimal64 rtlRub, rthRub, qtyBeginRub, qtyEndRub, rcRub;
    uint32_t changeTime = 0;
};

// A fixed-point cell: the digits after the point give the scale; not a plain decimal gives 0. A 64-bit
// mantissa that does not fit is refused with the column's range error.
template <typename Decimal>
Decimal DecimalCell(const CCsvRow& row, std::string_view column, bool commaToPoint)
{
    // A missing column is no error: the value stays a default decimal, so a file may leave out the
    // numeric columns.
    const std::string_view* cell = row.Find(column);
    if (cell == nullptr)
        return Decimal();
    std::string text(*cell);
    // With the flag set, "12,5" becomes "12.5" and is read as mantissa 125 with scale 1. The two
    // plain quantity columns are read without this step.
    if (commaToPoint)
        NormalizeDecimalComma(text);
    try
    {
        return Decimal(text, false);
    }
    catch (const std::out_of_range&)
    {
        // Turned into the same exception that Integer throws for a number out of range, so a
        // refused decimal and a refused integer leave ReadRow alike, naming their column.
        throw CCsvCellError(std::string(column), text);
    }
}

// Touches no container, so an exception from a cell leaves both of them as they were.
CcpRow ReadRow(const CCsvRow& row)
{
    CcpRow values;
    values.classCode = row.Text(RangeWords::CLASSCODE);
    values.secCode = row.Text(RangeWords::SECCODE);
    // Integer throws for a number beyond 32 signed bits instead of clamping it, so a wrong range
    // number cannot replace another range's alert.
    values.number = static_cast<uint32_t>(row.Integer(RangeWords::CCPNUM));
    values.currCode = row.Text(RangeWords::CURRCODE);
    values.qtyBegin = DecimalCell<CDecimal64>(row, RangeWords::QTYBEGIN, false);
    values.qtyEnd = DecimalCell<CDecimal64>(row, RangeWords::QTYEND, false);
    values.discount = DecimalCell<CDecimal32>(row, RangeWords::DISCOUNT, true);
    values.discountL = DecimalCell<CDecimal32>(row, RangeWords::DISCOUNT_L, true);
    values.discountH = DecimalCell<CDecimal32>(row, RangeWords::DISCOUNT_H, true);
    values.rtlRub = DecimalCell<CDecimal64>(row, RangeWords::RTL_RUB, true);
    values.rthRub = DecimalCell<CDecimal64>(row, RangeWords::RTH_RUB, true);
    values.qtyBeginRub = DecimalCell<CDecimal64>(row, RangeWords::QTYBEGIN_RUB, true);
    values.qtyEndRub = DecimalCell<CDecimal64>(row, RangeWords::QTYEND_RUB, true);
    values.rcRub = DecimalCell<CDecimal64>(row, RangeWords::RCRUB, true);
    // "10:15:30" gives 101530. A malformed time or an hour such as 24 gives 0 and does not refuse
    // the row; the result is never negative, so the cast keeps it.
    values.changeTime = static_cast<uint32_t>(ParseTimeOfDay(row.Text(RangeWords::CHANGE_TIME)));
    return values;
}

// Mantissa and scale are carried over unchanged, so 125 with scale 1 is still 12.5 and no rounding
// through a double takes place.
CDecimal64 Widen(const CDecimal32& value)
{
    return CDecimal64(value.Mantissa(), value.Scale());
}

void AddExtended(const CcpRow& v, const std::string& classCode, TS::CRmPriceRangeExContainer& rangesEx)
{
    auto alert = std::make_unique<TS::CAlertPriceRangeFondEx>(classCode, v.secCode, v.currCode, v.number);
    alert->SetRtlRub(v.rtlRub);
    alert->SetRthRub(v.rthRub);
    alert->SetQtyBeginRub(v.qtyBeginRub);
    alert->SetQtyEndRub(v.qtyEndRub);
    alert->SetRcRub(v.rcRub);
    alert->SetChangeTime(v.changeTime);
    // The row holds the discounts in 32 bits, hence the widening. The plain discount is not passed
    // on here; it goes to the stock-market alert.
    alert->SetDiscountL(Widen(v.discountL));
    alert->SetDiscountH(Widen(v.discountH));
    alert->SetQtyBegin(v.qtyBegin);
    alert->SetQtyEnd(v.qtyEnd);
    // Logged before the container decides, so the line also appears for an alert that is then
    // discarded because its data id is already held.
    Log::Info(Syslog::Info::AddCCPPriceRangeEx,
              Log::Formatted("RmPriceRangeFondEx [%s][%s]", classCode, v.secCode));
    rangesEx.AddAlert(std::move(alert));
}

// Unlike the extended alert, this one needs the security's price scale, so it can be built only
// once the security is found.
void AddStockMarket(const CcpRow& v, const std::string& classCode, uint16_t priceScale,
                    TS::CRmPriceRangeContainer& ranges)
{
    auto alert = std::make_unique<TS::CAlertRmPriceRangeFond>(classCode, v.secCode, v.number, priceScale);
    alert->SetQtyBegin(v.qtyBegin);
    alert->SetQtyEnd(v.qtyEnd);
    alert->SetDiscount(v.discount);
    alert->SetRtlRub(v.rtlRub);
    alert->SetRthRub(v.rthRub);
    alert->SetQtyBeginRub(v.qtyBeginRub);
    alert->SetQtyEndRub(v.qtyEndRub);
    alert->SetDiscountL(v.discountL);
    alert->SetDiscountH(v.discountH);
    alert->SetRcRub(v.rcRub.ToDouble());
    alert->SetChangeTime(v.changeTime);
    alert->SetCurrCode(v.currCode);
    Log::Info(Syslog::Info::AddCCPPriceRange,
              Log::Formatted("RmPriceRangeFond [%s][%s]", classCode, v.secCode));
    // Ownership passes on here. A later row with the same security code and range number updates
    // the alert already held, so the last such row wins.
    AddOrReplacePriceRange(ranges, std::move(alert));
}

CsvRowResult LoadRow(const CCsvRow& row, const CPriceRangeTargets& targets)
{
    // Read ahead of the other cells so that a row of an unknown class is rejected before any
    // number is converted.
    const std::string classCode(row.Text(RangeWords::CLASSCODE));
    const TS::CClass* cls = targets.classes.FindClass(classCode);
    if (cls == nullptr)
    {
        Log::Warning(Syslog::Warning::UnknownCCPClass, "class", classCode, "");
        return CsvRowResult::Rejected;
    }
    // Every conversion first, so that a refused number leaves neither alert of the row behind.
    const CcpRow values = ReadRow(row);
    const std::string clsCode = cls->GetClassCode();
    // An empty currency skips just the extended alert; the row goes on and can still be accepted
    // with its stock-market alert.
    if (values.currCode.empty())
        Log::Info(Syslog::Info::InfoFreeText,
                  Log::Formatted("Skip send alert(type=1401), empty currency code.[ClassCode=%s][SecCode=%s]",
                                 values.classCode, values.secCode));
    else
        AddExtended(values, clsCode, targets.rangesEx);
    // Looked up after the extended alert, which does not depend on it: a row with an unknown
    // security is answered as rejected, yet its extended alert stays added.
    const TS::CSecurity* security = targets.securities.FindSecurity(values.classCode, values.secCode);
    if (security == nullptr)
    {
        Log::Info(
            Syslog::Info::InfoFreeText,
            Log::Formatted("Skip send alert(type=806), unable find Security. [ClassCode=%s][SecCode=%s]",
                           values.classCode, values.secCode));
        Log::Warning(Syslog::Warning::UnknownCCPClass, "security", values.classCode, values.secCode);
        return CsvRowResult::Rejected;
    }
    AddStockMarket(values, clsCode, security->GetScale(), targets.ranges);
    return CsvRowResult::Accepted;
}
} // namespace

// False means that the file could not be opened as input with its class and security code columns;
// rejected rows do not change the answer.
bool LoadCcpPriceRangeCsvFile(const std::string& path, char delimiter, const CPriceRangeTargets& targets)
{
    CCsvFile file;
    if (!OpenCsvInput(file, path, delimiter, Syslog::Info::InfoParameter,
                      std::array<std::string_view, 2>{RangeWords::CLASSCODE, RangeWords::SECCODE}))
        return false;
    ForEachCsvRow(file, [&](const CCsvRow& row) { return LoadRow(row, targets); });
    return true;
}
} // namespace TS::Kestrin
