#pragma once
// A pseudo-terminal for tests of terminal prompts: the code under test opens its terminal side by name,
// the test plays the user on the master side.

#include "testsupport/Bounds.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace testsupport
{
// A pseudo-terminal: the test plays the user on its master side.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            name_ = ::ptsname(master_);
        // Held open, so that the terminal does not hang up when the code closes its side.
        if (!name_.empty())
            slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal()
    {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& Name() const { return name_; }
    void Type(const std::string& text) const
    {
        ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // What the terminal shows, read until it holds `text` (or the event bound passes).
    std::string ShownUntil(const std::string& text) const
    {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + testsupport::EventBound;
        while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < end)
        {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0)
                out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    // What the terminal shows now, without waiting.
    std::string ShownNow() const
    {
        std::string out;
        pollfd p{master_, POLLIN, 0};
        char buffer[256];
        while (::poll(&p, 1, 0) > 0)
        {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};
} // namespace testsupport
