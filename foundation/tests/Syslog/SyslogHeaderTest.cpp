#include "foundation/Syslog/SyslogHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The head as the log's format writes it through printf, cut where the log cuts it.
std::string PrintfHeader(const char* second, uint32_t fraction, bool microseconds, uint32_t threadId,
                         char letter, std::size_t waiting)
{
    // 256 characters hold the longest row whole (64 characters), so only the min below does the
    // cutting.
    char text[256];
    const int length =
        std::snprintf(text, sizeof text, "%s%0*d<tid=%05u><%c>(%03zu): ", second, microseconds ? 6 : 3,
                      static_cast<int>(fraction), threadId, letter, waiting);
    return std::string(text,
                       std::min<std::size_t>(static_cast<std::size_t>(length), SyslogHeader::MaxLength));
}
} // namespace

TEST(SyslogLineHeader, MatchesThePrintfFormatForEveryWidth)
{
    struct Case
    {
        // Zero-padded to 3 digits, or to 6 with microseconds: 45 gives 045, while 5 gives 000005.
        uint32_t fraction;
        bool microseconds;
        uint32_t threadId;
        std::size_t waiting;
    };
    const std::vector<Case> cases = {
        {0, false, 0, 0},
        {45, false, 1234, 7},
        {999, false, 99999, 999},
        {5, true, 100000, 1000},
        {999999, true, 4294967295u, 123456},
        {120000, true, 7, 18446744073709551615u}, // past the longest head: cut
    };
    const char* second = "\n05 Mar 24 09:07:02.";
    for (const Case& c : cases)
    {
        for (const char letter : {'I', 'W'})
        {
            // Text already in the string must stay in front of the header, which shows that the
            // header is appended, not assigned.
            std::string out = "before";
            SyslogHeader::AppendLineHeader(out, second, c.fraction, c.microseconds, c.threadId, letter,
                                           c.waiting);
            EXPECT_EQ(out, "before" + PrintfHeader(second, c.fraction, c.microseconds, c.threadId, letter,
                                                   c.waiting))
                << c.fraction << " " << c.threadId << " " << c.waiting;
        }
    }
}
