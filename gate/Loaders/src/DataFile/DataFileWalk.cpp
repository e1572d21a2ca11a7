// Where a walk of one of the server's record files stands: the file, resolved as the reader resolves
// it, and the record its callback has, so that what the gate refuses or stops at names both.

#include "Loaders/DataFile/DataFileLoader.h"

namespace TS::Kestrin
{
std::string CDataFileLoader::DataFilePath(const char* key, const char* defaultName) const
{
    return Kestrin::DataFilePath(GetSettingsPath(), key, defaultName);
}

void CDataFileLoader::BeginReaderWalk(const char* key, const char* defaultName)
{
    m_walk = CReaderWalk{DataFilePath(key, defaultName), 0, {}};
}

std::string CDataFileLoader::WalkPlace() const
{
    return " (record " + std::to_string(m_walk.record) + " of " + m_walk.path + ")";
}

int CDataFileLoader::StopWalk(const std::string& reason)
{
    m_walk.stopReason = reason + WalkPlace();
    return 0;
}
} // namespace TS::Kestrin
