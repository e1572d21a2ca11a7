#include "foundation/Files/FilesModifyWatcher.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/ReportAssertion.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace TS::FilesWatcher
{
namespace
{
const char kNotifyMethod[] = "TS::FilesWatcher::CFilesModifyWatcher::OnFileModified";
// " could not open file" with the Cyrillic es (0xF1 in code page 1251) as its first letter.
const char kCouldNotOpen[] = " \xF1ould not open file";

// The watcher whose notification runs on the calling thread, if any: its updaters may add and remove
// files, but must neither start nor join the observer they run on.
thread_local const CFilesModifyWatcher* t_notifying = nullptr;

void ReportAddFileError(const std::string& text)
{
    CSyslog::Submit(AppendSyslogParam(NewSyslogError(Syslog::Error::FilesWatcherAddFile, g_Syslog), text),
                    g_Syslog);
}

void ReportCaught(const char* text)
{
    auto message = NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog);
    message = AppendSyslogParam(std::move(message), kNotifyMethod);
    CSyslog::Submit(AppendSyslogParam(std::move(message), text), g_Syslog);
}

class NotifyingScope
{
public:
    explicit NotifyingScope(const CFilesModifyWatcher* watcher) : m_previous(t_notifying)
    {
        t_notifying = watcher;
    }
    ~NotifyingScope() { t_notifying = m_previous; }
    NotifyingScope(const NotifyingScope&) = delete;
    NotifyingScope& operator=(const NotifyingScope&) = delete;

private:
    const CFilesModifyWatcher* m_previous;
};
} // namespace

CFilesModifyWatcher::CFilesModifyWatcher()
    : m_observer([this](const std::string& fullName) { OnFileModified(fullName); }), m_updaters(8)
{
    m_updaters.max_load_factor(1.0f);
}

CFilesModifyWatcher::~CFilesModifyWatcher()
{
    {
        const std::lock_guard<std::mutex> control(m_control);
        m_observer.Stop();
    }
    Library::Thread::Lock lock(*this);
    m_updaters.clear();
}

bool CFilesModifyWatcher::AddFile(const std::string& fileName, const UpdaterRef& updater)
{
    const std::shared_ptr<Updater> callable = updater.lock();
    if (!callable)
        return false;
    const std::string fullName = Library::FileUtils::GetFullPath(fileName);
    if (!Library::FileUtils::FileExists(fullName))
    {
        ReportAddFileError(fullName + kCouldNotOpen);
        return false;
    }

    const bool fromUpdater = t_notifying == this;
    std::unique_lock<std::mutex> control(m_control, std::defer_lock);
    if (!fromUpdater)
        control.lock();
    Library::Thread::Lock lock(*this);
    // From inside an updater the observer is running (its own thread is the caller). Elsewhere it may
    // be idle, or ending because the last file went inside a notification; an ending observer no
    // longer takes this lock, so joining it here cannot wait for us.
    if (!fromUpdater && (!m_observer.IsRunning() || m_observer.IsStopRequested()))
    {
        m_observer.Stop();
        if (!m_observer.Start())
        {
            ReportAddFileError("can't start observer thread");
            return false;
        }
    }

    auto& updaters = m_updaters[fullName];
    if (updaters.empty() && !m_observer.AddFile(fullName))
        return false;
    for (const UpdaterRef& existing : updaters)
    {
        if (existing.lock() == callable)
        {
            Library::Thread::ReportAssertion("trying to add exist updater", __FILE__, __LINE__);
            return true;
        }
    }
    updaters.push_back(updater);
    return true;
}

void CFilesModifyWatcher::RemoveFile(const std::string& fileName, const UpdaterRef& updater)
{
    const std::string fullName = Library::FileUtils::GetFullPath(fileName);
    const std::shared_ptr<Updater> callable = updater.lock();

    const bool fromUpdater = t_notifying == this;
    std::unique_lock<std::mutex> control(m_control, std::defer_lock);
    if (!fromUpdater)
        control.lock();
    bool stop = false;
    {
        Library::Thread::Lock lock(*this);
        auto& updaters = m_updaters[fullName];
        updaters.erase(std::remove_if(updaters.begin(), updaters.end(),
                                      [&callable](const UpdaterRef& ref) { return ref.lock() == callable; }),
                       updaters.end());
        if (updaters.empty())
        {
            m_updaters.erase(fullName);
            m_observer.RemoveFile(fullName);
        }
        // Inside a notification the stop is decided when it ends (an updater may add a file again).
        // Elsewhere the stop is requested under the lock, so that a notification waiting for the lock
        // does nothing, and the observer is joined once the lock is free.
        if (m_updaters.empty() && !fromUpdater)
        {
            m_observer.RequestStop();
            stop = true;
        }
    }
    if (stop)
        m_observer.Stop();
}

void CFilesModifyWatcher::OnFileModified(const std::string& fullName)
{
    Library::Thread::Lock lock(*this);
    // The last file went while this notification waited for the lock.
    if (m_observer.IsStopRequested())
        return;
    const NotifyingScope scope(this);

    const auto found = m_updaters.find(fullName);
    if (found != m_updaters.end())
    {
        // A copy: updaters may register and remove files, this one included.
        const std::vector<UpdaterRef> updaters = found->second;
        bool expired = false;
        for (const UpdaterRef& ref : updaters)
        {
            const std::shared_ptr<Updater> callable = ref.lock();
            if (!callable)
            {
                expired = true;
                continue;
            }
            try
            {
                (*callable)(fullName);
            }
            catch (const std::exception& e)
            {
                ReportCaught(e.what());
            }
            catch (...)
            {
                ReportCaught("unknown exception");
            }
        }
        if (expired)
            RemoveFile(fullName, UpdaterRef());
    }
    // Nothing is watched any more: the observer ends once this notification has returned, and the
    // next AddFile or the destructor joins it.
    if (m_updaters.empty())
        m_observer.RequestStop();
}
} // namespace TS::FilesWatcher
