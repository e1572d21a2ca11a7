// The order record's text form for the data log: the items of OrderTextItems.def, each written when
// the configured data-log level allows it.

#include "Containers/Order.h"

#include "Containers/DataLogFields.h"
#include "NameTables/EnumerationTexts.h"
#include "NameTables/FlagSetTexts.h"

#include "foundation/Utils/DataOutStream.h"

namespace TS
{
namespace
{
using Library::Utils::CDateTime;
using Library::Utils::CScaledQuantity;

// The plain mantissa at its scale, without the multiplier.
std::string QuantityText(const CScaledQuantity& q)
{
    return q.ToString(false);
}

int Flag(bool on)
{
    return on ? 1 : 0;
}
} // namespace

void COrder::ToDataLog(std::string& text) const
{
    const COrder& o = *this;
    const uint16_t level = Library::Utils::DataLogging::DataLogLevel.load(std::memory_order_relaxed);
    Library::Utils::DataLogging::CDataOutStream out(text, "Order");
#define TS_TEXT_ITEM(itemLevel, value)                                                                       \
    if (level <= (itemLevel))                                                                                \
        out.WriteField(value);
#include "OrderTextItems.def"
#undef TS_TEXT_ITEM
}
} // namespace TS
