/*
 * Words the refusals of a settings file, for its size or its path's length, with the limits
 * printed from the header's constants.
 */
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

// The length is counted before escaping, so a path with backslashes shows more characters than the
// number says.
std::string LongSettingsPathMessage(std::string_view path)
{
    return "Settings file path '" + EscapeForLog(path) + "' is " + std::to_string(path.size()) +
           " characters long, more than the " + std::to_string(SettingsPathLimit) +
           " the crypto dispatcher takes: no server connection can be made with it";
}
} // namespace common
