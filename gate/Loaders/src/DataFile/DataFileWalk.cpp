// Where a walk of one of the server's record files stands: the file, resolved as the reader resolves
// it, and the record its callback has, so that what the gate refuses or stops at names both.

#include "Loaders/DataFile/DataFileLoader.h"

namespace TS::Kestrin
{
std::string CDataFileLoader::DataFilePath(const common::Setting& file) const
{
    return Kestrin::DataFilePath(m_in.files.settings, file);
}

void CDataFileLoader::BeginReaderWalk(const common::Setting& file)
{
    m_walk = CReaderWalk{DataFilePath(file), 0, {}};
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
