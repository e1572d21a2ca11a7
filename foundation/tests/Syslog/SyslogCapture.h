#pragma once
// Test support: routes the global diagnostics log of the test process into a file in a temporary
// folder and reads back what it wrote, so tests can check the reports of the code they exercise:
//
//   SyslogCapture::Start();                       // once, before the code under test reports
//   ...
//   EXPECT_NE(SyslogCapture::Text().find("[ERROR] Unable to remove file 'x.tmp'"), std::string::npos);
//
// Every level and severity is written (Debug too). The folder is removed when the process exits; the
// global log, which keeps its file open until then, goes on writing into the removed file harmlessly.

#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/Syslog.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace SyslogCapture
{
inline std::string& LogFile()
{
    static std::string path;
    return path;
}

// Initialises the global log once per process; later calls do nothing. The program-folder override in
// force before the call is kept.
inline void Start()
{
    if (!LogFile().empty())
        return;
    char pattern[] = "/tmp/syslog-capture-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("SyslogCapture: no temporary folder");
    const std::string folder = pattern;
    const std::string previous = Library::FileUtils::GetModuleDirectory();
    std::ofstream(folder + "/capture.ini") << "[Files]\nLogFileName=" << folder
                                           << "/capture.log\nDebugMsgUrgency=HIGH|LOW|NORMAL\n";
    Library::FileUtils::SetModuleDirectoryOverride(folder);
    const bool ok = g_Syslog.Init(nullptr, "capture", "Files", "");
    Library::FileUtils::SetModuleDirectoryOverride(previous);
    if (!ok)
        throw std::runtime_error("SyslogCapture: the global log could not be set up");
    LogFile() = folder + "/capture.log";
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(LogFile()).parent_path(), ec);
    });
}

// Everything the global log has written so far, once its writer has caught up. Lines begin with CR LF.
inline std::string Text()
{
    if (LogFile().empty())
        return {};
    g_Syslog.Flush(10000);
    std::ifstream in(LogFile(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
} // namespace SyslogCapture
