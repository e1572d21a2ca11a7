/*
 * Keeps a set of favourite instruments, as pairs of class and security code, in step with an XML
 * file that a setting names. Init reads the setting, makes the file when it is missing and
 * registers for its changes, but does not load it; LoadData parses it, with the container itself
 * as the visitor that fills the map, and then has the owner mark the pairs. Additions and the sync
 * with the loaded securities go back to the file as a copy of the map handed to a saver.
 * m_readMutex covers the settings and the parse, m_saverMutex the saver pointer, and the object's
 * own lock the map.
 */
#include "Containers/FavoriteInstruments.h"

#include "Containers/FavoritesSaver.h"
#include "Containers/KernelSettings.h"
#include "Containers/SecurityContainer.h"
#include "NameTables/GlobalConstants.h"
#include "foundation/Files/BinaryFile.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/IniFile/SettingsSections.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/ReportAssertion.h"
#include "foundation/Utils/Format.h"
#include "foundation/Utils/StringUtils.h"
#include "foundation/XmlIo/Exceptions.h"
#include "foundation/XmlIo/Streams.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>
#include <vector>

namespace TS
{
namespace
{
// VisitElement compares the three element names without regard to case.
const char kRootName[] = "FavoriteInstruments";
const char kClassName[] = "Class";
const char kSecurityName[] = "Security";
const char kIdName[] = "ID";
const char kLoadMethod[] = "TS::CFavoriteInstrumentsContainer::LoadData";
const char kVisitMethod[] = "TS::CFavoriteInstrumentsContainer::visitElement";

// The file made when none exists: it holds no favourites, the example class being inside a comment.
const char kDefaultContent[] = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                               "<FavoriteInstruments>\n"
                               "<!-- \t<Class ID=\"<some class>\">\n"
                               "\t\t<Security ID=\"<some seccode>\"/>\n"
                               "\t</Class> -->\n"
                               "</FavoriteInstruments>";
// The sizeof counts the closing null, which is not written to the file. Any edit of the text must
// change DefaultFileSize with it, or the build stops here.
static_assert(sizeof kDefaultContent - 1 == CFavoriteInstrumentsContainer::DefaultFileSize);

void ReportCaught(const char* method, const char* text)
{
    auto message = NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog);
    message = AppendSyslogParam(std::move(message), method);
    CSyslog::Submit(AppendSyslogParam(std::move(message), text), g_Syslog);
}

void ReportLoadFailed(const std::string& text)
{
    CSyslog::Submit(AppendSyslogParam(NewSyslogError(Syslog::Error::XmlDictLoading, g_Syslog), text),
                    g_Syslog);
}

// The reader's text with the file and the place where the reading stopped.
std::string DescribeParseError(const Library::XmlIo::CParseException& e, const std::string& path)
{
    return std::string(e.what()) + " [file='" + path + "', line=" + std::to_string(e.Line()) +
           ", column=" + std::to_string(e.Column()) + "]";
}

bool HasSyncOption(const std::vector<std::string>& options)
{
    const std::string word(CommandWords::SyncDict);
    return std::any_of(options.begin(), options.end(),
                       [&word](const std::string& option)
                       { return Library::Utils::EqualsNoCase(option, word); });
}
} // namespace

CFavoriteInstrumentsContainer::CFavoriteInstrumentsContainer() = default;

// The saver is moved out under its mutex but destroyed after the mutex is released, so its last
// write never runs with the lock held.
CFavoriteInstrumentsContainer::~CFavoriteInstrumentsContainer()
{
    // Notifications first, so that the saver's last write does not start a read of a container that is
    // going; a notification still running is waited for by the watcher.
    UnsubscribeFromChanges();
    m_changeCallback.reset();
    std::unique_ptr<CFavoriteInstrumentsContainerSaver> saver;
    {
        const std::lock_guard<std::mutex> guard(m_saverMutex);
        saver = std::move(m_saver);
    }
    saver.reset();
}

