// Session operation texts and states, month and weekday names.

#include "NameTables/SessionOperations.h"

#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Runs every listed operation code through the text and state lookups, then walks the month and
// weekday tables and steps past their ends. Codes and indexes outside the tables must give "?" as
// text, and a code without a state must also log an assertion.
TEST(SessionOperationsTest, OperationsTextsAndStates)
{
    struct Case
    {
        char code;
        const char* text;
        int state; // -1: none, an assertion is reported and 1 answered
    };
    // State 1 of 'A' and 'O' equals the fallback answer, so only the log count tells them from a
    // code without a state. 'a' shows that letter case matters, and '\xC0' is negative where char
    // is signed.
    const Case cases[] = {
        {'A', "Resume session", 1},
        {'B', "Begin clearing", -1},
        {'C', "Close session", 0},
        {'D', "Upload dictionary", -1},
        {'E', "Finish clearing", -1},
        {'K', "Delete temporary orders", -1},
        {'L', "Closing period", 2},
        {'O', "Open session", 1},
        {'P', "Opening period", 3},
        {'R', "Rebook Level2", -1},
        {'S', "Suspend session", 7},
        {'T', "Update tick size tables", -1},
        {'F', "?", -1},
        {'a', "?", -1},
        {'\0', "?", -1},
        {'\xC0', "?", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(1, c.code));
        EXPECT_EQ(TS::SessionOperationName(c.code), c.text);
        // A new watch for each code keeps the expected count at 0 or 1 instead of adding up over
        // the loop.
        const testsupport::LogWatch log;
        EXPECT_EQ(TS::SessionStateOfOperation(c.code), c.state < 0 ? 1u : static_cast<uint32_t>(c.state));
        const std::string text = log.Text();
        EXPECT_EQ(testsupport::CountOf(text, "Assertion Failed: \"Unexpected operation"), c.state < 0 ? 1 : 0)
            << text;
    }
}

TEST(SessionOperationsTest, CalendarNames)
{
    // Months count from 0 and weekdays start at Sunday, as in the tm_mon and tm_wday fields of the
    // standard tm.
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_STREQ(TS::MonthShortName(i), months[i]);
    const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_STREQ(TS::WeekdayShortName(i), days[i]);
    // Outside the tables nothing beyond them is read.
    for (uint32_t index : {12u, 13u, 0xFFFFFFFFu})
        EXPECT_STREQ(TS::MonthShortName(index), "?");
    // 7 is the first index after Saturday, and 0xFFFFFFFF is what -1 becomes as uint32_t.
    for (uint32_t index : {7u, 0xFFFFFFFFu})
        EXPECT_STREQ(TS::WeekdayShortName(index), "?");
}
} // namespace
