#pragma once
// Sets the process-wide data-log level for one scope and puts the previous level back at its end.

#include "Containers/DataLogFields.h"

#include <cstdint>

namespace alert_test
{
class DataLogLevelScope
{
public:
    explicit DataLogLevelScope(uint16_t level) : m_previous(Library::Utils::DataLogging::DataLogLevel.load())
    {
        TS::SetDataLogLevel(level);
    }
    ~DataLogLevelScope() { TS::SetDataLogLevel(m_previous); }
    DataLogLevelScope(const DataLogLevelScope&) = delete;
    DataLogLevelScope& operator=(const DataLogLevelScope&) = delete;

private:
    uint16_t m_previous;
};
} // namespace alert_test
