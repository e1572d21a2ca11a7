// The gate's step for the exchange price-range XML file: the range definitions of the settings, the
// file's securities into the exchange class, and per security and range one alert of each kind.

#include "Loaders/MsePriceRanges.h"

#include "Loaders/Csv/CsvCells.h"
#include "Loaders/MsePriceRangeLoader.h"
#include "Loaders/PriceRangeTargets.h"

#include "Kestrin/GateLog.h"

#include "Kestrin/GateNames.h"
#include "Kestrin/KestrinClass.h"
#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinSecurity.h"
#include "Kestrin/LoaderInputs.h"
#include "NameTables/GlobalConstants.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/Utils/Decimal.h"
#include "foundation/Utils/Rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TS::Kestrin
{
namespace
{
using Library::Utils::CDecimal32;
using Library::Utils::CDecimal64;
using MseSecurity = CMsePriceRangeLoader::CMseSecurity;

// Load finds the range sections by this prefix and ReadMseRangeSection cuts the same prefix off to
// get the number, so both must use this one constant.
constexpr const char* RangePrefix = GateSections::MseRangePrefix;
// The part after the prefix: a number from 0 to 255 without leading zeros.
constexpr const char* RangeNumberPattern = "^([0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])$";

// One quantity interval with its price bounds, applied to every security of the file.
// ReadMseRangeSection sets all five fields before it returns a definition, so the defaults here
// never reach an alert. The ends are whole 32-bit numbers held as double, ready for the products
// with the mid price.
struct RangeDefinition
{
    uint32_t number = 0;
    double start = 0;
    double end = 1000;
    double lower = 0;
    double upper = 1000;
};

// D(x): the decimal of x with the decimals it keeps at 15 significant digits (at most 18), its mantissa
// rounded toward minus infinity with the tolerance of the rounding helpers.
CDecimal64 D(double x)
{
    const uint16_t scale = std::min<uint16_t>(Library::Utils::DecimalPlaces(x), CDecimal64::MaxDigits);
    return CDecimal64::FromDoubleFloor(x, scale);
}

// Keeps the scale and clamps the mantissa to 32 bits, so a value too large saturates instead of
// wrapping to another sign. With scale 2, a mantissa of 3000000000 becomes 2147483647, which reads
// as 21474836.47.
CDecimal32 Narrow(const CDecimal64& value)
{
    const int64_t m = std::clamp<int64_t>(value.Mantissa(), std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max());
    return CDecimal32(static_cast<int32_t>(m), value.Scale());
}

// One range section into a definition; none (with a warning naming the section) when a bound is out of
// the double range, so that a bad section cannot end the load.
std::optional<RangeDefinition> ReadMseRangeSection(const Library::Ini::CIniFile& settings,
                                                   const std::string& section)
{
    RangeDefinition range;
    // The number pattern lets through only 0 to 255 after the prefix, so stoul has digits to read
    // and the cast loses nothing.
    range.number = static_cast<uint32_t>(std::stoul(section.substr(std::string(RangePrefix).size())));
    // A range end beyond 32 bits would be cut into another number: the section is skipped, naming it.
    std::string message;
    const std::optional<int64_t> start =
        Library::Ini::ReadRanged(settings, section, GateSettings::RangeStart, message);
    // The end is read only when the start was good, so the message still describes the first
    // failure when it is logged.
    const std::optional<int64_t> end =
        start ? Library::Ini::ReadRanged(settings, section, GateSettings::RangeEnd, message) : std::nullopt;
    if (!start || !end)
    {
        Log::Warning(Syslog::Warning::WarningFreeText, message + "; the section is skipped.");
        return std::nullopt;
    }
    range.start = static_cast<int32_t>(*start);
    range.end = static_cast<int32_t>(*end);
    // Both bounds are read before either is checked, so one warning serves for the two and names
    // the section, not the bound.
    const std::optional<double> lower =
        LeadingDouble(Library::Ini::ReadText(settings, section, GateSettings::LowerBound));
    const std::optional<double> upper =
        LeadingDouble(Library::Ini::ReadText(settings, section, GateSettings::UpperBound));
    if (!lower || !upper)
    {
        Log::Warning(Syslog::Warning::WarningFreeText,
                     "Settings [" + section +
                         "]: a bound is out of the range of numbers; the section is skipped.");
        return std::nullopt;
    }
    range.lower = *lower;
    range.upper = *upper;
    return range;
}

// What stays the same for all securities of one load. Apart from the targets it holds references,
// to the loader's inputs and to locals of Load, so it must not outlive that call.
struct MseRun
{
    const std::string& fileName;
    const std::string& classCode;
    const std::string& faceUnit;
    const std::vector<RangeDefinition>& ranges;
    CPriceRangeTargets targets;
};

// Makes the security that the caller will own, from the file's texts and fixed values for what the
// file does not give. An empty face unit leaves the one the new object has.
std::unique_ptr<TS::CKestrinSecurity> BuildSecurity(const MseSecurity& parsed, TS::CClass& cls,
                                                    const std::string& faceUnit)
{
    auto security = std::make_unique<TS::CKestrinSecurity>();
    security->SetClass(&cls);
    security->SetSecCode(parsed.ticker);
    security->SetIsin(parsed.isin);
    if (!faceUnit.empty())
        security->SetFaceUnit(faceUnit);
    security->SetName(parsed.shortName, parsed.shortName, Library::Lang::Russian);
    // The scale comes from the two rates, the larger count of decimals winning: 12.5 and 7.25 give
    // 2. The tolerance is needed because the reader multiplied the rates by 100, and in binary
    // floating point 0.07 * 100 is 7.000000000000001, not 7.
    const uint16_t scale = std::max(Library::Utils::DecimalPlacesWithin(parsed.range.rateUp, 0.000001),
                                    Library::Utils::DecimalPlacesWithin(parsed.range.rateDown, 0.000001));
    security->SetScale(scale);
    security->SetFaceValue(1.0);
    security->SetMinStep(1);
    security->SetMatDate(0);
    security->SetLotSize(1);
    return security;
}

// Adds two alerts per range, one to each container, with the same numbers in different types. With
// no usable range the loop does nothing, and the security is still added by the caller.
void AddAlerts(const MseRun& run, const MseSecurity& parsed, uint16_t priceScale)
{
    // The rates belong to the security, not to a range, so they are converted once before the
    // loop. They are percentages already: a file value of 0.05 arrives here as 5.
    const CDecimal64 discountL = D(parsed.range.rateDown);
    const CDecimal64 discountH = D(parsed.range.rateUp);
    const uint32_t changeTime = static_cast<uint32_t>(ParseTimeOfDay(parsed.range.updateTime));
    for (const RangeDefinition& range : run.ranges)
    {
        // The middle of the bounds turns quantities into amounts. Bounds 90 and 110 give 100, so a
        // range from 0 to 1000 becomes amounts from 0 to 100000.
        const double mid = (range.lower + range.upper) * 0.5;
        auto alert = std::make_unique<TS::CAlertRmPriceRangeFond>(run.classCode, parsed.ticker, range.number,
                                                                  priceScale);
        alert->SetCurrCode(run.faceUnit);
        alert->SetQtyBegin(D(range.start));
        alert->SetQtyEnd(D(range.end));
        alert->SetRtlRub(D(range.lower));
        alert->SetRthRub(D(range.upper));
        alert->SetQtyBeginRub(D(mid * range.start));
        alert->SetQtyEndRub(D(mid * range.end));
        // This alert takes 32-bit discounts, hence the narrowing; the extended one below gets the
        // 64-bit values unchanged.
        alert->SetDiscountL(Narrow(discountL));
        alert->SetDiscountH(Narrow(discountH));
        // Going through D and back gives this double the same rounding as the decimal stored in
        // the extended alert.
        alert->SetRcRub(D(mid).ToDouble());
        alert->SetChangeTime(changeTime);
        AddOrReplacePriceRange(run.targets.ranges, std::move(alert));

        auto extended = std::make_unique<TS::CAlertPriceRangeFondEx>(run.classCode, parsed.ticker,
                                                                     run.faceUnit, range.number);
        extended->SetQtyBegin(D(range.start));
        extended->SetQtyEnd(D(range.end));
        extended->SetRtlRub(D(range.lower));
        extended->SetRthRub(D(range.upper));
        extended->SetQtyBeginRub(D(mid * range.start));
        extended->SetQtyEndRub(D(mid * range.end));
        extended->SetDiscountL(discountL);
        extended->SetDiscountH(discountH);
        extended->SetRcRub(D(mid));
        extended->SetChangeTime(changeTime);
        Log::Info(Syslog::Info::InfoFreeText,
                  Log::Formatted("Add MSE price range: [%s][%s]", run.classCode, parsed.ticker));
        run.targets.rangesEx.AddAlert(std::move(extended));
    }
}

// Turns the parsed entries into securities with their alerts, in file order. A bad or repeated
// entry is skipped with a warning and the rest go on.
void AddSecurities(const MseRun& run, TS::CClass& cls, const std::vector<MseSecurity>& parsed)
{
    for (std::size_t i = 0; i < parsed.size(); ++i)
    {
        const MseSecurity& entry = parsed[i];
        // The ticker is the security's code and its alerts' key: an element without one gives neither.
        if (entry.ticker.empty())
        {
            // The position is counted from 1, so the first entry of the list is reported as
            // element 1.
            Log::Warning(Syslog::Warning::WarningFreeText, "File [" + run.fileName + "]: SECURITY element " +
                                                               std::to_string(i + 1) +
                                                               " has no Ticker; it is skipped.");
            continue;
        }
        std::unique_ptr<TS::CKestrinSecurity> security = BuildSecurity(entry, cls, run.faceUnit);
        const std::string classCode =
            security->GetClass() != nullptr ? security->GetClass()->GetClassCode() : "";
        const std::string secCode = security->GetSecCode();
        Log::Info(Syslog::Info::AddSecurity, classCode, secCode, security->GetIsin(),
                  security->GetName(Library::Lang::Russian).first, security->GetScale());
        // The check comes before the alerts, so a code that is already present keeps its security
        // and gets no alerts from this entry. It covers securities that were there before the load
        // as well as a ticker repeated in the file, where the first one wins.
        if (run.targets.securities.FindData(classCode, secCode) != nullptr)
        {
            Log::Warning(Syslog::Warning::SkipDuplicateSecurity, classCode, secCode);
            continue;
        }
        AddAlerts(run, entry, security->GetScale());
        // Ownership moves to a pointer of the base type for the container. The old pointer is null
        // from here on, so the alerts, which need the security's scale, are made first.
        std::unique_ptr<TS::CSecurity> owned = std::move(security);
        run.targets.securities.AddSecurity(owned);
    }
}
} // namespace

// Checks the settings and reads the file before it changes the class or adds securities, so each
// return of false leaves those as they were. An empty file name returns false without a log entry.
// True means that the file gave at least one entry, even if all of them were then skipped.
template <> bool CExchangePriceRangesLoader::Load()
{
    const Library::Ini::CIniFile& settings = m_inputs.settings;
    const std::string& fileName = m_inputs.msePriceRangeFileName;
    if (fileName.empty())
        return false;
    Log::Info(Syslog::Info::LoadingMSEPR);
    const std::optional<CPriceRangeTargets> targets = FindPriceRangeTargets(m_inputs.global);
    if (!targets)
        return false;
    const std::string classCode = Library::Ini::ReadText(settings, GateSettings::MseClassCode);
    // The cast gives null for an unknown class code and also for a class of another type, so both
    // end in the same warning.
    auto* cls = dynamic_cast<Data::CKestrinClass*>(targets->classes.FindClass(classCode));
    if (cls == nullptr)
    {
        Log::Warning(Syslog::Warning::MSEClassNotDefined, classCode);
        return false;
    }
    const std::vector<std::string> sections = settings.FindSectionsRegex(RangePrefix, RangeNumberPattern);
    if (sections.empty())
    {
        Log::Warning(Syslog::Warning::NoSectionDefinedForMSEPR, RangePrefix);
        return false;
    }
    // Only the absence of sections stops the load. If every section is skipped as bad, the list
    // stays empty and the securities are added without alerts.
    std::vector<RangeDefinition> definitions;
    for (const std::string& section : sections)
        if (const std::optional<RangeDefinition> range = ReadMseRangeSection(settings, section))
            definitions.push_back(*range);

    CMsePriceRangeLoader loader;
    if (loader.LoadAny(Library::FileUtils::GetFullPath(fileName)) != CMsePriceRangeLoader::FileResult::Loaded)
        return false;
    // Read moves the parsed list to where Securities finds it, so it has to come between LoadAny
    // and the first use. After a successful LoadAny this check catches a file that is well read
    // but holds no SECURITY element.
    if (!loader.Read() || loader.Securities().empty())
    {
        Log::Warning(Syslog::Warning::FailedLoadMSEPRFromFile, fileName);
        return false;
    }
    const std::string faceUnit = Library::Ini::ReadText(settings, GateSettings::MseFaceUnit);
    // The currency is added to the class only now, when there are securities to load, and before
    // the first of them is built with it as face unit.
    cls->AddCurrency(faceUnit);
    Log::Info(Syslog::Info::GetSecFromMSEFile, static_cast<uint64_t>(loader.Securities().size()));
    const MseRun run{fileName, classCode, faceUnit, definitions, *targets};
    AddSecurities(run, *cls, loader.Securities());
    return true;
}
} // namespace TS::Kestrin
