#include "foundation/Files/FileModifyObserver.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Thread/ReportAssertion.h"
#include "foundation/Utils/Format.h"
#include "foundation/Utils/LastError.h"

#include "platform/FolderWatch.h"
#include "platform/Poll.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Library::FileUtils
{
namespace
{
const char kThreadName[] = "for settings watcher";
const char kRunMethod[] = "Library::FileUtils::CFileModifyObserver::run";

// The observer whose body runs on the calling thread, if any.
thread_local const CFileModifyObserver* t_runningObserver = nullptr;

void ReportName(SyslogDataPtr message, const std::string& name)
{
    CSyslog::Submit(AppendSyslogParam(std::move(message), name), g_Syslog);
}

void ReportCaught(const char* text)
{
    auto message = NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog);
    message = AppendSyslogParam(std::move(message), kRunMethod);
    CSyslog::Submit(AppendSyslogParam(std::move(message), text), g_Syslog);
}

int CreateNotifyFd()
{
    return Platform::OpenFolderWatcher();
}

void CloseNotifyFd(int& fd)
{
    if (fd >= 0)
        Platform::CloseFolderWatcher(fd);
    fd = -1;
}

void CloseWakeFd(int& fd)
{
    if (fd >= 0)
        Platform::CloseWaitable(fd);
    fd = -1;
}
} // namespace

// Folder map and watches. The map and the watch list change only under the object's lock; the
// thread waits in poll() without it, since inotify watches may be added and removed while another
// thread polls the instance.
class CFileModifyObserver::Impl : private Library::Thread::Mutex
{
public:
    struct Signal
    {
        enum class Kind
        {
            None,
            Error,
            Modified,
        };
        Kind kind = Kind::None;
        std::string text;               // Error: what failed
        std::vector<std::string> names; // Modified: each changed watched file once, in order
    };

    Impl() : m_folders(8) { m_folders.max_load_factor(1.0f); }
    ~Impl() override
    {
        if (!m_watches.empty())
            Clear();
        CloseEvents();
    }

    // Creates what is missing of the wake-up descriptor and the notification instance; throws
    // ExceptionF when one cannot be created.
    void CreateEvents()
    {
        Library::Thread::Lock lock(*this);
        if (m_wakeFd < 0)
        {
            m_wakeFd = Platform::OpenEventCounter(0);
            if (m_wakeFd < 0)
                throw Library::Utils::ExceptionF(
                    "[CRITICAL] Couldn't create stop event object for file's observer.)");
        }
        if (m_notifyFd < 0)
        {
            m_notifyFd = CreateNotifyFd();
            if (m_notifyFd < 0)
                throw Library::Utils::ExceptionF(
                    "[CRITICAL] Couldn't create notification object for file's observer.) [Error=%s]",
                    Library::Utils::GetLastErrorText().c_str());
        }
    }

    // Closes both descriptors; every watch goes with the instance, and so does every folder. Only
    // while no thread polls them.
    void CloseEvents()
    {
        Library::Thread::Lock lock(*this);
        m_watches.clear();
        m_folders.clear();
        CloseNotifyFd(m_notifyFd);
        CloseWakeFd(m_wakeFd);
    }

    // Ends the thread's current or next wait.
    void Wake()
    {
        Library::Thread::Lock lock(*this);
        if (m_wakeFd >= 0)
            Platform::AddToEventCounter(m_wakeFd);
    }

    bool AddWatchedFile(const std::string& fullName)
    {
        const std::string folder = ExtractFileDir(fullName);
        const std::string file = ExtractFileName(fullName);
        Library::Thread::Lock lock(*this);
        const auto found = m_folders.find(folder);
        if (found != m_folders.end())
        {
            auto& files = found->second;
            if (std::find(files.begin(), files.end(), file) != files.end())
                Library::Thread::ReportAssertion("trying to add exist watched file", __FILE__, __LINE__);
            else
                files.push_back(file);
            return true;
        }
        if (!CreateDirectoryWatch(folder))
            return false;
        m_folders.emplace(folder, std::vector<std::string>{file});
        return true;
    }

    void RemoveWatchedFile(const std::string& fullName)
    {
        const std::string folder = ExtractFileDir(fullName);
        const std::string file = ExtractFileName(fullName);
        Library::Thread::Lock lock(*this);
        const auto found = m_folders.find(folder);
        if (found == m_folders.end())
            return;
        auto& files = found->second;
        files.erase(std::remove(files.begin(), files.end(), file), files.end());
        if (!files.empty())
            return;
        for (std::size_t i = 0; i < m_watches.size(); ++i)
        {
            if (m_watches[i].folder == folder)
            {
                CloseDirectoryWatch(i);
                break;
            }
        }
        m_folders.erase(found);
    }

