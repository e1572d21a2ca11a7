#pragma once
// The statistics module's table of its settings, in the section of the kernel's statistics settings
// ([Statistic]; the send period and the two switches are the kernel's, Containers/KernelSettings.h,
// which reloads them live): the period of the first report after the start (seconds, at most a day) and
// whether reports of nothing are sent.

#include "Containers/KernelSettings.h"

namespace TS::Statistic::Settings
{
inline constexpr const char* Section = KernelSettings::SendTimeOut.section;
inline constexpr KernelSetting StartSendTimeOut{Section, "StartSendTimeOut", "60",
                                                KernelSettings::SecondsRange};
inline constexpr KernelSetting SendZeros{Section, "SendZeros", "0"};
} // namespace TS::Statistic::Settings
