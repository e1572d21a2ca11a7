/*
 * Rounds a local time up to the send grid; the first send and later ones share one rule and differ
 * only in the base time.
 */
#include "Statistics/SendGrid.h"

#include <cstdio>

namespace TS::Statistic
{
using Library::Utils::CDateTime;

CDateTime NextGridPoint(const CDateTime& base, uint32_t period)
{
    CDateTime next = base.NextMultiple(period);
    // With period 60, 10:00:40 gives 10:02:00, as 10:01:00 is only 20 s away; 10:00:30 keeps
    // 10:01:00, exactly half. An unset time passes through.
    if (next.IsSet() && CDateTime::MillisecondsBetween(next, base) < static_cast<int64_t>(period) * 1000 / 2)
        next.AddSeconds(period);
    return next;
}

CDateTime FirstSendTime(const CDateTime& now, uint32_t period, uint32_t startDelay)
{
    CDateTime base = now;
    base.AddSeconds(startDelay);
    return NextGridPoint(base, period);
}

CDateTime NextSendTime(const CDateTime& now, uint32_t period)
{
    return NextGridPoint(now, period);
}

std::string FormatSendTime(const CDateTime& when)
{
    if (!when.IsSet())
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%08u-%02u:%02u:%02u.%03u", when.DateAsInt(), when.Hour(), when.Minute(),
                  when.Second(), when.Millisecond());
    return text;
}
} // namespace TS::Statistic
