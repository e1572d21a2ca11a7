// Outside text made safe for one log line.

#include "common/LogText.h"

#include <gtest/gtest.h>

namespace
{
// Runs one table of raw texts through EscapeForLog and HasControlBytes and checks each row's
// escaped form and whether both functions agree on it.
TEST(CommonLogText, ControlBytesAndTheBackslashAreEscapedOtherBytesKept)
{
    const struct
    {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"agent.ping", "agent.ping"},
        {"key\r\n12/24 00:00:00 forged", "key\\r\\n12/24 00:00:00 forged"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\t\x1B[31m\x7F", "\\t\\x1B[31m\\x7F"},
        {"C:\\path", "C:\\\\path"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", "\xCF\xF0\xE8\xE2\xE5\xF2"}, // Windows-1251 letters
        {"", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(common::EscapeForLog(c.text), c.escaped) << c.escaped;
        // A backslash is escaped without being a control byte, so "C:\path" changes yet must
        // answer false; the other changed rows must answer true.
        EXPECT_EQ(common::HasControlBytes(c.text), c.escaped != c.text && c.text != "C:\\path") << c.escaped;
    }
}
} // namespace
