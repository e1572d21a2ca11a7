#pragma once
// When the service loop may restart a failing agent again: at once after the agent stopped running,
// then after a pause that doubles with each failed restart (2 s, 4 s, ... up to 60 s), so that a setting
// that fails its check does not write its error into the agent's log every second. A restart that
// brings the agent up clears the pause.

#include <chrono>
#include <cstdint>

namespace Zabbix
{
class CRestartBackOff
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kFirstPause{2};
    static constexpr std::chrono::seconds kLongestPause{60};

    // True when a restart may be tried at `now`.
    bool IsDue(Clock::time_point now) const;
    // A restart tried at `now` failed: the next one waits for the next, longer pause.
    void Failed(Clock::time_point now);
    // A restart brought the agent up.
    void Succeeded();
    // The pause after the last failure; 0 when none failed since the last success.
    std::chrono::seconds Pause() const { return m_pause; }

private:
    std::chrono::seconds m_pause{0};
    Clock::time_point m_next{};
};
} // namespace Zabbix
