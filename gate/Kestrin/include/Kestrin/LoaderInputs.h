#pragma once
// What the gate hands its file loaders for one load: the global data whose containers they fill, the
// gate's settings (as the gate read them, or through the gate's readers of its settings files), and the
// gate's maker of the trade accounts the futures files name. The loaders post their messages to the gate's
// log (Kestrin/GateLog.h).

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace Library::Ini
{
class CIniFile;
}

namespace TS
{
class CFirm;
}

namespace TS::Kestrin
{
class CKestrinGlobal;

struct CLoaderInputs
{
    // The containers the loaders fill, and the stop flag they watch.
    CKestrinGlobal& global;
    // The gateway settings file: its path, and the gate's reader of it, through which the loaders read
    // their settings (Kestrin/GateSettings.h); none of them opens the file again.
    const std::string& settingsPath;
    const Library::Ini::CIniFile& settings;
    // The futures/options parameter file ([Files] FutOptParamsFileName), as a full path and read.
    const std::string& futOptParamsFileName;
    const Library::Ini::CIniFile& futOptParams;
    // [Export] MSEPriceRangeFileName as the gate read it for this load; empty when the key names none.
    const std::string& msePriceRangeFileName;
    // The parameter the previous price comes from when the file gives none ([Export] PrevPriceBackup).
    const std::string& prevPriceBackup;
    // [General] ResendLastPrice is 1: the last price is read for every class, not only futures/options.
    bool resendLastPrice;
    // The option type codes and the futures limit type codes of the classes' settings.
    const std::map<std::string, int32_t>& optionTypeCodes;
    const std::map<std::string, uint16_t>& futLimitTypeCodes;
    // Whether the futures files' trade accounts are made ([General] AutoGenerateAccounts), and the maker:
    // a trade account of the firm for the code unless one exists.
    bool autoGenerateAccounts;
    std::function<void(const TS::CFirm&, const std::string&)> addTrdAcc;
};
} // namespace TS::Kestrin
