#pragma once
// The price-range containers of the gate: "PriceRanges" holds the type 806 alerts by (security code,
// number), "PriceRangesEx" the type 1401 alerts by their data id. An alert whose key is present already
// is refused and destroyed. Data portals filter the alerts by their keys, the class codes.

#include "Containers/ContainerKeys.h"
#include "Containers/MapContainer.h"
#include "Containers/PriceRangeAlerts.h"
#include "Containers/PriceRangeAlertsEx.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace TS
{
class CRmPriceRangeContainer : public CMapContainer<CAlertRmPriceRangeBase, CRmPriceRangeKey>
{
public:
    using Entry = std::pair<Element*, CAlertRmPriceRangeBase*>;
    using CMapContainer::FindData;

    // The element of the security code (compared in full) and number, or null.
    Element* FindData(const std::string& secCode, uint32_t number) const
    {
        return FindData(CRmPriceRangeKey(secCode, number));
    }
    // The alert of that element, or null.
    CAlertRmPriceRangeBase* FindAlert(const std::string& secCode, uint32_t number) const
    {
        return RecordOf(FindData(secCode, number));
    }
    bool HasAlert(const std::string& secCode, uint32_t number) const
    {
        return FindData(secCode, number) != nullptr;
    }
    // The element and its alert in one lookup; both null when absent.
    Entry FindAlertEntry(const std::string& secCode, uint32_t number) const;
    // Appends the alert under its security code and number unless that key is present; a refused (or
    // null) alert gives (null, null) and is destroyed.
    Entry AddAlert(std::unique_ptr<CAlertRmPriceRangeBase> alert);
};

class CRmPriceRangeExContainer : public CMapContainer<CAlertPriceRangeBaseEx, std::string>
{
public:
    using Entry = std::pair<Element*, CAlertPriceRangeBaseEx*>;

    // The alert of the data id, or null.
    CAlertPriceRangeBaseEx* FindAlert(const std::string& dataId) const { return RecordOf(FindData(dataId)); }
    // Appends the alert under its data id unless that key is present; a refused (or null) alert gives
    // (null, null) and is destroyed.
    Entry AddAlert(std::unique_ptr<CAlertPriceRangeBaseEx> alert);
};

} // namespace TS
