// A retried step's failures: the first of a text is logged, its repeats are counted, and the count is
// written at 10, 100, ... and when the failure ends (another text, or success), to the step's own log.
#include "foundation/Syslog/RepeatedFailures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Library::RepeatedFailures::IsNew;
using Library::RepeatedFailures::Succeeded;

struct Lines
{
    std::vector<std::string> written;
    Library::RepeatedFailures::CountWriter Writer()
    {
        return [this](const std::string& line) { written.push_back(line); };
    }
};

TEST(RepeatedFailures, TheSameTextIsCountedAndTheCountWrittenAtPowersOfTenAndWhenTheFailureEnds)
{
    Lines lines;
    const std::string step = "Counted step";
    EXPECT_TRUE(IsNew(step, "port taken", lines.Writer()));
    int logged = 0;
    for (int retry = 1; retry <= 100; ++retry)
        logged += IsNew(step, "port taken", lines.Writer()) ? 1 : 0;
    EXPECT_EQ(logged, 0);
    EXPECT_EQ(lines.written, (std::vector<std::string>{
                                 "Counted step: the same failure again, 10 times so far: port taken",
                                 "Counted step: the same failure again, 100 times so far: port taken"}));

    // Another failure is logged, and the count of the one it ends is written.
    lines.written.clear();
    EXPECT_TRUE(IsNew(step, "file\nmissing", lines.Writer()));
    EXPECT_EQ(lines.written, (std::vector<std::string>{
                                 "Counted step: the same failure again, 100 times in all: port taken"}));
    EXPECT_FALSE(IsNew(step, "file\nmissing", lines.Writer()));

    // Success writes the last failure's count (its text escaped for the line), then starts afresh.
    lines.written.clear();
    Succeeded(step, lines.Writer());
    EXPECT_EQ(lines.written, (std::vector<std::string>{
                                 "Counted step: the same failure again, 1 times in all: file\\nmissing"}));
    lines.written.clear();
    EXPECT_TRUE(IsNew(step, "file\nmissing", lines.Writer()));
    Succeeded(step, lines.Writer());
    Succeeded(step, lines.Writer());
    EXPECT_TRUE(lines.written.empty()) << "a failure that did not come again has no count";
}

TEST(RepeatedFailures, StepsAreCountedApartAndAnEmptyTextIsAlwaysLogged)
{
    Lines lines;
    EXPECT_TRUE(IsNew("Step one", "refused", lines.Writer()));
    EXPECT_TRUE(IsNew("Step two", "refused", lines.Writer())) << "another step's failure is its own";
    EXPECT_FALSE(IsNew("Step one", "refused", lines.Writer()));
    EXPECT_TRUE(IsNew("Step three", "", lines.Writer()));
    EXPECT_TRUE(IsNew("Step three", "", lines.Writer()));
    Succeeded("Step two", lines.Writer());
    EXPECT_TRUE(lines.written.empty());
    Succeeded("Step one", lines.Writer());
    EXPECT_EQ(lines.written,
              (std::vector<std::string>{"Step one: the same failure again, 1 times in all: refused"}));
    Succeeded("Step three", lines.Writer());
}
} // namespace
