/*
 * Writes favourites to an XML file on a background thread that lives only while there is something
 * to save. Hand leaves the newest snapshot in m_pending and starts the thread if none is active;
 * the thread then takes snapshots through TakePending and writes them one at a time until none is
 * left. The object's lock guards m_pending, m_backupFirst and m_active, while the file work is
 * done outside it.
 */
#include "Containers/FavoritesSaver.h"

#include "Containers/FileBackup.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Utils/DateTime.h"
#include "foundation/Utils/LastError.h"
#include "foundation/XmlIo/Exceptions.h"
#include "foundation/XmlIo/Output.h"
#include "foundation/XmlIo/Streams.h"
#include "platform/ThreadName.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace TS
{
namespace
{
const char kRunMethod[] = "TS::CFavoriteInstrumentsContainer::CFavoriteInstrumentsContainerSaver::run";

void ReportCaught(const char* text)
{
    auto message = NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog);
    message = AppendSyslogParam(std::move(message), kRunMethod);
    CSyslog::Submit(AppendSyslogParam(std::move(message), text), g_Syslog);
}

void ReportClassWritten(const std::string& classCode, uint32_t count, const std::string& path)
{
    auto message = NewSyslogInfo(Syslog::Info::InfoFavoriteSecurities, g_Syslog);
    message = AppendSyslogParam(std::move(message), classCode);
    message = AppendSyslogParam(std::move(message), count);
    CSyslog::Submit(AppendSyslogParam(std::move(message), path), g_Syslog);
}
} // namespace

using Saver = CFavoriteInstrumentsContainer::CFavoriteInstrumentsContainerSaver;

Saver::CFavoriteInstrumentsContainerSaver(std::string path) : m_path(std::move(path)) {}

Saver::~CFavoriteInstrumentsContainerSaver()
{
    // The stop request also sets m_wake, which cuts short the pause between writes, so the join
    // need not sit it out.
    StopAndJoin([this] { m_wake.Set(); });
}

void Saver::Hand(FavoritesMap snapshot, bool backupFirst)
{
    bool start = false;
    {
        Library::Thread::Lock lock(*this);
        // An older snapshot not yet taken is replaced, not merged, so each one handed over has to
        // hold the full collection.
        m_pending = std::move(snapshot);
        // A backup request outlives its snapshot: Hand(a, true) and then Hand(b, false) before a
        // write still back up the file before b is saved.
        m_backupFirst = m_backupFirst || backupFirst;
        if (!m_active)
            start = m_active = true;
    }
    if (!start)
        return;
    // A thread that found nothing pending may still be on its way out.
    Join();
    if (Start())
        return;
    ReportCaught("the saver thread could not be started");
    Library::Thread::Lock lock(*this);
    // With the flag down, the next Hand tries to start a thread again; the snapshot stays pending
    // until then.
    m_active = false;
}

bool Saver::IsBackupFirst()
{
    Library::Thread::Lock lock(*this);
    return m_backupFirst;
}

void Saver::Run()
{
    Library::SEH::InstallExceptionHandlers();
    ReportRun(Syslog::Info::InfoThreadStarted);
    try
    {
        WritePending();
    }
    catch (const Library::XmlIo::CFileException& e)
    {
        CSyslog::Submit(AppendSyslogParam(NewSyslogError(Syslog::Error::XmlDictSaving, g_Syslog), e.what()),
                        g_Syslog);
    }
    catch (const std::exception& e)
    {
        ReportCaught(e.what());
    }
    catch (...)
    {
        ReportCaught("unknown exception");
    }
    {
        Library::Thread::Lock lock(*this);
        m_active = false;
    }
    ReportRun(Syslog::Info::InfoThreadStopped);
}

void Saver::WritePending()
{
    FavoritesMap snapshot;
    bool backupFirst = false;
    while (TakePending(snapshot, backupFirst))
    {
        // The first save has no file to copy. A failed copy is logged by BackupFile and does not
        // hold up the save.
        if (backupFirst && Library::FileUtils::FileExists(m_path))
            FileBackup::BackupFile(m_path, BackupDepth);
        WriteSnapshot(snapshot);
        // The pause lets snapshots handed over in quick succession collapse into the last one.
        // After a stop request it is skipped, and the loop still writes what is pending before the
        // thread ends.
        if (!IsStopRequested())
            m_wake.Wait(WritePauseMs);
    }
}

bool Saver::TakePending(FavoritesMap& snapshot, bool& backupFirst)
{
    Library::Thread::Lock lock(*this);
    if (m_pending.empty())
    {
        // Cleared under the same lock as the check for emptiness, so Hand cannot leave a snapshot
        // with a thread that has already decided to finish.
        m_active = false;
        return false;
    }
    snapshot.clear();
    // The cleared map goes into m_pending by the swap, which marks the snapshot as taken without
    // copying it under the lock.
    snapshot.swap(m_pending);
    backupFirst = m_backupFirst;
    m_backupFirst = false;
    return true;
}

void Saver::WriteSnapshot(const FavoritesMap& snapshot) const
{
    using namespace Library::XmlIo;
    CFileOutputStream stream(m_path);
    COutput output(stream);
    {
        // These scoped objects close the root element and the document when the block ends, which
        // has to happen before Commit.
        const CScopedDocument document(output, "1.0", "windows-1251");
        const CScopedElementAttrs root(output, "FavoriteInstruments", IndentBlock);
        output.WriteAttribute("SaveTime",
                              Library::Utils::CDateTime::Now().Format(Library::Utils::CDateTime::CompactMs));
        output.EndStartTag(IndentBlock);
        for (const auto& [classCode, securities] : snapshot)
        {
            if (classCode.empty())
                continue;
            uint32_t written = 0;
            {
                const CScopedElementAttrs element(output, "Class", IndentBlock);
                output.WriteAttribute("ID", classCode);
                output.EndStartTag(IndentBlock);
                for (const std::string& secCode : securities)
                {
                    if (secCode.empty())
                        continue;
                    output.BeginElement("Security");
                    output.WriteAttribute("ID", secCode);
                    output.CloseEmptyElement(IndentBlock);
                    // Empty codes are skipped and not counted: a class holding an empty code and
                    // two real ones reports 2.
                    ++written;
                }
            }
            ReportClassWritten(classCode, written, m_path);
        }
    }
    if (!stream.Commit())
        throw CFileException("Unable to write file:" + m_path + " " + Library::Utils::GetLastErrorText());
}

void Saver::ReportRun(uint32_t code)
{
    char name[64];
    std::snprintf(name, sizeof name, "Saver of favorite collection (#%u)", ++m_runCounter);
    if (code == Syslog::Info::InfoThreadStarted)
        Platform::SetCurrentThreadName(name);
    CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(code, g_Syslog), name), g_Syslog);
}
} // namespace TS
