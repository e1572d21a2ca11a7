#pragma once

// Stop requests by signal. The program blocks the stop signals in its first thread before any other
// thread starts (so every thread inherits the mask), and a watcher thread then takes them one by one
// from a signal descriptor and hands each to a callback, never in signal context.

#include <functional>
#include <thread>

namespace Platform
{

// Blocks SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPWR in the calling thread; threads it starts inherit it.
void BlockStopSignals();
// Unblocks them again in the calling thread, so that their default action (ending the process) applies
// where no watcher takes them.
void UnblockStopSignals();

class StopSignalWatcher
{
public:
    // Starts the watcher; the callback gets each stop signal's number on the watcher's thread.
    explicit StopSignalWatcher(std::function<void(int signal)> onSignal);
    // Stops and joins the watcher (a callback that runs is finished first).
    ~StopSignalWatcher();
    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

    // False when the signal descriptor could not be made; no signal is then delivered.
    bool Running() const { return m_thread.joinable(); }

private:
    void Run();

    std::function<void(int)> m_onSignal;
    int m_signalFd = -1;
    int m_wakeFd = -1;
    std::thread m_thread;
};

} // namespace Platform
