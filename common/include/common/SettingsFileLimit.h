#pragma once
// The largest settings file the readers of this system take, one limit for all of them (the gateway's
// own reader, the client library's, the transport's and the crypto dispatcher's), and the message that
// names a file over it. A file over the limit is read by none of them: each answers as for an empty file
// and reports the message where it reports its errors. Beside it the longest settings path the crypto
// dispatcher keeps, which every server connection of the gateway passes through.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common
{
inline constexpr std::uint64_t SettingsFileLimit = std::uint64_t{16} << 20;

// "Settings file '<path>' holds <size> bytes, more than the 16777216 a settings file may hold: none of
// it is read". The path is escaped for a log line.
std::string OversizedSettingsFileMessage(std::string_view path, std::uint64_t size);

// The most characters of a settings file's path the crypto dispatcher keeps; a longer path is refused,
// so no connection is made through a settings file of that path.
inline constexpr std::size_t SettingsPathLimit = 259;

// "Settings file path '<path>' is <length> characters long, more than the 259 the crypto dispatcher
// takes: no server connection can be made with it". The path is escaped for a log line.
std::string LongSettingsPathMessage(std::string_view path);
} // namespace common
