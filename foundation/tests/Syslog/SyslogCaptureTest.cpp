/*
 * Writes an Error and a Debug message to the global log and reads both back through the capture.
 */
#include "Syslog/SyslogCapture.h"

#include "foundation/Syslog/MessageCodes.h"

#include <gtest/gtest.h>

TEST(SyslogCapture, ReadsBackWhatTheGlobalLogWrote)
{
    // Holds only while no Start has run in this process: the path is still empty, so Text()
    // returns before any flush.
    EXPECT_EQ(SyslogCapture::Text(), "");
    SyslogCapture::Start();
    SyslogCapture::Start();
    LogErrorFormatted(Syslog::Error::ErrorFreeText, "Unable to remove file '%s' [%s]", "x.tmp", "(2):gone");
    CSyslog::Submit(AppendSyslogParam(std::make_unique<CSyslogData>(SyslogLevel::Debug, Syslog::Debug::DebugFreeText),
                                      "debug too"),
                    g_Syslog);
    const std::string text = SyslogCapture::Text();
    EXPECT_NE(text.find("): [ERROR] Unable to remove file 'x.tmp' [(2):gone]"), std::string::npos) << text;
    EXPECT_NE(text.find("): [DEBUG] debug too"), std::string::npos) << text;
}
