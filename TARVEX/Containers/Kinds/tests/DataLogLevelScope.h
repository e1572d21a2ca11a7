#pragma once
// Sets the process-wide data-log level for one test and puts the previous level back.

#include <cstdint>

#include "Containers/DataLogFields.h"

namespace TS::Testing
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
} // namespace TS::Testing
