// The gate's CSV column names.

#include "Kestrin/GateNames.h"

#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <vector>

namespace
{
// Every file's columns are exactly its names, in order.
TEST(GateNamesTest, CsvColumnGroupsHoldTheirNamesInOrder)
{
    using Words = std::vector<std::string_view>;
    struct Group
    {
        const char* name;
        std::span<const std::string_view> words;
        Words expected;
    };
    const Group groups[] = {
        {"FutLimits", TS::Kestrin::FutLimitsCsvColumns::All, {"TRDACCID",
                                                              "ACCRUEDINT",
                                                              "CBPLPLANNED",
                                                              "CBPLUSED",
                                                              "CBPLUSED_FOR_POSITIONS",
                                                              "CBPLIMIT",
                                                              "CBP_PREV_LIMIT",
                                                              "CURRCODE",
                                                              "FIRMID",
                                                              "GO_PLANNED",
                                                              "GO_WITHOUT_ORDERS",
                                                              "INDICATIVE_VARMARGIN",
                                                              "KGO",
                                                              "LIQUIDITY_COEFF",
                                                              "NET_OPTIONS_VALUE",
                                                              "OPTIONS_PREMIUM",
                                                              "REAL_VARMARGIN",
                                                              "RISKLEVEL",
                                                              "TS_COMISSION",
                                                              "LIMIT_TYPE",
                                                              "VARMARGIN"}},
        {"FutPositions",
         TS::Kestrin::FutPositionsCsvColumns::All,
         {"TRDACCID", "AVRPOSNPRICE", "CBPLPLANNED", "FIRMID", "OPEN_BUYS", "OPEN_SELLS", "PREMIUM",
          "REAL_VARMARGIN", "SECCODE", "START_BUY", "START_NET", "START_SELL", "TODAY_BUY", "TODAY_SELL",
          "TOTAL_NET", "TOTAL_VARMARGIN", "POSITIONVALUE", "VARMARGIN"}},
        {"Securities", TS::Kestrin::SecuritiesCsvColumns::All, {"ACCRUEDINT",
                                                                "BENCHMARK",
                                                                "BGONP",
                                                                "BUYDEPO",
                                                                "CLASS_CODE",
                                                                "CLPRICE",
                                                                "SEC_FACE_UNIT",
                                                                "SEC_FACE_VALUE",
                                                                "FULLCOVEREDFLAG",
                                                                "LONGNAME",
                                                                "FUTURETYPE",
                                                                "ISINCODE",
                                                                "ISPERCENT",
                                                                "LAST",
                                                                "LOTSIZE",
                                                                "MARG",
                                                                "MAT_DATE",
                                                                "SEC_PRICE_STEP",
                                                                "OPTIONEXECTYPE",
                                                                "OPTIONKIND",
                                                                "OPTIONBASE",
                                                                "STRIKE",
                                                                "OPTIONTYPE",
                                                                "PREVPRICE",
                                                                "PREVSETTLEPRICE",
                                                                "PRIMARYDIST",
                                                                "QTY_SCALE",
                                                                "QUOTEBASIS",
                                                                "REGNUMBER",
                                                                "SEC_SCALE",
                                                                "SECSUBTYPESTATIC",
                                                                "SECTYPE",
                                                                "SECTYPESTATIC",
                                                                "CODE",
                                                                "SELLDEPO",
                                                                "SETTLEPRICE",
                                                                "SHORTNAME",
                                                                "STATUS",
                                                                "STEPPRICE",
                                                                "STEPPRICET",
                                                                "CURSTEPPRICE",
                                                                "CURRENCYID",
                                                                "TRADINGPHASE",
                                                                "TRADINGSTATUS",
                                                                "VOLATILITY"}},
        {"PriceRanges",
         TS::Kestrin::PriceRangesCsvColumns::All,
         {"CHANGE_TIME", "CLASSCODE", "CURRCODE", "DISCOUNT", "DISCOUNT_H", "DISCOUNT_L", "QTYBEGIN",
          "QTYBEGIN_RUB", "QTYEND", "QTYEND_RUB", "CCPNUM", "RTH_RUB", "RTL_RUB", "SECCODE", "RCRUB"}},
    };
    for (const Group& g : groups)
    {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(Words(g.words.begin(), g.words.end()), g.expected);
    }
    // The constant is named after its value.
    EXPECT_EQ(TS::Kestrin::FutLimitsCsvColumns::CBPLUSED_FOR_POSITIONS, "CBPLUSED_FOR_POSITIONS");
    EXPECT_EQ(TS::Kestrin::SecuritiesCsvColumns::PREVPRICE, "PREVPRICE");
    EXPECT_EQ(TS::Kestrin::GateSections::Export, std::string_view("Export"));
}
} // namespace
