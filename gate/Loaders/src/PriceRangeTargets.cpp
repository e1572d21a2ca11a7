// Adding the stock-market price-range alerts with replacement of an earlier alert of the same key.

#include "Loaders/PriceRangeTargets.h"

#include "foundation/Thread/Mutex.h"

namespace TS::Kestrin
{
void AddOrReplacePriceRange(TS::CRmPriceRangeContainer& ranges,
                            std::unique_ptr<TS::CAlertRmPriceRangeFond> alert)
{
    if (!alert)
        return;
    const auto [element, existing] = ranges.FindAlertEntry(alert->GetSecCode(), alert->GetNumber());
    auto* held = dynamic_cast<TS::CAlertRmPriceRangeFond*>(existing);
    if (held == nullptr)
    {
        ranges.AddAlert(std::move(alert));
        return;
    }
    {
        // The data portals read the alert under the container's lock.
        const Library::Thread::Lock guard(ranges.GetLock());
        *held = *alert;
    }
    ranges.MarkChanged(element->GetId());
}
} // namespace TS::Kestrin
