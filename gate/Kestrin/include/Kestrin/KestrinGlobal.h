#pragma once
// The gate's global data: the kernel's registry with four more containers, "PriceRanges",
// "PriceRangesEx", "FutPos" and "FutLim", and the accessors through which every load step reaches the
// containers by name and type.

#include "Containers/ContainerNames.h"
#include "Containers/GlobalData.h"

#include <string>
#include <vector>

namespace TS
{
class CClassContainer;
class CFirmContainer;
class CTrdAccContainer;
class CPositionContainer;
class CRmPriceRangeContainer;
class CRmPriceRangeExContainer;
class CFutClientPosContainer;
class CFutLimitContainer;
class CKestrinSecurityContainer;
} // namespace TS

namespace TS::Kestrin
{
// Names of the gate's four containers, which the kernel's registry does not make.
namespace GateContainerNames
{
inline constexpr char PriceRanges[] = "PriceRanges";
inline constexpr char PriceRangesEx[] = "PriceRangesEx";
inline constexpr char FutPos[] = "FutPos";
inline constexpr char FutLim[] = "FutLim";
} // namespace GateContainerNames

class CKestrinGlobal : public TS::CGlobalData
{
public:
    // The kernel's registry over the settings file and the log files, its five standard containers made
    // by the gate's container factory, then the four gate containers registered in order.
    CKestrinGlobal(std::string settingsPath, std::string transLogPath, std::string dataLogPath,
                   Library::Thread::Event* stopEvent, bool noFileWatching,
                   std::vector<std::string> startOptions);
    ~CKestrinGlobal() override;

    // Names of the gate's added containers, in registration order.
    static const std::vector<std::string>& AddedContainerNames();
};

// The container registered under the name, cast to its type; null when absent or of another type.
TS::CClassContainer* GetClasses(const TS::CGlobalData& globalData);
TS::CKestrinSecurityContainer* GetSecurities(const TS::CGlobalData& globalData);
TS::CFirmContainer* GetFirms(const TS::CGlobalData& globalData);
TS::CTrdAccContainer* GetTrdAccs(const TS::CGlobalData& globalData);
TS::CPositionContainer* GetPositions(const TS::CGlobalData& globalData);
TS::CRmPriceRangeContainer* GetPriceRanges(const TS::CGlobalData& globalData);
TS::CRmPriceRangeExContainer* GetPriceRangesEx(const TS::CGlobalData& globalData);
TS::CFutClientPosContainer* GetFutPos(const TS::CGlobalData& globalData);
TS::CFutLimitContainer* GetFutLim(const TS::CGlobalData& globalData);
} // namespace TS::Kestrin
