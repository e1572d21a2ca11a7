// Where a walk of one of the server's record files stands: the file, resolved as the reader resolves
// it, and the record its callback has, so that what the gate refuses or stops at names both.

#include "Kestrin/KestrinTS.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"

namespace TS::Kestrin
{
std::string CKestrinTS::DataFilePath(const char* key, const char* defaultName) const
{
    // As the reader locates it: the key of [Export], its default when missing or empty, resolved against
    // the program's folder.
    const Library::Ini::CIniFile settings(GetSettingsPath());
    std::string name = settings.GetString("Export", key, defaultName);
    if (name.empty())
        name = defaultName;
    return Library::FileUtils::GetFullPath(name);
}

void CKestrinTS::BeginReaderWalk(const char* key, const char* defaultName)
{
    m_walk = CReaderWalk{DataFilePath(key, defaultName), 0, {}};
}

std::string CKestrinTS::WalkPlace() const
{
    return " (record " + std::to_string(m_walk.record) + " of " + m_walk.path + ")";
}

int CKestrinTS::StopWalk(const std::string& reason)
{
    m_walk.stopReason = reason + WalkPlace();
    return 0;
}
} // namespace TS::Kestrin
