#pragma once
// The part of the wire record that both price-range alert families fill alike.

#include "zel/RecordApi.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace Library::Utils
{
class CAlertFieldContainerEx;
}

namespace TS
{
// Fills a cleared wire record of a price-range alert: the alert type, send type 2, flags 3, the class
// code, one permission word 256 and the data id; then the body that `build` writes and its hash when
// `build` answers true. Answers what `build` answered.
bool FillPriceRangeRecord(sAlertEx6* record, uint32_t alertType, std::string_view classCode,
                          std::string_view dataId,
                          const std::function<bool(Library::Utils::CAlertFieldContainerEx&)>& build);

} // namespace TS
