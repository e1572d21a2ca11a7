#include "common/SettingsFileLimit.h"

#include "common/LogText.h"

namespace common
{
std::string OversizedSettingsFileMessage(std::string_view path, std::uint64_t size)
{
    return "Settings file '" + EscapeForLog(path) + "' holds " + std::to_string(size) +
           " bytes, more than the " + std::to_string(SettingsFileLimit) +
           " a settings file may hold: none of it is read";
}
} // namespace common
