// The credential sources of a context.

#include "Credentials.h"

#include <cstring>

#include "Dialogs.h"
#include "Messages.h"
#include "PasswordStorage.h"
#include "ProviderResources.h"
#include "platform/SecureWipe.h"
#include "shlib/CodePage.h"
#include "shlib/Profile.h"

namespace mordal32_pr
{
namespace
{

// Fills a Credentials record from whichever source the request names, so that code logging in need
// not know where the texts came from. ObtainCredentials picks the branch; the settings, dialog,
// record and callback branches write into the caller's record and answer true, or answer false. A
// CryptoCredentials record is read only after its Version has been compared with this constant,
// since its fields have no other check. On false the record may be partly filled, for example with
// names but no password, so it must not be used for a log-in.
constexpr int32_t RECORD_VERSION = 1;

// A text of a caller's record, which need not be terminated within its field.
template <std::size_t N> void CopyField(char (&to)[CREDENTIAL_LENGTH + 1], const char (&from)[N])
{
    // strnlen stops at the field's end, so a full field without a terminator is still read within
    // bounds: 8 characters in an 8-byte field give length 8 and a terminator at to[8]. The field
    // may hold at most CREDENTIAL_LENGTH characters, or the terminator would fall outside the
    // target.
    const std::size_t length = strnlen(from, N);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

void FromRecord(const CryptoCredentials& record, Credentials& credentials)
{
    CopyField(credentials.userName, record.UserName);
    CopyField(credentials.password, record.Password);
    CopyField(credentials.serverName, record.ServerName);
}

bool FromSettings(const CredentialRequest& request, Credentials& credentials,
                  const shlib::LanguageTriple& language, char* errorText, uint32_t errorSize)
{
    const char* file = request.settingsFile != nullptr ? request.settingsFile : "";
    shlib::ProfileGetString("connect", "user-name", "", credentials.userName, sizeof credentials.userName,
                            file);
    // The server name is kept under the key "auth-name". A missing key gives an empty text, not a
    // failure.
    shlib::ProfileGetString("connect", "auth-name", "", credentials.serverName, sizeof credentials.serverName,
                            file);
    try
    {
        // The object is built only for what its constructor does: it receives the password buffer
        // and signals failure by throwing, so there is no result to test.
        const PasswordStorage fetch(file, "connect", "user-password", credentials.password,
                                    sizeof credentials.password,
                                    request.storeDirectory != nullptr ? request.storeDirectory : "");
    }
    catch (const PasswordStorage::LoadLibraryException& e)
    {
        Report(errorText, errorSize, language, MSG_LOAD_LIBRARY, e.what());
        return false;
    }
    catch (const PasswordStorage::PasswordException& e)
    {
        Report(errorText, errorSize, language, MSG_GET_PASSWORD, e.what());
        return false;
    }
    catch (const std::exception& e)
    {
        // Remaining standard exceptions are reported as a password failure too, so that they end
        // here as false and do not pass to the caller.
        Report(errorText, errorSize, language, MSG_GET_PASSWORD, e.what());
        return false;
    }
    return true;
}

bool FromCallback(const CredentialRequest& request, Credentials& credentials,
                  const shlib::LanguageTriple& language, char* errorText, uint32_t errorSize)
{
    if (request.callback == nullptr)
    {
        Report(errorText, errorSize, language, MSG_WRONG_CALLBACK);
        return false;
    }
    CryptoCredentials* record = nullptr;
    int32_t value = 0;
    // The callback gets the error buffer itself, so its refusal (0) returns without a Report that
    // would overwrite its text.
    if (request.callback(request.provider, request.callbackUserData, nullptr, 0, &record, &value, errorText,
                         errorSize) == 0)
    {
        return false;
    }
    // Success from the callback does not prove that it set the pointer, so null is tested before
    // Version is read.
    if (record == nullptr || record->Version != RECORD_VERSION)
    {
        Report(errorText, errorSize, language, MSG_WRONG_CALLBACK_OUTPUT);
        return false;
    }
    FromRecord(*record, credentials);
    return true;
}

} // namespace

// Clears the whole arrays, not just up to the terminator, so the tail of a longer earlier text
// goes as well.
void Credentials::Wipe()
{
    Platform::SecureWipe(userName, sizeof userName);
    Platform::SecureWipe(password, sizeof password);
    Platform::SecureWipe(serverName, sizeof serverName);
}

// Must run once per filling: a second call would take code page 866 bytes for Windows-1251 and
// garble Cyrillic letters. ASCII texts are unaffected.
void Credentials::ToOem()
{
    shlib::Cp1251ToCp866Text(userName);
    shlib::Cp1251ToCp866Text(password);
    shlib::Cp1251ToCp866Text(serverName);
}

bool ObtainCredentials(const CredentialRequest& request, Credentials& credentials,
                       const shlib::LanguageTriple& language, char* errorText, uint32_t errorSize)
{
    switch (request.source)
    {
    case CRYPTO_CREDENTIALS_FROM_SETTINGS:
        return FromSettings(request, credentials, language, errorText, errorSize);
    case CRYPTO_CREDENTIALS_FROM_DIALOG:
        // Preset with what the caller holds; without a user at a screen the dialog ends as cancelled.
        if (request.record != nullptr && request.record->Version == RECORD_VERSION)
        {
            // The record is optional here: a null one or one of another version just leaves the
            // dialog without a preset.
            FromRecord(*request.record, credentials);
        }
        if (!dialogs::AskCredentials(credentials, request.parentWindow, language))
        {
            Report(errorText, errorSize, language, MSG_NO_PASSWORD);
            return false;
        }
        return true;
    case CRYPTO_CREDENTIALS_FROM_RECORD:
        // Here the record is the only source, so a null one or one of another version is a
        // failure, unlike in the dialog branch.
        if (request.record == nullptr || request.record->Version != RECORD_VERSION)
        {
            Report(errorText, errorSize, language, MSG_WRONG_CREDENTIALS_RECORD);
            return false;
        }
        FromRecord(*request.record, credentials);
        return true;
    case CRYPTO_CREDENTIALS_FROM_CALLBACK:
        return FromCallback(request, credentials, language, errorText, errorSize);
    default:
        Report(errorText, errorSize, language, MSG_CREDENTIAL_SOURCE, static_cast<long>(request.source));
        return false;
    }
}

} // namespace mordal32_pr
