// The statistics alert: its body block, its data-log line, and how it fills and sends the reader's wire
// record.

#include "Statistics/StatisticAlert.h"
#include "Statistics/IntervalReport.h"
#include "Statistics/Statistic.h"

#include "Containers/ReaderSlot.h"
#include "zel/RecordApi.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using TS::Data::CStatisticAlert;

// Reads eight bytes from the highest offset down, so the byte at offset ends up lowest whatever
// the byte order of the machine: 07 00 00 00 00 00 00 00 gives 7. The offset is not checked, so
// callers first assert the body's size.
uint64_t WordAt(const Library::Buffer& body, std::size_t offset)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | body.Data()[offset + static_cast<std::size_t>(i)];
    return value;
}

// Takes the eight bytes as the bits of a double without converting them. A count read this way
// would give a meaningless number, so the caller has to know which kind of value a slot holds.
double DoubleAt(const Library::Buffer& body, std::size_t offset)
{
    return std::bit_cast<double>(WordAt(body, offset));
}

// Every value distinct, so that a value in the wrong slot shows.
CStatisticAlert Distinct()
{
    CStatisticAlert alert;
    alert.SetReplied(7);
    alert.SetRepliedRate(0.7);
    alert.SetCompletedOrders(3);
    alert.SetNewOrderSuccesses(5);
    alert.SetNewOrderRate(0.5);
    alert.SetKillOrderSuccesses(2);
    alert.SetKillOrderRate(0.2);
    // The arguments after m are minimum, maximum and average, so measure 4 holds 401, 402 and 403
    // and each number names its own slot.
    for (std::size_t m = 1; m <= 6; ++m)
        alert.SetMeasure(m, static_cast<int64_t>(m * 100 + 1), static_cast<int64_t>(m * 100 + 2),
                         static_cast<int64_t>(m * 100 + 3));
    return alert;
}

TEST(StatisticAlert, BodyHoldsTwentyFiveLittleEndianValuesInWireOrder)
{
    CStatisticAlert alert = Distinct();
    // The body is built here from the values set so far, so this comes after the setters and
    // before GetBody.
    ASSERT_TRUE(alert.PrepareBody());
    const Library::Buffer& body = alert.GetBody();
    // Twenty-five values of eight bytes. The check is an ASSERT because the reads below index the
    // buffer directly.
    ASSERT_EQ(body.Size(), 200u);
    // Byte order itself: the count 7 is the first byte.
    EXPECT_EQ(body.Data()[0], 7);
    EXPECT_EQ(body.Data()[7], 0);

    struct Slot
    {
        std::size_t offset;
        bool isCount;
        double value;
    };
    // The wire order is not the log order: completed orders come before the first rate, and
    // measures 5 and 6 follow the kill-order values. Measures 1 to 4 start at 24 * m, measures 5
    // and 6 at 24 * m + 32, which gives 152 and 176.
    const std::vector<Slot> slots = {
        {0, true, 7},      {8, true, 3},      {16, false, 0.7},  {24, false, 101},  {32, false, 102},
        {40, false, 103},  {48, false, 201},  {56, false, 202},  {64, false, 203},  {72, false, 301},
        {80, false, 302},  {88, false, 303},  {96, false, 401},  {104, false, 402}, {112, false, 403},
        {120, true, 5},    {128, false, 0.5}, {136, true, 2},    {144, false, 0.2}, {152, false, 501},
        {160, false, 502}, {168, false, 503}, {176, false, 601}, {184, false, 602}, {192, false, 603},
    };
    for (const Slot& slot : slots)
    {
        SCOPED_TRACE("offset " + std::to_string(slot.offset));
        // Counts travel as integers, rates and durations as doubles. Exact comparison is right for
        // both, since the body carries the bits unchanged.
        if (slot.isCount)
            EXPECT_EQ(WordAt(body, slot.offset), static_cast<uint64_t>(slot.value));
        else
            EXPECT_EQ(DoubleAt(body, slot.offset), slot.value);
    }
}

TEST(StatisticAlert, AnEmptyIntervalIsTwoHundredZeroBytes)
{
    // An interval with no data still yields an alert. Zero is all zero bits as an integer and as a
    // double, so both kinds of slot give zero bytes.
    CStatisticAlert alert = *TS::Statistic::BuildIntervalAlert(TS::Statistic::CStatSnapshot(), 10);
    alert.PrepareBody();
    ASSERT_EQ(alert.GetBody().Size(), 200u);
    EXPECT_EQ(std::vector<uint8_t>(alert.GetBody().Data(), alert.GetBody().Data() + 200),
              std::vector<uint8_t>(200, 0));
}

