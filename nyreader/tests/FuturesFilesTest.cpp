// The futures-limits and futures-positions files: their inits and walks, the callback answers, the
// record fields through the accessors.

#include "FuturesFiles.h"
#include "ClassRecords.h"
#include "NyFixtures.h"
#include "nygen/FuturesFiles.h"
#include "nyreader/NyReaderRecords.h"
#include "testsupport/IniText.h"

#include <gtest/gtest.h>

namespace
{
using nytest::RaisedBy;

int g_calls = 0;
int32_t g_futuresAnswer = 1;
std::vector<std::string> g_firms;

int32_t OnLimit(const void* record)
{
    ++g_calls;
    g_firms.push_back(get_sFutLimit_firmid(static_cast<const sFutLimit*>(record)));
    return g_futuresAnswer;
}

class NyFuturesFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        g_calls = 0;
        g_futuresAnswer = 1;
        g_firms.clear();
    }
    // An init of the file through settings naming it.
    void Init(nyreader::FuturesFile& file, const char* key, const std::string& value)
    {
        const std::string ini = testsupport::WriteFile(
            dir / "gate.ini", testsupport::IniText().Section("Export").Key(key, value).Text());
        file.Init(ini, "Export");
    }
    nygen::FutLimitPlan Limit(const std::string& firm)
    {
        nygen::FutLimitPlan limit;
        limit.firmid = firm;
        return limit;
    }

    testsupport::TempDir dir{"nyfutures"};
    nyreader::FuturesFile limits{nyreader::FutLimitsFile};
    nyreader::FuturesFile positions{nyreader::FutPositionsFile};
};

TEST_F(NyFuturesFiles, AWalkHandsOutEveryWholeRecord)
{
    struct Case
    {
        std::string bytes;
        int result, calls;
    };
    const std::string three = nygen::FutLimitsBytes({Limit("F1"), Limit("F2"), Limit("F3")});
    const Case cases[] = {
        {"", 1, 0}, {three, 1, 3}, {three + std::string(100, 'x'), 1, 3}, {std::string(215, 'x'), 1, 0}};
    const std::string path = dir / "flimit.ny";
    for (const Case& c : cases)
    {
        testsupport::WriteFile(path, c.bytes);
        Init(limits, "flimits", path);
        SetUp();
        EXPECT_EQ(limits.Walk(OnLimit), c.result) << c.bytes.size();
        EXPECT_EQ(g_calls, c.calls) << c.bytes.size();
    }
}

TEST_F(NyFuturesFiles, TheCallbackAnswerEndsTheWalk)
{
    testsupport::WriteFile(dir / "flimit.ny", nygen::FutLimitsBytes({Limit("F1"), Limit("F2")}));
    Init(limits, "flimits", dir / "flimit.ny");
    for (const auto& [answer, result] : std::vector<std::pair<int32_t, int>>{{2, 1}, {0, 0}, {7, 0}})
    {
        SetUp();
        g_futuresAnswer = answer;
        EXPECT_EQ(limits.Walk(OnLimit), result) << answer;
        EXPECT_EQ(g_calls, 1) << answer;
    }
}

TEST_F(NyFuturesFiles, EachWalkReadsTheFileAnew)
{
    const std::string path = dir / "flimit.ny";
    testsupport::WriteFile(path, nygen::FutLimitsBytes({Limit("OLD")}));
    Init(limits, "flimits", path);
    EXPECT_EQ(limits.Walk(OnLimit), 1);
    EXPECT_EQ(limits.Walk(OnLimit), 1);
    testsupport::WriteFile(path, nygen::FutLimitsBytes({Limit("NEW1"), Limit("NEW2")}));
    EXPECT_EQ(limits.Walk(OnLimit), 1);
    EXPECT_EQ(g_firms, (std::vector<std::string>{"OLD", "OLD", "NEW1", "NEW2"}));
}

TEST_F(NyFuturesFiles, AFileThatDoesNotOpenIsNamedByItsKind)
{
    const std::string missing = dir / "fclipos.ny";
    EXPECT_EQ(RaisedBy([&] { Init(positions, "fclipos", missing); }),
              "fclipos file " + missing + " can not be opened");
    EXPECT_EQ(positions.Path(), missing);
    EXPECT_EQ(RaisedBy([&] { positions.Walk(OnLimit); }), "fclipos file " + missing + " can not be opened");
    // Before any init the walk opens the empty path.
    EXPECT_EQ(RaisedBy([&] { limits.Walk(OnLimit); }), "flimits file  can not be opened");
}

nygen::FutLimitPlan FullLimit()
{
    nygen::FutLimitPlan l;
    l.firmid = "FIRM01";
    l.trdaccid = "ACC01";
    l.currcode = "SUR";
    l.limit_type = 3;
    double v = 1.5;
    for (double* field :
         {&l.liquidity_coeff, &l.cbp_prev_limit, &l.cbplimit, &l.cbplused, &l.cbplplanned, &l.varmargin,
          &l.accruedint, &l.kgo, &l.cbplused_for_orders, &l.cbplused_for_positions, &l.options_premium,
          &l.net_options_value, &l.ts_comission, &l.real_varmargin, &l.go_planned, &l.go_without_orders,
          &l.indicative_varmargin})
        *field = (v += 1.0);
    l.risk_level = -7;
    return l;
}

sFutLimit g_limit;
sFutPosition g_position;

