#pragma once
// The global diagnostics log of a test program, written into a temporary folder and read back, so that
// tests can check what the code under test reported:
//
//   testsupport::LogCapture::Start();   // or register testsupport::LogCapture::Environment
//   const testsupport::LogWatch log;    // what is written from here on
//   ...
//   EXPECT_EQ(testsupport::CountOf(log.Text(), "[ERROR] Unable to remove file 'x.tmp'"), 1);
//
// Every level and severity is written (Debug too). The global log keeps its file open until the process
// ends; the folder goes when the program exits and the log goes on writing into the removed file harmlessly.

#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/Syslog.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport
{
class LogCapture
{
public:
    // Sets the global log up once per process, in a folder under `base` (the system's temporary folder
    // when empty); later calls do nothing. The program-folder override in force before the call is kept.
    static void Start(const std::string& base = {})
    {
        std::unique_ptr<TempDir>& folder = Folder();
        if (folder)
            return;
        auto made = std::make_unique<TempDir>("log", base);
        IniText()
            .Section("Files")
            .Key("LogFileName", *made / "capture.log")
            .Key("DebugMsgUrgency", "HIGH|LOW|NORMAL")
            .WriteTo(*made, "capture.ini");
        const std::string previous = Library::FileUtils::GetModuleDirectory();
        Library::FileUtils::SetModuleDirectoryOverride(made->Path());
        const bool ok = g_Syslog.Init(nullptr, "capture", "Files", "");
        Library::FileUtils::SetModuleDirectoryOverride(previous);
        if (!ok)
            throw std::runtime_error("the global log could not be set up in " + made->Path());
        folder = std::move(made);
    }

    // Everything the global log has written so far, once its writer has caught up; empty before Start.
    // Lines begin with CR LF.
    static std::string Text()
    {
        if (!Folder())
            return {};
        EXPECT_TRUE(g_Syslog.Flush(10000));
        return Folder()->Read("capture.log");
    }

    // Starts the capture before the program's first test.
    class Environment : public ::testing::Environment
    {
    public:
        void SetUp() override { Start(); }
    };

private:
    static std::unique_ptr<TempDir>& Folder()
    {
        static std::unique_ptr<TempDir> folder;
        return folder;
    }
};

// What the global log writes from the watch's making on (the capture is started if it was not).
class LogWatch
{
public:
    LogWatch() : m_start((LogCapture::Start(), LogCapture::Text().size())) {}
    std::string Text() const { return LogCapture::Text().substr(m_start); }

private:
    std::size_t m_start;
};

// Occurrences of a text in another.
inline int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

// The log's lines as "<tid=...>" and the message, without their time and severity head: two runs that log
// the same from the same threads give the same lines. Lines without a thread head are left out.
inline std::vector<std::string> LogLinesWithoutTime(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t thread = line.find("<tid=");
        if (thread == std::string::npos)
            continue;
        const std::size_t threadEnd = line.find('>', thread);
        const std::size_t message = line.find(": ", threadEnd);
        lines.push_back(line.substr(thread, threadEnd + 1 - thread) + line.substr(message + 2));
    }
    return lines;
}
// Adds a failure unless the lines are the expected ones, naming `what`, both counts and the first line
// that differs rather than printing every line.
inline void ExpectSameLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                            const char* what)
{
    const auto [differs, _] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (differs == actual.end() && actual.size() == expected.size())
        return;
    const auto first = static_cast<std::size_t>(differs - actual.begin());
    ADD_FAILURE() << what << ": " << actual.size() << " lines against " << expected.size()
                  << " expected; the first difference at " << first << ":\n  "
                  << (first < actual.size() ? actual[first] : "(none)") << "\nexpected\n  "
                  << (first < expected.size() ? expected[first] : "(none)");
}
} // namespace testsupport
