/*
 * Finds and adds price range alerts in two containers, one keyed by security code and number, the
 * other by the alert's data id. An add takes ownership of the alert at the call, whatever entry it
 * answers.
 */
#include "Containers/PriceRangeContainers.h"

namespace TS
{
CRmPriceRangeContainer::Entry CRmPriceRangeContainer::FindAlertEntry(const std::string& secCode,
                                                                     uint32_t number) const
{
    Element* element = FindData(secCode, number);
    CAlertRmPriceRangeBase* alert = RecordOf(element);
    // An element without a matching alert record counts as not found.
    return alert == nullptr ? Entry{nullptr, nullptr} : Entry{element, alert};
}

CRmPriceRangeContainer::Entry CRmPriceRangeContainer::AddAlert(std::unique_ptr<CAlertRmPriceRangeBase> alert)
{
    if (!alert)
        return {nullptr, nullptr};
    // Built before the alert is moved away.
    const CRmPriceRangeKey key(alert->GetSecCode(), alert->GetNumber());
    return AppendUnlessPresent(std::move(alert), key);
}

CRmPriceRangeExContainer::Entry
CRmPriceRangeExContainer::AddAlert(std::unique_ptr<CAlertPriceRangeBaseEx> alert)
{
    if (!alert)
        return {nullptr, nullptr};
    const std::string key = alert->GetDataId();
    return AppendUnlessPresent(std::move(alert), key);
}

} // namespace TS
