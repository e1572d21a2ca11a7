/*
 * Builds, reconfigures and tears down the gateway's kernel, portal managers and schedule
 * controller. The constructor reads the settings and makes the global data; Start then makes the
 * remaining parts and launches the thread that drives them, while RunUserCommand makes just a
 * kernel and runs the command on the caller's thread. The change lock serialises replacing and
 * reconfiguring the parts, and the object's own lock covers short accesses to the kernel pointer
 * and the portal list. Where both are needed the change lock is taken first; keep that order to
 * avoid a deadlock.
 */
#include "Kernel/KernelManager.h"

#include "GlobalDataHooks.h"
#include "KernelMessages.h"
#include "ThreadWatch.h"

#include "Containers/GlobalData.h"
#include "Containers/KernelTS.h"
#include "Containers/ReaderSlot.h"
#include "Kernel/Creator.h"
#include "Kernel/ManagedPortal.h"
#include "Kernel/ScheduleControl.h"
#include "NameTables/PortalSections.h"
#include "common/LogText.h"
#include "common/SettingsFileLimit.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/IniFile/SettingsSections.h"
#include "foundation/Utils/CodePage.h"
#include "platform/Clock.h"

#include <mutex>
#include <set>
#include <utility>

namespace TS
{
namespace
{
using namespace Kernel;
namespace Hooks = Kernel::GlobalDataHooks;
namespace Sections = Library::Ini::Sections;

// A function-local static is built on first use, so the lock works even for a caller that runs
// during static initialisation.
std::mutex& ShellMutex()
{
    static std::mutex mutex;
    return mutex;
}

CTSManager::ShellServices& Shell()
{
    static CTSManager::ShellServices services;
    return services;
}

// The arguments joined by single spaces, empty ones skipped, each escaped for the log line: an
// argument is outside text and must not end the line or forge one.
std::string JoinArguments(const std::vector<std::string>& arguments)
{
    // The separator depends on the text so far, not on the index, so skipped arguments leave no
    // double or leading space: "run", "", "-x" gives "run -x".
    std::string text;
    for (const std::string& argument : arguments)
    {
        if (argument.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += common::EscapeForLog(argument);
    }
    return text;
}

// A section name as the settings reader compares it: without regard to case.
std::string SectionKey(const std::string& name)
{
    // Converting byte by byte is enough because every cp1251 character is a single byte. Key names
    // are compared through this function too.
    std::string key = name;
    for (char& c : key)
        c = Library::Utils::Cp1251ToUpper(c);
    return key;
}

// The sections in file order, each name once. The reader answers every read of a section written twice
// from its first occurrence, so a repeated section is one portal, made from its first section; the
// repetition is reported with the file's name.
std::vector<std::string> DistinctSections(const std::vector<std::string>& sections, const std::string& path)
{
    // Two sets are needed: one decides whether a section is new, the other limits the warning to
    // one per name. For [A], [a], [A] the first is kept, the second is warned about and the third
    // is dropped silently.
    std::vector<std::string> distinct;
    std::set<std::string> seen;
    std::set<std::string> reported;
    for (const std::string& section : sections)
    {
        const std::string key = SectionKey(section);
        if (seen.insert(key).second)
        {
            distinct.push_back(section);
            continue;
        }
        if (reported.insert(key).second)
            PostWarning(Syslog::Warning::WarningFreeText,
                        "Section [" + section + "] is written more than once in the settings file '" + path +
                            "': one portal is made of it, from its first section");
    }
    return distinct;
}

// A key written twice in a section is read from its first line by every reader; the later lines are
// reported with the file's name, each key once, as repeated sections are. Lines that begin with '#'
// are the file's remarks, not keys.
void ReportRepeatedKeys(const Library::Ini::CIniFile& ini)
{
    std::set<std::string> sectionsSeen;
    for (const std::string& section : ini.GetSectionNames())
    {
        // A section's repetition would be answered from its first occurrence again, so visiting it
        // would only report the same keys twice.
        if (!sectionsSeen.insert(SectionKey(section)).second)
            continue;
        std::set<std::string> keys;
        std::set<std::string> reported;
        for (const auto& [key, value] : ini.GetSection(section))
        {
            if (key.starts_with('#'))
                continue;
            const std::string name = SectionKey(key);
            // The order of the two inserts matters: a key enters the reported set only once it has
            // already been seen, so a key written three times gives one warning, at its second
            // line.
            if (!keys.insert(name).second && reported.insert(name).second)
                PostWarning(Syslog::Warning::WarningFreeText,
                            "Key " + common::EscapeForLog(key) + " of section [" +
                                common::EscapeForLog(section) +
                                "] is written more than once in the settings file '" + ini.Path() +
                                "': its first value is read");
        }
    }
}

} // namespace

CTSManager::ShellServices CTSManager::GetShellServices()
{
    // The caller gets a copy, so the callbacks are invoked without this mutex held and a
    // concurrent SetShellServices cannot change them halfway.
    const std::lock_guard<std::mutex> guard(ShellMutex());
    return Shell();
}

void CTSManager::SetShellServices(ShellServices services)
{
    const std::lock_guard<std::mutex> guard(ShellMutex());
    Shell() = std::move(services);
}

CTSManager::CTSManager(const std::string& serviceName, const std::string& settingsPath, CCreator& creator,
                       bool userCommand, const std::vector<std::string>& startArguments)
    : CTSManager(serviceName, settingsPath, creator, userCommand, startArguments, Timing{})
{
}

CTSManager::CTSManager(const std::string& /*serviceName*/, const std::string& settingsPath, CCreator& creator,
                       bool userCommand, const std::vector<std::string>& startArguments, Timing timing)
    : m_creator(creator), m_settingsPath(settingsPath), m_startArguments(startArguments),
      m_timing(std::move(timing)), m_userCommand(userCommand)
{
    // WaitOrStop does not wait at all for 0, so a zero pass would turn the thread's loops into a
    // busy spin.
    if (m_timing.passMs == 0)
        m_timing.passMs = 1;
    const ShellServices shell = GetShellServices();
    const Library::Ini::CIniFile ini(settingsPath);
    // Outside its range a value takes its default, with a warning naming it.
    m_restartTimeoutSec =
        static_cast<int32_t>(Library::Ini::ReadRangedOrDefault(ini, KernelSettings::KernelRestartTimeout));
    m_maxStartAttempts =
        static_cast<uint32_t>(Library::Ini::ReadRangedOrDefault(ini, KernelSettings::MaxKernelStartAttempts));

    // A user command runs beside the gateway that may be running: it has no data log of its own and
    // leaves the gateway's alone.
    const std::string dataLogPath =
        userCommand ? std::string() : ReadFilePathSetting(ini, KernelSettings::DataLogFileName);
    const std::string transLogPath = ReadFilePathSetting(ini, KernelSettings::TransLogFileName);
    if (!dataLogPath.empty())
        Library::FileUtils::CreateDirectories(dataLogPath);
    PostInfo(Syslog::Info::FileVersionInfo, Library::FileUtils::BuildDate(),
             Library::FileUtils::GetFileVersion(Library::FileUtils::GetModulePath()));
    PostInfo(Syslog::Info::StartArguments, JoinArguments(startArguments));
    // Every server connection hands the settings path to the crypto dispatcher, which refuses a longer
    // one: said once here, where the operator looks first, rather than only in each portal's failure.
    if (!userCommand && ini.Path().size() > common::SettingsPathLimit)
        PostError(Syslog::Error::ErrorFreeText, common::LongSettingsPathMessage(ini.Path()));
    if (!userCommand)
        ReportRepeatedKeys(ini);
    // Old logs are rotated before the global data is made, since that is handed the same path.
    if (!dataLogPath.empty())
        PrepareDataLog(dataLogPath);
    if (shell.setSystemInfoArguments)
        shell.setSystemInfoArguments(startArguments);

    // The result may be null. Construction still completes, and RecreateKernel then answers false,
    // which fails both Start and RunUserCommand.
    m_globalData =
        m_creator.CreateGlobalData(settingsPath, transLogPath, dataLogPath, userCommand, startArguments);
    if (m_globalData && shell.openSystemInfo)
        shell.openSystemInfo(m_globalData->GetSystemInfoFileName());
    m_portalCreator = m_creator.CreatePortalCreator();
    if (shell.logEnvironmentSnapshot)
        shell.logEnvironmentSnapshot();

    const int64_t reportSeconds = Library::Ini::ReadRangedOrDefault(ini, KernelSettings::Memory);
    // The product is formed in 64 bits and then capped: 3,000,000 seconds would be 3,000,000,000
    // ms and becomes 2,147,483,647. A period of 0 switches the report off in MainPass.
    m_reportPeriodMs = static_cast<int32_t>(std::min<int64_t>(reportSeconds * 1000, INT32_MAX));
    m_serviceName = Library::Ini::ReadText(ini, KernelSettings::ServiceName);

    if (m_globalData)
    {
        // The statistic is optional, and without one the manager carries on.
        if (Hooks::InstallStatistic(m_creator, *m_globalData))
            PostInfo(Syslog::Info::InfoFreeText, "Statistics poller is created.");
        Hooks::CreateMessageQueue(*m_globalData);
        if (Library::Ini::ReadProfileInt(ini, KernelSettings::UseDynamicSecurityTranslation) == 1)
            Hooks::CreateDictionary(*m_globalData);
    }
    // Last, so that no metric is asked of a half-made manager.
    FileProvider();
}

void CTSManager::PrepareDataLog(const std::string& dataLogPath)
{
    // A negative depth in the timing means "ask the system log"; 0 from either source leaves the
    // old file unrotated.
    const int64_t depth = m_timing.logDepth >= 0 ? m_timing.logDepth : g_Syslog.GetLogDepth();
    if (depth > 0)
        Library::FileUtils::RotateFiles(dataLogPath,
                                        static_cast<uint32_t>(std::min<int64_t>(depth, UINT32_MAX)));
}

// The order matters. Callbacks from outside are cut off first, then the thread is told to stop and
// joined, and only then are the parts removed, because the thread uses them without a lock in
// places. The global data goes after the kernel and portal managers, which were made with access
// to it.
CTSManager::~CTSManager()
{
    IZbxMetricProvider::Detach();
    // The handler captures this object, so it must be unregistered before any member goes. The
    // path is worked out the same way as at registration.
    if (m_globalData)
        Hooks::StopSettingsWatch(*m_globalData, GetSettingsFilePath(), m_settingsHandler);
    RequestStop();
    PostInfo(Syslog::Info::WaitingTsManagerStopping);
    {
        // The own lock keeps RemoveAll, which the thread may be running after a failure or an
        // auto-stop, from taking the kernel away during the call.
        Library::Thread::Lock guard(*this);
        if (m_kernel)
            m_kernel->Stop(3, "Service stop has been initiated");
    }
    // The stop request was set before this wake-up, so a thread leaving WaitOrStop reads it and
    // does not begin another pass.
    m_stopWake.Set();
    Join();
    RemoveAll();
    PostInfo(Syslog::Info::RemovingGlobalContainer);
    m_globalData.reset();
    m_settingsHandler.reset();
    m_portalCreator.reset();
}

// Prepares everything the thread needs and launches it last. The kernel comes before the portal
// managers because AddPortal asks it for their market ids. Loading the kernel and starting the
// portal managers is left to the thread, so success here does not mean that the gateway is up.
bool CTSManager::Start()
{
    const ShellServices shell = GetShellServices();
    if (shell.checkCrashDumpSettings)
        shell.checkCrashDumpSettings(false);
    if (!RecreateKernel())
    {
        PostInfo(Syslog::Info::TsManagerStopped, "Kernel is not valid");
        return false;
    }
    PostInfo(Syslog::Info::CreatingVeskConns);
    {
        Library::Thread::Lock change(m_changeLock);
        if (!CreatePortalManagers())
            return false;
    }
    ApplyStartSettings();
    PostInfo(Syslog::Info::CreatingSchedule);
    if (m_scheduleController)
    {
        PostInfo(Syslog::Info::RemovingScheduleController);
        m_scheduleController.reset();
    }
    // Set before the thread starts, since the thread reads this pointer without a lock. A null
    // controller is accepted; the thread then runs without a schedule.
    m_scheduleController = m_creator.CreateScheduleController(*m_globalData);
    return Library::Thread::Thread::Start();
}

bool CTSManager::RunUserCommand()
{
    if (RecreateKernel())
        PostInfo(Syslog::Info::TsManagerCreated, " for starting by user command");
    // A kernel is made only when the global data exists, so this check also covers the dereference
    // below.
    if (!m_kernel)
        return false;
    return m_kernel->RunUserCommand(Hooks::StartArguments(*m_globalData, m_startArguments));
}

// Replaces the kernel by a new, not yet loaded one. The change lock is held throughout, so a
// settings change cannot reach a kernel that is being swapped, while the own lock is held just for
// the two pointer moves and readers are not blocked while a kernel is destroyed or made.
bool CTSManager::RecreateKernel()
{
    if (!m_globalData)
        return false;
    Library::Thread::Lock change(m_changeLock);
    std::unique_ptr<CKernelTS> previous;
    {
        Library::Thread::Lock guard(*this);
        previous = std::move(m_kernel);
    }
    if (previous)
    {
        PostInfo(Syslog::Info::RemovingTsManager);
        // The global data's pointer does not own the kernel, so it is cleared before the kernel is
        // destroyed and would otherwise dangle.
        Hooks::SetKernel(*m_globalData, nullptr);
        previous.reset();
    }
    std::unique_ptr<CKernelTS> kernel = m_creator.CreateKernel(*m_globalData);
    if (!kernel)
        return false;
    // The global data learns of the new kernel before m_kernel does, so whoever finds it through
    // the manager finds the global data already set.
    Hooks::SetKernel(*m_globalData, kernel.get());
    {
        Library::Thread::Lock guard(*this);
        m_kernel = std::move(kernel);
    }
    PostInfo(Syslog::Info::TsManagerCreated);
    return true;
}

// The caller holds the change lock; each portal manager is made outside the manager's own lock, since
// making one files it with the monitoring registry.
bool CTSManager::CreatePortalManagers()
{
    if (!m_globalData)
        return false;
    const Library::Ini::CIniFile ini(Hooks::SettingsPath(*m_globalData, m_settingsPath));
    const std::vector<std::string> sections =
        DistinctSections(ini.FindSections(std::string(PortalSectionPrefix)), ini.Path());
    // Slaves are counted from the data connection section that each portal names: every key there
    // with the slave prefix counts as one. Two portals naming the same section count its slaves
    // twice.
    uint32_t slaves = 0;
    for (const std::string& section : sections)
    {
        const std::string slaveSection =
            Library::Ini::ReadText(ini, section, KernelSettings::PortalKeys::DataConnectionSettings);
        if (slaveSection.empty())
            continue;
        for (const auto& [key, value] : ini.GetSection(slaveSection))
            if (key.starts_with(KernelSettings::PortalKeys::SlaveFilterKeyPrefix))
                ++slaves;
    }
    const uint32_t portals = static_cast<uint32_t>(sections.size());
    // Checked before any portal is made, so too large a configuration is refused whole. Three
    // portals with two slaves each need 3 + 6 = 9 slots.
    if (portals + slaves > ReaderSlotCount)
    {
        PostError(Syslog::Error::TooManyVeskPortals, portals, slaves, ReaderSlotCount);
        return false;
    }
    for (const std::string& section : sections)
        if (!AddPortal(PortalNameOfSection(section)))
            return false;
    return true;
}

bool CTSManager::AddPortal(const std::string& portalName)
{
    // The market id stays 0 when there is no kernel to ask.
    uint32_t marketId = 0;
    {
        Library::Thread::Lock guard(*this);
        if (m_kernel)
            marketId = m_kernel->GetMarketId(portalName);
    }
    std::unique_ptr<IManagedPortal> portal =
        m_creator.CreatePortalManager(m_globalData.get(), m_portalCreator.get(), portalName, marketId);
    if (!portal)
        return false;
    // Only the append is done under the own lock; making the portal manager above must stay
    // outside it.
    Library::Thread::Lock guard(*this);
    m_portalManagers.push_back(std::move(portal));
    return true;
}

void CTSManager::LoadPortalSettings()
{
    // The change lock is enough to walk the list, because whoever alters the list holds it as
    // well.
    Library::Thread::Lock change(m_changeLock);
    for (const auto& portal : m_portalManagers)
        if (portal)
            portal->LoadSettings();
}

// Gives the first settings to the portals, the kernel and the global data, in that order, and only
// then registers for file changes. Portals get just their server address here; the rest follows in
// LoadPortalSettings on the thread.
void CTSManager::ApplyStartSettings()
{
    const std::string path = Hooks::SettingsPath(*m_globalData, m_settingsPath);
    Library::Ini::CIniFile ini(path);
    {
        Library::Thread::Lock change(m_changeLock);
        for (const auto& portal : m_portalManagers)
            if (portal)
                portal->ReadServerAddress(ini);
        if (m_kernel)
            m_kernel->LoadSettings(&ini);
    }
    Hooks::ApplySettings(*m_globalData, ini);
    // Made once and kept, because StopSettingsWatch needs the same handler object that was
    // registered.
    if (!m_settingsHandler)
        m_settingsHandler = std::make_shared<std::function<bool(const std::string&)>>(
            [this](const std::string& changed) { return OnSettingsFileChanged(changed); });
    Hooks::WatchSettingsFile(*m_globalData, path, m_settingsHandler);
}

// Passes a changed file on to the parts that exist now. The change lock keeps the portal list and
// the kernel from being replaced meanwhile; during a portal restart the list may be empty, and the
// new portals read the file themselves.
bool CTSManager::OnSettingsFileChanged(const std::string& path)
{
    Library::Ini::CIniFile ini(path);
    Library::Thread::Lock change(m_changeLock);
    for (const auto& portal : m_portalManagers)
        if (portal)
            portal->ReloadSettings(ini);
    if (m_kernel)
        m_kernel->UpdateSettings(&ini);
    return true;
}

void CTSManager::DestroyPortalManagers()
{
    // The list is swapped out under both locks, so GetPortalManagerCount answers 0 while the old
    // portal managers are still ending.
    PortalList doomed;
    {
        Library::Thread::Lock change(m_changeLock);
        Library::Thread::Lock guard(*this);
        doomed.swap(m_portalManagers);
    }
    // Their destructors join their threads, which may call back into this object for its lock.
    doomed.clear();
}

// Takes the parts down in the reverse order of their making: schedule controller, portal managers,
// kernel. It runs on the thread after a failure or an auto-stop and again from the destructor; the
// second run finds null pointers and an empty list and does nothing but post its messages.
void CTSManager::RemoveAll()
{
    if (m_scheduleController)
    {
        PostInfo(Syslog::Info::RemovingScheduleController);
        m_scheduleController.reset();
    }
    PostInfo(Syslog::Info::RemovingVeskConns);
    DestroyPortalManagers();
    PostInfo(Syslog::Info::RemovingTsManager);
    std::unique_ptr<CKernelTS> kernel;
    {
        Library::Thread::Lock change(m_changeLock);
        Library::Thread::Lock guard(*this);
        kernel = std::move(m_kernel);
        if (m_globalData)
            Hooks::SetKernel(*m_globalData, nullptr);
    }
    // Destroyed outside both locks, so a kernel that takes time to end does not hold up other
    // callers.
    kernel.reset();
}

std::size_t CTSManager::GetPortalManagerCount()
{
    Library::Thread::Lock guard(*this);
    return m_portalManagers.size();
}

uint32_t CTSManager::GetTradeSessionDate() const
{
    // The lock is needed even for reading, because the kernel may be moved out by RemoveAll.
    // Without a live date in the kernel the answer is the value RunBody stored after the load.
    Library::Thread::Lock guard(const_cast<CTSManager&>(*this));
    if (m_kernel && m_kernel->IsTradeSessionDateLive())
        return m_kernel->GetTradeSessionDate();
    return m_tradeSessionDate.load(std::memory_order_relaxed);
}

uint64_t CTSManager::NowMs() const
{
    if (m_timing.clockMs)
        return m_timing.clockMs();
    // Whole milliseconds, rounded down: 5,999,999 ns gives 5. The clock is monotonic, so changing
    // the system time does not disturb the intervals.
    return Platform::MonotonicNanoseconds() / 1000000u;
}

void CTSManager::SetThreadStarted(bool started)
{
    // The start time is written before the release store of the flag, so a reader that sees the
    // flag with acquire order also sees the time. Ending the thread leaves the last start time in
    // place.
    if (started)
        m_threadStartMs.store(NowMs(), std::memory_order_relaxed);
    m_threadStarted.store(started, std::memory_order_release);
}

// Returns true only for a stop request, never for a plain timeout. The request is read again after
// the wait because the event by itself does not say why the wait ended. With 0 ms it is just a
// check.
bool CTSManager::WaitOrStop(unsigned ms)
{
    if (IsStopRequested())
        return true;
    if (ms > 0)
        m_stopWake.Wait(ms);
    return IsStopRequested();
}

bool CTSManager::WaitForThreadEnd(unsigned ms)
{
    return Join(ms);
}

std::string CTSManager::GetSettingsFilePath() const
{
    // Returned by value, and empty when there is no global data.
    return m_globalData ? Hooks::SettingsPath(*m_globalData, m_settingsPath) : std::string();
}
} // namespace TS
