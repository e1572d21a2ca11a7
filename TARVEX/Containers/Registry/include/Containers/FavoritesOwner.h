#pragma once
// What the favourite instruments use of their owner (the global data registry): the settings path, the
// start options, the owner's lock, the securities container, the file watcher's registrations and the
// marking of favourite securities. CFavoritesOwner is a stand-alone owner with its own lock and watcher, for
// hosts that keep favourites without a registry.
//
// Lock order: a notification of the file watcher runs under the watcher's lock and takes the owner's
// lock (the re-read marks securities), so RegisterFileObserver and UnregisterFileObserver must not be
// called with the owner's lock held.

#include "foundation/Files/FilesModifyWatcher.h"
#include "foundation/Thread/Event.h"
#include "foundation/Thread/Mutex.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TS
{
class CSecurityContainer;

// (class code, security code) pairs, in the favourites' order.
using FavoritePairs = std::vector<std::pair<std::string, std::string>>;

class IFavoritesOwner
{
public:
    virtual ~IFavoritesOwner() = default;

    // The gateway settings file.
    virtual const std::string& GetSettingsPath() const = 0;
    // The option words given after the verb, in order.
    virtual const std::vector<std::string>& GetStartOptions() const = 0;
    // The owner's re-entrant lock; taken before the favourites' own lock, never after it.
    virtual Library::Thread::LockObject& GetOwnerLock() = 0;
    // The loaded securities, or null; asked under the owner's lock.
    virtual CSecurityContainer* GetSecurityContainer() = 0;
    // Has the callable told of changes to the file; false when the file cannot be watched.
    virtual bool RegisterFileObserver(const std::string& path, const FilesWatcher::UpdaterRef& observer) = 0;
    // Ends a registration made by RegisterFileObserver.
    virtual void UnregisterFileObserver(const std::string& path,
                                        const FilesWatcher::UpdaterRef& observer) = 0;
    // Marks the listed securities favourite; false when the marking did not complete.
    virtual bool MarkFavoriteSecurities(const FavoritePairs& securities) = 0;
    // The manual-reset event set when the program stops, or null when the owner has none: the wait for
    // the settings file ends at it.
    virtual Library::Thread::Event* GetStopEvent() const { return nullptr; }
};

class CFavoritesOwner : public IFavoritesOwner, public Library::Thread::Mutex
{
public:
    using MarkCallback = std::function<bool(const FavoritePairs& securities)>;

    // With `noFileWatching` no watcher is made and every registration is refused.
    CFavoritesOwner(std::string settingsPath, std::vector<std::string> startOptions,
                    bool noFileWatching = false);
    // Destroys the watcher (stopping its thread). The favourites that use this owner go first.
    ~CFavoritesOwner() override;

    // Set before the favourites are initialised; the container is not owned.
    void SetSecurityContainer(CSecurityContainer* securities) { m_securities = securities; }
    // Called, under the owner's lock, for every marking; without one the marking answers false.
    void SetMarkCallback(MarkCallback callback) { m_mark = std::move(callback); }

    const std::string& GetSettingsPath() const override { return m_settingsPath; }
    const std::vector<std::string>& GetStartOptions() const override { return m_startOptions; }
    Library::Thread::LockObject& GetOwnerLock() override { return *this; }
    CSecurityContainer* GetSecurityContainer() override { return m_securities; }
    // Makes the watcher on first use and registers the file with it.
    bool RegisterFileObserver(const std::string& path, const FilesWatcher::UpdaterRef& observer) override;
    void UnregisterFileObserver(const std::string& path, const FilesWatcher::UpdaterRef& observer) override;
    bool MarkFavoriteSecurities(const FavoritePairs& securities) override;

private:
    std::string m_settingsPath;
    std::vector<std::string> m_startOptions;
    bool m_noFileWatching;
    CSecurityContainer* m_securities = nullptr;
    MarkCallback m_mark;
    // Guards the making of the watcher; the owner's lock is not taken around the watcher's calls.
    std::mutex m_watcherMutex;
    std::unique_ptr<FilesWatcher::CFilesModifyWatcher> m_watcher;
};
} // namespace TS