    // Drops every watch and every folder, then wakes the thread.
    void Clear()
    {
        Library::Thread::Lock lock(*this);
        while (!m_watches.empty())
            CloseDirectoryWatch(m_watches.size() - 1);
        m_folders.clear();
        Wake();
    }

    // A new notification instance with a new watch for every folder of the map. False at the first
    // folder that can no longer be watched. Called by the observer's own thread only.
    bool Reinitialize()
    {
        Library::Thread::Lock lock(*this);
        m_watches.clear();
        CloseNotifyFd(m_notifyFd);
        m_notifyFd = CreateNotifyFd();
        for (const auto& entry : m_folders)
            if (!CreateDirectoryWatch(entry.first))
                return false;
        return true;
    }

    // Waits, without a time-out, for a wake-up or for changes in the watched folders.
    Signal WaitForSignal()
    {
        int wakeFd = -1;
        int notifyFd = -1;
        {
            Library::Thread::Lock lock(*this);
            wakeFd = m_wakeFd;
            notifyFd = m_notifyFd;
        }
        Signal signal;
        if (wakeFd < 0 && notifyFd < 0)
        {
            signal.kind = Signal::Kind::Error;
            signal.text = "Watched dirs list is empty";
            return signal;
        }
        // A negative descriptor is skipped by poll().
        Platform::PollEntry fds[2] = {{wakeFd, Platform::PollReadable, 0},
                                      {notifyFd, Platform::PollReadable, 0}};
        if (Platform::Poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                return signal;
            return ErrorSignal("Error in poll [Text:%s]");
        }
        if (fds[0].ready != 0)
        {
            Platform::TakeEventCounter(wakeFd);
            return signal;
        }
        if ((fds[1].ready & (Platform::PollError | Platform::PollInvalid)) != 0)
            return ErrorSignal("Error in poll [Text:%s]");
        if ((fds[1].ready & Platform::PollReadable) == 0)
            return signal;

        Library::Thread::Lock lock(*this);
        m_events.clear();
        if (Platform::ReadFolderEvents(notifyFd, m_events) < 0)
        {
            if (errno == EAGAIN || errno == EINTR)
                return signal;
            return ErrorSignal("Error in read [Text:%s]");
        }
        CollectChanges(signal.names);
        if (!signal.names.empty())
            signal.kind = Signal::Kind::Modified;
        return signal;
    }

private:
    struct FolderWatch
    {
        std::string folder;
        int wd; // -1 once the system dropped the watch
    };

    static Signal ErrorSignal(const char* format)
    {
        Signal signal;
        signal.kind = Signal::Kind::Error;
        char text[Library::Utils::FormatBufSize];
        signal.text = Library::Utils::FormatBuf(text, format, Library::Utils::GetLastErrorText().c_str());
        return signal;
    }

    static void AddOnce(std::vector<std::string>& names, std::string name)
    {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }

    // Under the lock.
    bool CreateDirectoryWatch(const std::string& folder)
    {
        if (m_notifyFd < 0)
            m_notifyFd = CreateNotifyFd();
        const int wd = m_notifyFd < 0 ? -1 : Platform::AddFolderWatch(m_notifyFd, folder);
        if (wd < 0)
        {
            const std::string reason = Library::Utils::GetLastErrorText();
            LogErrorFormatted(
                78 /* FilesWatcherFreeText */,
                "Couldn't create watcher on directory for file's observer[root_dir = %s][Error=%s]",
                folder.c_str(), reason.c_str());
            return false;
        }
        m_watches.push_back(FolderWatch{folder, wd});
        return true;
    }

    // Under the lock. Two folder names of one directory share the system's watch; it goes with the last.
    void CloseDirectoryWatch(std::size_t index)
    {
        const int wd = m_watches[index].wd;
        m_watches.erase(m_watches.begin() + static_cast<std::ptrdiff_t>(index));
        const bool shared = std::any_of(m_watches.begin(), m_watches.end(),
                                        [wd](const FolderWatch& w) { return w.wd == wd; });
        if (wd >= 0 && m_notifyFd >= 0 && !shared)
            Platform::RemoveFolderWatch(m_notifyFd, wd);
    }

