#pragma once
// The factory of the registry's five standard containers; a gate derives from it to put a container class
// of its own in place of one of them. Each operation creates a new container and hands it to the caller
// (null when it cannot be created). A creator holds no state.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Containers/Container.h"

namespace TS
{

class CContainerCreator
{
public:
    virtual ~CContainerCreator();

    // Classes: unpublished, no send interval, empty.
    virtual std::unique_ptr<CContainer> CreateClassContainer();
    // Securities: published, with the given least time between two change passes of one reader (ms).
    virtual std::unique_ptr<CContainer> CreateSecurityContainer(uint32_t sendInterval);
    // Firms: published, no send interval, empty index.
    virtual std::unique_ptr<CContainer> CreateFirmContainer();
    // Trade accounts: published, no send interval.
    virtual std::unique_ptr<CContainer> CreateTrdAccContainer();
    // Money positions: published, no send interval.
    virtual std::unique_ptr<CContainer> CreatePositionContainer();
};

// One created standard container, the name the registry registers it under and whether it registers it
// change-tracked.
struct CNamedContainer
{
    std::string name;
    std::unique_ptr<CContainer> container;
    bool tracked = false;
};

// Creates the standard containers in the creator's order: classes, securities (with the given send
// interval), firms, positions, trade accounts; answers them in the registry's order of registration:
// "Classes", "Securities", then change-tracked "Positions", "Firms", "TrdAccs". A container the creator
// could not create is left out; a failure thrown by the creator destroys those already made and passes
// on.
std::vector<CNamedContainer> CreateStandardContainers(CContainerCreator& creator,
                                                      uint32_t securitySendInterval);

} // namespace TS
