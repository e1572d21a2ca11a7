// The connection's logs as the end point uses them.

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Connection/EntryPoint.h"
#include "Connection/Printout.h"

void DataPrintout(norv::CDefaultLogger*, const char*, uint32_t, const void*) {}

void cTCPEntryPoint::open_logs(const char*, const std::string& logDirectory, uint32_t, const std::string& logName)
{
    if (logDirectory.empty() || logName.empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(logDirectory, ignored);
    std::lock_guard lock(log_lock_);
    connection_log_ = std::fopen((logDirectory + "/" + logName).c_str(), "a");
}

void cTCPEntryPoint::open_printout(const std::string&, const std::string&) {}

void cTCPEntryPoint::close_logs()
{
    std::lock_guard lock(log_lock_);
    if (connection_log_ != nullptr)
    {
        std::fflush(connection_log_);
        std::fclose(connection_log_);
        connection_log_ = nullptr;
    }
}

bool cTCPEntryPoint::isLogEnabled()
{
    std::lock_guard lock(log_lock_);
    return connection_log_ != nullptr;
}

int cTCPEntryPoint::log(const char* format, ...)
{
    std::lock_guard lock(log_lock_);
    if (connection_log_ == nullptr)
        return 1;
    std::fprintf(connection_log_, "\n(%llu) conn id %u: ",
                 static_cast<unsigned long long>(std::hash<std::thread::id>{}(std::this_thread::get_id())),
                 connection_id_.load());
    if (format == nullptr)
        return 0;
    va_list args;
    va_start(args, format);
    std::vfprintf(connection_log_, format, args);
    va_end(args);
    std::fputc(' ', connection_log_);
    std::fflush(connection_log_);
    return 1;
}

int cTCPEntryPoint::log_hex(const char*, const char*, const void*, uint32_t)
{
    return 1;
}
