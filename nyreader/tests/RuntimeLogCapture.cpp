#include "RuntimeLogCapture.h"

#include "runtime/Log.h"

#include "testsupport/Bounds.h"

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace
{
std::mutex g_mutex;
std::condition_variable g_added;
std::vector<nytest::LogLine> g_lines;
std::atomic<nytest::LineHook> g_hook{nullptr};

void Observe(const libv::LogNote& note)
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_lines.push_back({note.kind, note.message, note.level, note.lastError});
    }
    g_added.notify_all();
    // The lock is released by now, so a hook may call Lines() or ClearLines(); under the lock this
    // non-recursive mutex would block it forever.
    if (const nytest::LineHook hook = g_hook.load())
        hook(note);
}

// Installs the observer before the first test.
const bool g_installed = (libv::SetLogObserver(Observe), true);

// A function of the stand-in notification library, once the runtime has loaded it.
template <typename Function> Function FakeOstrand(const char* name)
{
    // RTLD_NOLOAD finds the library only if it is already in the process, so asking for a function
    // does not load it. The handle is closed again below; the pointer stays usable as long as the
    // runtime keeps the library loaded.
    void* handle = ::dlopen(OSTRAND_FAKE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return nullptr;
    auto* function = reinterpret_cast<Function>(::dlsym(handle, name));
    ::dlclose(handle);
    return function;
}
} // namespace

namespace nytest
{
std::vector<LogLine> Lines()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

void SetLineHook(LineHook hook)
{
    g_hook.store(hook);
}

void ClearLines()
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_lines.clear();
    }
    if (auto clear = FakeOstrand<void (*)()>("FakeOstrandClear"))
        clear();
}

std::vector<std::string> TextsOf(const std::string& kind)
{
    std::vector<std::string> texts;
    for (const LogLine& line : Lines())
        if (line.kind == kind)
            texts.push_back(line.text);
    return texts;
}

bool WaitForLine(const std::string& kind, const std::string& part)
{
    // Lines written before the call count too: the condition is tested under the lock before the
    // first wait, so no wake-up is lost in between.
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_added.wait_for(lock, testsupport::EventBound,
                            [&]
                            {
                                for (const LogLine& line : g_lines)
                                    if (line.kind == kind && line.text.find(part) != std::string::npos)
                                        return true;
                                return false;
                            });
}

std::string LogFilesIn(const std::string& folder)
{
    return "[Files]\nLogFilesFolderName=" + folder + "\n";
}

void CloseLogs()
{
    shutdown_logs();
    util_set_mark("");
}

// The leading :: in the body picks the runtime's function; without it the call would find this one
// and recurse without end.
void SetDebugLevel(int level)
{
    ::SetDebugLevel(level);
}

std::string Notification::Summary() const
{
    uint16_t kind = 0;
    uint32_t code = 0, first = 0, second = 0;
    uint16_t flags = 0;
    std::memcpy(&kind, record, 2);
    std::memcpy(&code, record + 4, 4);
    std::memcpy(&first, record + 8, 4);
    std::memcpy(&second, record + 12, 4);
    std::memcpy(&flags, record + 16, 2);
    // The text may fill the record without a terminator: 18 + 902 = 920, so the scan stops at the
    // record's end.
    const std::string text(reinterpret_cast<const char*>(record + 18),
                           strnlen(reinterpret_cast<const char*>(record + 18), 902));
    return std::to_string(target) + " " + std::to_string(number) + " " + std::to_string(code) + " " +
           std::to_string(kind) + " " + std::to_string(first) + " " + std::to_string(second) + " " +
           std::to_string(flags) + " [" + text + "]";
}

std::vector<Notification> Notifications()
{
    std::vector<Notification> sent;
    auto count = FakeOstrand<int (*)()>("FakeOstrandCount");
    auto get = FakeOstrand<bool (*)(int, uint32_t*, uint32_t*, void*)>("FakeOstrandRecord");
    if (count == nullptr || get == nullptr)
        return sent;
    for (int i = 0, n = count(); i < n; ++i)
    {
        Notification one;
        if (get(i, &one.target, &one.number, one.record))
            sent.push_back(one);
    }
    return sent;
}

std::vector<std::string> NotificationSummaries()
{
    std::vector<std::string> summaries;
    for (const Notification& one : Notifications())
        summaries.push_back(one.Summary());
    return summaries;
}
} // namespace nytest
