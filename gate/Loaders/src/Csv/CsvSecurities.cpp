// Securities from the securities CSV file: one gate security per row, attached to its class, with the
// static fields and the named parameter values of the row; the first row of a class and code wins. The
// rows are built apart (CsvSecurityRows.h, on worker threads for a large file) and kept here, one by one
// in file order: the messages, the duplicate check, the container and the classes' currencies.

#include "Loaders/Csv/CsvSecurities.h"
#include "Kestrin/GateNames.h"

#include "Loaders/Csv/CsvFile.h"
#include "Loaders/Csv/CsvParallelRows.h"

#include "CsvSecurityRows.h"
#include "Kestrin/GateLog.h"
#include "LoaderSettings.h"

#include "Kestrin/KestrinClass.h"
#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinSecurity.h"
#include "Kestrin/LoaderInputs.h"

#include "Containers/KeyedContainers.h"

#include "NameTables/GlobalConstants.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TS::Kestrin
{
namespace
{
using namespace SecurityRows;

namespace SecurityWords = SecuritiesCsvColumns;
// Columns a header must name before any row is read, tested in this order.
constexpr std::array<std::string_view, 6> MandatoryColumns = {
    SecurityWords::CODE,      SecurityWords::SHORTNAME,      SecurityWords::LOTSIZE,
    SecurityWords::SEC_SCALE, SecurityWords::SEC_FACE_VALUE, SecurityWords::SEC_FACE_UNIT};
// A header that names none of these is no securities header (another file, or another delimiter).
constexpr std::array<std::string_view, 3> KnownColumns = {SecurityWords::CLASS_CODE, SecurityWords::CODE,
                                                          SecurityWords::SHORTNAME};

// The loading thread's state while it keeps the rows in file order.
struct SecuritiesRun
{
    SecuritiesRun(TS::CKestrinSecurityContainer& securities, const CCsvFile& file)
        : securities(securities), file(file)
    {
    }

    TS::CKestrinSecurityContainer& securities;
    const CCsvFile& file;
    std::set<std::string, std::less<>> rejectedClasses;
    // The class of the last row kept and its code.
    const Data::CKestrinClass* codeClass = nullptr;
    std::string classCode;
    // The class and currency code last added to it: the class keeps a set, the same pair again is nothing.
    Data::CKestrinClass* currencyClass = nullptr;
    std::string currencyCode;
    // The class and face unit (empty for none) of the last kept security: the class has that face unit
    // among its currencies already.
    Data::CKestrinClass* faceUnitClass = nullptr;
    std::string faceUnit;
};

void AddClassCurrency(SecuritiesRun& run, Data::CKestrinClass& cls, const TS::CKestrinSecurity& security)
{
    if (&cls == run.currencyClass && security.IsTradeCurrency(run.currencyCode))
        return;
    run.currencyCode = security.GetTradeCurrency();
    cls.AddCurrency(run.currencyCode);
    run.currencyClass = &cls;
}

// The security's face unit among the class's currencies, unless it is empty or the last kept security's.
void AddClassFaceUnit(SecuritiesRun& run, Data::CKestrinClass& cls, const TS::CKestrinSecurity& security)
{
    if (&cls == run.faceUnitClass && security.IsFaceUnit(run.faceUnit))
        return;
    run.faceUnit = security.GetFaceUnit();
    if (!run.faceUnit.empty())
        cls.AddCurrency(run.faceUnit);
    run.faceUnitClass = &cls;
}

// The code of the class, kept while the rows stay in it.
const std::string& ClassCodeOf(SecuritiesRun& run, const Data::CKestrinClass& cls)
{
    if (&cls != run.codeClass)
    {
        run.classCode = cls.GetClassCode();
        run.codeClass = &cls;
    }
    return run.classCode;
}

CsvRowResult KeepSecurity(SecuritiesRun& run, BuiltRow& built, const std::string& classCode, uint64_t line);

// Starts loading what the keep of the row reads: the places of its code in the container's indexes and
// the lines of the security the container reads for its key, its class pointer after its first line and
// its code (built on another thread, they are in that processor's cache).
void Prefetch(const SecuritiesRun& run, const BuiltRow& built)
{
    if (built.outcome != RowOutcome::Security)
        return;
    constexpr std::size_t CacheLine = 64;
    const auto* const start = reinterpret_cast<const char*>(built.security.get());
    __builtin_prefetch(start + CacheLine);
    __builtin_prefetch(built.key);
    run.securities.PrefetchSecCode(built.SecCode());
}

// The row at its turn in file order: its messages, the duplicate check and the container.
CsvRowResult KeepRow(SecuritiesRun& run, BuiltRow& built, uint64_t line)
{
    switch (built.outcome)
    {
    case RowOutcome::UnknownClass:
        // The first row of a class code no class has names it; the later ones go silently.
        if (run.rejectedClasses.count(built.text) == 0)
        {
            Log::Warning(Syslog::Warning::UnknownClass, built.text);
            run.rejectedClasses.emplace(built.text);
        }
        return CsvRowResult::Rejected;
    case RowOutcome::EmptyCode:
        Log::Warning(Syslog::Warning::RecordEmptySecCode, line);
        return CsvRowResult::Rejected;
    case RowOutcome::BadDate:
    {
        const std::string& classCode = ClassCodeOf(run, *built.cls);
        const std::string secCode(built.security->GetSecCodeView());
        // The word is a literal: its text ends in a zero byte.
        Log::Warning(Syslog::Warning::RecordIncorrectDateFormat, classCode, secCode,
                     SecurityWords::MAT_DATE.data(), line, built.text);
        return CsvRowResult::Rejected;
    }
    case RowOutcome::Security:
        break;
    }
    const std::string& classCode = ClassCodeOf(run, *built.cls);
    const TS::CKestrinSecurity& security = *built.security;
    // A code no class has yet needs no look-up of its pair.
    const bool duplicate = run.securities.HasSecCode(built.SecCode()) &&
                           run.securities.FindData(classCode, std::string(built.SecCode())) != nullptr;
    // The values of the message are only read when the log writes it; the code is zero-terminated.
    if (Log::LevelOn(SyslogLevel::Info))
        Log::Info(Syslog::Info::InfoSecurity, duplicate ? "Skip duplicate" : "Add", classCode,
                  built.code.data(), security.GetIsin(), security.GetPrevPrice(), security.GetLast(),
                  security.GetAccruedInt(), security.GetScale(),
                  static_cast<uint32_t>(security.GetLotSize()));
    if (duplicate)
        return CsvRowResult::Rejected;
    return KeepSecurity(run, built, classCode, line);
}

// Adds the row's security to the container; the class learns the row's currencies only once its security
// is kept: a rejected row leaves nothing behind. The container keeps the security it adds where it is.
CsvRowResult KeepSecurity(SecuritiesRun& run, BuiltRow& built, const std::string& classCode, uint64_t line)
{
    Data::CKestrinClass& cls = *built.cls;
    const TS::CKestrinSecurity& security = *built.security;
    std::unique_ptr<TS::CSecurity> owned = std::move(built.security);
    if (run.securities.AddSecurity(owned) == nullptr)
    {
        Log::Warning(Syslog::Warning::WarningFreeText, "File [" + run.file.Path() + "] line " +
                                                           std::to_string(line) + ": security [" + classCode +
                                                           "][" + std::string(built.SecCode()) +
                                                           "] could not be added; the row is skipped.");
        return CsvRowResult::Rejected;
    }
    AddClassFaceUnit(run, cls, security);
    if (built.hasCurrency)
        AddClassCurrency(run, cls, security);
    return CsvRowResult::Accepted;
}
bool LoadSecuritiesFile(const CLoaderInputs& in, const CsvParallelism& parallelism)
{
    const Library::Ini::CIniFile& settings = in.settings;
    const std::string path = ResolveInputFile(settings, GateSettings::CsvDictFileName);
    CCsvFile file;
    file.StopWhen(&in.global.StopFlag());
    if (!OpenCsvInput(file, path, ReadCsvDelimiter(settings), Syslog::Info::InfoParameter, KnownColumns,
                      InputFileNote(settings.Path(), GateSettings::CsvDictFileName.section,
                                    GateSettings::CsvDictFileName.key)))
        return false;
    for (const std::string_view column : MandatoryColumns)
    {
        if (file.Columns().count(column) == 0)
        {
            // An empty file has no column at all: the first one missing is named, with the file.
            Log::Error(Syslog::Error::MissingMandatParam, std::string(column), " [" + path + "]");
            return false;
        }
    }
    TS::CClassContainer* classes = GetClasses(in.global);
    TS::CKestrinSecurityContainer* securities = GetSecurities(in.global);
    if (classes == nullptr || securities == nullptr)
        return false;
    const SecurityColumns columns(file.Columns(), in.prevPriceBackup);
    const SecuritiesInput input{in, *classes, columns};
    std::vector<RowBuilder> builders(std::max(parallelism.workers, 1u) + 1);
    for (unsigned worker = 0; worker < parallelism.workers; ++worker)
        builders[worker].stashed = true;
    SecuritiesRun run(*securities, file);
    ForEachCsvRowInOrder<BuiltRow>(
        file, parallelism,
        [&](const CCsvRow& row, unsigned builder) { return BuildRow(input, builders[builder], row); },
        [&](BuiltRow& built, uint64_t line) { return KeepRow(run, built, line); },
        [&](const BuiltRow& built) { Prefetch(run, built); });
    return true;
}
} // namespace

bool CCsvSecuritiesLoader::Load()
{
    return LoadSecuritiesFile(m_inputs, m_parallelism);
}
} // namespace TS::Kestrin
