#pragma once
// Watches over folders that tell when files in them are created, written or moved in (inotify). A
// watcher is a descriptor that Poll sees readable while events wait. Calls answer as the system call
// does: -1 on a failure, with errno set by the call.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
// What an event tells, as bits of FolderEvent::kinds.
enum FolderEventKinds : std::uint32_t
{
    FolderFileChanged = 1u,   // a file was created, written (or closed after writing) or moved in
    FolderEventOnFolder = 2u, // the event is about a folder inside the watched one
    FolderEventsLost = 4u,    // the queue overflowed: events were lost
    FolderWatchDropped = 8u,  // the system dropped the watch (its folder was deleted or unmounted)
};

// One event of a watcher: the watch it came from, what it tells, and the file's name (may be empty).
struct FolderEvent
{
    int watch = -1;
    std::uint32_t kinds = 0;
    std::string name;
};

// Opens a watcher that never blocks, closed on exec; the descriptor or -1.
int OpenFolderWatcher() noexcept;
// Starts watching the folder (it must be one) for changed files; the watch's number or -1. Two names
// of one folder give the same watch.
int AddFolderWatch(int watcher, const std::string& folder) noexcept;
// Stops a watch.
void RemoveFolderWatch(int watcher, int watch) noexcept;
// One read of the events queued (at most sixteen with the longest names), appended to `events`; the
// bytes read, or -1 (EAGAIN when none waits).
long ReadFolderEvents(int watcher, std::vector<FolderEvent>& events);
// Closes a watcher; its watches go with it.
void CloseFolderWatcher(int watcher) noexcept;
} // namespace Platform
