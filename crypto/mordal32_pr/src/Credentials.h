#pragma once
// The credentials a context logs in with (user name, password, server name) and where they come from:
// the settings file with the password from the outside store, the log-in dialog, a record of the
// caller or the caller's callback. The texts are wiped when the record ends.

#include <cstdint>

#include "shlib/Language.h"
#include "tessan/CryptoProviderApi.h"

namespace mordal32_pr
{

inline constexpr std::size_t CREDENTIAL_LENGTH = 511;

struct Credentials
{
    char userName[CREDENTIAL_LENGTH + 1] = {};
    char password[CREDENTIAL_LENGTH + 1] = {};
    char serverName[CREDENTIAL_LENGTH + 1] = {};

    Credentials() = default;
    ~Credentials() { Wipe(); }
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;

    // Zeroes the three texts.
    void Wipe();
    // Converts the three texts from Windows-1251 to code page 866, in place.
    void ToOem();
};

// What a context creation hands to the credential sources.
struct CredentialRequest
{
    CryptoProviderHandle provider = nullptr;
    int32_t source = 0;
    void* parentWindow = nullptr;
    CryptoCredentialsCallback callback = nullptr;
    void* callbackUserData = nullptr;
    const char* settingsFile = nullptr;
    const CryptoCredentials* record = nullptr;
    // Folder of the outside password store; empty: the program's folder.
    const char* storeDirectory = nullptr;
};

// Fills the credentials from their source; false with the text of the failure in the error buffer.
bool ObtainCredentials(const CredentialRequest& request, Credentials& credentials,
                       const shlib::LanguageTriple& language, char* errorText, uint32_t errorSize);

} // namespace mordal32_pr
