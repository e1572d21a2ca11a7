/*
 * Splits a count of seconds from the start of 1970 into a calendar date and time of day by integer
 * arithmetic alone.
 */
#include "platform/CivilTime.h"

namespace Platform
{

CivilTime CivilTimeOf(int64_t seconds)
{
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division rounds toward zero, so -1 gives day 0 and rest -1, made day -1 at 23:59:59.
    if (rest < 0)
        rest += 86400, --days;
    CivilTime time;
    time.hour = static_cast<unsigned>(rest / 3600);
    time.minute = static_cast<unsigned>(rest / 60 % 60);
    time.second = static_cast<unsigned>(rest % 60);

    // Years now start on 1 March, which puts the leap day last.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    time.day = doy - (153 * mp + 2) / 5 + 1;
    time.month = mp < 10 ? mp + 3 : mp - 9;
    time.year = static_cast<int64_t>(yoe) + era * 400 + (time.month <= 2 ? 1 : 0);
    return time;
}

} // namespace Platform