// Returns false for a null owner or a refused registration. A settings file that names no
// favourites file is a normal case: the container stays disabled, nothing is watched and the
// answer is true.
bool CFavoriteInstrumentsContainer::Init(IFavoritesOwner* owner)
{
    if (owner == nullptr)
        return false;
    // A registration of an earlier Init would otherwise stay, for a path that may no longer be ours.
    UnsubscribeFromChanges();
    bool named = false;
    {
        const std::lock_guard<std::mutex> read(m_readMutex);
        m_owner = owner;
        named = ReadSettings(*owner);
    }
    if (!named)
        return true;
    ReplaceSaver();
    EnsureChangeCallback();
    // A configured file that is missing is made now, so that it can be watched and then read.
    CreateDefaultFile();
    if (!owner->RegisterFileObserver(m_fullPath, m_changeCallback))
        return false;
    // Set only after a successful registration, so an empty path means there is nothing to undo.
    m_subscribedPath = m_fullPath;
    return true;
}

// Works out folder, file name and full path from the setting and enables the container; false
// leaves it disabled. Init calls it with m_readMutex held, so a parse in progress never sees the
// path change.
bool CFavoriteInstrumentsContainer::ReadSettings(IFavoritesOwner& owner)
{
    Library::Ini::CIniFile settings(owner.GetSettingsPath(), true);
    if (m_accessPause)
        settings.SetAccessPause(m_accessPause);
    // A stop of the program ends the wait for an empty (or half-written) settings file at once.
    Library::Thread::Event* stop = owner.GetStopEvent();
    // The pause between access attempts is spent waiting on the stop event, and a pause of 0
    // becomes 1 ms.
    if (stop != nullptr)
        settings.SetAccessStopWait([stop](uint32_t ms) { return stop->Wait(ms == 0 ? 1 : ms) != 0; });
    if (!settings.WaitForAccess(false))
    {
        // Stopped: nothing is read, and nothing was wrong with the file.
        if (stop != nullptr && stop->Wait(1) != 0)
        {
            Disable();
            return false;
        }
        // Without a stop, failed access is only warned about, and the key is still looked up
        // below.
        auto message = NewSyslogWarning(Syslog::Warning::UnableReadingConfigFile, g_Syslog);
        message = AppendSyslogParam(std::move(message), "START SETTINGS");
        CSyslog::Submit(AppendSyslogParam(std::move(message), owner.GetSettingsPath()), g_Syslog);
    }
    // Disabled before the lookup, so a setting that has been removed since an earlier Init does
    // not leave the old file in use.
    Disable();
    const std::string value = Library::Ini::ReadText(settings, KernelSettings::FavoriteInstruments);
    if (value.empty())
        return false;

    const std::string resolved = Library::FileUtils::GetFullPath(value);
    Library::FileUtils::PrepareFilePath(resolved);
    m_fileName = Library::FileUtils::ExtractFileName(resolved);
    // Either separator counts. "/data/fav.xml" is cut at 5 and gives the folder "/data";
    // "/fav.xml" is cut at 0, where substr would give an empty folder, so the root is set by hand.
    const std::size_t cut = resolved.find_last_of("\\/");
    if (cut == std::string::npos)
        m_folder = Library::FileUtils::GetModuleDirectory();
    else
        m_folder = cut == 0 ? std::string("/") : resolved.substr(0, cut);
    if (!m_folder.empty() && !Library::FileUtils::DirectoryExists(m_folder))
        Library::FileUtils::MakeDirectory(m_folder);
    BuildFullPath();
    Enable();
    return true;
}

// The new saver is built before the lock is taken, so m_saverMutex is held just for the swap and a
// concurrent SaveData waits only briefly.
void CFavoriteInstrumentsContainer::ReplaceSaver()
{
    auto fresh = std::make_unique<CFavoriteInstrumentsContainerSaver>(m_fullPath);
    {
        const std::lock_guard<std::mutex> guard(m_saverMutex);
        m_saver.swap(fresh);
    }
    // `fresh` now holds the old saver: stopped and joined here, outside every lock.
}

void CFavoriteInstrumentsContainer::BuildFullPath()
{
    m_fullPath = m_folder.empty() ? m_fileName : Library::FileUtils::MakeFilePath(m_folder, m_fileName);
}

// One callback object serves repeated Init calls, because unregistering must pass the same pointer
// that was registered. It captures this, so it has to be unregistered before the container goes.
void CFavoriteInstrumentsContainer::EnsureChangeCallback()
{
    if (m_changeCallback)
        return;
    m_changeCallback = std::make_shared<FilesWatcher::Updater>([this](const std::string& path)
                                                               { return OnFileChanged(path); });
}

