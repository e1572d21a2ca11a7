/*
 * Makes the containers one by one through the creator passed in, then gathers them as named
 * entries, each with a tracked flag. The flag is false for classes and securities and true for
 * positions, firms and trdAccs. Containers are made in one order and listed in another: firms are
 * made before positions but listed after them.
 */
#include "Containers/ContainerCreator.h"

#include "Containers/ContainerNames.h"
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
    // The interval becomes the least time between two change passes of a reader.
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
    std::unique_ptr<CContainer> classes = creator.CreateClassContainer();
    std::unique_ptr<CContainer> securities = creator.CreateSecurityContainer(securitySendInterval);
    std::unique_ptr<CContainer> firms = creator.CreateFirmContainer();
    std::unique_ptr<CContainer> positions = creator.CreatePositionContainer();
    std::unique_ptr<CContainer> trdAccs = creator.CreateTrdAccContainer();

    std::vector<CNamedContainer> made;
    made.reserve(5);
    // A container the creator answers as null is left out, so a caller must not count on five
    // entries or on fixed places. With no firm container, for example, the result holds four
    // entries and TrdAccs moves from index 4 to 3.
    auto keep = [&made](const char* name, std::unique_ptr<CContainer> container, bool tracked)
    {
        if (container)
            made.push_back({name, std::move(container), tracked});
    };
    keep(ContainerNames::Classes, std::move(classes), false);
    keep(ContainerNames::Securities, std::move(securities), false);
    keep(ContainerNames::Positions, std::move(positions), true);
    keep(ContainerNames::Firms, std::move(firms), true);
    keep(ContainerNames::TrdAccs, std::move(trdAccs), true);
    return made;
}

} // namespace TS
