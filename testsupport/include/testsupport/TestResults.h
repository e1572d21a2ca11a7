#pragma once
// Running a test program as one process for all its tests, with a verdict per test.
//
// CTest starts each test program once (its "runner" entry) with KESTRIN_TEST_RESULTS naming a folder;
// every test then leaves a file there whose first word is its verdict ("passed", "skipped", "FAILED")
// followed by its failure messages, and CTest's entry for that test reads the file
// (cmake/KestrinTestList.cmake). Without the variable a program behaves as any GoogleTest program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace testsupport
{

// Name of a test's verdict file: its full name with '/' (parameterised tests) written as '+'.
inline std::string VerdictFileName(std::string fullName)
{
    for (char& c : fullName)
    {
        if (c == '/')
        {
            c = '+';
        }
    }
    return fullName;
}

// Writes one verdict file per finished test into a folder it empties first.
class VerdictFiles final : public ::testing::EmptyTestEventListener
{
public:
    explicit VerdictFiles(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
        std::filesystem::create_directories(m_folder, error);
        if (error)
        {
            std::cerr << "cannot make the test verdict folder " << m_folder << ": " << error.message()
                      << '\n';
            std::abort();
        }
    }

    void OnTestStart(const ::testing::TestInfo&) override { m_failures.clear(); }

    void OnTestPartResult(const ::testing::TestPartResult& part) override
    {
        if (part.failed())
        {
            m_failures += (part.file_name() ? part.file_name() : "unknown file");
            m_failures += ':' + std::to_string(part.line_number()) + ": " + part.message() + '\n';
        }
    }

    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const ::testing::TestResult& result = *test.result();
        std::string verdict = result.Failed() ? "FAILED" : result.Skipped() ? "skipped" : "passed";
        std::string text = verdict + " (" + std::to_string(result.elapsed_time()) + " ms)\n" + m_failures;
        const std::string name = std::string(test.test_suite_name()) + '.' + test.name();
        std::ofstream file(m_folder / VerdictFileName(name), std::ios::trunc);
        file << text;
        file.close();
        if (!file)
        {
            std::cerr << "cannot write the verdict of " << name << " into " << m_folder << '\n';
            std::abort();
        }
    }

private:
    std::filesystem::path m_folder;
    std::string m_failures;
};

// RUN_ALL_TESTS for the program's main: with KESTRIN_TEST_RESULTS set, the verdicts go to that folder
// and the exit status says only whether the run itself was sound (every test reached its end, no
// failure outside a test); the sanitizers' own exit status, a leak found at exit for one, still fails it.
inline int RunAllTests()
{
    const char* variable = std::getenv("KESTRIN_TEST_RESULTS");
    if (variable == nullptr || *variable == '\0')
    {
        return RUN_ALL_TESTS();
    }
    // Tests that run this program again as a child of theirs (a death test, a second process) run it
    // without the variable: only this process writes verdicts.
    const std::string folder = variable;
    ::unsetenv("KESTRIN_TEST_RESULTS");
    ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    unit.listeners().Append(new VerdictFiles(folder));
    const int status = RUN_ALL_TESTS();
    if (status == 0)
    {
        return 0;
    }
    bool outside = unit.ad_hoc_test_result().Failed();
    for (int i = 0; i < unit.total_test_suite_count(); ++i)
    {
        outside = outside || unit.GetTestSuite(i)->ad_hoc_test_result().Failed();
    }
    if (outside)
    {
        std::cerr
            << "a failure outside any test (a global environment or a test suite's set-up or tear-down)\n";
        return status;
    }
    return 0;
}

} // namespace testsupport
