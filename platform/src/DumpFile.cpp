/*
 * Writes a text dump of the running process to a file: signal and exception, registers, threads,
 * call frames, memory mappings and, on request, a raw copy of the stack. WriteProcessDumpFile
 * opens the file and calls the section writers in that order, all through one DumpWriter that
 * remembers the first write error. The sections share the caller's scratch space, and each
 * overwrites what the one before left there, so two dumps must not use the same scratch at once. A
 * source that cannot be read leaves its section short or empty without failing the dump.
 */
#include "platform/DumpFile.h"

#include "SafeText.h"
#include "platform/ProcessorContext.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Platform
{
namespace
{
using Line = Detail::SafeText<1024>;

// Upper bound, in bytes, for the stack copy, so a deep stack cannot swell the dump.
constexpr uint64_t StackCopyLimit = 64 * 1024;

// Writes everything or remembers the first failure; later writes are skipped after one failed.
class DumpWriter
{
public:
    explicit DumpWriter(int fd) : m_fd(fd) {}
    void Write(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const char*>(data);
        std::size_t done = 0;
        while (m_error == 0 && done < size)
        {
            // The raw system call: a sanitizer's write would check a copied stack's guard zones.
            const auto n = ::syscall(SYS_write, m_fd, bytes + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A write that accepts nothing is recorded as EIO, because trying again could loop
            // forever.
            if (n <= 0)
                m_error = n < 0 ? errno : EIO;
            else
                done += static_cast<std::size_t>(n);
        }
    }
    template <std::size_t N> void Write(const Detail::SafeText<N>& text) { Write(text.Data(), text.Size()); }
    // 0 as long as every write so far has succeeded, otherwise the errno value of the first
    // failure.
    int Error() const { return m_error; }
    int Fd() const { return m_fd; }

private:
    int m_fd;
    int m_error = 0;
};

// Copies the whole file at `path` into the dump, through the scratch buffer.
void CopyFile(const char* path, DumpWriter& out, DumpScratch& scratch)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    for (;;)
    {
        // Read until nothing more comes, since files under /proc do not tell their length
        // beforehand.
        const ssize_t n = ::read(in, scratch.buffer, sizeof scratch.buffer);
        if (n <= 0)
            break;
        out.Write(scratch.buffer, static_cast<std::size_t>(n));
    }
    ::close(in);
}

// Reads lowercase hex digits and leaves p on the first other character, so the caller can go on
// from there: "7f10-8000" gives 0x7f10 with p at the dash.
uintptr_t ParseHex(const char*& p, const char* end)
{
    uintptr_t value = 0;
    for (; p < end; ++p)
    {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            break;
        value = value * 16 + static_cast<uintptr_t>(digit);
    }
    return value;
}

// End of the mapping that holds `address`, from /proc/self/maps; 0 when none does.
uintptr_t MappingEnd(uintptr_t address, DumpScratch& scratch)
{
    const int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 0;
    char* const buffer = scratch.buffer;
    const std::size_t room = sizeof scratch.buffer;
    uintptr_t found = 0;
    // Bytes of an unfinished line carried over from the previous read; the next read appends to
    // them.
    std::size_t kept = 0;
    for (;;)
    {
        const ssize_t n = ::read(in, buffer + kept, room - kept);
        if (n <= 0)
            break;
        const char* p = buffer;
        const char* end = buffer + kept + static_cast<std::size_t>(n);
        for (;;)
        {
            const char* eol =
                static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (eol == nullptr)
                break;
            const char* q = p;
            const uintptr_t low = ParseHex(q, eol);
            // Steps over the dash between the two addresses of a line.
            ++q;
            const uintptr_t high = ParseHex(q, eol);
            // The upper address is exclusive: for 7000-8000, address 0x7fff matches and gives
            // 0x8000, while 0x8000 belongs to a later mapping.
            if (address >= low && address < high)
                found = high;
            p = eol + 1;
        }
        // A line cut off by the end of the read moves to the front of the buffer, so it is parsed
        // whole after the next read.
        kept = static_cast<std::size_t>(end - p);
        std::memmove(buffer, p, kept);
        // If a single line fills the buffer, there is no room to read more, so the search gives
        // up.
        if (found != 0 || kept == room)
            break;
    }
    ::close(in);
    return found;
}

void WriteHead(const DumpContents& contents, DumpWriter& out)
{
    // Without signal info, the code and the address are written as 0.
    Line head;
    head.Add("KESTRIN-DUMP 1\nsignal ").Dec(static_cast<uint64_t>(contents.signal));
    head.Add(" code ").SignedDec(contents.info != nullptr ? contents.info->si_code : 0);
    // A signal sent by a process (kill, sigqueue, tgkill) names its sender where a fault has its address.
    if (contents.info != nullptr && contents.info->si_code <= 0)
        head.Add(" sender ")
            .Dec(static_cast<uint64_t>(contents.info->si_pid))
            .Add(" uid ")
            .Dec(static_cast<uint64_t>(contents.info->si_uid));
    else
        head.Add(" address ")
            .Pointer(contents.info != nullptr ? reinterpret_cast<uintptr_t>(contents.info->si_addr) : 0);
    head.Add("\nexception ").Hex(contents.record.code, 8).Add(" at ").Pointer(contents.record.address);
    // A thread id of 0 stands for the calling thread.
    const long thread = contents.threadId != 0 ? contents.threadId : ::syscall(SYS_gettid);
    head.Add("\nprocess ").Dec(static_cast<uint64_t>(::getpid()));
    head.Add(" thread ")
        .Dec(static_cast<uint64_t>(thread))
        .Add("\ntype ")
        .Dec(static_cast<uint64_t>(contents.type));
    head.Add("\n");
    out.Write(head);
}

void WriteRegisters(const void* context, DumpWriter& out)
{
#if defined(__x86_64__)
    // Without a saved context there are no registers to show, and the section is left out.
    if (context == nullptr)
        return;
    static constexpr struct
    {
        const char* name;
        int index;
    } names[] = {{"rip", REG_RIP}, {"rsp", REG_RSP},    {"rbp", REG_RBP}, {"rax", REG_RAX},
                 {"rbx", REG_RBX}, {"rcx", REG_RCX},    {"rdx", REG_RDX}, {"rsi", REG_RSI},
                 {"rdi", REG_RDI}, {"r8", REG_R8},      {"r9", REG_R9},   {"r10", REG_R10},
                 {"r11", REG_R11}, {"r12", REG_R12},    {"r13", REG_R13}, {"r14", REG_R14},
                 {"r15", REG_R15}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO}};
    const auto* uc = static_cast<const ucontext_t*>(context);
    for (const auto& reg : names)
    {
        Line line;
        line.Add("register ").Add(reg.name).Add(" ");
        // The registers come from the saved context, so they show the state at the interruption
        // and not that of this function.
        line.Pointer(static_cast<uintptr_t>(uc->uc_mcontext.gregs[reg.index])).Add("\n");
        out.Write(line);
    }
#else
    (void)context;
    (void)out;
#endif
}

// One line per thread of the process, from /proc/self/task read with the raw directory call.
void WriteThreads(DumpWriter& out, DumpScratch& scratch)
{
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    for (;;)
    {
        // One call returns as many whole entries as fit in the buffer; 0 means the end of the
        // directory.
        const auto n = ::syscall(SYS_getdents64, dir, scratch.buffer, sizeof scratch.buffer);
        if (n <= 0)
            break;
        for (long at = 0; at < n;)
        {
            const auto* entry = reinterpret_cast<const dirent64*>(scratch.buffer + at);
            // Entries vary in length, so each one tells how far away the next begins. Advancing
            // here, before the continue below, keeps the loop moving past skipped entries.
            at += entry->d_reclen;
            // Thread directories are named by number; this passes over "." and "..".
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            Detail::SafeText<64> commPath;
            commPath.Add("/proc/self/task/").Add(entry->d_name).Add("/comm");
            char name[32] = {};
            const int comm = ::open(commPath.Data(), O_RDONLY | O_CLOEXEC);
            // Stays 0 when the name cannot be opened, for instance because the thread has just
            // ended; its line then has an empty name.
            ssize_t size = 0;
            if (comm >= 0)
            {
                size = ::read(comm, name, sizeof name - 1);
                ::close(comm);
            }
            Line line;
            line.Add("thread ").Add(entry->d_name).Add(" ");
            // The kernel ends the name with a newline, which is dropped here because the line adds
            // its own.
            line.Add(name, size > 0 && name[size - 1] == '\n'
                               ? static_cast<std::size_t>(size - 1)
                               : static_cast<std::size_t>(size > 0 ? size : 0));
            line.Add("\n");
            out.Write(line);
        }
    }
    ::close(dir);
}

void WriteFrames(const DumpContents& contents, DumpWriter& out, DumpScratch& scratch)
{
    // Frames given by the caller are used as they are, even when their count is 0. Otherwise
    // backtrace collects those of the thread writing the dump, which include the dump functions
    // themselves.
    const bool given = contents.frames != nullptr;
    const std::size_t count =
        given ? contents.frameCount
              : static_cast<std::size_t>(
                    std::max(0, ::backtrace(scratch.frames, static_cast<int>(DumpScratch::MaxFrames))));
    for (std::size_t i = 0; i < count; ++i)
    {
        Line line;
        line.Add("frame ")
            .Pointer(given ? contents.frames[i] : reinterpret_cast<uintptr_t>(scratch.frames[i]))
            .Add("\n");
        out.Write(line);
    }
}

uintptr_t StackPointerOf(const void* context)
{
    return RegistersOf(context).sp;
}

void WriteStackCopy(const void* context, DumpWriter& out, DumpScratch& scratch)
{
    // A stack pointer of 0 means there is nothing to copy, and not even the heading is written.
    const uintptr_t sp = StackPointerOf(context);
    if (sp == 0)
        return;
    const uintptr_t end = MappingEnd(sp, scratch);
    // Copies from the stack pointer up to the end of its mapping, within the limit: with 16 KiB
    // left, 16384 bytes are taken, with 200 KiB left, 65536. If no mapping was found, the size is
    // 0.
    const uint64_t size = end > sp ? (end - sp < StackCopyLimit ? end - sp : StackCopyLimit) : 0;
    Line stack;
    stack.Add("stack ").Pointer(sp).Add(" ").Dec(size).Add("\n");
    // The heading gives the byte count first, since the raw bytes after it may hold newlines and
    // cannot be split into lines.
    out.Write(stack);
    if (size != 0)
        out.Write(reinterpret_cast<const void*>(sp), size);
}
} // namespace

