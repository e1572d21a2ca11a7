#pragma once
// Copies of a secret that an operation leaves behind in the memory it used: the stack of a thread the
// test runs it on (a mapping the test owns, searched once the thread has ended), and the heap blocks given
// back while a watch is armed (each searched, whole, by the sanitizer allocator's free hook as it goes).
// The test keeps the secrets it looks for in memory of its own that neither search covers. And a file
// that grows while it is read, which makes a reader take a bigger buffer half-way.

#include "platform/OwnMemory.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESTSUPPORT_ALLOCATOR_HOOKS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* block);
#endif

namespace testsupport
{
// Runs an operation on a thread whose stack is a mapping of this object, and searches that stack after
// the thread has ended. The operation's results belong in memory off that stack.
class WatchedStack
{
public:
    explicit WatchedStack(std::size_t size = std::size_t{8} << 20) : m_size(size)
    {
        m_stack = Map(size);
        m_copy = static_cast<char*>(Map(size));
    }
    ~WatchedStack()
    {
        ::munmap(m_stack, m_size);
        ::munmap(m_copy, m_size);
    }
    WatchedStack(const WatchedStack&) = delete;
    WatchedStack& operator=(const WatchedStack&) = delete;

    // Runs the operation to its end on a thread of this stack, which starts zeroed.
    void Run(const std::function<void()>& operation)
    {
        std::memset(m_stack, 0, m_size);
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstack(&attributes, m_stack, m_size);
        pthread_t thread;
        const int made =
            pthread_create(&thread, &attributes, &Body, const_cast<std::function<void()>*>(&operation));
        pthread_attr_destroy(&attributes);
        if (made != 0)
            throw std::runtime_error("cannot start a thread on a watched stack");
        pthread_join(thread, nullptr);
    }

    // True when the bytes lie anywhere on the stack. It is read through the kernel, as a sanitizer keeps
    // parts of a stack unreadable to the program.
    bool Holds(std::string_view needle) const
    {
        if (needle.empty() ||
            !Platform::CopyFromOwnMemory(reinterpret_cast<std::uintptr_t>(m_stack), m_copy, m_size))
            throw std::runtime_error("cannot read the watched stack");
        return ::memmem(m_copy, m_size, needle.data(), needle.size()) != nullptr;
    }

private:
    static void* Map(std::size_t size)
    {
        void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            throw std::runtime_error("cannot map a watched stack");
        return at;
    }
    static void* Body(void* operation)
    {
        (*static_cast<const std::function<void()>*>(operation))();
        return nullptr;
    }

    std::size_t m_size;
    void* m_stack = nullptr;
    char* m_copy = nullptr;
};

// A file whose size says 0 and whose reading gives more: the environment file of a child process that
// waits (the kernel's files of a process are read as they are made), holding "T=" `text` and a NUL. The
// child is killed and reaped when the object goes.
class GrowingFile
{
public:
    explicit GrowingFile(const std::string& text)
    {
        std::string entry = "T=" + text;
        char* environment[] = {entry.data(), nullptr};
        char sleep[] = "/bin/sleep";
        char forever[] = "3600";
        char* arguments[] = {sleep, forever, nullptr};
        if (::posix_spawn(&m_child, sleep, nullptr, nullptr, arguments, environment) != 0)
            throw std::runtime_error("cannot start the process whose environment is the file");
        m_path = "/proc/" + std::to_string(m_child) + "/environ";
        // The spawn returns once the child has begun its program, a moment before the kernel records
        // where its environment lies; until then the file reads empty.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::ifstream(m_path).peek() == std::char_traits<char>::eof())
        {
            if (std::chrono::steady_clock::now() > until)
                throw std::runtime_error("the environment of the child never appeared in " + m_path);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~GrowingFile()
    {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;

    const std::string& Path() const { return m_path; }

private:
    pid_t m_child = -1;
    std::string m_path;
};

namespace detail
{
struct FreedBlockNeedles
{
    static constexpr std::size_t Most = 8;
    std::atomic<bool> armed{false};
    const std::string* needles = nullptr;
    std::size_t count = 0;
    std::atomic<bool> found[Most] = {};
};

inline FreedBlockNeedles& FreedNeedles()
{
    static FreedBlockNeedles needles;
    return needles;
}

#if defined(TESTSUPPORT_ALLOCATOR_HOOKS)
inline void OnAllocated(const volatile void*, std::size_t) {}

// Called by the allocator with each block it takes back, while the block is still the program's.
inline void OnFreed(const volatile void* block)
{
    FreedBlockNeedles& watch = FreedNeedles();
    if (block == nullptr || !watch.armed.load(std::memory_order_acquire))
        return;
    const std::size_t size = __sanitizer_get_allocated_size(block);
    const void* bytes = const_cast<const void*>(block);
    for (std::size_t i = 0; i < watch.count; ++i)
    {
        const std::string& needle = watch.needles[i];
        if (!watch.found[i].load(std::memory_order_relaxed) && size >= needle.size() &&
            ::memmem(bytes, size, needle.data(), needle.size()) != nullptr)
            watch.found[i].store(true, std::memory_order_relaxed);
    }
}
#endif
} // namespace detail

// While it lives, every heap block given back (by any thread, any module) is searched, whole, for the
// needles. One watch at a time.
class FreedBlockWatch
{
public:
    // Whether the allocator lets blocks be searched as they are freed (the sanitizers' allocators do).
    static bool Available()
    {
#if defined(TESTSUPPORT_ALLOCATOR_HOOKS)
        static const bool installed =
            __sanitizer_install_malloc_and_free_hooks(&detail::OnAllocated, &detail::OnFreed) != 0;
        return installed;
#else
        return false;
#endif
    }

    // The needles are copied before the watch begins (so their callers' temporaries are not found).
    explicit FreedBlockWatch(std::initializer_list<std::string_view> needles)
        : m_needles(needles.begin(), needles.end())
    {
        if (m_needles.size() > detail::FreedBlockNeedles::Most)
            throw std::invalid_argument("too many needles for a freed-block watch");
        detail::FreedBlockNeedles& watch = detail::FreedNeedles();
        for (auto& found : watch.found)
            found.store(false);
        watch.needles = m_needles.data();
        watch.count = m_needles.size();
        if (Available())
            watch.armed.store(true, std::memory_order_release);
    }
    ~FreedBlockWatch()
    {
        detail::FreedBlockNeedles& watch = detail::FreedNeedles();
        watch.armed.store(false, std::memory_order_release);
        watch.count = 0;
        watch.needles = nullptr;
    }
    FreedBlockWatch(const FreedBlockWatch&) = delete;
    FreedBlockWatch& operator=(const FreedBlockWatch&) = delete;

    // Ends the watch (its own answer is not searched) and answers the needles found in a block freed
    // since the watch began.
    std::vector<std::string> Found() const
    {
        detail::FreedNeedles().armed.store(false, std::memory_order_release);
        std::vector<std::string> found;
        for (std::size_t i = 0; i < m_needles.size(); ++i)
            if (detail::FreedNeedles().found[i].load())
                found.push_back(m_needles[i]);
        return found;
    }

private:
    std::vector<std::string> m_needles;
};
} // namespace testsupport
