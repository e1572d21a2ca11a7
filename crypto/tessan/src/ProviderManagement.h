#pragma once
// What the providers dialog does to the registry and to single providers: adding a provider to the
// settings file, removing one from the registry and the settings file, and the key-generation and
// certificate-installation calls of a provider.

#include <cstdint>

#include "tessan/Tessan.h"

namespace tessan
{

// True when the name can be a provider's section in the dispatcher's settings file: not blank, no
// brackets, equals signs or control characters, no leading comment character of the registry, and
// none of the dispatcher's own sections.
bool IsUsableSectionName(const char* name);

// Writes a provider into the dispatcher's settings file: the section [name] with Module and IniFile
// (written first), then name=1 in [CryptoProviders]. False when the file cannot be written, the
// dispatcher has no settings file, the name is not usable or a path holds a line break.
bool WriteRegistryEntry(const char* registeredName, const char* modulePath, const char* iniFile);

// Removes a registered provider that has no open contexts: its section and its [CryptoProviders] line
// are deleted from the settings file, an initialised provider is de-initialised, the record leaves the
// registry, its module is unloaded and the record freed. False when the handle is not registered or
// the provider has open contexts.
bool RemoveProvider(CryptoProviderRecord* provider);

// The provider's CPAPI_GenerateNewKey with its handle, the dispatcher's language, the parent window and
// its own settings file. 0 when the handle is not valid or the provider lacks the function.
int32_t GenerateProviderKey(CryptoProviderRecord* provider, void* parentWindow, char* errorText,
                            uint32_t errorSize);

// The provider's CPAPI_InstallCertificate with its handle, the dispatcher's language, the parent window,
// the storage kind and the certificate file (a buffer of the given capacity). 0 when the handle is not
// valid or the provider lacks the function.
int32_t InstallProviderCertificate(CryptoProviderRecord* provider, void* parentWindow, int32_t* storageKind,
                                   char* certificateFile, uint32_t capacity, char* errorText,
                                   uint32_t errorSize);

} // namespace tessan
