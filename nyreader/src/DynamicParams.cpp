// The dynamic-parameters reader's value copy and its inits.

#include "DynamicParams.h"

#include "jddata/BoundedFile.h"
#include "libv/Ini.h"
#include "libv/Path.h"
#include "libvEx/Errors.h"

#include <algorithm>
#include <cstring>

namespace nyreader
{

DynamicParamsReader& DynamicParams()
{
    static DynamicParamsReader reader;
    return reader;
}

void CopyLastValues(const ElementValues& element, const std::vector<PARAMS_DESC>& params,
                    unsigned char* buffer)
{
    std::memcpy(buffer + LastParamsMaskOffset, element.mask, sizeof element.mask);
    std::size_t last = 0;
    for (std::size_t j = 0; j < sizeof element.mask; ++j)
        if (element.mask[j] != 0)
            last = j;
    const std::size_t count = std::min({8 * (last + 1), MaxValues, params.size()});
    for (std::size_t i = 0; i < count; ++i)
    {
        if ((element.mask[i / 8] & (1u << (i % 8))) == 0)
            continue;
        const unsigned char* value = element.values + 8 * i;
        if ((params[i].flags & 1u) != 0)
            std::memcpy(buffer + LastParamsSlots8Offset + 8 * i, value, 8);
        else
            std::memcpy(buffer + LastParamsSlots4Offset + 4 * i, value, 4);
    }
}

void DynamicParamsReader::InitFromSettings(const std::string& iniPath, const std::string& section)
{
    m_ready = false;
    const libv::Ini ini(iniPath);
    std::string path;
    ini.GetString(section.c_str(), "dynparams", "data.ny", path);
    Open(path);
}

void DynamicParamsReader::InitFromFile(const char* path)
{
    m_ready = false;
    if (path == nullptr || *path == 0)
        jdraise_ex(__FILE__, __LINE__, "provided dynparams file name is empty");
    Open(path);
}

void DynamicParamsReader::Open(const std::string& path)
{
    char full[libv::FullPathLimit + 1] = {};
    const bool resolved = libv::GetFullPath(full, path.c_str()) == 0;
    jddata::BoundedFile file;
    if (!resolved || file.Open(full) != 0)
        jdraise_ex(__FILE__, __LINE__, "dynparams file %s can not be opened", resolved ? full : path.c_str());
    // This library does not read the current-data file's pages yet, so no store is ever ready.
    jdraise_ex(__FILE__, __LINE__, "Can't load data from file '%s'", full);
}

} // namespace nyreader
