// The futures files' fixed records.

#include "nygen/FuturesFiles.h"

#include "nygen/ByteWriter.h"

#include <stdexcept>

namespace nygen
{
namespace
{
// Zero bytes no reader interprets.
void Gap(ByteWriter& out, std::size_t size)
{
    // The count-and-character constructor makes a string of exactly that many NULs, so the gap has
    // the same length and content on every run.
    out.Raw(std::string(size, '\0'));
}

void WriteLimit(ByteWriter& out, const FutLimitPlan& limit)
{
    // The offsets here are implicit: each write lands where the previous one ended. The gaps,
    // fixed-width texts and lists of doubles add up to 202 of the record's 216 bytes, which leaves
    // 14 for limit_type, real_varmargin and risk_level together. Reordering a line or changing a
    // field's type moves everything after it.
    Gap(out, 8);
    out.Field(limit.firmid.c_str(), 13);
    out.Field(limit.trdaccid.c_str(), 13);
    out.Value(limit.limit_type);
    Gap(out, 4);
    for (double value : {limit.liquidity_coeff, limit.cbp_prev_limit, limit.cbplimit, limit.cbplused,
                         limit.cbplplanned, limit.varmargin, limit.accruedint, limit.kgo})
        out.Value(value);
    Gap(out, 8);
    for (double value : {limit.cbplused_for_orders, limit.cbplused_for_positions, limit.options_premium,
                         limit.net_options_value, limit.ts_comission})
        out.Value(value);
    out.Field(limit.currcode.c_str(), 16);
    out.Value(limit.real_varmargin);
    Gap(out, 4);
    out.Value(limit.risk_level);
    for (double value : {limit.go_planned, limit.go_without_orders, limit.indicative_varmargin})
        out.Value(value);
    Gap(out, 8);
}

void WritePosition(ByteWriter& out, const FutPositionPlan& position)
{
    Gap(out, 8);
    out.Field(position.firmid.c_str(), 13);
    out.Field(position.trdaccid.c_str(), 13);
    out.Field(position.seccode.c_str(), 18);
    // Texts and opening gap end at 8 + 13 + 13 + 18 = 52; these eight integers take it to 84, and
    // the 12-byte gap below to 96, so the doubles start on a multiple of 8.
    for (int32_t value : {position.start_buy, position.start_sell, position.start_net, position.today_buy,
                          position.today_sell, position.total_net, position.open_buys, position.open_sells})
        out.Value(value);
    Gap(out, 12);
    out.Value(position.cbplplanned);
    out.Value(position.varmargin);
    Gap(out, 8);
    for (double value :
         {position.avrposnprice, position.positionvalue, position.total_varmargin, position.real_varmargin})
        out.Value(value);
    Gap(out, 8);
    out.Value(position.premium);
}

template <typename Plan, typename Write>
std::string Records(const std::vector<Plan>& plans, std::size_t recordSize, Write write)
{
    ByteWriter out;
    for (const Plan& plan : plans)
    {
        write(out, plan);
        // Checked after each record, so the first one that leaves the total off a record boundary
        // throws before the next is written. With no plans the loop does not run and nothing is
        // checked.
        if (out.Size() % recordSize != 0)
            throw std::logic_error("a futures record of the wrong size");
    }
    return out.Take();
}
} // namespace

std::string FutLimitsBytes(const std::vector<FutLimitPlan>& limits)
{
    return Records(limits, 216, WriteLimit);
}

std::string FutPositionsBytes(const std::vector<FutPositionPlan>& positions)
{
    return Records(positions, 168, WritePosition);
}

} // namespace nygen
