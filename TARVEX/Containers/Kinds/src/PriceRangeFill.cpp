/*
 * Writes the header fields of a price-range record, then lets the caller's builder produce the
 * body in a local container, which is copied in with its hash only on success.
 */
#include "PriceRangeFill.h"

#include "foundation/Utils/AlertFieldStream.h"

#include <string>

namespace TS
{
namespace
{
// Send type, flags and the one permission word of every price-range alert.
constexpr uint32_t PriceRangeSendType = 2;
constexpr uint32_t PriceRangeFlags = 3;
constexpr uint32_t PriceRangePermission = 256;
} // namespace

bool FillPriceRangeRecord(sAlertEx6* record, uint32_t alertType, std::string_view classCode,
                          std::string_view dataId,
                          const std::function<bool(Library::Utils::CAlertFieldContainerEx&)>& build)
{
    set_sAlertEx6_type(record, alertType);
    set_sAlertEx6_send_type(record, PriceRangeSendType);
    set_sAlertEx6_flags(record, PriceRangeFlags);
    // A string_view need not end in a null character, so a temporary string supplies one for the
    // call.
    set_sAlertEx6_push_class(record, std::string(classCode).c_str());
    set_sAlertEx6_perms(record, &PriceRangePermission, 1);
    set_sAlertEx6_data_id(record, reinterpret_cast<const uint8_t*>(dataId.data()),
                          static_cast<uint32_t>(dataId.size()));
    Library::Utils::CAlertFieldContainerEx body;
    const bool built = build(body);
    // On failure the header fields are already set but no body is, so a false answer means the
    // record must not be sent.
    if (built)
    {
        set_sAlertEx6_body(record, body.Data(), body.Size());
        set_sAlertEx6_body_hash(record, Library::Utils::AlertBodyHash(body.Data(), body.Size()));
    }
    return built;
}

} // namespace TS
