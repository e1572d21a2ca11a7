// Futures client limits from the futures-limits CSV file into "FutLim".

#include "Loaders/Csv/CsvFutLimits.h"

#include "Loaders/Csv/CsvFile.h"

#include "Kestrin/GateLog.h"
#include "LoaderSettings.h"

#include "Kestrin/Dictionaries.h"
#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinTS.h"
#include "Kestrin/LoaderInputs.h"

#include "Containers/Firm.h"
#include "Containers/FutClientLimit.h"
#include "Containers/KeyedContainers.h"

#include "Kestrin/GateNames.h"
#include "NameTables/GlobalConstants.h"

#include <array>
#include <memory>
#include <string_view>

namespace TS::Kestrin
{
namespace
{
namespace LimitWords = FutLimitsCsvColumns;
using Limit = TS::CFutClientLimit;

// One column of the limit: its name and how its present cell is set on the record.
struct LimitColumn
{
    std::string_view column;
    // A plain function pointer, so the table's lambdas cannot capture: the column name is handed
    // back to them as an argument.
    void (*read)(Limit&, const CCsvRow&, std::string_view column);
};

// An amount in units, kept in hundredths by the record's setter.
#define TS_LIMIT_AMOUNT(name, Setter)                                                                        \
    LimitColumn                                                                                              \
    {                                                                                                        \
        LimitWords::name, [](Limit& limit, const CCsvRow& row, std::string_view column)                      \
        { limit.Setter(row.Units(column, 100)); }                                                            \
    }
// The columns after the codes and the limit type, in the order they are read.
const std::array<LimitColumn, 17> LimitColumns = {
    TS_LIMIT_AMOUNT(LIQUIDITY_COEFF, SetLiquidityCoeff),
    LimitColumn{LimitWords::KGO, [](Limit& limit, const CCsvRow& row, std::string_view column)
                { limit.SetKgo(row.ScaledHalfUp32(column, 100)); }},
    TS_LIMIT_AMOUNT(CBP_PREV_LIMIT, SetCbpPrevLimit),
    TS_LIMIT_AMOUNT(CBPLIMIT, SetCbpLimit),
    TS_LIMIT_AMOUNT(CBPLPLANNED, SetCbplPlanned),
    TS_LIMIT_AMOUNT(CBPLUSED, SetCbplUsed),
    TS_LIMIT_AMOUNT(CBPLUSED_FOR_POSITIONS, SetCbplUsedForPositions),
    TS_LIMIT_AMOUNT(ACCRUEDINT, SetAccruedInt),
    TS_LIMIT_AMOUNT(TS_COMISSION, SetTsComission),
    TS_LIMIT_AMOUNT(OPTIONS_PREMIUM, SetOptionsPremium),
    TS_LIMIT_AMOUNT(NET_OPTIONS_VALUE, SetNetOptionValue),
    TS_LIMIT_AMOUNT(REAL_VARMARGIN, SetRealVm),
    TS_LIMIT_AMOUNT(VARMARGIN, SetVarMargin),
    LimitColumn{
        LimitWords::RISKLEVEL, [](Limit& limit, const CCsvRow& row, std::string_view column)
        { limit.SetRiskLevel(static_cast<uint32_t>(FindRiskLevelCode(std::string(row.Text(column))))); }},
    TS_LIMIT_AMOUNT(GO_PLANNED, SetGoPlanned),
    TS_LIMIT_AMOUNT(GO_WITHOUT_ORDERS, SetGoWithoutOrders),
    TS_LIMIT_AMOUNT(INDICATIVE_VARMARGIN, SetIndicativeVarMargin),
};
#undef TS_LIMIT_AMOUNT

// What LoadRow needs besides the row, the same for the whole file. These are references, so the
// run must not outlive Load's locals.
struct LimitsRun
{
    const CLoaderInputs& inputs;
    const CCsvFile& file;
    TS::CFirmContainer& firms;
    TS::CContainer& limits;
};

// Fills a local record and adds it only when every check has passed, so a rejected row leaves the
// container as it was. The same holds when a cell read throws CCsvCellError: it goes up to
// ForEachCsvRow, which tallies it and reads on.
CsvRowResult LoadRow(LimitsRun& run, const CCsvRow& row)
{
    Limit limit;
    limit.SetFirmId(std::string(row.Text(LimitWords::FIRMID)));
    const TS::CFirm* firm = run.firms.FindFirm(limit.GetFirmId());
    if (firm == nullptr)
    {
        Log::Warning(Syslog::Warning::UnknownFutLimElem, "firm", limit.GetFirmId());
        return CsvRowResult::Rejected;
    }
    // The trade account is the limit's key beside the firm (and the account it may generate).
    limit.SetTrdAccId(std::string(row.Text(LimitWords::TRDACCID)));
    if (limit.GetTrdAccId().empty())
    {
        WarnRowSkipped(run.file, "the limit of firm [" + limit.GetFirmId() + "] has no trade account (" +
                                     std::string(LimitWords::TRDACCID) + ")");
        return CsvRowResult::Rejected;
    }
    // Optional, as is the limit type below: when Find answers null the record keeps its initial
    // value, and the row can still be accepted.
    if (const std::string_view* cell = row.Find(LimitWords::CURRCODE))
        limit.SetCurrCode(std::string(*cell));
    if (const std::string_view* cell = row.Find(LimitWords::LIMIT_TYPE))
    {
        const auto& codes = run.inputs.futLimitTypeCodes;
        const std::string type(*cell);
        // Only the cell is put through ToUpperRu, so the table's keys must be in that form
        // already; the warning shows the cell as written.
        const auto found = codes.find(CKestrinTS::ToUpperRu(type));
        if (found == codes.end())
        {
            Log::Warning(Syslog::Warning::UnknownFutLimElem, "type", type);
            return CsvRowResult::Rejected;
        }
        limit.SetLimitType(found->second);
    }
    // A column the row does not have is left alone, so a short row is loaded with what it has.
    for (const LimitColumn& entry : LimitColumns)
        if (row.Has(entry.column))
            entry.read(limit, row, entry.column);

    // Logged after the cells are read, so a row that fails there is not logged as added.
    Log::Info(Syslog::Info::AddFutLim, limit.GetFirmId(), limit.GetTrdAccId(), limit.GetLimitType(),
              limit.GetCurrCode());
    // The container gets its own heap copy; the local record goes on being used below.
    run.limits.AddElement(std::make_unique<Limit>(limit));
    if (run.inputs.autoGenerateAccounts)
        run.inputs.addTrdAcc(*firm, limit.GetTrdAccId());
    return CsvRowResult::Accepted;
}
} // namespace

// False means that the file was refused or a container is absent. Once reading starts the answer
// is true, even if no row was accepted or the stop flag ended it early.
template <> bool CCsvFutLimitsLoader::Load()
{
    const CLoaderInputs& in = m_inputs;
    const Library::Ini::CIniFile& settings = in.settings;
    const Library::Ini::CIniFile& futOpt = in.futOptParams;
    const common::Setting& name = GateSettings::FutLimitsFileName;
    const std::string path = ResolveInputFile(futOpt, name);
    CCsvFile file;
    // Set before opening, which does not reset it; NextRow then looks at it for each line.
    file.StopWhen(&in.global.StopFlag());
    // One of these names in the header is enough to go on. The array is a temporary that lives
    // until the call returns, which is as long as the span is used.
    if (!OpenCsvInput(
            file, path, ReadCsvDelimiter(settings), Syslog::Info::FutLimitParameter,
            std::array<std::string_view, 3>{LimitWords::FIRMID, LimitWords::TRDACCID, LimitWords::CURRCODE},
            InputFileNote(futOpt.Path(), name.section, name.key)))
        return false;
    TS::CFirmContainer* firms = GetFirms(in.global);
    TS::CFutLimitContainer* limits = GetFutLim(in.global);
    // Checked before the run is built, since it holds the containers by reference.
    if (firms == nullptr || limits == nullptr)
        return false;
    LimitsRun run{in, file, *firms, *limits};
    ForEachCsvRow(file, [&](const CCsvRow& row) { return LoadRow(run, row); });
    return true;
}
} // namespace TS::Kestrin
