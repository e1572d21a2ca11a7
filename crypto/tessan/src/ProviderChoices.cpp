// The provider choices kept in settings files: the cipher and sign providers a settings file names, the
// dispatcher's defaults read at its start, and the exported calls that read and write them.

#include "Dispatcher.h"

#include <mutex>

#include "shlib/Profile.h"
#include "shlib/Text.h"

namespace tessan
{
namespace
{
// The provider name of the provider registered under the name a key of the file holds; empty when the
// key is empty or names no installed provider.
template <std::size_t N> void ReadDefault(const char* key, char (&name)[N])
{
    State& state = Dispatcher();
    name[0] = '\0';
    char registered[DEFAULT_NAME_LENGTH + 1] = {};
    shlib::ProfileGetString(CHOICES_SECTION_NAME, key, "", registered, sizeof registered, state.settingsFile);
    if (registered[0] == '\0')
    {
        return;
    }
    if (const CryptoProviderRecord* record = FindByRegisteredName(registered))
    {
        CopyField(name, record->ProviderName);
    }
}

const char* ChoiceKey(int32_t cipher, int32_t isDefault)
{
    if (cipher != 0)
    {
        return isDefault != 0 ? "DefaultCipherCryptoProvider" : "CipherCryptoProvider";
    }
    return isDefault != 0 ? "DefaultSignCryptoProvider" : "SignCryptoProvider";
}
} // namespace

void ReadDefaultChoices(State& state)
{
    ReadDefault("DefaultCipherCryptoProvider", state.defaultCipher);
    ReadDefault("DefaultSignCryptoProvider", state.defaultSign);
}
} // namespace tessan

using namespace tessan;

extern "C"
{

    int32_t CPDAPI_GetCryptoProviderName(const char* settingsFile, char* name, uint32_t size, int32_t cipher,
                                         int32_t isDefault)
    {
        ClearError(name, size);
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        const char* file = isDefault != 0 ? state.settingsFile : settingsFile;
        char registered[CHOICE_VALUE_SIZE] = {};
        shlib::ProfileGetString(CHOICES_SECTION_NAME, ChoiceKey(cipher, isDefault), "", registered,
                                sizeof registered, file);
        if (registered[0] == '\0')
        {
            return 0;
        }
        if (const CryptoProviderRecord* record = FindByRegisteredName(registered))
        {
            shlib::CopyText(name, size, record->ProviderName);
        }
        return static_cast<int32_t>(size) - 1;
    }

    int32_t CPDAPI_SetCryptoProviderName(const char* settingsFile, const char* registeredName, int32_t cipher,
                                         int32_t isDefault)
    {
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        const char* file = isDefault != 0 ? state.settingsFile : settingsFile;
        char value[CHOICE_VALUE_SIZE] = {};
        CopyField(value, registeredName);
        return shlib::ProfileWriteString(CHOICES_SECTION_NAME, ChoiceKey(cipher, isDefault), value, file) ? 1
                                                                                                          : 0;
    }

    const char* CPDAPI_GetDefaultCipherCryptoProvider(char* name, uint32_t size)
    {
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        shlib::CopyText(name, size, state.defaultCipher);
        return state.defaultCipher;
    }

    const char* CPDAPI_GetDefaultSignCryptoProvider(char* name, uint32_t size)
    {
        State& state = Dispatcher();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        shlib::CopyText(name, size, state.defaultSign);
        return state.defaultSign;
    }

} // extern "C"