TEST_F(NyFuturesFiles, TheLimitFieldsReadFromTheirOffsets)
{
    const nygen::FutLimitPlan l = FullLimit();
    testsupport::WriteFile(dir / "flimit.ny", nygen::FutLimitsBytes({l}));
    Init(limits, "flimits", dir / "flimit.ny");
    ASSERT_EQ(limits.Walk(
                  [](const void* r)
                  {
                      std::memcpy(&g_limit, r, sizeof g_limit);
                      return 1;
                  }),
              1);
    const sFutLimit* r = &g_limit;
    EXPECT_STREQ(get_sFutLimit_firmid(r), "FIRM01");
    EXPECT_STREQ(get_sFutLimit_trdaccid(r), "ACC01");
    EXPECT_STREQ(get_sFutLimit_currcode(r), "SUR");
    EXPECT_EQ(get_sFutLimit_limit_type(r), 3);
    EXPECT_EQ(get_sFutLimit_risk_level(r), -7);
    const double expected[] = {l.liquidity_coeff,
                               l.cbp_prev_limit,
                               l.cbplimit,
                               l.cbplused,
                               l.cbplplanned,
                               l.varmargin,
                               l.accruedint,
                               l.kgo,
                               l.cbplused_for_orders,
                               l.cbplused_for_positions,
                               l.options_premium,
                               l.net_options_value,
                               l.ts_comission,
                               l.real_varmargin,
                               l.go_planned,
                               l.go_without_orders,
                               l.indicative_varmargin};
    const double read[] = {get_sFutLimit_liquidity_coeff(r),
                           get_sFutLimit_cbp_prev_limit(r),
                           get_sFutLimit_cbplimit(r),
                           get_sFutLimit_cbplused(r),
                           get_sFutLimit_cbplplanned(r),
                           get_sFutLimit_varmargin(r),
                           get_sFutLimit_accruedint(r),
                           get_sFutLimit_kgo(r),
                           get_sFutLimit_cbplused_for_orders(r),
                           get_sFutLimit_cbplused_for_positions(r),
                           get_sFutLimit_options_premium(r),
                           get_sFutLimit_net_options_value(r),
                           get_sFutLimit_ts_comission(r),
                           get_sFutLimit_real_varmargin(r),
                           get_sFutLimit_go_planned(r),
                           get_sFutLimit_go_without_orders(r),
                           get_sFutLimit_indicative_varmargin(r)};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(read[i], expected[i]) << i;
}

TEST_F(NyFuturesFiles, ThePositionFieldsReadFromTheirOffsets)
{
    nygen::FutPositionPlan p;
    p.firmid = "FIRM01";
    p.trdaccid = "ACC01";
    p.seccode = "RIH7";
    int32_t n = 0;
    for (int32_t* field : {&p.start_buy, &p.start_sell, &p.start_net, &p.today_buy, &p.today_sell,
                           &p.total_net, &p.open_buys, &p.open_sells})
        *field = ++n * 10;
    p.start_net = -5;
    double v = 0.25;
    for (double* field : {&p.cbplplanned, &p.varmargin, &p.avrposnprice, &p.positionvalue, &p.total_varmargin,
                          &p.real_varmargin, &p.premium})
        *field = (v *= 2);
    testsupport::WriteFile(dir / "fclipos.ny", nygen::FutPositionsBytes({p}));
    Init(positions, "fclipos", dir / "fclipos.ny");
    ASSERT_EQ(positions.Walk(
                  [](const void* r)
                  {
                      std::memcpy(&g_position, r, sizeof g_position);
                      return 1;
                  }),
              1);
    const sFutPosition* r = &g_position;
    EXPECT_STREQ(get_sFutPosition_firmid(r), "FIRM01");
    EXPECT_STREQ(get_sFutPosition_trdaccid(r), "ACC01");
    EXPECT_STREQ(get_sFutPosition_seccode(r), "RIH7");
    EXPECT_EQ(get_sFutPosition_start_net(r), -5);
    const int64_t counts[] = {get_sFutPosition_start_buy(r), get_sFutPosition_start_sell(r),
                              get_sFutPosition_today_buy(r), get_sFutPosition_today_sell(r),
                              get_sFutPosition_total_net(r), get_sFutPosition_open_buys(r),
                              get_sFutPosition_open_sells(r)};
    EXPECT_EQ(std::vector<int64_t>(std::begin(counts), std::end(counts)),
              (std::vector<int64_t>{p.start_buy, p.start_sell, p.today_buy, p.today_sell, p.total_net,
                                    p.open_buys, p.open_sells}));
    const double values[] = {get_sFutPosition_cbplplanned(r),     get_sFutPosition_varmargin(r),
                             get_sFutPosition_avrposnprice(r),    get_sFutPosition_positionvalue(r),
                             get_sFutPosition_total_varmargin(r), get_sFutPosition_real_varmargin(r),
                             get_sFutPosition_premium(r)};
    EXPECT_EQ(std::vector<double>(std::begin(values), std::end(values)),
              (std::vector<double>{p.cbplplanned, p.varmargin, p.avrposnprice, p.positionvalue,
                                   p.total_varmargin, p.real_varmargin, p.premium}));
}

TEST_F(NyFuturesFiles, TextFieldsWithoutTheirZeroEndInsideTheField)
{
    std::string bytes = nygen::FutPositionsBytes({nygen::FutPositionPlan{}});
    bytes.replace(8, 13 + 13 + 18, std::string(44, 'T'));
    testsupport::WriteFile(dir / "fclipos.ny", bytes);
    Init(positions, "fclipos", dir / "fclipos.ny");
    ASSERT_EQ(positions.Walk(
                  [](const void* r)
                  {
                      std::memcpy(&g_position, r, sizeof g_position);
                      return 1;
                  }),
              1);
    EXPECT_STREQ(get_sFutPosition_firmid(&g_position), std::string(12, 'T').c_str());
    EXPECT_STREQ(get_sFutPosition_trdaccid(&g_position), std::string(12, 'T').c_str());
    EXPECT_STREQ(get_sFutPosition_seccode(&g_position), std::string(17, 'T').c_str());
}

} // namespace
