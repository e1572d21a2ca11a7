#include "Zabbix/WireText.h"

#include "Vesk/Metrics.h"

#include "foundation/Utils/CodePage.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace Zabbix
{
namespace
{
// Metrics whose value is a path of the file system: UTF-8 on this system, never converted.
constexpr std::array<uint32_t, 4> kSystemPathMetrics = {2, 3, 4, 5}; // gw.binary, gw.config, gw.log, gw.dir

bool HoldsSystemPath(const std::string& key)
{
    std::string name = key;
    std::string parameter;
    SplitMetricKey(key, name, parameter);
    return std::any_of(kSystemPathMetrics.begin(), kSystemPathMetrics.end(),
                       [&name](uint32_t id) { return GetMetricName(id) == name; });
}
} // namespace

std::string KeyFromWire(const std::string& key)
{
    try
    {
        return Library::Utils::Utf8ToCp1251(key);
    }
    catch (const std::range_error&)
    {
        return key; // not UTF-8: no registered key matches it, and the registry says so
    }
}

std::string ValueToWire(const std::string& key, const std::string& value)
{
    if (HoldsSystemPath(key))
        return value;
    // Every Windows-1251 byte has a Unicode form, so this conversion cannot fail.
    return Library::Utils::WideToUtf8(Library::Utils::Cp1251ToUtf8(value));
}
} // namespace Zabbix
