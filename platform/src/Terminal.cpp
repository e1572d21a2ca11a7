#include "platform/Terminal.h"

#include "FileFaults.h"

#include "platform/Descriptor.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Platform
{
namespace
{
constexpr std::size_t LINE_LIMIT = 4096;

// Reads up to the line end; 0, ENODATA at the end of input before a line end, or errno.
int ReadLine(int fd, std::string& answer)
{
    answer.clear();
    answer.reserve(LINE_LIMIT); // no growth leaves a copy of a secret behind
    for (;;)
    {
        char c = 0;
        int error = 0;
        const std::size_t got = DescriptorRead(fd, &c, 1, error);
        if (error != 0)
            return error;
        if (got == 0)
            return answer.empty() ? ENODATA : 0;
        if (c == '\n')
            break;
        if (answer.size() < LINE_LIMIT)
            answer.push_back(c);
    }
    if (!answer.empty() && answer.back() == '\r')
        answer.pop_back();
    return 0;
}

// The terminal's modes read (the mode to restore kept in saved) and its echo turned off; 0, or the errno
// value of the step that failed. restore tells whether the modes were changed and must be put back.
int EchoOff(int fd, termios& saved, bool& restore)
{
    restore = false;
    if (const int injected = Detail::InjectedFault(FileStep::TerminalModes); injected != 0)
        return injected;
    if (::tcgetattr(fd, &saved) != 0)
        return errno;
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    if (const int injected = Detail::InjectedFault(FileStep::TerminalModes); injected != 0)
        return injected;
    if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0)
        return errno;
    restore = true;
    termios now{};
    if (::tcgetattr(fd, &now) != 0)
        return errno;
    return (now.c_lflag & (ECHO | ECHONL)) != 0 ? EIO : 0;
}
} // namespace

int AskOnTerminal(const std::string& terminal, const std::string& prompt, bool hidden, std::string& answer)
{
    int fd = -1;
    do
        fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    if (::isatty(fd) == 0)
    {
        ::close(fd);
        return ENOTTY;
    }
    int error = 0;
    termios saved{};
    bool restore = false;
    // Echo goes off before the prompt shows, so that nothing typed after it is ever echoed. A secret
    // whose echo cannot be turned off (the modes unreadable, the change refused, or taken only in part:
    // tcsetattr answers success when any of its changes took) is not asked at all.
    if (hidden)
        error = EchoOff(fd, saved, restore);
    if (error == 0)
        DescriptorWrite(fd, prompt.data(), prompt.size(), error);
    if (error == 0)
        error = ReadLine(fd, answer);
    if (restore)
    {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        int ignored = 0;
        DescriptorWrite(fd, "\n", 1, ignored);
    }
    ::close(fd);
    return error;
}
bool StandardOutputIsTerminal() noexcept
{
    return ::isatty(STDOUT_FILENO) == 1;
}
} // namespace Platform