void CFavoriteInstrumentsContainer::UnsubscribeFromChanges()
{
    if (m_owner == nullptr || !m_changeCallback || m_subscribedPath.empty())
        return;
    // Uses the path stored at registration, not m_fullPath, which a later Init may have changed.
    m_owner->UnregisterFileObserver(m_subscribedPath, m_changeCallback);
    m_subscribedPath.clear();
}

// The path is checked in a scope of its own: LoadData locks m_readMutex again, and a std::mutex
// must not be locked twice by one thread.
bool CFavoriteInstrumentsContainer::OnFileChanged(const std::string& path)
{
    {
        const std::lock_guard<std::mutex> read(m_readMutex);
        if (path != m_fullPath)
        {
            Library::Thread::ReportAssertion("Bad FavoriteInstrumentsFullPath", __FILE__, __LINE__);
            return false;
        }
    }
    return LoadData();
}

// True when the file already exists or its default text was written in full. Init ignores the
// result and still tries to register; LoadData gives up on false.
bool CFavoriteInstrumentsContainer::CreateDefaultFile()
{
    using namespace Library::BinaryFile;
    if (Library::FileUtils::FileExists(m_fullPath))
        return true;
    CFile file(m_fullPath, AccessMode::Read | AccessMode::Write, CreationMode::CreateNew,
               ShareMode::Read | ShareMode::Write, false, true);
    if (!file.IsOpen())
    {
        // Copied first, since later library calls may overwrite errno.
        const int error = errno;
        char text[Library::Utils::FormatBufSize];
        Library::Utils::FormatBuf(
            text, "\"%s\" [err_code=%d]. Container for favorites instruments is not initialized",
            m_fullPath.c_str(), error);
        CSyslog::Submit(AppendSyslogParam(NewSyslogError(Syslog::Error::CouldNotOpenFile, g_Syslog), text),
                        g_Syslog);
        return false;
    }
    return file.Write(kDefaultContent, DefaultFileSize);
}

// True when the container is disabled or the file was read, even if the owner then failed to mark
// the pairs, which only gives a warning. The parse adds to the map without clearing it, so pairs
// no longer in the file stay, as do those added before a parse error.
bool CFavoriteInstrumentsContainer::LoadData()
{
    try
    {
        {
            const std::lock_guard<std::mutex> read(m_readMutex);
            if (!IsEnabled())
                return true;
            if (!CreateDefaultFile())
                return false;
            try
            {
                Library::XmlIo::CFileInputStream stream(m_fullPath);
                Library::XmlIo::CInput input(stream);
                input.Parse(*this);
            }
            catch (const Library::XmlIo::CParseException& e)
            {
                ReportLoadFailed(DescribeParseError(e, m_fullPath));
                return false;
            }
            catch (const Library::XmlIo::CFileException& e)
            {
                ReportLoadFailed(e.what());
                return false;
            }
        }
        // Marked outside the read lock: the owner's lock is never taken under it.
        const FavoritePairs pairs = ListPairs();
        if (!pairs.empty() && m_owner != nullptr && !m_owner->MarkFavoriteSecurities(pairs))
            CSyslog::Submit(
                AppendSyslogParam(NewSyslogWarning(Syslog::Warning::ProcessFavorInstrFailed, g_Syslog),
                                  static_cast<uint64_t>(pairs.size())),
                g_Syslog);
        return true;
    }
    catch (const std::exception& e)
    {
        ReportCaught(kLoadMethod, e.what());
    }
    catch (...)
    {
        ReportCaught(kLoadMethod, "unknown exception");
    }
    return false;
}

// Walks root, class and security elements by recursion through VisitChildren. An element of
// another name is ignored and its children are not visited.
void CFavoriteInstrumentsContainer::VisitElement(Library::XmlIo::CElement& element)
{
    using Library::Utils::EqualsNoCase;
    try
    {
        const std::string& name = element.Name();
        if (EqualsNoCase(name, kRootName))
        {
            element.VisitChildren(*this);
        }
        else if (EqualsNoCase(name, kClassName))
        {
            // Carries the class code down to the Security elements inside. The member needs no
            // lock of its own, because LoadData holds m_readMutex for the whole parse.
            m_currentClass = element.Attributes().GetString(kIdName, "");
            element.VisitChildren(*this);
        }
        else if (EqualsNoCase(name, kSecurityName))
        {
            // A missing ID reads as empty text, which AddFavorite refuses.
            AddFavorite(m_currentClass, element.Attributes().GetString(kIdName, ""));
        }
    }
    catch (const Library::XmlIo::CParseException&)
    {
        // Handled ahead of std::exception so that read errors reach LoadData; other standard
        // exceptions are logged and end only the handling of this element.
        throw; // the reader cannot go on; the whole read fails
    }
    catch (const Library::XmlIo::CFileException&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        ReportCaught(kVisitMethod, e.what());
    }
}

