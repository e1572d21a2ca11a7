#include "Vesk/WorkWindow.h"

namespace TS::Vesk
{
CWorkWindow GetWorkWindow(const Library::Utils::CDateTime& now, uint32_t startTime, uint32_t stopTime)
{
    CWorkWindow window{now, now};
    window.start.SetTime(startTime, 0);
    window.stop.SetTime(stopTime, 0);
    if (window.start < window.stop)
    {
        // Inside one day: once it has ended the next one is tomorrow's. At the stop moment itself the
        // window has ended, so the start shown for it is never one already past.
        if (window.stop <= now)
        {
            window.start.AddDays(1);
            window.stop.AddDays(1);
        }
    }
    else if (now < window.stop)
        window.start.AddDays(-1);
    else
        window.stop.AddDays(1);
    return window;
}
} // namespace TS::Vesk
