#pragma once
// Reading a connection's server settings (section [connect], or the caller's server record).

#include "Connection.h"

#include <string>

namespace xw_link
{
enum class SettingsResult
{
    Read,
    Failed,               // the text goes to the caller's error buffer
    ConnectSectionFailed, // as Failed; the text is also the connection's last error (category -3)
};

// Section [connect] of a settings file; false with the text of the first missing value.
bool ReadConnectSection(const char* file, ServerSettings& settings, std::string& error);

// Mode 2 copies the settings file's name into settingsFile; modes 4 and 5 leave it empty.
SettingsResult ReadServerSettings(const xw_connection_params* params, ServerSettings& settings,
                                  char (&settingsFile)[SETTINGS_FILE_SIZE], std::string& error);
} // namespace xw_link
