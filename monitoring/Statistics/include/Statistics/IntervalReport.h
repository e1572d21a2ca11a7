#pragma once
// One interval's alert from the collector's snapshot: the four counts, the rates over the nominal
// interval and the six measures.

#include "Statistics/StatisticAlert.h"
#include "Statistics/StatisticCollector.h"

#include <cstdint>
#include <memory>

namespace TS::Statistic
{
// The alert of the snapshot, rates divided by `period` seconds (not 0); its body is not prepared yet.
std::unique_ptr<TS::Data::CStatisticAlert> BuildIntervalAlert(const CStatSnapshot& snapshot, uint32_t period);
} // namespace TS::Statistic