DumpFileResult WriteProcessDumpFile(const char* path, const DumpContents& contents, DumpScratch& scratch,
                                    int64_t& size)
{
    size = 0;
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link; O_TRUNC
    // discards an earlier dump of the same name.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return DumpFileResult::NotCreated;
    // A file that existed already keeps its former rights through O_CREAT: owner-only again. Only a
    // regular file: a device or a pipe at the path keeps its rights.
    struct stat status
    {
    };
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        ::fchmod(fd, 0600);
    DumpWriter out(fd);
    WriteHead(contents, out);
    WriteRegisters(contents.context, out);
    WriteThreads(out, scratch);
    WriteFrames(contents, out, scratch);
    out.Write("maps\n", 5);
    CopyFile("/proc/self/maps", out, scratch);
    // Binary data goes last, so all the text sections can be read line by line before it.
    if (contents.copyStack)
        WriteStackCopy(contents.context, out, scratch);
    // The size is taken from the file itself, so after a failed write it still tells how much got
    // there. A target that cannot seek gives -1, reported as 0.
    const off_t total = ::lseek(fd, 0, SEEK_END);
    const int error = out.Error();
    ::close(fd);
    size = total > 0 ? total : 0;
    if (error != 0)
    {
        // Set after close, which could otherwise replace the error of the failed write.
        errno = error;
        return DumpFileResult::NotWritten;
    }
    return DumpFileResult::Written;
}

} // namespace Platform
