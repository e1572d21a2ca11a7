// En- and decryption entry points handed out once per caller, valid until the dispatcher unloads a
// provider (CPDAPI_GetCryptoDataEntries, CPDAPI_AreCryptoDataEntriesValid).

#include "Dispatcher.h"
#include "Forwarding.h"

extern "C"
{

    int32_t CPDAPI_GetCryptoDataEntries(CryptoProviderHandle provider, CryptoDataEntries* entries)
    {
        if (entries == nullptr)
        {
            return 0;
        }
        *entries = CryptoDataEntries{};
        // Read before the lookup: an unload after it makes these entries stale at once.
        const uint64_t generation = tessan::RegistryGeneration();
        std::lock_guard<std::recursive_mutex> guard(tessan::Dispatcher().lock);
        const CryptoProviderRecord* record = tessan::ValidRecord(provider);
        if (record == nullptr || record->EnCryptData == nullptr || record->DeCryptData == nullptr)
        {
            return 0;
        }
        entries->EnCryptData = record->EnCryptData;
        entries->DeCryptData = record->DeCryptData;
        entries->Generation = generation;
        return 1;
    }

    int32_t CPDAPI_AreCryptoDataEntriesValid(const CryptoDataEntries* entries)
    {
        return entries != nullptr && entries->Generation != 0 &&
                       entries->Generation == tessan::RegistryGeneration()
                   ? 1
                   : 0;
    }

} // extern "C"
