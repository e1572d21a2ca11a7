#pragma once
// The source of the current trade-session date that the kernel manager hands to its portal managers.

#include <cstdint>

namespace TS
{
class ITradeSessionDateProvider
{
public:
    virtual ~ITradeSessionDateProvider() = default;
    // The current trade-session date as yyyymmdd.
    virtual uint32_t GetTradeSessionDate() const = 0;
};
} // namespace TS
