// Init and walk of the futures-limits and futures-positions files.

#include "FuturesFiles.h"

#include "jddata/BoundedFile.h"
#include "runtime/Errors.h"
#include "runtime/Ini.h"
#include "runtime/Path.h"

#include <vector>

namespace nyreader
{

FuturesFile& FutLimits()
{
    static FuturesFile file(FutLimitsFile);
    return file;
}

FuturesFile& FutPositions()
{
    static FuturesFile file(FutPositionsFile);
    return file;
}

void FuturesFile::Init(const std::string& iniPath, const std::string& section)
{
    const libv::Ini ini(iniPath);
    ini.GetString(section.c_str(), m_kind.key, m_kind.defaultName, m_path);
    char full[libv::FullPathLimit + 1] = {};
    const bool resolved = libv::GetFullPath(full, m_path.c_str()) == 0;
    jddata::BoundedFile file;
    if (!resolved || file.Open(full) != 0)
        jdraise_ex(__FILE__, __LINE__, "%s%s can not be opened", m_kind.kindWord,
                   resolved ? full : m_path.c_str());
    m_path = full;
}

int FuturesFile::Walk(RecordCallback callback) const
{
    jddata::BoundedFile file;
    if (file.Open(m_path) != 0)
        jdraise_ex(__FILE__, __LINE__, "%s%s can not be opened", m_kind.kindWord, m_path.c_str());
    std::vector<unsigned char> record(m_kind.recordSize);
    // A trailing piece shorter than a record, or a read that fails, ends the walk as the file's end.
    while (file.Read(record.data(), record.size()))
    {
        for (const std::size_t end : m_kind.textEnds)
            record[end] = 0;
        const int32_t answer = callback(record.data());
        if (answer == 2)
            return 1;
        if (answer != 1)
            return 0;
    }
    return 1;
}

} // namespace nyreader
