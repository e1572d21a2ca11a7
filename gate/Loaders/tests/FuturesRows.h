#pragma once
// The rows of the gate's futures containers in their order: the client limits and the client positions.

#include "Containers/FutClientLimit.h"
#include "Containers/KeyedContainers.h"
#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinFutClientPos.h"
#include "Kestrin/KestrinGlobal.h"

#include <vector>

namespace gate_test
{
// The futures client limits of the gate's global data, head first.
inline std::vector<const TS::CFutClientLimit*> FutLimitRows(const TS::Kestrin::CKestrinGlobal& global)
{
    std::vector<const TS::CFutClientLimit*> found;
    for (auto* e = TS::Kestrin::GetFutLim(global)->GetHead(); e != nullptr; e = e->GetNext())
        found.push_back(dynamic_cast<const TS::CFutClientLimit*>(e->GetData()));
    return found;
}

// The futures client positions of the gate's global data, head first.
inline std::vector<const TS::Data::CKestrinFutClientPos*>
FutPositionRows(const TS::Kestrin::CKestrinGlobal& global)
{
    std::vector<const TS::Data::CKestrinFutClientPos*> found;
    for (auto* e = TS::Kestrin::GetFutPos(global)->GetHead(); e != nullptr; e = e->GetNext())
        found.push_back(dynamic_cast<const TS::Data::CKestrinFutClientPos*>(e->GetData()));
    return found;
}
} // namespace gate_test
