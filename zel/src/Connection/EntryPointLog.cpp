// The connection's logs as the end point keeps them: the connection log, written on the thread that
// logs, and the printout log with its writer thread.

#include "Connection/EntryPoint.h"

#include "common/LogText.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

void cTCPEntryPoint::open_logs(const char*, const std::string& logDirectory, uint32_t logDepth,
                               const std::string& logName)
{
    if (logDirectory.empty() || logName.empty())
        return;
    connection_log_.Open(logDirectory.c_str(), logDepth, logName.c_str());
}

void cTCPEntryPoint::open_printout(const std::string& logDirectory, const std::string& logName)
{
    if (logDirectory.empty() || logName.empty())
        return;
    auto logger = std::make_unique<norv::CDefaultLogger>();
    logger->SetLogLevel(0);
    if (logger->Init(printout_log_file_name(logDirectory, logName), nullptr))
        log("printout log cannot be opened");
    printout_ = std::move(logger);
}

void cTCPEntryPoint::close_logs()
{
    printout_.reset();
    connection_log_.Close();
}

void cTCPEntryPoint::set_connection_id(uint32_t id)
{
    connection_id_.store(id);
    std::lock_guard lock(log_id_lock_);
    connection_log_.SetConnectionId(static_cast<int>(id));
}

int cTCPEntryPoint::log(const char* format, ...)
{
    if (!connection_log_.isLogEnabled())
        return 1;
    if (format == nullptr)
    {
        const char* none = nullptr;
        std::lock_guard lock(log_id_lock_);
        return connection_log_.log(none);
    }
    char text[ConnectionLog::ENTRY_LIMIT + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // An entry is one line: a server's or a file's text in it (an address, an error, a record's field)
    // holding a control byte is escaped, so that it cannot end the entry or forge entries of its own.
    const std::string_view entry(text);
    const std::string escaped = common::HasControlBytes(entry) ? common::EscapeForLog(entry) : std::string();
    std::lock_guard lock(log_id_lock_);
    return connection_log_.log("%s", escaped.empty() ? text : escaped.c_str());
}

int cTCPEntryPoint::log_hex(const char* before, const char* after, const void* bytes, uint32_t length)
{
    std::lock_guard lock(log_id_lock_);
    return connection_log_.log_hex(before, after, bytes, length);
}
