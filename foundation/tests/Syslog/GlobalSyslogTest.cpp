// The global log as the program sets it up: settings file <program>.ini in the program's folder (a
// temporary folder here), default file logs/<program>.log.
#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Thread/ReportAssertion.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{
// The program's folder of this test program; the global log stays open until the process ends, its
// folder goes when the program exits.
const testsupport::TempDir& Folder()
{
    static const testsupport::TempDir folder("global-syslog");
    return folder;
}

fs::path LogPath()
{
    return fs::path(Folder().Path()) / "logs" / (Library::FileUtils::GetModuleBaseName() + ".log");
}

// True when the text has a queued line of that level letter with that catalog text (the count of
// waiting messages in the header varies with the writer's pace).
bool HasLine(const std::string& text, char letter, const std::string& body)
{
    const std::string tag = std::string("><") + letter + ">(";
    for (std::size_t pos = text.find("): " + body); pos != std::string::npos;
         pos = text.find("): " + body, pos + 1))
    {
        const std::size_t open = text.rfind(tag, pos);
        if (open != std::string::npos && text.find('\n', open) > pos)
            return true;
    }
    return false;
}

// Everything written so far, once the writer has caught up.
std::string Written()
{
    EXPECT_TRUE(g_Syslog.Flush(10000));
    return testsupport::ReadFile(LogPath());
}

class GlobalLogEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Library::FileUtils::SetModuleDirectoryOverride(Folder().Path());
        testsupport::IniText()
            .Section("Files")
            .Key("WrnMsgUrgency", "NONE")
            .WriteTo(Folder(), Library::FileUtils::GetModuleBaseName() + ".ini");
        ASSERT_TRUE(g_Syslog.Init(nullptr, "", "Files", ""));
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new GlobalLogEnvironment);
} // namespace

TEST(GlobalSyslog, FormattedHelpersReportThroughTheGlobalLog)
{
    LogErrorFormatted(Syslog::Error::ErrorFreeText, "value %d of %s", 5, "abc");
    LogInfoFormatted(Syslog::Info::InfoFreeText, "%s", "info text");
    const std::string text = Written();
    EXPECT_TRUE(HasLine(text, 'E', "[ERROR] value 5 of abc")) << text;
    EXPECT_TRUE(HasLine(text, 'I', "[INFO] info text")) << text;
}

TEST(GlobalSyslog, FormattedTextIsCutAt2047Characters)
{
    const std::string long3000(3000, 'x');
    LogInfoFormatted(Syslog::Info::InfoFreeTextNoMark, "<%s>", long3000.c_str());
    const std::string text = Written();
    const std::size_t start = text.find("): <" + std::string(2046, 'x'));
    ASSERT_NE(start, std::string::npos);
    // The parameter ends there: the file ends, or the next line begins.
    const std::size_t end = start + 4 + 2046;
    EXPECT_TRUE(end == text.size() || text[end] == '\r') << text.substr(end, 10);
}

TEST(GlobalSyslog, AssertionReport)
{
    Library::Thread::ReportAssertion("Unable to find container", "DataPortal", 1154);
    Library::Thread::ReportAssertion(nullptr, nullptr, 0);
    const std::string text = Written();
    EXPECT_TRUE(
        HasLine(text, 'E', "Assertion Failed: \"Unable to find container\" in file DataPortal, line 1154.\r"))
        << text;
    EXPECT_TRUE(HasLine(text, 'E', "Assertion Failed: \"\" in file , line 0.")) << text;
}

TEST(GlobalSyslog, MutedLevelWritesNothing)
{
    // WrnMsgUrgency=NONE in the settings.
    EXPECT_EQ(g_Syslog.GetUrgencyMask(SyslogLevel::Warning), 0u);
    auto message = AppendSyslogParam(NewSyslogWarning(Syslog::Warning::WarningFreeText, g_Syslog), "hidden");
    EXPECT_EQ(message, nullptr);
    CSyslog::Submit(std::move(message), g_Syslog);
    EXPECT_EQ(Written().find("hidden"), std::string::npos);
}

TEST(GlobalSyslog, DirectWritesGoToTheGlobalFile)
{
    SyslogWriteDirect("crash report line");
    SyslogWriteBlock("dump block");
    const std::string text = Written();
    EXPECT_NE(text.find(">: crash report line\r\ndump block"), std::string::npos) << text;
}
