#pragma once
// What the gate hands its file loaders for one load: the global data whose containers they fill, the
// gate's settings they read (as the gate read them), and the gate's maker of the trade accounts the
// futures files name. The loaders post their messages to the gate's log (Kestrin/GateLog.h).

#include <cstdint>
#include <functional>
#include <map>
#include <string>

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
    // The gateway settings file.
    const std::string& settingsPath;
    // The futures/options parameter file ([Files] FutOptParamsFileName), as a full path.
    const std::string& futOptParamsFileName;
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
