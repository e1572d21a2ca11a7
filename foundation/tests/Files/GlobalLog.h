#pragma once
// Sets the global diagnostics log up once per test program, in a temporary folder of its own, so that
// tests can read what the code under test reported. Register it in the test file with
//   const auto* const env = ::testing::AddGlobalTestEnvironment(new TestFiles::GlobalLog);

#include "Files/TempDir.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/Syslog.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace TestFiles
{
class GlobalLog : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Folder() = std::make_unique<TempDir>();
        namespace fu = Library::FileUtils;
        fu::SetModuleDirectoryOverride(Folder()->Path());
        Folder()->Write(fu::GetModuleBaseName() + ".ini", "[Files]\r\nLogFileName=test.log\r\n");
        ASSERT_TRUE(g_Syslog.Init(nullptr, "", "Files", ""));
        fu::SetModuleDirectoryOverride("");
    }
    void TearDown() override { Folder().reset(); }

    static std::unique_ptr<TempDir>& Folder()
    {
        static std::unique_ptr<TempDir> folder;
        return folder;
    }
};

// Everything the global log has written so far, once its writer has caught up.
inline std::string LoggedText()
{
    EXPECT_TRUE(g_Syslog.Flush(10000));
    return GlobalLog::Folder() ? GlobalLog::Folder()->Read("test.log") : std::string();
}

// What the global log writes from now on.
class LogWatch
{
public:
    LogWatch() : m_start(LoggedText().size()) {}
    std::string Text() const { return LoggedText().substr(m_start); }

private:
    std::size_t m_start;
};

// Occurrences of the text.
inline int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}
} // namespace TestFiles
