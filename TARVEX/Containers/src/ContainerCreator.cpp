/*
 * Builds the set of containers a caller starts with, each paired with the name it is kept under.
 * CreateStandardContainers asks the given creator for one container after another and moves each
 * result into the returned list, so the caller ends up owning them all.
 */
#include "Containers/ContainerCreator.h"

#include "Containers/KeyedContainers.h"
#include "Containers/SecurityContainer.h"

namespace TS
{

CContainerCreator::~CContainerCreator() = default;

std::unique_ptr<CContainer> CContainerCreator::CreateClassContainer()
{
    return std::make_unique<CClassContainer>();
}

std::unique_ptr<CContainer> CContainerCreator::CreateSecurityContainer(uint32_t sendInterval)
{
    return std::make_unique<CSecurityContainer>(sendInterval);
}

std::unique_ptr<CContainer> CContainerCreator::CreateFirmContainer()
{
    return std::make_unique<CFirmContainer>();
}

std::unique_ptr<CContainer> CContainerCreator::CreateTrdAccContainer()
{
    return std::make_unique<CTrdAccContainer>();
}

std::unique_ptr<CContainer> CContainerCreator::CreatePositionContainer()
{
    return std::make_unique<CPositionContainer>();
}

std::vector<CNamedContainer> CreateStandardContainers(CContainerCreator& creator,
                                                      uint32_t securitySendInterval)
{
    std::vector<CNamedContainer> made;
    made.reserve(5);
    // A creator may answer null to leave a container out. The list then has no entry for it and
    // later ones move up, so identify containers by name, not by position.
    auto keep = [&](const char* name, std::unique_ptr<CContainer> container)
    {
        if (container)
            made.push_back({name, std::move(container)});
    };
    keep("Classes", creator.CreateClassContainer());
    keep("Securities", creator.CreateSecurityContainer(securitySendInterval));
    keep("Firms", creator.CreateFirmContainer());
    keep("Positions", creator.CreatePositionContainer());
    keep("TrdAccs", creator.CreateTrdAccContainer());
    return made;
}

} // namespace TS
