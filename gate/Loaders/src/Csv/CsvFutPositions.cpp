// Futures client positions from the futures-positions CSV file into "FutPos".

#include "Loaders/Csv/CsvFutPositions.h"

#include "Loaders/Csv/CsvFile.h"

#include "Kestrin/GateLog.h"
#include "LoaderSettings.h"

#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinFutClientPos.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinSecurity.h"
#include "Kestrin/LoaderInputs.h"

#include "Containers/Firm.h"
#include "Containers/KeyedContainers.h"

#include "Kestrin/GateNames.h"
#include "NameTables/GlobalConstants.h"

#include "foundation/Utils/Rounding.h"

#include <array>
#include <memory>
#include <string_view>

namespace TS::Kestrin
{
namespace
{
namespace PositionWords = FutPositionsCsvColumns;
using Position = TS::Data::CKestrinFutClientPos;

// One column of the position: its name and the function that sets its cell on the record. LoadRow
// calls it only for a column the row has.
struct PositionColumn
{
    std::string_view column;
    void (*read)(Position&, const CCsvRow&, std::string_view column);
};

// Builds a table entry: name picks the column constant, and Setter gets the cell as an integer,
// with no scaling.
#define TS_POSITION_QUANTITY(name, Setter)                                                                   \
    PositionColumn                                                                                           \
    {                                                                                                        \
        PositionWords::name,                                                                                 \
            [](Position& p, const CCsvRow& row, std::string_view column) { p.Setter(row.Integer(column)); }  \
    }
// The same for an amount, whose cell is read with a factor of 100.
#define TS_POSITION_AMOUNT(name, Setter)                                                                     \
    PositionColumn                                                                                           \
    {                                                                                                        \
        PositionWords::name, [](Position& p, const CCsvRow& row, std::string_view column)                    \
        { p.Setter(row.Units(column, 100)); }                                                                \
    }
// The columns after the codes, in the order they are read: quantities as integer cells, amounts in units
// kept in hundredths, the average price at the security's price scale.
const std::array<PositionColumn, 15> PositionColumns = {
    TS_POSITION_QUANTITY(START_BUY, SetStartBuy),
    TS_POSITION_QUANTITY(START_SELL, SetStartSell),
    TS_POSITION_QUANTITY(START_NET, SetStartNet),
    TS_POSITION_QUANTITY(TODAY_BUY, SetTodayBuy),
    TS_POSITION_QUANTITY(TODAY_SELL, SetTodaySell),
    TS_POSITION_QUANTITY(TOTAL_NET, SetTotalNet),
    TS_POSITION_QUANTITY(OPEN_BUYS, SetOpenBuys),
    TS_POSITION_QUANTITY(OPEN_SELLS, SetOpenSells),
    TS_POSITION_AMOUNT(VARMARGIN, SetVarMargin),
    TS_POSITION_AMOUNT(REAL_VARMARGIN, SetRealVarMargin),
    TS_POSITION_AMOUNT(TOTAL_VARMARGIN, SetTotalVarMargin),
    TS_POSITION_AMOUNT(POSITIONVALUE, SetPositionValue),
    TS_POSITION_AMOUNT(CBPLPLANNED, SetPlannedAmount),
    PositionColumn{PositionWords::AVRPOSNPRICE,
                   [](Position& p, const CCsvRow& row, std::string_view column)
                   {
                       // Needs the security set on the position, and LoadRow sets it before it
                       // goes through the table. A scale of 2 gives a factor of 100, a scale of 4
                       // one of 10000.
                       const double factor = Library::Utils::Pow10(p.GetSecurity()->GetScale());
                       p.SetAvgPosPrice(row.Units(column, factor));
                   }},
    TS_POSITION_AMOUNT(PREMIUM, SetPremium),
};
#undef TS_POSITION_QUANTITY
#undef TS_POSITION_AMOUNT

struct PositionsRun
{
    const CLoaderInputs& inputs;
    const CCsvFile& file;
    TS::CFirmContainer& firms;
    TS::CKestrinSecurityContainer& securities;
    TS::CFutClientPosContainer& positions;
};

// The firm, the security and the trade account must all be there before any number is read; a row
// that lacks one is rejected with a warning and nothing is added. A CCsvCellError from a number
// also ends the row before the add, and ForEachCsvRow tallies it.
CsvRowResult LoadRow(PositionsRun& run, const CCsvRow& row)
{
    Position position;
    position.SetFirmId(std::string(row.Text(PositionWords::FIRMID)).c_str());
    const TS::CFirm* firm = run.firms.FindFirm(position.GetFirmId());
    if (firm == nullptr)
    {
        Log::Warning(Syslog::Warning::UnknownFutPosElem, "firm", position.GetFirmId());
        return CsvRowResult::Rejected;
    }
    const std::string secCode(row.Text(PositionWords::SECCODE));
    TS::CKestrinSecurity* security = run.securities.FindBySecCode(secCode);
    if (security == nullptr)
    {
        Log::Warning(Syslog::Warning::UnknownFutPosElem, "security", secCode);
        return CsvRowResult::Rejected;
    }
    // Must come before the table loop: the average price takes its scale from this security.
    position.SetSecurity(security);
    // The trade account is part of the position's key (and the account it may generate).
    position.SetTrdAccId(std::string(row.Text(PositionWords::TRDACCID)).c_str());
    if (position.GetTrdAccId().empty())
    {
        WarnRowSkipped(run.file, "the position of firm [" + position.GetFirmId() + "] in [" + secCode +
                                     "] has no trade account (" + std::string(PositionWords::TRDACCID) + ")");
        return CsvRowResult::Rejected;
    }
    // Follows the table's order, not the file's, so the columns may stand in any order in the
    // header.
    for (const PositionColumn& entry : PositionColumns)
        if (row.Has(entry.column))
            entry.read(position, row, entry.column);

    Log::Info(Syslog::Info::AddFutPos, position.GetSecCode(), position.GetTrdAccId(), position.GetFirmId());
    // A heap copy is handed over; the local position is still read below for its account.
    TS::CContainer::CElement* element = run.positions.AddFutClientPos(std::make_unique<Position>(position));
    // The id comes from the element the container answered with, not from the local position,
    // which is not the one handed over. A null answer only skips the mark: the row still counts as
    // accepted.
    if (element != nullptr)
        run.positions.MarkChanged(element->GetId());
    // Reached only by rows that passed every check, so a rejected row makes no account.
    if (run.inputs.autoGenerateAccounts)
        run.inputs.addTrdAcc(*firm, position.GetTrdAccId());
    return CsvRowResult::Accepted;
}
} // namespace

// Opens the file first and looks up the containers after, so a file that cannot be opened is
// logged even when a container is absent. An absent container gives false without a log line here.
// Rejected rows, or a stop in mid-file, do not change the final true.
template <> bool CCsvFutPositionsLoader::Load()
{
    const CLoaderInputs& in = m_inputs;
    const Library::Ini::CIniFile& settings = in.settings;
    const Library::Ini::CIniFile& futOpt = in.futOptParams;
    const common::Setting& name = GateSettings::FutPositionsFileName;
    const std::string path = ResolveInputFile(futOpt, name);
    CCsvFile file;
    file.StopWhen(&in.global.StopFlag());
    if (!OpenCsvInput(file, path, ReadCsvDelimiter(settings), Syslog::Info::InfoFutPosParameter,
                      std::array<std::string_view, 3>{PositionWords::FIRMID, PositionWords::TRDACCID,
                                                      PositionWords::SECCODE},
                      InputFileNote(futOpt.Path(), name.section, name.key)))
        return false;
    TS::CFirmContainer* firms = GetFirms(in.global);
    TS::CKestrinSecurityContainer* securities = GetSecurities(in.global);
    TS::CFutClientPosContainer* positions = GetFutPos(in.global);
    if (firms == nullptr || securities == nullptr || positions == nullptr)
        return false;
    PositionsRun run{in, file, *firms, *securities, *positions};
    // The number of accepted rows is not used; short rows and numbers out of range are reported
    // inside the call.
    ForEachCsvRow(file, [&](const CCsvRow& row) { return LoadRow(run, row); });
    return true;
}
} // namespace TS::Kestrin
