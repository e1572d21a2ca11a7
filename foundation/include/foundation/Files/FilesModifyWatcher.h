#pragma once
// Registry of the components that want to hear of edits to files: each registers an updater for a
// file name, and when the file is added, written or renamed into place the watcher calls every live
// updater of that file with the file's full name, on the observer's thread. The observer runs from
// the first registration to the removal of the last.

#include "foundation/Files/FileModifyObserver.h"
#include "foundation/Thread/Mutex.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace TS::FilesWatcher
{
// Takes the file's full name; its result is not used.
using Updater = std::function<bool(const std::string& fullName)>;
// The watcher holds updaters by weak reference: the registering component keeps the shared callable
// alive as long as it wants notifications, and an expired one is dropped at its file's next change.
using UpdaterRef = std::weak_ptr<Updater>;

class CFilesModifyWatcher : private Library::Thread::Mutex
{
public:
    // The observer is not started yet.
    CFilesModifyWatcher();
    // Stops the observer, then empties the registry. Must not be destroyed from one of its updaters.
    ~CFilesModifyWatcher() override;

    // Registers the updater for the file (the name resolved with GetFullPath). False for an empty or
    // expired updater, a missing file (Error 79 "<full name> could not open file", whose first "c" is the
    // Cyrillic es, byte 0xF1), an observer that cannot start (Error 79 "can't start observer thread")
    // or a folder that cannot be watched. The same updater twice for one file is reported as a failed
    // check and answers true.
    bool AddFile(const std::string& fileName, const UpdaterRef& updater);
    // Removes every registration of the updater's callable for the file; an empty or expired reference
    // removes the expired ones. The last updater of a file removes the file from the observer, the
    // last file stops the observer (from inside an updater: once the notification has ended).
    void RemoveFile(const std::string& fileName, const UpdaterRef& updater);
    // The observer's callback, run on its thread: calls the file's live updaters in registration
    // order, under the watcher's lock. An updater that throws (or holds no target) is reported as
    // Error 36 and the others are still called. Expired updaters are dropped afterwards.
    void OnFileModified(const std::string& fullName);

private:
    // Serialises the start, stop and join of the observer among the threads other than the observer's.
    std::mutex m_control;
    Library::FileUtils::CFileModifyObserver m_observer;
    // Full name -> updaters in registration order.
    std::unordered_map<std::string, std::vector<UpdaterRef>> m_updaters;
};
} // namespace TS::FilesWatcher
