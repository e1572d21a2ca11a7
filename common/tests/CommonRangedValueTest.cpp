// Whole numbers read from settings texts against their ranges, and the messages that name them.

#include "common/RangedValue.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{
using common::RangedStatus;

// Checks how a setting's text becomes a number within a range and what is said when it does not.
// ReadRanged sorts a text into absent, taken, out of range or not a number; NearestAllowed turns a
// refused text into a usable value; the two message builders word the refusal from the same Range
// and RangedStatus. The tests are table-driven and share no state.
TEST(CommonRangedValue, ReadsNumbersWithinTheRangeAndRefusesTheRest)
{
    // The ends of int64_t let the rows beside them catch a wrapped sum: 9223372036854775807 is
    // taken, while 9223372036854775808 is out of range, not a number turned negative.
    constexpr int64_t big = std::numeric_limits<int64_t>::max();
    constexpr int64_t small = std::numeric_limits<int64_t>::min();
    const struct
    {
        const char* text;
        common::Range range;
        RangedStatus status;
        // Holds a meaning only in Taken rows; the 0 of the others is filler.
        int64_t value;
    } cases[] = {
        {"", {1, 65535}, RangedStatus::Absent, 0},
        {"  \t", {1, 65535}, RangedStatus::Absent, 0},
        {"5000", {1, 65535}, RangedStatus::Taken, 5000},
        {" +65535 ; the port", {1, 65535}, RangedStatus::Taken, 65535},
        {"1", {1, 65535}, RangedStatus::Taken, 1},
        {"0", {1, 65535}, RangedStatus::OutOfRange, 0},
        {"65536", {1, 65535}, RangedStatus::OutOfRange, 0},
        // cut to 16 bits this would be 57599
        {"99999999", {1, 65535}, RangedStatus::OutOfRange, 0},
        {"4294967297", {0, 65535}, RangedStatus::OutOfRange, 0},
        {"99999999999999999999999", {0, big}, RangedStatus::OutOfRange, 0},
        {"-1", {0, 100}, RangedStatus::OutOfRange, 0},
        {"-5", {-10, 10}, RangedStatus::Taken, -5},
        {"9223372036854775807", {0, big}, RangedStatus::Taken, big},
        {"9223372036854775808", {0, big}, RangedStatus::OutOfRange, 0},
        {"-9223372036854775808", {small, 0}, RangedStatus::Taken, small},
        {"-9223372036854775809", {small, 0}, RangedStatus::OutOfRange, 0},
        {"abc", {0, 100}, RangedStatus::NotANumber, 0},
        {"-", {0, 100}, RangedStatus::NotANumber, 0},
        {"0x10", {0, 100}, RangedStatus::NotANumber, 0},
        {"12ab", {0, 100}, RangedStatus::NotANumber, 0},
        {"12#", {0, 100}, RangedStatus::Taken, 12},
    };
    for (const auto& c : cases)
    {
        const common::RangedText read = common::ReadRanged(c.text, c.range);
        EXPECT_EQ(read.status, c.status) << c.text;
        // A refused text promises nothing about the value, so only the status is compared for it.
        if (c.status == RangedStatus::Taken)
        {
            EXPECT_EQ(read.value, c.value) << c.text;
        }
    }
}

// A refused depth keeps as much as it may: a number above the range its largest, however many digits
// it has; anything else the fallback.
TEST(CommonRangedValue, ARefusedValueAboveTheRangeStandsForItsLargest)
{
    // Each row is read against 10..1000 with fallback 7. The fallback lies outside the range, so
    // it cannot be mistaken for a clamped number: "5" gives 7, not the lower end 10.
    const struct
    {
        const char* text;
        int64_t used;
    } cases[] = {
        {"3000000", 1000},
        {"99999999999999", 1000},
        {"99999999999999999999999", 1000},
        {"+1001", 1000},
        {"-1", 7},
        {"-99999999999999999999999", 7},
        {"abc", 7},
        {"12ab", 7},
        {"5", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(common::NearestAllowed(c.text, {10, 1000}, 7), c.used) << c.text;
}

TEST(CommonRangedValue, TheMessageNamesFileSectionKeyValueAndRange)
{
    EXPECT_EQ(common::RangeMessage("/etc/k.ini", "connect", "port", "99999999", {1, 65535},
                                   RangedStatus::OutOfRange),
              "/etc/k.ini: [connect] port=99999999 is outside 1..65535");
    EXPECT_EQ(
        common::RangeMessage("k.ini", "ZBX", "ConnectionTmo", "ten", {1, 3600}, RangedStatus::NotANumber),
        "k.ini: [ZBX] ConnectionTmo=ten is not a number in 1..3600");
    // The fallback message is the range message followed by the value that is used instead, here
    // 30.
    EXPECT_EQ(common::RangeFallbackMessage("k.ini", "General", "KernelRestartTimeout", "-4", {1, 86400},
                                           RangedStatus::OutOfRange, 30),
              "k.ini: [General] KernelRestartTimeout=-4 is outside 1..86400; 30 used");
    // A file deep in its folders is named whole; a long value is cut.
    const std::string deep = "/" + std::string(80, 'd') + "/kestrin.ini";
    // The path has 93 characters and stays whole, while the 70 digits are cut to 64 and marked
    // with "...": the limit holds for the value alone.
    EXPECT_EQ(common::RangeMessage(deep, "s", "k", std::string(70, '9'), {0, 0}, RangedStatus::OutOfRange),
              deep + ": [s] k=" + std::string(64, '9') + "... is outside 0..0");
    // A value with a line break stays on its line.
    EXPECT_EQ(common::RangeMessage("k.ini", "s", "k", "1\r\nforged", {0, 0}, RangedStatus::OutOfRange),
              "k.ini: [s] k=1\\r\\nforged is outside 0..0");
}
} // namespace
