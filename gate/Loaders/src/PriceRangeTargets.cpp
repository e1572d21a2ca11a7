// Adding the stock-market price-range alerts with replacement of an earlier alert of the same key.

#include "Loaders/PriceRangeTargets.h"

#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinGlobal.h"

#include "foundation/Thread/Mutex.h"

namespace TS::Kestrin
{
std::optional<CPriceRangeTargets> FindPriceRangeTargets(const CKestrinGlobal& global)
{
    TS::CClassContainer* classes = GetClasses(global);
    TS::CKestrinSecurityContainer* securities = GetSecurities(global);
    TS::CRmPriceRangeContainer* ranges = GetPriceRanges(global);
    TS::CRmPriceRangeExContainer* rangesEx = GetPriceRangesEx(global);
    if (classes == nullptr || securities == nullptr || ranges == nullptr || rangesEx == nullptr)
        return std::nullopt;
    return CPriceRangeTargets{*classes, *securities, *ranges, *rangesEx};
}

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