TEST(StatisticAlert, DataLogLineHasEveryValueInFieldOrder)
{
    std::string text;
    Distinct().ToDataLog(text);
    EXPECT_EQ(text,
              "STAT: [7][0.7][3][5][0.5][2][0.2]"
              "[101][102][103][201][202][203][301][302][303][401][402][403][501][502][503][601][602][603]");

    // A rate rounded to three decimals in the log, sent unrounded; durations truncated.
    CStatisticAlert alert;
    alert.SetRepliedRate(2.0 / 3.0);
    alert.SetMeasure(2, 0, 0, 1500);
    alert.PrepareBody();
    std::string line = "prefix";
    alert.ToDataLog(line);
    EXPECT_EQ(line,
              "prefix[0][0.667][0][0][0][0][0][0][0][0][0][0][1500][0][0][0][0][0][0][0][0][0][0][0][0]");
    EXPECT_EQ(DoubleAt(alert.GetBody(), 16), 2.0 / 3.0);
    // The average is the third value of a measure, so for measure 2 it lies at 24 * 2 + 16 = 64.
    EXPECT_EQ(DoubleAt(alert.GetBody(), 64), 1500.0);
}

TEST(StatisticAlert, IntervalRatesUseTheNominalPeriod)
{
    TS::Statistic::CStatSnapshot snapshot;
    snapshot.SetReplied(7);
    snapshot.SetNewOrderSuccesses(5);
    snapshot.SetKillOrderSuccesses(2);
    snapshot.SetCompletedOrders(4);
    // Successes are divided by the period passed in: 7 / 10, 5 / 10 and 2 / 10. Completed orders
    // get no rate.
    const auto alert = TS::Statistic::BuildIntervalAlert(snapshot, 10);
    std::string line;
    alert->ToDataLog(line);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(line.rfind("STAT: [7][0.7][4][5][0.5][2][0.2][0]", 0), 0u) << line;
    EXPECT_EQ(TS::Statistic::BuildIntervalAlert(snapshot, 3)->GetKillOrderRate(), 2.0 / 3.0);
}

TEST(StatisticAlert, OnlyKindTwoFillsAndSends)
{
    // Wire records are kept per reader and outlive a single alert. No other test here fills one
    // for this reader, which the null check below relies on.
    constexpr uint32_t Reader = 17;
    CStatisticAlert first = Distinct();
    first.PrepareBody();
    EXPECT_FALSE(first.FillRecord(Reader, 8));
    EXPECT_EQ(CStatisticAlert::WireRecord(Reader), nullptr); // untouched: never made
    EXPECT_TRUE(first.SendRecord(Reader, 0, 8));             // other kinds send nothing and succeed

    ASSERT_TRUE(first.FillRecord(Reader, 2));
    const sAlertEx6* record = CStatisticAlert::WireRecord(Reader);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(get_sAlertEx6_type(record), 990u);
    uint32_t length = 0;
    const uint8_t* bytes = get_sAlertEx6_body(record, &length);
    ASSERT_EQ(length, 200u);
    EXPECT_EQ(std::memcmp(bytes, first.GetBody().Data(), 200), 0);
    // No open connection behind handle 0: the send fails and says so.
    EXPECT_FALSE(first.SendRecord(Reader, 0, 2));

    // The second alert of the reader reuses the record, zeroed first.
    sAlertEx6* writable = const_cast<sAlertEx6*>(record);
    // Plants a value from outside that the second alert does not carry, so it disappears only if
    // the record is cleared before reuse.
    set_sAlertEx6_firm_id(writable, "LEFTOVER");
    CStatisticAlert second;
    second.PrepareBody();
    ASSERT_TRUE(second.FillRecord(Reader, 2));
    EXPECT_EQ(CStatisticAlert::WireRecord(Reader), record);
    EXPECT_STREQ(get_sAlertEx6_firm_id(record), "");
    // Fetched again because the pointer and length read earlier describe the first alert's body.
    bytes = get_sAlertEx6_body(record, &length);
    ASSERT_EQ(length, 200u);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 200), std::vector<uint8_t>(200, 0));

    // A reader outside the slots has no record.
    EXPECT_FALSE(second.FillRecord(TS::ReaderSlotCount, 2));
    // ReaderSlotCount is one past the last index, and the kind is the one that sends, so the
    // reader number alone causes the failure.
    EXPECT_FALSE(second.SendRecord(TS::ReaderSlotCount, 0, 2));
}
} // namespace
