#pragma once
// The send grid of the statistics alerts: local wall-clock instants that are whole multiples of the
// period counted from 1970-01-01 00:00:00 local time. A send is never scheduled less than half a period
// after the instant it is computed from; it moves one period later instead.

#include "foundation/Utils/DateTime.h"

#include <cstdint>
#include <string>

namespace TS::Statistic
{
// The next multiple of `period` seconds strictly after `base` (whole seconds), one period later when
// it lies less than half a period after `base`; the unset time for period 0.
Library::Utils::CDateTime NextGridPoint(const Library::Utils::CDateTime& base, uint32_t period);
// The first send of a poller started at `now`: the grid point after now + `startDelay` seconds.
Library::Utils::CDateTime FirstSendTime(const Library::Utils::CDateTime& now, uint32_t period,
                                        uint32_t startDelay);
// The send after a tick at `now`.
Library::Utils::CDateTime NextSendTime(const Library::Utils::CDateTime& now, uint32_t period);
// "yyyymmdd-hh:mm:ss.mmm", or the empty text for the unset time.
std::string FormatSendTime(const Library::Utils::CDateTime& when);
} // namespace TS::Statistic
