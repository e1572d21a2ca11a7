#pragma once
// The thread behind the file watchers: it is given full file names, watches the folders that hold
// them (one inotify instance for all folders, one watch per folder, sub-folders not watched) and calls
// one callback with the full name of every watched file that was created, written or renamed into
// place. Deletions and the old name of a rename are not reported.

#include "foundation/Thread/Thread.h"

#include <functional>
#include <memory>
#include <string>

namespace Library::FileUtils
{
class CFileModifyObserver : public Library::Thread::Thread
{
public:
    using Callback = std::function<void(const std::string& fullName)>;
    class Impl;

    // No descriptors and no thread yet.
    explicit CFileModifyObserver(Callback callback);
    // Stops the thread. Must not be destroyed from its own callback.
    ~CFileModifyObserver() override;

    // Creates the wake-up and notification descriptors and starts the thread; false when it is already
    // running, when a descriptor cannot be created (Warning 9 CouldNotCreateWatcherRoot) or when the
    // thread cannot be created.
    bool Start();
    // From another thread: when running, requests the stop, drops every watched file, wakes the thread
    // and joins it; a thread that ended by itself is collected. From the observer's own thread (its
    // callback) it only requests the stop and wakes the loop; the owner's next Stop or Start joins.
    void Stop();

    // Watches the file's folder (once per folder) and the file's name in it. Info 116 on success;
    // Error 79 on failure, after the Error 78 that names the folder and the system's reason.
    bool AddFile(const std::string& fullName);
    // Forgets the name and, with the last name of its folder, the folder's watch; Info 117 always.
    void RemoveFile(const std::string& fullName);

    // The thread body: reports each change as Info 118 and calls the callback with the full name. A
    // callback that throws is reported as Error 36 and the watching goes on.
    void Run() override;

private:
    void Loop();
    void Notify(const std::string& fullName);

    std::unique_ptr<Impl> m_impl;
    Callback m_callback;
};
} // namespace Library::FileUtils
