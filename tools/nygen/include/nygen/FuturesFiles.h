/*
 * Holds one plain record per futures limit or position and turns a list of them into the complete
 * contents of one file, returned as a string. Numbers start at zero, so a record needs only the
 * values that differ from that. Saving the returned bytes is left to the caller.
 */
#pragma once

// Writes the server's futures-limits ("flimit.ny", 216-byte records) and futures-positions
// ("fclipos.ny", 168-byte records) files; bytes no reader interprets are zero.

#include <cstdint>
#include <string>
#include <vector>

namespace nygen
{

struct FutLimitPlan
{
    // Codes are kept at whatever length they were given; setting one checks nothing.
    std::string firmid, trdaccid, currcode;
    uint16_t limit_type = 0;
    double liquidity_coeff = 0, cbp_prev_limit = 0, cbplimit = 0, cbplused = 0, cbplplanned = 0,
           varmargin = 0, accruedint = 0, kgo = 0, cbplused_for_orders = 0, cbplused_for_positions = 0,
           options_premium = 0, net_options_value = 0, ts_comission = 0, real_varmargin = 0;
    int32_t risk_level = 0;
    double go_planned = 0, go_without_orders = 0, indicative_varmargin = 0;
};

struct FutPositionPlan
{
    std::string firmid, trdaccid, seccode;
    int32_t start_buy = 0, start_sell = 0, start_net = 0, today_buy = 0, today_sell = 0, total_net = 0,
            open_buys = 0, open_sells = 0;
    double cbplplanned = 0, varmargin = 0, avrposnprice = 0, positionvalue = 0, total_varmargin = 0,
           real_varmargin = 0, premium = 0;
};

std::string FutLimitsBytes(const std::vector<FutLimitPlan>& limits);
std::string FutPositionsBytes(const std::vector<FutPositionPlan>& positions);

} // namespace nygen
