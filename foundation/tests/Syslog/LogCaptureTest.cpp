#include "testsupport/LogCapture.h"

#include "foundation/Syslog/MessageCodes.h"

#include <gtest/gtest.h>

TEST(LogCapture, ReadsBackWhatTheGlobalLogWrote)
{
    // Earlier tests of the program may have started the capture already: a second start changes nothing.
    testsupport::LogCapture::Start();
    testsupport::LogCapture::Start();
    LogErrorFormatted(Syslog::Error::ErrorFreeText, "Unable to remove file '%s' [%s]", "x.tmp", "(2):gone");
    CSyslog::Submit(
        AppendSyslogParam(std::make_unique<CSyslogData>(SyslogLevel::Debug, Syslog::Debug::DebugFreeText),
                          "debug too"),
        g_Syslog);
    const std::string text = testsupport::LogCapture::Text();
    EXPECT_NE(text.find("): [ERROR] Unable to remove file 'x.tmp' [(2):gone]"), std::string::npos) << text;
    EXPECT_NE(text.find("): [DEBUG] debug too"), std::string::npos) << text;

    // A watch sees only what is written after it was made.
    const testsupport::LogWatch watch;
    LogErrorFormatted(Syslog::Error::ErrorFreeText, "Unable to remove file '%s' [%s]", "y.tmp", "(2):gone");
    const std::string later = watch.Text();
    EXPECT_EQ(testsupport::CountOf(later, "Unable to remove file 'x.tmp'"), 0) << later;
    EXPECT_EQ(testsupport::CountOf(later, "): [ERROR] Unable to remove file 'y.tmp' [(2):gone]"), 1) << later;
}
