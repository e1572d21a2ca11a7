#pragma once
// The largest settings file the readers of this system take, one limit for all of them (the gateway's
// own reader, the client library's, the transport's and the crypto dispatcher's), and the message that
// names a file over it. A file over the limit is read by none of them: each answers as for an empty file
// and reports the message where it reports its errors.

#include <cstdint>
#include <string>
#include <string_view>

namespace common
{
inline constexpr std::uint64_t SettingsFileLimit = std::uint64_t{16} << 20;

// "Settings file '<path>' holds <size> bytes, more than the 16777216 a settings file may hold: none of
// it is read". The path is escaped for a log line.
std::string OversizedSettingsFileMessage(std::string_view path, std::uint64_t size);
} // namespace common
