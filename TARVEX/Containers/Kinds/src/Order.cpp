// The order record's life: construction and copies, its key and order, and the record operations that
// decide whether and how it is published.

#include "Containers/Order.h"

#include <array>
#include <cstring>

namespace TS
{
namespace
{
// Process-wide wire records, one per reader slot, created by the reader's first fill and kept until the
// process ends (a reader's slot is only used on that reader's thread).
std::array<sOrderEx14*, ReaderSlotCount> g_orderWire{};
std::array<sNegDealEx13*, ReaderSlotCount> g_negDealWire{};
} // namespace

COrder::~COrder() = default;

bool COrder::IsSendable(uint32_t, void*, const std::string&)
{
    return !IsUnpublished();
}

void COrder::PrepareResend()
{
    ClearUnpublished();
}

std::string COrder::GetKey() const
{
    return class_code.Get();
}

bool COrder::GetOrderOutInfo(uint64_t& number, uint8_t& flag) const
{
    number = ordernum;
    flag = IsNoStatistics() ? 1 : 0;
    return true;
}

sOrderEx14** COrder::OrderWireSlot(uint32_t reader) const
{
    return reader < g_orderWire.size() ? &g_orderWire[reader] : nullptr;
}

sNegDealEx13** COrder::NegDealWireSlot(uint32_t reader) const
{
    return reader < g_negDealWire.size() ? &g_negDealWire[reader] : nullptr;
}

void COrder::GetOrderKey(COrderKey& key) const
{
    key.ordernum = ordernum;
    key.class_code.Assign(class_code.Get());
}

bool COrder::Less(const COrderData& other) const
{
    if (ordernum != other.ordernum)
        return ordernum < other.ordernum;
    return std::strncmp(class_code.c_str(), other.class_code.c_str(), 12) < 0;
}

std::unique_ptr<COrder> COrder::Clone() const
{
    return CloneOrder(*this);
}

std::unique_ptr<COrder> CloneOrder(const COrder& order)
{
    auto copy = std::make_unique<COrder>(static_cast<const COrderData&>(order));
    copy->SetStoreId(order.GetStoreId());
    return copy;
}
} // namespace TS