    // Under the lock: the watched files named by the events of one read.
    void CollectChanges(std::vector<std::string>& names)
    {
        for (const Platform::FolderEvent& event : m_events)
        {
            const std::string& name = event.name;
            if ((event.kinds & Platform::FolderEventsLost) != 0)
            {
                // Events were lost: any watched file may have changed.
                for (const auto& entry : m_folders)
                    for (const auto& file : entry.second)
                        AddOnce(names, MakeFilePath(entry.first, file));
                continue;
            }
            if ((event.kinds & Platform::FolderWatchDropped) != 0)
            {
                ExpireWatch(event.watch);
                continue;
            }
            if ((event.kinds & Platform::FolderFileChanged) == 0 ||
                (event.kinds & Platform::FolderEventOnFolder) != 0 || name.empty())
                continue;
            for (const auto& watch : m_watches)
            {
                if (watch.wd != event.watch)
                    continue;
                const auto found = m_folders.find(watch.folder);
                if (found == m_folders.end())
                    continue;
                const auto& files = found->second;
                if (std::find(files.begin(), files.end(), name) != files.end())
                    AddOnce(names, MakeFilePath(watch.folder, name));
            }
        }
    }

    // The system dropped a watch (its folder was deleted or unmounted). Watches removed on purpose
    // are no longer in the list and pass unnoticed.
    void ExpireWatch(int wd)
    {
        for (auto& watch : m_watches)
        {
            if (watch.wd != wd || wd < 0)
                continue;
            watch.wd = -1;
            const auto found = m_folders.find(watch.folder);
            if (found == m_folders.end())
                continue;
            for (const auto& file : found->second)
                ReportName(NewSyslogWarning(Syslog::Warning::FilesWatcherWatchDescriptorExpired, g_Syslog),
                           MakeFilePath(watch.folder, file));
        }
    }

    // Folder name (trailing separator kept) -> watched file names in it, in the order added.
    std::unordered_map<std::string, std::vector<std::string>> m_folders;
    // One per watched folder, in the order opened.
    std::vector<FolderWatch> m_watches;
    int m_notifyFd = -1;
    int m_wakeFd = -1;
    // The events of the last read.
    std::vector<Platform::FolderEvent> m_events;
};

CFileModifyObserver::CFileModifyObserver(Callback callback)
    : m_impl(std::make_unique<Impl>()), m_callback(std::move(callback))
{
}

CFileModifyObserver::~CFileModifyObserver()
{
    Stop();
}

bool CFileModifyObserver::Start()
{
    if (IsRunning())
        return false;
    try
    {
        m_impl->CreateEvents();
    }
    catch (const std::exception& e)
    {
        ReportName(NewSyslogWarning(Syslog::Warning::CouldNotCreateWatcherRoot, g_Syslog), e.what());
        return false;
    }
    return Thread::Start();
}

void CFileModifyObserver::Stop()
{
    if (t_runningObserver == this)
    {
        // The thread cannot wait for its own end: it leaves its loop once the callback returns.
        RequestStop();
        m_impl->Wake();
        return;
    }
    if (IsRunning())
    {
        RequestStop();
        m_impl->Clear();
        Join(0);
        m_impl->CloseEvents();
        return;
    }
    Join(0);
}

bool CFileModifyObserver::AddFile(const std::string& fullName)
{
    const bool added = m_impl->AddWatchedFile(fullName);
    if (added)
        ReportName(NewSyslogInfo(Syslog::Info::FilesWatcherAddFile, g_Syslog), fullName);
    else
        ReportName(NewSyslogError(Syslog::Error::FilesWatcherAddFile, g_Syslog), fullName);
    return added;
}

void CFileModifyObserver::RemoveFile(const std::string& fullName)
{
    m_impl->RemoveWatchedFile(fullName);
    ReportName(NewSyslogInfo(Syslog::Info::FilesWatcherRemoveFile, g_Syslog), fullName);
}

void CFileModifyObserver::Notify(const std::string& fullName)
{
    ReportName(NewSyslogInfo(Syslog::Info::FilesWatcherModifyDetected, g_Syslog), fullName);
    // One faulty callback must not end the watching of every file.
    try
    {
        m_callback(fullName);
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

void CFileModifyObserver::Loop()
{
    while (!IsStopRequested())
    {
        Impl::Signal signal = m_impl->WaitForSignal();
        switch (signal.kind)
        {
        case Impl::Signal::Kind::Error:
            LogErrorFormatted(78 /* FilesWatcherFreeText */, "%s", signal.text.c_str());
            if (!m_impl->Reinitialize())
                throw Library::Utils::ExceptionF("Can't reinitialize files descriptors");
            break;
        case Impl::Signal::Kind::Modified:
            for (const std::string& name : signal.names)
            {
                if (IsStopRequested())
                    break;
                Notify(name);
            }
            break;
        case Impl::Signal::Kind::None:
            break;
        default:
            Library::Thread::ReportAssertion("Unknown file modify signal", __FILE__, __LINE__);
            break;
        }
    }
}

void CFileModifyObserver::Run()
{
    const CFileModifyObserver* const previous = t_runningObserver;
    t_runningObserver = this;
    Library::Thread::RunFrame(kThreadName, kRunMethod, [this] { Loop(); });
    t_runningObserver = previous;
}
} // namespace Library::FileUtils
