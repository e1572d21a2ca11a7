#pragma once
// Keeps the process-wide clearing-time settings (shift, clearing time, shifted clearing time, mode) for
// one test and puts them back when it ends; the constructor with values also sets them.

#include <cstdint>

#include "foundation/Utils/DateTime.h"

namespace TS::Testing
{
class TimeSettingsScope
{
public:
    using CDateTime = Library::Utils::CDateTime;

    TimeSettingsScope()
        : m_shift(CDateTime::Shift()), m_clearing(CDateTime::ClearingTime()),
          m_shifted(CDateTime::ShiftedClearingTime()), m_mode(CDateTime::ClearingMode())
    {
    }
    TimeSettingsScope(int32_t shiftSeconds, uint32_t clearingTime, uint32_t shiftedClearingTime,
                      Library::Utils::ClearingMode mode)
        : TimeSettingsScope()
    {
        CDateTime::SetTimeSettings(shiftSeconds, clearingTime, shiftedClearingTime, mode);
    }
    ~TimeSettingsScope() { CDateTime::SetTimeSettings(m_shift, m_clearing, m_shifted, m_mode); }
    TimeSettingsScope(const TimeSettingsScope&) = delete;
    TimeSettingsScope& operator=(const TimeSettingsScope&) = delete;

private:
    int32_t m_shift;
    uint32_t m_clearing;
    uint32_t m_shifted;
    Library::Utils::ClearingMode m_mode;
};
} // namespace TS::Testing
