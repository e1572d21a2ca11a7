#pragma once
// The favourite instruments: a persistent set of (class code, security code) pairs kept in an XML file
// named by [Files] FavoriteInstruments. The container reads the file (adding to what it holds), watches
// it and reads it again when it changes, hands every pair it holds to its owner for marking, and writes
// the set back through its saver thread (FavoritesSaver.h). The feature is off unless the settings name
// a file.
//
// Locks: the container's own lock guards the map only; a read holds the read lock for its whole run,
// so a re-read after a change and the start-up read never overlap. The owner's lock is taken before the
// container's, never after it.

#include "Containers/FavoritesOwner.h"
#include "foundation/Files/FilesModifyWatcher.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/XmlIo/Input.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace TS
{
class CFavoriteInstrumentsContainer : public Library::Thread::Mutex, public Library::XmlIo::CVisitor
{
public:
    // Class code -> security codes; both ordered byte-wise, a prefix first.
    using FavoritesMap = std::map<std::string, std::set<std::string>>;
    // Writes the set to the file on a thread of its own (FavoritesSaver.h).
    class CFavoriteInstrumentsContainerSaver;

    // Bit 0 of the flags.
    static constexpr uint8_t FlagEnabled = 0x01;
    // The size of the file made when none exists.
    static constexpr std::size_t DefaultFileSize = 170;

    // Empty, off, without an owner, a saver or a change callback.
    CFavoriteInstrumentsContainer();
    // Stops the owner's notifications, then the saver (which first writes a snapshot still pending).
    ~CFavoriteInstrumentsContainer() override;

    // Reads the settings through the owner, makes the file (with the default content) when it is
    // missing, prepares a new saver and has the owner watch the file. False for a null owner or when
    // the file cannot be watched; true with the feature off when no file is named. A folder that
    // cannot be made throws std::filesystem::filesystem_error.
    bool Init(IFavoritesOwner* owner);
    // Reads the file into the map (adding to it) and hands all pairs to the owner. True when off.
    // False, with the pairs read so far kept, when the file cannot be made, opened or parsed.
    bool LoadData();
    // Makes the file with the default content when it does not exist; false when it cannot.
    bool CreateDefaultFile();
    // The reader's call for each element of a level: descends into FavoriteInstruments and Class
    // elements, adds a pair for each Security, skips anything else (names ignore letter case).
    void VisitElement(Library::XmlIo::CElement& element) override;

    // False when a code is empty or the pair is present; otherwise adds it.
    bool AddFavorite(const std::string& classCode, const std::string& secCode);
    // AddFavorite, then a save without backup when the pair was new.
    void AddFavoriteAndSave(const std::string& classCode, const std::string& secCode);
    bool IsFavorite(const std::string& classCode, const std::string& secCode);
    // Hands a copy of the set to the saver (nothing for an empty set, or when off); always true.
    bool SaveData(bool backupFirst);
    // With the start option "syncdict": drops pairs whose security the owner has not loaded (a class
    // may stay with an empty set), then saves with a backup first.
    void SyncWithSecurities();

    bool IsEnabled() const { return (m_flags.load() & FlagEnabled) != 0; }
    void Enable() { m_flags.fetch_or(FlagEnabled); }
    void Disable() { m_flags.fetch_and(static_cast<uint8_t>(~FlagEnabled)); }
    // Full path = folder and file name joined, or the file name alone when the folder is empty.
    void BuildFullPath();
    // Makes the change callback when there is none.
    void EnsureChangeCallback();
    // Ends the owner's notifications for the full path.
    void UnsubscribeFromChanges();

    // A copy of the set, taken under the lock.
    FavoritesMap GetFavorites();
    const std::string& GetFolder() const { return m_folder; }
    const std::string& GetFileName() const { return m_fileName; }
    const std::string& GetFullPath() const { return m_fullPath; }
    // Replaces the pause between the tries of opening the settings file (for hosts and tests that must
    // not wait); an empty function restores the default.
    void SetSettingsAccessPause(Library::Ini::CIniFile::Pause pause) { m_accessPause = std::move(pause); }

private:
    // The change callback's body: re-reads the file when the path is the full path.
    bool OnFileChanged(const std::string& path);
    // Takes the settings: the file name, folder and full path; false when no file is named.
    bool ReadSettings(IFavoritesOwner& owner);
    // The pairs of the set in map order, without empty codes.
    FavoritePairs ListPairs();
    // Replaces the saver; the old one is stopped and joined outside every lock.
    void ReplaceSaver();

    FavoritesMap m_favorites;
    IFavoritesOwner* m_owner = nullptr;
    std::string m_folder;
    std::string m_fileName;
    std::string m_fullPath;
    // Class code of the last Class element read; kept between elements and between reads.
    std::string m_currentClass;
    std::atomic<uint8_t> m_flags{0};
    // Guards the saver pointer and serialises the starts of its thread.
    std::mutex m_saverMutex;
    std::unique_ptr<CFavoriteInstrumentsContainerSaver> m_saver;
    // The watcher holds it by weak reference only.
    std::shared_ptr<FilesWatcher::Updater> m_changeCallback;
    // The path the change callback is registered for; empty when it is not.
    std::string m_subscribedPath;
    // Held for a whole read and while the settings change the paths.
    std::mutex m_readMutex;
    Library::Ini::CIniFile::Pause m_accessPause;
};
} // namespace TS
