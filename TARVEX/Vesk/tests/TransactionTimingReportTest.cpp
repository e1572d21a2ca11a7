// The report of a transaction's timing (Info 35): Report stamps the end with the clock's present value
// and submits the record's number with the timing text.

#include "Kernel/TransTiming.h"

#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace
{
TEST(TransactionTimingReport, ReportStampsTheEndAndSubmitsInfo35)
{
    TS::Kernel::CTransTiming timing(7);
    const double start = TS::Kernel::CTransTiming::Now();
    // Before-send 1 ms and after-send 3 ms after the start; the end is left for Report.
    timing.SetStamps(start, start + 1000, start + 3000, 0);
    const testsupport::LogWatch log;
    timing.Report(5, "c");
    const std::string written = log.Text();
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(written, m,
                          std::regex(R"(TRANS_TIMING \(7\): TransId: 5, ConnId=c \[ALL=([-0-9.e+]+)\] )"
                                     R"(\[PRE=1\] \[SEND=2\] \[POST=([-0-9.e+]+)\])")))
        << written;
    const double all = std::stod(m[1].str());
    const double post = std::stod(m[2].str());
    // ALL runs from the start to the present, POST from the after-send stamp to the same end.
    EXPECT_GE(all, 0.0);
    EXPECT_NEAR(all - post, 3.0, 0.01);
    EXPECT_EQ(testsupport::CountOf(written, "TRANS_TIMING"), 1);
}

TEST(TransactionTimingReport, WithoutIdentifiersAndSendStampsOnlyTheWholeTimeIsReported)
{
    TS::Kernel::CTransTiming timing(0);
    const testsupport::LogWatch log;
    timing.Report(0, "");
    EXPECT_TRUE(std::regex_search(
        log.Text(), std::regex(R"(TRANS_TIMING \(0\): \[ALL=[0-9.e+-]+\] $)", std::regex::multiline)))
        << log.Text();
}
} // namespace
