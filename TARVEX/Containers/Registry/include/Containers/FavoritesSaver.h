#pragma once
// The favourites' saver: a thread that writes the newest snapshot handed to it into the favourites file,
// at most once per pause, and ends when nothing is pending. Each run is numbered: its k-th run reports
// "Saver of favorite collection (#2k-1)" when it starts and "(#2k)" when it stops.
//
// The file is written as
//   <?xml version="1.0" encoding="windows-1251"?>
//   <FavoriteInstruments SaveTime="yyyymmdd-hh:mm:ss.mmm">
//     <Class ID="...">
//       <Security ID="..."/>
//     </Class>
//   </FavoriteInstruments>
// with LF line ends; codes have & < > " ' written as entities so that they read back as they were. The
// new content replaces the file only once it is written whole; a failed write leaves the old file.

#include "Containers/FavoriteInstruments.h"
#include "foundation/Thread/Event.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Thread/Thread.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace TS
{
class CFavoriteInstrumentsContainer::CFavoriteInstrumentsContainerSaver : public Library::Thread::Thread,
                                                                          public Library::Thread::Mutex
{
public:
    // The pause after a write before the next one.
    static constexpr unsigned WritePauseMs = 1000;
    // The number of dated backups kept of one day.
    static constexpr uint32_t BackupDepth = 10;

    // Writes to the path (a relative path is taken from the program's folder); nothing pending.
    explicit CFavoriteInstrumentsContainerSaver(std::string path);
    // Stops the thread, which first writes a snapshot still pending, and joins it.
    ~CFavoriteInstrumentsContainerSaver() override;

    // Replaces the pending snapshot and starts the thread unless it is at work. A backup asked for stays
    // asked for until the next write makes it. Called by one thread at a time.
    void Hand(FavoritesMap snapshot, bool backupFirst);
    // The thread body: a backup when one was asked for, then the pending snapshots until none is left.
    void Run() override;

    const std::string& GetPath() const { return m_path; }
    bool IsBackupFirst();
    uint32_t GetRunCounter() const { return m_runCounter.load(); }

private:
    // Writes snapshots until none is pending; a stop skips the pause but not a pending snapshot.
    void WritePending();
    // Takes the pending snapshot and the backup request; false, with the saver marked idle, when
    // nothing is pending.
    bool TakePending(FavoritesMap& snapshot, bool& backupFirst);
    // Writes the file in full and replaces the old one; reports Info 47 per class. Throws
    // Library::XmlIo::CFileException when the file cannot be written.
    void WriteSnapshot(const FavoritesMap& snapshot) const;
    void ReportRun(uint32_t code);

    bool m_backupFirst = false;
    std::string m_path;
    FavoritesMap m_pending;
    std::atomic<uint32_t> m_runCounter{0};
    // True from a Hand that starts the thread until the thread finds nothing pending.
    bool m_active = false;
    // Wakes the pause when a stop is requested.
    Library::Thread::Event m_wake{true, true};
};
} // namespace TS