// True only when the pair is new; an empty code or a duplicate gives false, which spares
// AddFavoriteAndSave a needless write.
bool CFavoriteInstrumentsContainer::AddFavorite(const std::string& classCode, const std::string& secCode)
{
    if (classCode.empty() || secCode.empty())
        return false;
    Library::Thread::Lock lock(*this);
    return m_favorites[classCode].insert(secCode).second;
}

void CFavoriteInstrumentsContainer::AddFavoriteAndSave(const std::string& classCode,
                                                       const std::string& secCode)
{
    if (AddFavorite(classCode, secCode))
        SaveData(false);
}

bool CFavoriteInstrumentsContainer::IsFavorite(const std::string& classCode, const std::string& secCode)
{
    Library::Thread::Lock lock(*this);
    const auto found = m_favorites.find(classCode);
    return found != m_favorites.end() && found->second.count(secCode) != 0;
}

// Hands the saver a copy, so the map's lock is free before m_saverMutex is taken. An empty map is
// not handed over. The result is true in every case and does not tell whether the file was
// written.
bool CFavoriteInstrumentsContainer::SaveData(bool backupFirst)
{
    if (!IsEnabled())
        return true;
    FavoritesMap snapshot = GetFavorites();
    if (snapshot.empty())
        return true;
    // Held across Hand so that ReplaceSaver or the destructor cannot take the saver away during
    // the call.
    const std::lock_guard<std::mutex> guard(m_saverMutex);
    if (m_saver)
        m_saver->Hand(std::move(snapshot), backupFirst);
    return true;
}

// Runs only with the sync start option. With X and Y held for class A and only X loaded, (A, Y) is
// dropped and A keeps X.
void CFavoriteInstrumentsContainer::SyncWithSecurities()
{
    if (m_owner == nullptr || !HasSyncOption(m_owner->GetStartOptions()))
        return;
    const FavoritesMap snapshot = GetFavorites();
    FavoritePairs dropped;
    for (const auto& [classCode, securities] : snapshot)
    {
        if (classCode.empty())
            continue;
        for (const std::string& secCode : securities)
        {
            // Taken anew for each security, so the owner is not blocked for the whole walk; the
            // map's lock is not held here, as the walk uses a copy.
            Library::Thread::Lock ownerLock(m_owner->GetOwnerLock());
            const CSecurityContainer* loaded = m_owner->GetSecurityContainer();
            // Without a security container nothing can be judged missing, so no pair is dropped.
            if (loaded != nullptr && !loaded->Contains(classCode, secCode))
                dropped.emplace_back(classCode, secCode);
        }
    }
    // Only the dropped pairs go, so that pairs added meanwhile (a re-read of the file) stay.
    {
        Library::Thread::Lock lock(*this);
        for (const auto& [classCode, secCode] : dropped)
        {
            const auto found = m_favorites.find(classCode);
            if (found != m_favorites.end())
                found->second.erase(secCode);
        }
    }
    // Asks for a backup first and runs even when no pair was dropped.
    SaveData(true);
}

CFavoriteInstrumentsContainer::FavoritesMap CFavoriteInstrumentsContainer::GetFavorites()
{
    Library::Thread::Lock lock(*this);
    return m_favorites;
}

// Flattens a copy of the map: A with X and Y, and B with an empty set, give (A, X) and (A, Y). The
// caller can therefore take the owner's lock without holding this container's.
FavoritePairs CFavoriteInstrumentsContainer::ListPairs()
{
    const FavoritesMap snapshot = GetFavorites();
    FavoritePairs pairs;
    for (const auto& [classCode, securities] : snapshot)
    {
        if (classCode.empty())
            continue;
        for (const std::string& secCode : securities)
            if (!secCode.empty())
                pairs.emplace_back(classCode, secCode);
    }
    return pairs;
}
} // namespace TS
