// Where the logs go: the openings of each thread's events, errors and network-events files from a
// settings file or from explicit paths, the console links, and the process-wide logger.
//
// The settings file's default is "vesk.ini" in the current directory, as the host programs expect.
// The log files themselves resolve against the host program's folder; the current directory is
// never changed (other threads resolve their own relative paths meanwhile).

#include "runtime/Log.h"

#include "LoggerHolder.h"
#include "runtime/EventRegistry.h"
#include "runtime/HostCrashHandling.h"
#include "runtime/Ini.h"
#include "runtime/Path.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>

namespace
{
std::atomic<bool> g_forwardToConsole{false};

// Holds the logger; destroyed when the runtime is unloaded, writing what is queued.
struct LoggerSlot
{
    std::mutex creation;  // serialises the creation
    std::mutex reference; // guards the pointer while it is copied or taken
    std::shared_ptr<CLogger> logger;
};

LoggerSlot& Slot()
{
    static LoggerSlot slot;
    return slot;
}

std::string Slashed(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string FullPath(const std::string& path)
{
    char full[libv::FullPathLimit + 1];
    return libv::GetFullPath(full, path.c_str()) == 0 ? std::string(full) : path;
}

void OpenEventsFile(const std::string& file, const char* ini)
{
    using Registry = libv::Events<libv::EventsTlsPtr>;
    if (g_forwardToConsole.load())
        Registry::Instance().LinkConsole(&std::cout);
    Registry::Instance().SetThreadFile(file.c_str(), ini);
    libv::EnsureLogger(file);
}

void OpenErrorsFile(const std::string& file, const char* ini)
{
    using Registry = libv::Events<libv::ErrorsTlsPtr>;
    if (g_forwardToConsole.load())
        Registry::Instance().LinkConsole(&std::cerr);
    Registry::Instance().SetThreadFile(file.c_str(), ini);
}

// The settings file a caller names, or vesk.ini in the current directory.
std::string SettingsPath(const char* iniPath)
{
    if (iniPath != nullptr && *iniPath != '\0')
        return Slashed(iniPath);
    return std::filesystem::absolute("vesk.ini").string();
}

// The log file [Files] names under the key, in [Files] LogFilesFolderName unless it has a folder.
std::string LogFileName(const libv::Ini& ini, const char* keyName, const char* defaultKey,
                        const char* defaultName)
{
    const char* key = keyName != nullptr && *keyName != '\0' ? keyName : defaultKey;
    std::string name = ini.GetValue("Files", key);
    if (name.empty())
        name = defaultName;
    if (name.find_first_of("\\/") != std::string::npos)
        return Slashed(name);
    std::string folder = Slashed(ini.GetValue("Files", "LogFilesFolderName"));
    if (folder.empty())
        folder = "./";
    if (folder.back() != '/')
        folder += '/';
    return folder + name;
}

void InitLog(const char* keyName, const char* mark, const char* iniPath, bool events)
{
    const std::string settings = SettingsPath(iniPath);
    const libv::Ini ini(settings);
    const std::string file = events ? LogFileName(ini, keyName, "EventsLogFileName", "events.log")
                                    : LogFileName(ini, keyName, "ErrorsLogFileName", "errors.log");
    const std::string fullIni = FullPath(settings);
    if (events)
        OpenEventsFile(FullPath(file), fullIni.c_str());
    else
        OpenErrorsFile(FullPath(file), fullIni.c_str());
    if (mark != nullptr)
        util_set_mark(mark);
}
} // namespace

namespace libv
{
std::shared_ptr<CLogger> CurrentLogger()
{
    LoggerSlot& slot = Slot();
    const std::lock_guard<std::mutex> lock(slot.reference);
    return slot.logger;
}

void EnsureLogger(const std::string& path)
{
    LoggerSlot& slot = Slot();
    const std::lock_guard<std::mutex> creating(slot.creation);
    if (CurrentLogger())
        return;
    auto made = std::make_shared<CLogger>(path, Plain);
    libv::FollowEventsLog(made->Path());
    const std::lock_guard<std::mutex> lock(slot.reference);
    slot.logger = std::move(made);
}

void ReleaseLogger()
{
    LoggerSlot& slot = Slot();
    std::shared_ptr<CLogger> taken;
    {
        const std::lock_guard<std::mutex> lock(slot.reference);
        taken.swap(slot.logger);
    }
    // The worker ends here: it reports its own write failures through the logs, and a reference it
    // holds for that must never be the last (its logger would then wait for itself to end).
    if (taken)
        taken->Stop();
    // The logger ends here, or with the last line still being handed to it in another thread.
}
} // namespace libv

extern "C"
{
    void init_eventlog(const char* keyName, const char* mark, const char* iniPath)
    {
        InitLog(keyName, mark, iniPath, true);
    }

    void init_errorlog(const char* keyName, const char* mark, const char* iniPath)
    {
        InitLog(keyName, mark, iniPath, false);
    }

    void init_logs(const char* mark)
    {
        init_errorlog(nullptr, mark, nullptr);
        init_eventlog(nullptr, mark, nullptr);
    }

    void init_dealliblog() {}

    int util_init(const char* eventsPath, const char* errorsPath, const char* mark, const char* iniPath)
    {
        const std::string ini =
            iniPath != nullptr && *iniPath != '\0' ? FullPath(Slashed(iniPath)) : std::string();
        if (errorsPath != nullptr && *errorsPath != '\0')
            OpenErrorsFile(FullPath(Slashed(errorsPath)), ini.c_str());
        if (eventsPath != nullptr && *eventsPath != '\0')
            OpenEventsFile(FullPath(Slashed(eventsPath)), ini.c_str());
        if (mark != nullptr)
            util_set_mark(mark);
        return 0;
    }

    void netutil_init()
    {
        libv::Events<libv::NetEventsTlsPtr>::Instance().SetThreadFile(FullPath("stats/netevent.log").c_str(),
                                                                      nullptr);
    }

    void shutdown_logs()
    {
        libv::ReleaseLogger();
    }

    void EnableForwardLogToConsole()
    {
        g_forwardToConsole.store(true);
    }
}
