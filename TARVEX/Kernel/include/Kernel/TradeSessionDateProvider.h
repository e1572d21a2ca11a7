#pragma once
// The source of the trade-session date that portal managers stamp on what they publish.

#include <cstdint>

namespace TS
{
class ITradeSessionDateProvider
{
public:
    virtual ~ITradeSessionDateProvider() = default;
    // The trade-session date as yyyymmdd.
    virtual uint32_t GetTradeSessionDate() = 0;
};
} // namespace TS
