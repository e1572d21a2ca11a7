/*
 * Sets up the gate's shared data and gives typed access to its containers. The constructor hands
 * the base class the gate's container factory and then registers four further containers by name.
 * The Get functions find a container by such a name and cast it to its type, so a name and its
 * type must agree between registration and lookup.
 */
#include "Kestrin/KestrinGlobal.h"

#include "Containers/KeyedContainers.h"
#include "Containers/PriceRangeContainers.h"
#include "Kestrin/KestrinContainers.h"

#include <memory>
#include <utility>

namespace TS::Kestrin
{
namespace
{
// The factory holds no state; one serves every registry.
TS::CContainerCreator& GateContainerCreator()
{
    // Created on first use, so it is ready when the base class constructor receives its address,
    // before the body of CKestrinGlobal's constructor runs.
    static TS::CKestrinContainerCreator creator;
    return creator;
}

template <typename T> T* FindAs(const TS::CGlobalData& globalData, const char* name)
{
    // Null when no container has this name and also when it has another type; callers such as
    // LoadClass test for it.
    return dynamic_cast<T*>(globalData.FindContainer(name));
}
} // namespace

CKestrinGlobal::CKestrinGlobal(std::string settingsPath, std::string transLogPath, std::string dataLogPath,
                               Library::Thread::Event* stopEvent, bool noFileWatching,
                               std::vector<std::string> startOptions)
    : TS::CGlobalData(std::move(settingsPath), std::move(transLogPath), std::move(dataLogPath), stopEvent,
                      &GateContainerCreator(), noFileWatching, std::move(startOptions))
{
    // The types registered here must match the casts in the Get functions below: changing one
    // alone makes its lookup return null.
    RegisterContainer(GateContainerNames::PriceRanges, std::make_unique<TS::CRmPriceRangeContainer>());
    RegisterContainer(GateContainerNames::PriceRangesEx, std::make_unique<TS::CRmPriceRangeExContainer>());
    RegisterContainer(GateContainerNames::FutPos, std::make_unique<TS::CFutClientPosContainer>());
    RegisterContainer(GateContainerNames::FutLim, std::make_unique<TS::CFutLimitContainer>());
}

CKestrinGlobal::~CKestrinGlobal() = default;

// Lists the names the constructor registers, in the same order. A container added there needs its
// name here too, as nothing ties the two lists together.
const std::vector<std::string>& CKestrinGlobal::AddedContainerNames()
{
    static const std::vector<std::string> names{GateContainerNames::PriceRanges,
                                                GateContainerNames::PriceRangesEx, GateContainerNames::FutPos,
                                                GateContainerNames::FutLim};
    return names;
}

TS::CClassContainer* GetClasses(const TS::CGlobalData& globalData)
{
    return FindAs<TS::CClassContainer>(globalData, ContainerNames::Classes);
}
TS::CKestrinSecurityContainer* GetSecurities(const TS::CGlobalData& globalData)
{
    // The gate's own security container is asked for, the type CKestrinContainerCreator makes; a
    // plain CSecurityContainer under this name would give null.
    return FindAs<TS::CKestrinSecurityContainer>(globalData, ContainerNames::Securities);
}
TS::CFirmContainer* GetFirms(const TS::CGlobalData& globalData)
{
    return FindAs<TS::CFirmContainer>(globalData, ContainerNames::Firms);
}
TS::CTrdAccContainer* GetTrdAccs(const TS::CGlobalData& globalData)
{
    return FindAs<TS::CTrdAccContainer>(globalData, ContainerNames::TrdAccs);
}
TS::CPositionContainer* GetPositions(const TS::CGlobalData& globalData)
{
    return FindAs<TS::CPositionContainer>(globalData, ContainerNames::Positions);
}
TS::CRmPriceRangeContainer* GetPriceRanges(const TS::CGlobalData& globalData)
{
    return FindAs<TS::CRmPriceRangeContainer>(globalData, GateContainerNames::PriceRanges);
}
TS::CRmPriceRangeExContainer* GetPriceRangesEx(const TS::CGlobalData& globalData)
{
    return FindAs<TS::CRmPriceRangeExContainer>(globalData, GateContainerNames::PriceRangesEx);
}
TS::CFutClientPosContainer* GetFutPos(const TS::CGlobalData& globalData)
{
    return FindAs<TS::CFutClientPosContainer>(globalData, GateContainerNames::FutPos);
}
TS::CFutLimitContainer* GetFutLim(const TS::CGlobalData& globalData)
{
    return FindAs<TS::CFutLimitContainer>(globalData, GateContainerNames::FutLim);
}
} // namespace TS::Kestrin
