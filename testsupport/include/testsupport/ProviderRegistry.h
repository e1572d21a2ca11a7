#pragma once
// The crypto dispatcher's settings as tests write them: the [CryptoProviders] list of registered
// providers, then one section per provider naming its module (and its own settings file).
//
//   testsupport::ProviderRegistry({{"Inerto", module}})
//       .Section("CryptoProvidersSettings")
//       .Key("DefaultCipherCryptoProvider", "Inerto")
//       .WriteTo(dir, "providers.ini");

#include "testsupport/IniText.h"

#include <string>
#include <vector>

namespace testsupport
{
// One registered provider.
struct Provider
{
    std::string name;         // the registered name, also the name of its section
    std::string module;       // Module= value
    std::string iniFile = {}; // IniFile= value, empty for none
    std::string flag = "1";
};

// The list and the providers' sections, added to the builder given (LF lines unless it says otherwise).
inline IniText ProviderRegistry(const std::vector<Provider>& providers, IniText text = {})
{
    text.Section("CryptoProviders");
    for (const Provider& p : providers)
        text.Key(p.name, p.flag);
    for (const Provider& p : providers)
    {
        text.Section(p.name).Key("Module", p.module);
        if (!p.iniFile.empty())
            text.Key("IniFile", p.iniFile);
    }
    return text;
}
} // namespace testsupport
