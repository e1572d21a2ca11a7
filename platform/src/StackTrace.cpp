/*
 * Captures the calling thread's stack or another thread's, and turns addresses and symbols into
 * readable parts. For another thread, CaptureThreadStack numbers a request, signals the thread,
 * and waits on a semaphore while OnCaptureSignal fills the one shared ThreadCapture from inside
 * that thread. A lock admits one request at a time.
 */
#include "platform/StackTrace.h"

#include "platform/ModuleList.h"
#include "platform/ProcessorContext.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

#include <cstdlib>
#include <memory>

namespace Platform
{
namespace
{
// The handler must not allocate, so its room is fixed; the outermost frames of a deeper stack are
// left out.
constexpr std::size_t MaxThreadFrames = 1024;

// The one capture of another thread's stack under way. Its answer carries the number of the request it
// answers, so that a late answer to a request given up is never taken for the next one's.
struct ThreadCapture
{
    std::atomic<uint64_t> asked{0};
    std::atomic<uint64_t> answered{0};
    void* frames[MaxThreadFrames];
    int count = 0;
    uintptr_t pc = 0;
    sem_t done;
};

ThreadCapture& Capture()
{
    // Never freed, so that a late signal still finds it. CaptureThreadStack calls this before it
    // sends the signal, so the handler does not have to run the initialiser.
    static ThreadCapture* capture = []
    {
        auto* made = new ThreadCapture;
        ::sem_init(&made->done, 0, 0);
        return made;
    }();
    return *capture;
}

int CaptureSignal()
{
    // SIGRTMIN is a value the C library gives at run time, hence a function and not a constant.
    return SIGRTMIN + 4;
}

void OnCaptureSignal(int, siginfo_t*, void* context)
{
    // The interrupted code may be about to read errno, so the handler puts it back.
    const int savedErrno = errno;
    ThreadCapture& capture = Capture();
    const uint64_t request = capture.asked.load();
    capture.count = ::backtrace(capture.frames, static_cast<int>(MaxThreadFrames));
    capture.pc = RegistersOf(context).pc;
    // Stored after the frames, count and pc, so a waiter that sees its number here also sees the
    // data that belongs to it.
    capture.answered.store(request);
    ::sem_post(&capture.done);
    errno = savedErrno;
}

std::mutex& CaptureLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
} // namespace

LogicalAddress GetLogicalAddress(uintptr_t address)
{
    ListedModule module;
    LogicalAddress logical;
    // The module is filled in only when the address lies in a listed module and in one of its
    // segments; otherwise `found` keeps its default.
    if (FindModule(address, module) && SegmentOf(module, address, logical.segment, logical.offset))
    {
        logical.found = true;
        logical.module = module.path;
    }
    return logical;
}

// A name that cannot be demangled, such as a plain C function's, comes back as it was.
std::string Demangle(const std::string& symbol)
{
    if (symbol.empty())
        return {};
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : symbol;
}

std::string NameWithoutParameters(const std::string& name)
{
    // The parameter list is the last balanced "(...)" group that is not part of the name itself
    // ("operator()" keeps its own parentheses).
    int depth = 0;
    // Walks from the end so that nested parentheses count as one group: "f(void (*)(int)) const"
    // gives "f". "operator()(int)" stops at the second group and gives "operator()", while a bare
    // "operator()" comes back whole.
    for (std::size_t i = name.size(); i-- > 0;)
    {
        if (name[i] == ')')
            ++depth;
        else if (name[i] == '(' && --depth == 0)
        {
            if (i >= 8 && name.compare(i - 8, 8, "operator") == 0)
                continue;
            return name.substr(0, i);
        }
    }
    return name;
}

std::vector<uintptr_t> CaptureStack(std::size_t skip, std::size_t max)
{
    // Room for this function's frame and the skipped ones too: skip 1 and max 10 ask for 12
    // frames, of which 10 are kept.
    std::vector<void*> frames(max + skip + 1);
    const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    std::vector<uintptr_t> result;
    // Frame 0 is this function.
    for (int i = static_cast<int>(skip) + 1; i < count && result.size() < max; ++i)
        result.push_back(reinterpret_cast<uintptr_t>(frames[static_cast<std::size_t>(i)]));
    return result;
}

// Fills `frames`, innermost first, and answers false when the signal cannot be sent, no answer
// comes in `limitMs`, or no frame was found. `threadId` is the kernel's thread id within this
// process.
bool CaptureThreadStack(long threadId, std::vector<uintptr_t>& frames, std::size_t max, unsigned limitMs)
{
    frames.clear();
    const std::lock_guard guard(CaptureLock());
    static const bool installed = []
    {
        // The first backtrace loads the unwinder, here rather than in the handler.
        void* warmUp[4];
        ::backtrace(warmUp, 4);
        struct sigaction action
        {
        };
        action.sa_sigaction = &OnCaptureSignal;
        // SA_RESTART lets restartable system calls of the interrupted thread carry on, and
        // SA_ONSTACK uses its alternate signal stack if it has one.
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        return ::sigaction(CaptureSignal(), &action, nullptr) == 0;
    }();
    if (!installed)
        return false;
    ThreadCapture& capture = Capture();
    // Uses up posts left by answers that came after their request was given up.
    while (::sem_trywait(&capture.done) == 0)
    {
    }
    const uint64_t request = capture.asked.load() + 1;
    capture.asked.store(request);
    if (::syscall(SYS_tgkill, ::getpid(), threadId, CaptureSignal()) != 0)
        return false;
    timespec deadline{};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    // sem_timedwait takes an absolute CLOCK_REALTIME time. 2500 ms adds 2 s and 500000000 ns; a
    // nanosecond sum of a full second or more is carried over, as larger values are refused.
    deadline.tv_sec += limitMs / 1000;
    deadline.tv_nsec += static_cast<long>(limitMs % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000)
        deadline.tv_sec += 1, deadline.tv_nsec -= 1000000000;
    for (;;)
    {
        if (::sem_timedwait(&capture.done, &deadline) != 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A post for an older request does not match, and the wait goes on to the same deadline.
        if (capture.answered.load() == request)
            break;
    }
    // The handler's own frames and the signal trampoline come before the interrupted instruction.
    std::size_t first = 0;
    const auto count = static_cast<std::size_t>(capture.count > 0 ? capture.count : 0);
    for (std::size_t i = 0; i < count; ++i)
        if (reinterpret_cast<uintptr_t>(capture.frames[i]) == capture.pc)
        {
            first = i;
            break;
        }
    // When the interrupted instruction is not among the frames, the first two are dropped as the
    // handler's and the trampoline's.
    if (first == 0 && count > 2)
        first = 2;
    for (std::size_t i = first; i < count && frames.size() < max; ++i)
        frames.push_back(reinterpret_cast<uintptr_t>(capture.frames[i]));
    return !frames.empty();
}

} // namespace Platform
