// Last-resort reports: assertions, exceptions of every kind caught by a catch-all handler, and a
// collected text raised unchanged.

#include "RuntimeLogCapture.h"
#include "runtime/Errors.h"
#include "runtime/Reports.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace
{

// Raises exceptions of several types, this one among them as a type that the report cannot name,
// and compares the resulting log lines with standard error. Reported does the raising and catching
// for the exception tests; the other tests call the report functions directly. The log capture is
// shared, so it is cleared before each report that is compared.
struct Odd
{
};

template <typename Throw> std::vector<std::string> Reported(Throw raise)
{
    nytest::ClearLines();
    testing::internal::CaptureStderr();
    try
    {
        raise();
    }
    catch (...)
    {
        // The function is given no exception object, so it has to be called inside the handler,
        // while the exception is still the current one.
        libv::ReportUnhandledException("Flush", "reader.cpp", 42);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const auto errors = nytest::TextsOf("error");
    std::string joined;
    for (const std::string& e : errors)
        joined += e + "\n";
    // Each logged line must appear on standard error followed by a line break, in the same order.
    EXPECT_EQ(err, joined); // the same lines on standard error
    return errors;
}

TEST(NyReports, UnhandledExceptionsAreNamedByKind)
{
    struct Case
    {
        std::function<void()> raise;
        std::string kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[] { throw std::runtime_error("disk gone"); }, "STANDART", "disk gone"},
        {[] { jdraise_ex("x.cpp", 3, "bad %d", 7); }, "LOCAL", "bad 7"},
        {[] { throw "plain text"; }, "C-STRING", "plain text"},
        {[] { throw 5; }, "INTEGER", "Code: 5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Reported(c.raise), std::vector<std::string>{"Unhandled " + c.kind +
                                                              " exception caught in function Flush, file "
                                                              "reader.cpp, line 42: \"" +
                                                              c.text + "\"."})
            << c.kind;

    // A type outside the known kinds gives two lines: an assertion first, then the UNKNOWN report
    // with a fixed text. The assertion is compared only at its start, because the file and line
    // that follow belong to the runtime's source.
    const auto odd = Reported([] { throw Odd{}; });
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(odd[0].rfind("Assertion Failed (predefined): \"Unhandled exception caught\" in file ", 0), 0u)
        << odd[0];
    EXPECT_EQ(odd[1], "Unhandled UNKNOWN exception caught in function Flush, file reader.cpp, line 42: "
                      "\"Unresolved Exception\".");
}

TEST(NyReports, AnAssertionReportsAndReturns)
{
    nytest::ClearLines();
    testing::internal::CaptureStderr();
    // The checks below run only because the report returns instead of ending the process.
    libv::ReportAssertion("n < 10", "map.cpp", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Assertion Failed (predefined): \"n < 10\" in file map.cpp, line 7.\n");
    EXPECT_EQ(nytest::TextsOf("error"),
              std::vector<std::string>{"Assertion Failed (predefined): \"n < 10\" in file map.cpp, line 7."});
}

TEST(NyReports, ACollectedTextIsRaisedUnchanged)
{
    std::ostringstream text;
    // The "%d" is there on purpose: passed through a format call, it would be replaced or read an
    // argument that does not exist.
    text << "cannot open 100%d.dat at " << 3;
    try
    {
        libv::RaiseErrorText(text);
        ADD_FAILURE() << "nothing raised";
    }
    catch (const CError& e)
    {
        EXPECT_STREQ(e.what(), "cannot open 100%d.dat at 3");
        // The source is the bare name of the file that raises, without its folder.
        EXPECT_STREQ(e.Source(), "Reports.cpp");
    }
}

} // namespace
