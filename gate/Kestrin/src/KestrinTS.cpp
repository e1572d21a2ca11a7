/*
 * Runs the gate's load: settings are read at construction, then a load empties the listed
 * containers and fills them again in a fixed order under the global data's lock. The export mode
 * picks where securities, CCP price ranges, futures positions and futures limits come from: a
 * data-file object built on first use, or the CSV loader functions handed in. Load and Reload
 * share that one sequence, and a stop raised on the global data is looked for between its later
 * steps. The loaded flag goes up only after a load that ended as Started.
 */
#include "Kestrin/KestrinTS.h"

#include "Kestrin/Dictionaries.h"
#include "Kestrin/GateLog.h"
#include "Kestrin/GateNames.h"
#include "Kestrin/KestrinClassParCreator.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/SettingsValues.h"
#include "NameTables/GlobalConstants.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/CodePage.h"
#include "foundation/Utils/StringUtils.h"
#include "platform/Clock.h"

#include <atomic>
#include <cstddef>
#include <stdexcept>

namespace TS::Kestrin
{
namespace
{
// Not an owner: the constructor stores the new gate here and the destructor takes it out again, so
// Current() answers null when no gate is registered.
std::atomic<CKestrinTS*> g_currentGate{nullptr};

// Cleared at the start of every load, in this order. "PriceRangesEx" is cleared too, so that a reload
// publishes the extended price ranges of the new input rather than keeping those of the first load.
constexpr const char* ClearedContainers[] = {
    ContainerNames::Classes,    ContainerNames::Securities, ContainerNames::Firms,
    ContainerNames::TrdAccs,    ContainerNames::Positions,  GateContainerNames::PriceRanges,
    GateContainerNames::FutLim, GateContainerNames::FutPos, GateContainerNames::PriceRangesEx};

// What the message of unread price ranges adds: " [<file>]", the exchange's price-range file the settings
// name (as read for the load), or which setting names none.
std::string PriceRangeFileNote(const Library::Ini::CIniFile& settings, const std::string& name)
{
    if (name.empty())
        return " [Export] " + std::string(GateSettings::MsePriceRangeFileName.key) + " of " +
               settings.Path() + " names no file.";
    return " [" + Library::FileUtils::GetFullPath(name) + "]";
}

// Local time of `now` moved by the shift read as signed hhmmss (each field truncated toward zero).
bool ShiftedLocalTime(std::time_t now, int32_t shift, std::tm& out)
{
    // Division truncates toward zero, so every field carries the shift's sign. For -13045: hours
    // -1, minutes (-13045 + 10000) / 100 = -30, seconds -13045 + 13000 = -45, together -5445
    // seconds.
    const int32_t hours = shift / 10000;
    const int32_t minutes = (shift - hours * 10000) / 100;
    const int32_t seconds = shift - (shift / 100) * 100;
    // The shift is added to the count of seconds before the conversion to local time, so the date
    // rolls over with the clock: 23:30 with a shift of 10000 becomes 00:30 of the next day.
    const int64_t moved = static_cast<int64_t>(now) + hours * 3600 + minutes * 60 + seconds;
    return Library::Utils::LocalTime(moved, out);
}
} // namespace

CKestrinTS::CKestrinTS(CKestrinGlobal* globalData, CFileLoaders loaders,
                       std::shared_ptr<INyReaderLibrary> reader)
    : TS::Kernel::CKernelTS(globalData), m_global(globalData), m_reader(std::move(reader)),
      m_loaders(std::move(loaders))
{
    // Needs m_global, which the initialiser list has set. The argument must be true here: false
    // would hand back m_constructionDate itself, which has no date yet.
    m_constructionDate = GetCurrentDate(true);
    g_currentGate.store(this, std::memory_order_release);
    // Has to come before the reader library is made, because the factory below is given
    // m_dataFileMode.
    ReadSettings();
    // Only the data-file mode reads through the reader library.
    if (!m_reader && m_loaders.readerLibrary)
        m_reader = m_loaders.readerLibrary(m_dataFileMode);
    // A reader passed in wins over the factory. One is demanded in the CSV mode too, where
    // OpenReaders never calls it.
    if (!m_reader)
        throw std::logic_error("the gate is given no reader library");
}

CKestrinTS::~CKestrinTS()
{
    CKestrinTS* self = this;
    // Clears the pointer only while it still names this gate. If a later gate has registered
    // itself meanwhile, the exchange fails and that gate stays current.
    g_currentGate.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

std::string DataFilePath(const Library::Ini::CIniFile& settings, const common::Setting& file)
{
    // As the reader locates it: the key of [Export], its default when missing or empty, resolved against
    // the program's folder.
    std::string name = Library::Ini::ReadText(settings, file);
    if (name.empty())
        name = file.defaultText;
    return Library::FileUtils::GetFullPath(name);
}

CKestrinTS* CKestrinTS::Current()
{
    return g_currentGate.load(std::memory_order_acquire);
}

const std::string& CKestrinTS::GetSettingsPath() const
{
    return m_global->GetSettingsFilePath();
}

// Dereferences m_settings and m_futOptParams, so ReadSettings must have run first. The price-range
// file name is the one RunLoadSteps read for the load. The account callback captures this gate and
// must not be called after the gate is gone.
CLoaderInputs CKestrinTS::LoaderInputs()
{
    return {*m_global,
            GetSettingsPath(),
            *m_settings,
            m_futOptParamsFileName,
            *m_futOptParams,
            m_msePriceRangeFileName,
            m_prevPriceBackup,
            m_resendLastPrice,
            m_optionTypeCodes,
            m_futLimitTypeCodes,
            m_autoGenerateAccounts,
            [this](const TS::CFirm& firm, const std::string& trdAccId) { AddAutoTrdAcc(firm, trdAccId); }};
}

void CKestrinTS::SetLoaders(CFileLoaders loaders)
{
    // Only the data-file factory survives being left out. An empty CSV loader replaces the old
    // one, and its step then answers false.
    if (!loaders.dataFile)
        loaders.dataFile = m_loaders.dataFile;
    m_loaders = std::move(loaders);
    // The object made by the previous factory is dropped, so the next DataFile() call builds one
    // from the loaders now held. References obtained from DataFile() earlier are dead after this.
    m_dataFile.reset();
}

// Builds the data-file object on first use and keeps it for later steps and loads until SetLoaders
// drops it. Throws when there is no factory for it.
IDataFileLoads& CKestrinTS::DataFile()
{
    if (!m_dataFile)
    {
        if (!m_loaders.dataFile)
            throw std::logic_error("the gate has no data-file loader");
        // The callbacks capture this gate, so the object must not use them beyond the gate's life.
        // Dates, times and class settings thus come from the gate's own methods, with its time
        // shift applied.
        m_dataFile =
            m_loaders.dataFile({LoaderInputs(), *m_reader, m_classCodeMap,
                                [this](const std::string& classCode, Data::CKestrinClass& cls)
                                { ReadClassSettings(classCode, cls); },
                                [this](bool current) { return GetCurrentDate(current); },
                                [this] { return GetCurrentTime(); }, m_dataFileWorkers, m_dataFileBatch});
    }
    return *m_dataFile;
}

void CKestrinTS::ReadSettings()
{
    m_settings = std::make_unique<Library::Ini::CIniFile>(GetSettingsPath());
    const Library::Ini::CIniFile& settings = *m_settings;
    if (!Library::FileUtils::FileExists(settings.Path()))
        Log::Warning(Syslog::Warning::WarningFreeText, "The settings file [" + settings.Path() +
                                                           "] does not exist; the gate uses its defaults.");
    // Only the value 1 turns this on, unlike the account generation setting below, where anything
    // but 0 does.
    m_resendLastPrice = ReadIntSetting(settings, GateSettings::ResendLastPrice) == 1;
    m_prevPriceBackup = Library::Utils::ToUpper(Library::Ini::ReadText(
        settings, GateSettings::PrevPriceBackup, std::string(SecuritiesCsvColumns::PREVPRICE)));
    // Letter case does not matter, and any text other than "ny" means the CSV mode.
    m_dataFileMode =
        Library::Utils::ToLower(Library::Ini::ReadText(settings, GateSettings::ExportMode)) == "ny";
    m_futOptParamsFileName = Library::FileUtils::GetFullPath(
        Library::Ini::ReadText(settings, GateSettings::FutOptParamsFileName,
                               Library::FileUtils::MakeFilePath("desc", "foparams.data")));

    // A second settings file, whose path comes from the first, so m_settings must be open before
    // it. A missing file only draws a warning.
    m_futOptParams = std::make_unique<Library::Ini::CIniFile>(m_futOptParamsFileName);
    if (!Library::FileUtils::FileExists(m_futOptParamsFileName))
        Log::Warning(Syslog::Warning::WarningFreeTextNormal,
                     "The futures/options parameter file [" + m_futOptParamsFileName + "] ([Files] " +
                         GateSettings::FutOptParamsFileName.key +
                         ") does not exist; no class is a futures or options class.");
    // Read from the futures/options parameter file, not from the gate's main settings.
    m_autoGenerateAccounts = ReadIntSetting(*m_futOptParams, GateSettings::AutoGenerateAccounts) != 0;
}

uint8_t CKestrinTS::Load()
{
    Log::Info(Syslog::Info::StartingKernel);
    uint8_t result = LoadResult::Failed;
    {
        // Held through all the steps, from emptying the containers to the last fill, and released
        // before the outcome is judged and logged.
        const Library::Thread::Lock lock(*m_global);
        result = RunLoadSteps();
    }
    // A stop during the load leaves it unfinished: the kernel is not started.
    if (m_global->IsStopRaised())
        return LoadResult::Failed;
    // Failed and Retry both go back to the caller with the loaded flag still down, as RunLoadSteps
    // lowered it.
    if (result != LoadResult::Started)
        return result;
    Log::Info(Syslog::Info::TSStarted);
    m_loaded.store(true, std::memory_order_release);
    return result;
}

void CKestrinTS::ClearContainers()
{
    for (const char* name : ClearedContainers)
        if (TS::CContainer* container = m_global->FindContainer(name); container != nullptr)
            container->Clear();
}

uint8_t CKestrinTS::RunLoadSteps()
{
    ClearContainers();
    // Stays down until Load sees Started, so a reload that fails does not leave the gate marked as
    // loaded from the time before.
    m_loaded.store(false, std::memory_order_release);
    m_msePriceRangeFileName = Library::Ini::ReadText(*m_settings, GateSettings::MsePriceRangeFileName);
    // Relative file names are resolved against the program's folder by the file layer; the process's
    // current directory is left alone.
    LoadSecurityTypeDictionary();
    LoadSecuritySubTypeDictionary();
    LoadSettlementTypeDictionary();
    LoadRiskLevelDictionary();

    if (!OpenReaders())
        return LoadResult::Failed;
    FillClassesDesc();
    if (!m_dataFileMode)
    {
        Log::Info(Syslog::Info::FillingClassDynParams);
        CKestrinClassParCreator creator(m_global);
        if (!creator.CreateAll())
        {
            Log::Error(Syslog::Error::FailedFillClassParams);
            return LoadResult::Retry;
        }
    }
    // The outcome is kept rather than acted on at once: unread price ranges are logged, and end
    // the load only if the securities fail as well.
    const bool priceRangesRead = m_loaders.msePriceRanges && m_loaders.msePriceRanges(LoaderInputs());
    if (!priceRangesRead)
        Log::Error(Syslog::Error::FailedReadPriceRangesFromFile,
                   PriceRangeFileNote(*m_settings, m_msePriceRangeFileName));
    Log::Info(Syslog::Info::CreatingSecAndClasses);
    if (!LoadSecurities())
    {
        Log::Error(Syslog::Error::FailedFillParamsFromFile, m_dataFileMode ? ".ny" : ".csv");
        // With the price ranges read, the load goes on to firms and accounts even though the
        // securities step failed.
        if (!priceRangesRead)
            return LoadResult::Failed;
    }
    if (m_global->IsStopRaised())
        return LoadResult::Failed;
    Log::Info(Syslog::Info::LoadingFirmsandAccs);
    if (!LoadFirmsAndTrdAccs())
    {
        Log::Error(Syslog::Error::FailedLoadFirmsandAccs);
        return LoadResult::Retry;
    }
    if (m_global->IsStopRaised())
        return LoadResult::Failed;
    Log::Info(Syslog::Info::GeneratingPos);
    if (!GeneratePositions())
    {
        Log::Error(Syslog::Error::FailedGeneratePos);
        return LoadResult::Retry;
    }
    if (m_global->IsStopRaised())
        return LoadResult::Failed;
    Log::Info(Syslog::Info::LoadingCCPPriceRanges);
    // From here on a failed step costs only a warning: CCP price ranges, futures positions and
    // futures limits may all be missing and the load still ends as Started.
    if (!LoadCCPPriceRanges())
        Log::Warning(Syslog::Warning::FailedFillCCPPriceRanges);
    if (m_global->IsStopRaised())
        return LoadResult::Failed;
    Log::Info(Syslog::Info::LoadingFutPos);
    if (!LoadFutPositions())
        Log::Warning(Syslog::Warning::FailedFillFutPos);
    if (m_global->IsStopRaised())
        return LoadResult::Failed;
    Log::Info(Syslog::Info::LoadingFutLimits);
    if (!LoadFutLimits())
        Log::Warning(Syslog::Warning::FailedFillFutLimits);
    return LoadResult::Started;
}

bool CKestrinTS::Reload()
{
    Log::Info(Syslog::Info::RestartingGate);
    // Retry counts as false here just as Failed does; a caller that must tell them apart has to
    // use Load.
    return Load() == LoadResult::Started;
}

uint32_t CKestrinTS::GetMarketId(const std::string& /*portalName*/)
{
    return MarketId;
}

bool CKestrinTS::OpenReaders()
{
    if (!m_dataFileMode)
        return true;
    m_classCodeMap.clear();
    const std::string& path = GetSettingsPath();
    // The result is kept because the dynamic parameters are tried only after the classes succeed:
    // it tells which of the two files the error below should name.
    const bool classes = m_reader->InitClasses(path, GateSections::Export);
    if (!classes || !m_reader->InitDynParams(path, GateSections::Export))
    {
        Log::Error(Syslog::Error::ErrorInitNyReader, m_reader->GetLastError());
        // A library that did not load read no file: its error above says why.
        if (m_reader->Available())
            ReportUnreadDataFile(classes ? GateSettings::DynParamsDataFile : GateSettings::ClassesDataFile);
        return false;
    }
    // Alerts are not essential: a failure is logged and the readers still count as open.
    if (!m_reader->InitAlerts(path, GateSections::Export))
        Log::Error(Syslog::Error::ErrorLoadAlerts, m_reader->GetLastError());
    // The futures files are optional: their walks answer for themselves.
    m_reader->InitFutLimits(path, GateSections::Export);
    m_reader->InitFutPositions(path, GateSections::Export);
    return true;
}

void CKestrinTS::ReportUnreadDataFile(const common::Setting& file) const
{
    Log::Error(Syslog::Error::ErrorFreeText, "The server data file [" + DataFilePath(*m_settings, file) +
                                                 "] ([Export] " + file.key +
                                                 ") could not be read; the load stops.");
}

bool CKestrinTS::LoadSecurities()
{
    if (m_dataFileMode)
        return DataFile().LoadSecurities();
    // A loader that was not supplied makes the step fail instead of being called; the other CSV
    // steps below follow the same pattern.
    return m_loaders.securitiesCsv && m_loaders.securitiesCsv(LoaderInputs());
}

bool CKestrinTS::LoadCCPPriceRanges()
{
    if (m_dataFileMode)
        return DataFile().LoadAlertPriceRanges();
    return m_loaders.ccpPriceRangesCsv && m_loaders.ccpPriceRangesCsv(LoaderInputs());
}

bool CKestrinTS::LoadFutPositions()
{
    if (m_dataFileMode)
        return DataFile().LoadFutPositions();
    return m_loaders.futPositionsCsv && m_loaders.futPositionsCsv(LoaderInputs());
}

bool CKestrinTS::LoadFutLimits()
{
    if (m_dataFileMode)
        return DataFile().LoadFutLimits();
    return m_loaders.futLimitsCsv && m_loaders.futLimitsCsv(LoaderInputs());
}

// Answers 0 when the shifted moment cannot be converted to local time, as ShiftedTime does.
uint32_t CKestrinTS::ShiftedDate(std::time_t now, int32_t shift)
{
    std::tm local{};
    return ShiftedLocalTime(now, shift, local) ? Library::Utils::DateIntFromTm(local) : 0;
}

uint32_t CKestrinTS::ShiftedTime(std::time_t now, int32_t shift)
{
    std::tm local{};
    return ShiftedLocalTime(now, shift, local) ? Library::Utils::TimeIntFromTm(local) : 0;
}

// With false, answers the date fixed at construction, which does not move on at midnight; with
// true, reads the clock and applies the global data's time shift.
uint32_t CKestrinTS::GetCurrentDate(bool current)
{
    if (!current)
        return m_constructionDate;
    return ShiftedDate(static_cast<std::time_t>(Platform::WallClockNow().seconds),
                       static_cast<int32_t>(m_global->GetTimeShift()));
}

uint32_t CKestrinTS::GetCurrentTime()
{
    return ShiftedTime(static_cast<std::time_t>(Platform::WallClockNow().seconds),
                       static_cast<int32_t>(m_global->GetTimeShift()));
}

std::string CKestrinTS::ToUpperRu(const std::string& text)
{
    std::string upper = text;
    // Works byte by byte, so the text must be in code page 1251, one byte a character; the length
    // does not change.
    for (char& c : upper)
        c = Library::Utils::Cp1251ToUpper(c);
    return upper;
}
} // namespace TS::Kestrin
