#pragma once
// The connection log of a connection: a text file opened with rotation of numbered copies, written
// synchronously and flushed per entry under the log's own lock; and the printout log's file name.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#pragma GCC visibility push(hidden)

inline namespace zel_internal
{

// Opens <dir>/<name> for appending after shifting the copies .1 to .<depth> (the oldest dropped) and
// turning the current file into .1 (the copies present are found by one listing of the folder, so the
// depth costs nothing by itself); missing folders are created, and when that fails the bare name is
// opened in the current folder. Null for an empty name or when the file cannot be opened.
std::FILE* create_log_file(const char* directory, uint32_t depth, const char* name);

// Writes the local time as "Mon dd hh:mm:ss.mmm" (19 characters and a NUL) into buffer.
void time_stamp(char* buffer);

// "<dir>/<name>.<yyyymmdd>.<hhmmssmmm>" from the numbers of get_formated_date_time.
std::string printout_log_file_name(const std::string& directory, const std::string& name, uint32_t date,
                                   uint32_t time);
// The same for the current local time.
std::string printout_log_file_name(const std::string& directory, const std::string& name);

class ConnectionLog
{
public:
    static constexpr int ENTRY_LIMIT = 20479; // characters of one entry's text

    ConnectionLog() = default;
    ~ConnectionLog();
    ConnectionLog(const ConnectionLog&) = delete;
    ConnectionLog& operator=(const ConnectionLog&) = delete;

    // Opens the log by create_log_file; an empty name keeps the log closed. True when a file is open.
    bool Open(const char* directory, uint32_t depth, const char* name);
    // Flushes and closes the file.
    void Close();
    bool isLogEnabled() const { return m_file != nullptr; }
    // The connection id printed in every entry (0 until the slot is claimed).
    void SetConnectionId(int id) { m_connectionId.store(id, std::memory_order_relaxed); }

    // Writes "\n<time> (<tid>) conn id <id>: " and the formatted text followed by a blank; 0 for a null
    // format (the entry head alone is written), else 1; 1 without a file.
    int log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes the bytes as a hex dump of 16 bytes a row with their characters, between the two texts
    // (each may be null); 1.
    int log_hex(const char* before, const char* after, const void* bytes, uint32_t length);

private:
    std::mutex m_lock;
    std::FILE* m_file = nullptr;
    std::atomic<int> m_connectionId{0}; // set by the slot owner while other threads may log
};

} // namespace zel_internal

#pragma GCC visibility pop
