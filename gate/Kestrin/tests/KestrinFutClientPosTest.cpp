// The gate's futures client position record on its own: what its setters need and which record kinds
// it fills and sends.

#include "Kestrin/KestrinFutClientPos.h"

#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
using testsupport::CountOf;

TEST(KestrinFutClientPos, AveragePriceNeedsTheSecurity)
{
    testsupport::LogCapture::Start();
    const testsupport::LogWatch log;
    TS::Data::CKestrinFutClientPos position;
    position.SetAvgPosPrice(1.5);
    position.SetAvgPosPrice(int64_t{15});
    EXPECT_EQ(position.GetAvgPosPrice(), 0);
    EXPECT_EQ(CountOf(log.Text(), "[ERROR] Unknown FutPos security to set original average price"), 1);
    EXPECT_EQ(CountOf(log.Text(), "[ERROR] Unknown FutPos security to set scaled average price"), 1);
    position.SetVarMargin(int64_t{1234});
    EXPECT_EQ(position.GetVarMargin(), 1234);
    EXPECT_FALSE(position.FillRecord(0, 1)) << "kind 1 fills nothing";
    EXPECT_TRUE(position.SendRecord(0, 0, 1)) << "and sends nothing";
}
} // namespace
