#pragma once
// What the favourites tests share: an owner that records the file registrations and the markings it
// receives (over the real file watcher), the text of the default file, and the file helpers.

#include "Containers/FavoriteInstruments.h"
#include "Containers/FavoritesOwner.h"
#include "foundation/Thread/Event.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace favorites_test
{
using TS::FavoritePairs;
using Map = TS::CFavoriteInstrumentsContainer::FavoritesMap;

// The file made when none exists, spelled out: 170 bytes, no LF after the last line.
inline const std::string kDefaultFile = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                        "<FavoriteInstruments>\n"
                                        "<!-- \t<Class ID=\"<some class>\">\n"
                                        "\t\t<Security ID=\"<some seccode>\"/>\n"
                                        "\t</Class> -->\n"
                                        "</FavoriteInstruments>";

// The pairs of a map in its order.
inline FavoritePairs PairsOf(const Map& map)
{
    FavoritePairs pairs;
    for (const auto& [classCode, securities] : map)
        for (const std::string& secCode : securities)
            pairs.emplace_back(classCode, secCode);
    return pairs;
}

// Over the real watcher when `watch` is set; otherwise registrations are recorded and accepted, and no
// file change reaches the container behind the test's back.
class RecordingOwner : public TS::CFavoritesOwner
{
public:
    RecordingOwner(std::string settingsPath, std::vector<std::string> options, bool watch = false,
                   bool noFileWatching = false)
        : CFavoritesOwner(std::move(settingsPath), std::move(options), noFileWatching), m_watch(watch)
    {
        SetMarkCallback(
            [this](const FavoritePairs& pairs)
            {
                {
                    const std::lock_guard<std::mutex> guard(m_mutex);
                    m_marks.push_back(pairs);
                }
                marked.Set();
                return markResult;
            });
    }

    bool RegisterFileObserver(const std::string& path, const TS::FilesWatcher::UpdaterRef& observer) override
    {
        registered.push_back(path);
        lastObserver = observer;
        return m_watch || !observer.lock() ? CFavoritesOwner::RegisterFileObserver(path, observer) : true;
    }
    void UnregisterFileObserver(const std::string& path,
                                const TS::FilesWatcher::UpdaterRef& observer) override
    {
        unregistered.push_back(path);
        CFavoritesOwner::UnregisterFileObserver(path, observer);
    }

    std::vector<FavoritePairs> Marks()
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_marks;
    }

    bool markResult = true;
    // Set at every marking (auto-reset).
    Library::Thread::Event marked{true, true};
    std::vector<std::string> registered;
    std::vector<std::string> unregistered;
    TS::FilesWatcher::UpdaterRef lastObserver;

private:
    bool m_watch;
    std::mutex m_mutex;
    std::vector<FavoritePairs> m_marks;
};
} // namespace favorites_test
