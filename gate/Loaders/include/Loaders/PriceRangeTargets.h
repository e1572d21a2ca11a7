#pragma once
// What the price-range loaders read and fill: the classes and securities they look codes up in, and the
// two price-range containers. Adding a stock-market alert replaces an earlier one of the same security
// code and range number; an extended alert whose data id is held already is discarded.

#include "Containers/KeyedContainers.h"
#include "Containers/PriceRangeContainers.h"
#include "Containers/SecurityContainer.h"

#include <memory>
#include <optional>

namespace TS::Kestrin
{
struct CPriceRangeTargets
{
    TS::CClassContainer& classes;
    TS::CSecurityContainer& securities;
    TS::CRmPriceRangeContainer& ranges;     // "PriceRanges", alert type 806
    TS::CRmPriceRangeExContainer& rangesEx; // "PriceRangesEx", alert type 1401
};

class CKestrinGlobal;

// The four containers in the gate's data; none when one of them is missing (the lookup logs which).
std::optional<CPriceRangeTargets> FindPriceRangeTargets(const CKestrinGlobal& global);

// Adds the alert to "PriceRanges"; when an alert of its security code and range number is there, that
// alert takes the new values and is marked changed for every reader instead.
void AddOrReplacePriceRange(TS::CRmPriceRangeContainer& ranges,
                            std::unique_ptr<TS::CAlertRmPriceRangeFond> alert);
} // namespace TS::Kestrin
