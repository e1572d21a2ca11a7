// The timing of keystrokes as entropy: vAsynchEvent and the process-wide keystroke statistics.

#include "Internal.h"
#include "RandomPool.h"

#include "platform/Clock.h"

#include <bit>

namespace
{
uint64_t SystemClock()
{
    return Platform::MonotonicMilliseconds();
}

mordal::KeystrokeClock g_clock = SystemClock;
// The last two key codes, the time of the last keystroke and the timer's resolution in milliseconds
// (the monotonic clock counts whole milliseconds).
uint32_t g_keys[2] = {0xFFFFFFFFu, 0xFFFFFFFEu};
uint64_t g_lastTime = 0;
bool g_haveLast = false;
constexpr uint64_t RESOLUTION_MS = 1;
} // namespace

namespace mordal
{
void SetKeystrokeClock(KeystrokeClock clock)
{
    g_clock = clock != nullptr ? clock : SystemClock;
    g_haveLast = false;
    g_keys[0] = 0xFFFFFFFFu;
    g_keys[1] = 0xFFFFFFFEu;
}
} // namespace mordal

extern "C"
{

    uint32_t vStatNoiseVal[16];
    uint32_t vStatNoiseDelta[16];
    int vStatNoiseInd = 0;

    int vAsynchEvent(uint32_t key_code)
    {
        const uint64_t now = g_clock();
        const uint64_t interval = g_haveLast && now >= g_lastTime ? now - g_lastTime : 0;
        vStatNoiseVal[vStatNoiseInd] = static_cast<uint32_t>(now);
        vStatNoiseDelta[vStatNoiseInd] = static_cast<uint32_t>(interval);
        vStatNoiseInd = (vStatNoiseInd + 1) % 16;
        g_lastTime = now;
        g_haveLast = true;
        if (key_code == g_keys[0] && key_code == g_keys[1])
            return 0; // a held key repeating
        int credited = 0;
        const uint32_t ticks = static_cast<uint32_t>(interval / RESOLUTION_MS);
        if (ticks > 0)
        {
            credited = std::bit_width(ticks);
            if (credited > 8)
                credited = 8;
            vSetRandomBytes(&ticks, sizeof ticks, credited, 2);
        }
        vSetRandomBytes(&key_code, sizeof key_code, 32, 0);
        g_keys[1] = g_keys[0];
        g_keys[0] = key_code;
        return credited;
    }

} // extern "C"
