#pragma once
// Protection of the proxy password kept in a settings file. The password is sealed with a key of 32
// random bytes kept in a key file that only its owner may read (mode 0600): SHA-256 in counter mode
// encrypts it and HMAC-SHA-256 authenticates nonce and cipher text. A sealed value reads
// "sealed1:" followed by Base64 of nonce (16), cipher text and tag (16). A value that does not open as
// such is a password written in clear by earlier settings files and is taken as it is.
//
// The key file is "proxy.key" in the key folder: the folder set with SetProxyKeyFolder, else the
// folder of the settings file. It is created on first use; an existing one that others may read or
// write, or that is not a regular file of the current user, is refused.

#include <cstddef>
#include <cstdint>
#include <string>

namespace xw_link
{
inline constexpr const char* PROXY_KEY_FILE_NAME = "proxy.key";
inline constexpr const char* SEALED_PREFIX = "sealed1:";

// Empty: beside the settings file.
void SetProxyKeyFolder(const std::string& folder);
// The key file used for a settings file.
std::string ProxyKeyFilePath(const std::string& settingsFile);

// Seals a password; false (with a text, never containing the password) when no key can be had.
bool SealProxyPassword(const std::string& settingsFile, const std::string& password, std::string& sealed,
                       std::string& error);
// Opens a stored value: a sealed value is opened with the key; anything else is a clear password and
// is returned as it is (wasSealed false). A sealed value that cannot be opened (no key, wrong key,
// damaged) gives false and an empty password.
bool OpenProxyPassword(const std::string& settingsFile, const std::string& stored, std::string& password,
                       bool& wasSealed);

// Overwrites memory that held a secret so that the compiler cannot drop the writes.
void WipeSecret(void* data, size_t size);
void WipeSecret(std::string& text);

// Copies a text into a fixed field, cut to size - 1 and NUL-filled.
void CopyField(char* target, size_t size, const std::string& text);

// Standard Base64 (RFC 4648) with '=' padding.
std::string Base64Encode(const uint8_t* data, size_t size);
// False on any character outside the alphabet or a bad length or padding.
bool Base64Decode(const std::string& text, std::string& bytes);

// SHA-256 and HMAC-SHA-256 (output 32 bytes).
void Sha256(const uint8_t* data, size_t size, uint8_t out[32]);
void HmacSha256(const uint8_t* key, size_t keySize, const uint8_t* data, size_t size, uint8_t out[32]);
} // namespace xw_link
