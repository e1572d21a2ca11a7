#pragma once
// The log files a gateway's run owns (its diagnostics log, data log and transaction log) are taken for the
// run before any of them is shifted or emptied: a lock file "<log file>.lock" beside each, held for the
// process's life and naming its process id. A second gateway whose settings name a file a live gateway
// holds (one of another service name in the same folder, with the default data log, say) is refused
// instead of emptying or shifting that gateway's logs under it.

#include "platform/Files.h"
#include "platform/InstanceLock.h"

#include <memory>
#include <string>
#include <vector>

namespace TS::Kernel
{
class CLogFileLocks
{
public:
    // The log files of the run the program's settings file describes, as the run opens them (full paths,
    // each once): the diagnostics log, the data log, the transaction log.
    static std::vector<std::string> RunLogFiles(const std::string& settingsPath);
    // The lock file beside a log file.
    static std::string LockPathOf(const std::string& logFile);

    // Takes the lock of every file (making its folder when missing, as the log's open would). Empty when
    // none is held by another process; else the refusal, naming every file held and its holder's
    // process id, and no lock is kept. A lock that cannot be made for another reason (a folder that
    // cannot be written) is left out with a warning on standard error: the log's own open says then
    // whether the log can be written at all.
    std::string Take(const std::vector<std::string>& logFiles);
    // How many locks are held.
    std::size_t HeldCount() const { return m_locks.size(); }

private:
    // Takes the lock of one file; false only when another process holds it.
    bool TakeOne(const std::string& logFile);

    std::vector<std::unique_ptr<Platform::InstanceLock>> m_locks;
    std::vector<Platform::FileStatus> m_taken; // the identities of the lock files held
};
} // namespace TS::Kernel
