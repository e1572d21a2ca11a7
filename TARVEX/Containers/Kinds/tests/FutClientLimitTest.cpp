// The futures client limit keeps money in hundredths; its text form at each level and the kinds it serves.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Containers/FutClientLimit.h"
#include "DataLogLevelScope.h"

namespace
{
using TS::CFutClientLimit;
using TS::Testing::DataLogLevelScope;

// Handle passed to SendRecord where no connection is open, so a pass that really tries to send
// returns false and a pass with nothing to send returns true.
constexpr uint32_t NoConnection = 1023;

TEST(FutClientLimit, MoneyIsKeptInHundredthsRoundedHalfAwayFromZero)
{
    // Each case sets one amount through one overload and reads it back both ways, as units and as
    // hundredths. The argument's type picks the scale: SetKgo(1.5) takes units and SetKgo(150u)
    // takes hundredths, and both give 150, so changing the type of a literal changes the amount a
    // hundredfold.
    struct Case
    {
        const char* what;
        std::function<void(CFutClientLimit&)> set;
        std::function<double(const CFutClientLimit&)> units;
        std::function<int64_t(const CFutClientLimit&)> hundredths;
        double expectedUnits;
        int64_t expectedHundredths;
    };
    // 0.125 is exact in binary, so 12.5 hundredths is a true tie and goes to 13, and -12.5 goes to
    // -13. 1.005 is not: the nearest double lies just below it and times 100 gives
    // 100.49999999999999, which plain rounding would turn into 100. The expected 101 therefore
    // holds the setter to the decimal value as written.
    const std::vector<Case> cases = {
        {"cbp limit 0.125", [](CFutClientLimit& l) { l.SetCbpLimit(0.125); },
         [](const CFutClientLimit& l) { return l.GetCbpLimit(); },
         [](const CFutClientLimit& l) { return l.GetCbpLimitHundredths(); }, 0.13, 13},
        {"variation margin -0.125", [](CFutClientLimit& l) { l.SetVarMargin(-0.125); },
         [](const CFutClientLimit& l) { return l.GetVarMargin(); },
         [](const CFutClientLimit& l) { return l.GetVarMarginHundredths(); }, -0.13, -13},
        {"variation margin -0.124", [](CFutClientLimit& l) { l.SetVarMargin(-0.124); },
         [](const CFutClientLimit& l) { return l.GetVarMargin(); },
         [](const CFutClientLimit& l) { return l.GetVarMarginHundredths(); }, -0.12, -12},
        {"real vm 1.005", [](CFutClientLimit& l) { l.SetRealVm(1.005); },
         [](const CFutClientLimit& l) { return l.GetRealVm(); },
         [](const CFutClientLimit& l) { return l.GetRealVmHundredths(); }, 1.01, 101},
        {"liquidity as hundredths", [](CFutClientLimit& l) { l.SetLiquidityCoeff(int64_t{250}); },
         [](const CFutClientLimit& l) { return l.GetLiquidityCoeff(); },
         [](const CFutClientLimit& l) { return l.GetLiquidityCoeffHundredths(); }, 2.5, 250},
        {"previous limit as int hundredths", [](CFutClientLimit& l) { l.SetCbpPrevLimit(-7); },
         [](const CFutClientLimit& l) { return l.GetCbpPrevLimit(); },
         [](const CFutClientLimit& l) { return l.GetCbpPrevLimitHundredths(); }, -0.07, -7},
        {"kgo 1.5", [](CFutClientLimit& l) { l.SetKgo(1.5); },
         [](const CFutClientLimit& l) { return l.GetKgo(); },
         [](const CFutClientLimit& l) { return l.GetKgoHundredths(); }, 1.5, 150},
        {"kgo 150 hundredths", [](CFutClientLimit& l) { l.SetKgo(150u); },
         [](const CFutClientLimit& l) { return l.GetKgo(); },
         [](const CFutClientLimit& l) { return l.GetKgoHundredths(); }, 1.5, 150},
        {"negative kgo", [](CFutClientLimit& l) { l.SetKgo(-2.5); },
         [](const CFutClientLimit& l) { return l.GetKgo(); },
         [](const CFutClientLimit& l) { return l.GetKgoHundredths(); }, -2.5, -250},
    };
    for (const Case& c : cases)
    {
        CFutClientLimit limit;
        c.set(limit);
        // The units are compared with a tolerance of a few last places, as 13 hundredths has no
        // exact double; the integer below must match exactly.
        EXPECT_DOUBLE_EQ(c.units(limit), c.expectedUnits) << c.what;
        EXPECT_EQ(c.hundredths(limit), c.expectedHundredths) << c.what;
    }
}

// Nearly every field gets its own value, so two fields swapped in the text form would show up in
// the comparison.
CFutClientLimit SampleLimit()
{
    CFutClientLimit limit;
    limit.SetFirmId("SPBFUT");
    limit.SetTrdAccId("ACC1");
    limit.SetCurrCode("SUR");
    // The widest 16-bit value: the text form prints it as signed, -1, while the limit key keeps
    // 0xFFFF.
    limit.SetLimitType(0xFFFF);
    limit.SetCbpPrevLimit(1.0);
    limit.SetCbpLimit(2.0);
    limit.SetCbplUsed(3.0);
    limit.SetCbplPlanned(4.0);
    limit.SetVarMargin(-0.125);
    limit.SetAccruedInt(6.0);
    limit.SetKgo(7.0);
    limit.SetOptionsPremium(8.0);
    limit.SetNetOptionValue(9.0);
    limit.SetTsComission(10.0);
    limit.SetRealVm(11.0);
    limit.SetCbplUsedForOrders(12.0);
    limit.SetCbplUsedForPositions(13.0);
    limit.SetLiquidityCoeff(0.5);
    // Both transaction ids lie above the signed 32-bit range, and the text form prints them as
    // -2147483648 and -1.
    limit.SetSetTransId(0x80000000u);
    limit.SetKillTransId(0xFFFFFFFFu);
    // The risk level and the planned amount below appear in no expected text, so writing either of
    // them to the log line would fail the level test.
    limit.SetRiskLevel(4);
    limit.SetGoPlanned(99.0);
    return limit;
}

TEST(FutClientLimit, TextFormAtEachDataLogLevel)
{
    struct Case
    {
        uint16_t level;
        CFutClientLimit limit;
        std::string text;
    };
    // The amounts stand in hundredths in the order SampleLimit sets them: 1.0 gives [100], and the
    // margin of -0.125 gives [-13]. Levels 1 and 2 end here; level 0 goes on with the liquidity
    // coefficient, 0.5 as [50], and the two transaction ids.
    const std::string identifying =
        "FutClientLimit: [SPBFUT][ACC1][SUR][-1][100][200][300][400][-13][600][700][800][900][1000][1100]"
        "[1200][1300]";
    const std::vector<Case> cases = {
        {0, CFutClientLimit(), "FutClientLimit: [][][][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"},
        {0, SampleLimit(), identifying + "[50][-2147483648][-1]"},
        {1, SampleLimit(), identifying},
        {2, SampleLimit(), identifying},
    };
    for (const Case& c : cases)
    {
        // ToDataLog takes no level argument, so the level has to be in force around the call.
        DataLogLevelScope level(c.level);
        std::string text;
        c.limit.ToDataLog(text);
        EXPECT_EQ(text, c.text) << "level " << c.level;
    }
}

TEST(FutClientLimit, LimitKeyHoldsTheCodesAndType)
{
    const auto key = SampleLimit().GetLimitKey();
    EXPECT_EQ(key, (TS::CFutClientLimitKey{"SPBFUT", "ACC1", "SUR", 0xFFFF}));
}

TEST(FutClientLimit, CodesAreCutToTwelveCharacters)
{
    CFutClientLimit limit;
    limit.SetFirmId("SPBFUT000000X");
    // The explicit length of 5 carries the zero byte and "CD" into the string; without it the
    // literal would already end at "AB" and the cut at a zero byte would go untested.
    limit.SetTrdAccId(std::string("AB\0CD", 5));
    EXPECT_EQ(limit.GetFirmId(), "SPBFUT000000");
    EXPECT_EQ(limit.GetTrdAccId(), "AB");
}

TEST(FutClientLimit, ServesChangeKindsOnly)
{
    struct Case
    {
        uint16_t kind;
        bool fills;
    };
    for (const Case c : std::vector<Case>{{1, false}, {2, true}, {4, false}, {8, true}, {16, false}})
    {
        CFutClientLimit limit = SampleLimit();
        EXPECT_EQ(limit.FillRecord(7, c.kind), c.fills) << "kind " << c.kind;
        // For kinds 1, 4 and 16 nothing was filled, and having nothing to send counts as success.
        // For kinds 2 and 8 there is a record, and sending it without a connection fails.
        EXPECT_EQ(limit.SendRecord(7, NoConnection, c.kind), !c.fills) << "kind " << c.kind;
    }
    // A send of a change kind fails here too, on a limit for which FillRecord was not called.
    EXPECT_FALSE(SampleLimit().SendRecord(19, NoConnection, 8));
}

} // namespace
