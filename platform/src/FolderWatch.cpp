/*
 * Reports changes inside folders through one non-blocking inotify descriptor. The caller opens it,
 * adds folders and then reads repeatedly; each event carries the watch number that AddFolderWatch
 * returned, which ties it to its folder.
 */
#include "platform/FolderWatch.h"

#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace Platform
{
namespace
{
// Added, written (each write and the closing of a written file) and renamed into place.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE;
// Room for sixteen events with the longest names; one read takes whatever the kernel has queued.
constexpr std::size_t kReadBufferSize = 16 * (sizeof(inotify_event) + NAME_MAX + 1);
} // namespace

int OpenFolderWatcher() noexcept
{
    return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

int AddFolderWatch(int watcher, const std::string& folder) noexcept
{
    return ::inotify_add_watch(watcher, folder.c_str(), kWatchMask | IN_ONLYDIR);
}

void RemoveFolderWatch(int watcher, int watch) noexcept
{
    ::inotify_rm_watch(watcher, watch);
}

long ReadFolderEvents(int watcher, std::vector<FolderEvent>& events)
{
    alignas(inotify_event) char buffer[kReadBufferSize];
    const ssize_t n = ::read(watcher, buffer, sizeof buffer);
    // An empty queue ends here too, with errno EAGAIN.
    if (n < 0)
        return -1;
    const std::size_t size = static_cast<std::size_t>(n);
    std::size_t pos = 0;
    // One read yields several records, each a fixed header followed by len bytes of name. pos
    // never passes size, so the unsigned difference cannot wrap.
    while (size - pos >= sizeof(inotify_event))
    {
        inotify_event event;
        std::memcpy(&event, buffer + pos, sizeof event);
        pos += sizeof event;
        if (event.len > size - pos)
            break;
        const char* nameStart = buffer + pos;
        FolderEvent out;
        out.watch = event.wd;
        // The kernel pads the name with null bytes up to len, so it is cut at the first one. A len
        // of 0 gives an empty name.
        out.name.assign(nameStart, ::strnlen(nameStart, event.len));
        pos += event.len;
        if ((event.mask & kWatchMask) != 0)
            out.kinds |= FolderFileChanged;
        if ((event.mask & IN_ISDIR) != 0)
            out.kinds |= FolderEventOnFolder;
        if ((event.mask & IN_Q_OVERFLOW) != 0)
            out.kinds |= FolderEventsLost;
        if ((event.mask & IN_IGNORED) != 0)
            out.kinds |= FolderWatchDropped;
        events.push_back(std::move(out));
    }
    return static_cast<long>(n);
}

void CloseFolderWatcher(int watcher) noexcept
{
    ::close(watcher);
}
} // namespace Platform
