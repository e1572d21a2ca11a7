/*
 * Keeps file observers and forwards marked securities to a callback. The watcher is made on the
 * first registration, unless watching is turned off, and m_watcherMutex covers only the making and
 * reading of its pointer: AddFile and RemoveFile run outside it.
 */
#include "Containers/FavoritesOwner.h"

namespace TS
{
CFavoritesOwner::CFavoritesOwner(std::string settingsPath, std::vector<std::string> startOptions,
                                 bool noFileWatching)
    : m_settingsPath(std::move(settingsPath)), m_startOptions(std::move(startOptions)),
      m_noFileWatching(noFileWatching)
{
}

CFavoritesOwner::~CFavoritesOwner() = default;

bool CFavoritesOwner::RegisterFileObserver(const std::string& path, const FilesWatcher::UpdaterRef& observer)
{
    if (m_noFileWatching)
        return false;
    FilesWatcher::CFilesModifyWatcher* watcher = nullptr;
    {
        const std::lock_guard<std::mutex> guard(m_watcherMutex);
        if (!m_watcher)
            m_watcher = std::make_unique<FilesWatcher::CFilesModifyWatcher>();
        watcher = m_watcher.get();
    }
    return watcher->AddFile(path, observer);
}

void CFavoritesOwner::UnregisterFileObserver(const std::string& path,
                                             const FilesWatcher::UpdaterRef& observer)
{
    FilesWatcher::CFilesModifyWatcher* watcher = nullptr;
    {
        const std::lock_guard<std::mutex> guard(m_watcherMutex);
        watcher = m_watcher.get();
    }
    // No watcher means that no observer was accepted, so there is nothing to remove.
    if (watcher != nullptr)
        watcher->RemoveFile(path, observer);
}

bool CFavoritesOwner::MarkFavoriteSecurities(const FavoritePairs& securities)
{
    Library::Thread::Lock lock(*this);
    // The callback runs under the owner's lock; without a callback the answer is false.
    return m_mark ? m_mark(securities) : false;
}
} // namespace TS
