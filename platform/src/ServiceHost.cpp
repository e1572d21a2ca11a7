/*
 * Keeps a register of services on top of systemd unit files and lets a service process report to
 * systemd. Each service has a unit file and a record beside it, plus a state file in its runtime
 * folder; opening a service merges record and state. Files are replaced by rename, so readers,
 * which take no lock, see a whole old or new text, while creation and deletion in one folder
 * exclude each other through a lock file. A stored pid is trusted only together with the process
 * start time saved with it, because the kernel reuses pids.
 */
#include "platform/ServiceHost.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace Platform
{
namespace
{
namespace fs = std::filesystem;

// The longest file name made from a service name adds ".service.state.tmp", 18 characters, so it
// stays at 218 or less, below the usual limit of 255.
constexpr std::size_t MaxNameLength = 200;

constexpr const char* kFolderLockName = "/.kestrin-services.lock";

// Holds a lock file locked for a scope; Error() is the errno value when that failed. The last holder
// may remove the file (Unlink): a process that opened it before and locks it afterwards finds that the
// path names another file or none, and takes the lock again on the path's file.
class FolderLock
{
public:
    explicit FolderLock(const std::string& folder, const char* name = kFolderLockName) : m_path(folder + name)
    {
        for (;;)
        {
            m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (m_fd < 0)
            {
                m_error = errno;
                return;
            }
            if (::flock(m_fd, LOCK_EX) != 0)
            {
                m_error = errno;
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            // flock locks the open file, not its path. After a wait the file held may already be
            // unlinked while another process locks a new one at the path, so only equal device and
            // inode numbers show that both compete for the same lock.
            struct stat held
            {
            };
            struct stat named
            {
            };
            if (::fstat(m_fd, &held) == 0 && ::stat(m_path.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                return;
            ::close(m_fd); // removed (or replaced) by its last holder meanwhile
        }
    }
    ~FolderLock()
    {
        // Closing the descriptor drops the lock; the file stays unless Unlink removed it.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Locked() const { return m_fd >= 0; }
    // Never 0, not even while the lock is held, so ask Locked() first.
    int Error() const { return m_error != 0 ? m_error : EACCES; }
    // Removes the lock file while it is held.
    void Unlink() const
    {
        if (m_fd >= 0)
            ::unlink(m_path.c_str());
    }

private:
    std::string m_path;
    int m_fd = -1;
    int m_error = 0;
};

constexpr const char* kStateLockName = "/state.lock";

// Writes the text to a new file beside `path` and renames it over `path`; 0 or the errno value.
int ReplaceFile(const std::string& path, const std::string& text, mode_t mode)
{
    // The temporary file lies in the same folder because rename cannot cross file systems. Its
    // name is fixed, so writers of one path must exclude each other; SetStatus and Create do so
    // with a FolderLock.
    const std::string temporary = path + ".tmp";
    // O_TRUNC reuses a temporary file left by an interrupted run, and O_NOFOLLOW turns a symbolic
    // link in its place into an error.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
        {
            // A write that returns 0 sets no errno, and returning 0 here would read as success,
            // hence EIO.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporary.c_str());
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data is synced before the rename gives it the final name; in the other order a crash
    // could leave the path naming an incomplete file.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        // Saved first, since unlink may overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        return error;
    }
    return 0;
}

// A value in a unit file: systemd reads '%' as a specifier and '\' as an escape, so both are doubled.
std::string UnitValue(const std::string& value)
{
    std::string out;
    // Line breaks are dropped, because the text after one would begin a new directive in the unit
    // file.
    for (const char c : value)
    {
        if (c == '%')
            out += "%%";
        else if (c == '\\')
            out += "\\\\";
        else if (c != '\n' && c != '\r')
            out += c;
    }
    return out;
}

// A path as one ExecStart word: quoted when it holds blanks or quotes.
std::string CommandWord(const std::string& path)
{
    if (path.find_first_of(" \t\"'") == std::string::npos)
        return UnitValue(path);
    std::string out = "\"";
    // UnitValue has to double the backslashes before the quotes are escaped; the other way round
    // it would double the backslash of each \" as well. The path /opt/a "b" becomes "/opt/a
    // \"b\"".
    for (const char c : UnitValue(path))
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
}

std::string UnitText(const ServiceRecord& record, const std::string& unitFolder)
{
    // Type=notify keeps the unit in its starting phase until the main process sends READY=1, which
    // NotifySystemd can carry. RuntimeDirectory makes systemd create /run/<name>, owned by the
    // User= account, which is where StatePath points under the default root. The name goes in
    // unescaped, which relies on IsValidName having refused '%', blanks and backslashes.
    std::string text =
        "[Unit]\nDescription=" + UnitValue(record.displayName) +
        "\n\n[Service]\nType=notify\nNotifyAccess=main\nExecStart=" + CommandWord(record.binaryPath) +
        "\nKillSignal=SIGTERM\nRestart=no\nRuntimeDirectory=" + record.name + "\n";
    // The service works in its program's folder, not in systemd's default of the root folder: what it
    // writes beside its working folder (the random seed of the crypto library, say) stays its own.
    if (const std::string folder = std::filesystem::path(record.binaryPath).parent_path().string();
        !folder.empty())
        text += "WorkingDirectory=" + UnitValue(folder) + "\n";
    if (!record.account.empty())
        text += "User=" + UnitValue(record.account) + "\n";
    // The service looks for its record where it was installed, whatever folder that was: a service
    // without its record does not start.
    std::string folder;
    // The whole assignment stands in quotes, so a blank in the folder does not split it in two.
    for (const char c : UnitValue(unitFolder))
        folder += c == '"' ? std::string("\\\"") : std::string(1, c);
    text += "Environment=\"KESTRIN_UNIT_DIR=" + folder + "\"\n";
    return text + "\n[Install]\nWantedBy=multi-user.target\n";
}

// Open reads these keys back, except for the name, which it takes from its own argument. A new
// field needs a line here and a branch there.
std::string RecordText(const ServiceRecord& record)
{
    std::ostringstream out;
    out << "name=" << record.name << "\ndisplayname=" << record.displayName
        << "\nbinary=" << record.binaryPath << "\naccount=" << record.account
        << "\nstart=" << record.startType << "\nerror=" << record.errorControl << "\n";
    return out.str();
}

// ReadState reads these keys back. They are kept apart from the record because SetStatus rewrites
// them while the service runs, and the unit folder need not be writable for that.
std::string StateText(const ServiceRecord& record)
{
    std::ostringstream out;
    out << "state=" << static_cast<uint32_t>(record.state) << "\ncheckpoint=" << record.checkPoint
        << "\nexitcode=" << record.exitCode << "\npid=" << record.pid << "\nstarttime=" << record.startTime
        << "\n";
    return out.str();
}

// Calls `take` with each "key=value" line of the file.
template <typename Take> bool ReadKeyValues(const std::string& path, Take take)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
    {
        // Only the first '=' splits the line, so a value may hold more of them: "binary=/opt/a=b"
        // gives "binary" and "/opt/a=b". Lines without one are skipped.
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            take(line.substr(0, equals), line.substr(equals + 1));
    }
    return true;
}

// Leaves `out` as it was unless the whole text is one number that fits the type. "", "12x" and,
// for a uint32_t, "4294967296" all keep the earlier value, so a damaged line does not disturb
// defaults.
template <typename Number> void ReadNumber(const std::string& text, Number& out)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size())
        out = value;
}
} // namespace

// The service codes share one int with errno values, so whatever the switch does not list is
// looked up as an errno. strerrordesc_np does not translate, and it returns null for an unknown
// number, which leaves the text after the colon empty. Code 2 gives "(2):No such file or
// directory".
std::string ServiceErrorText(int code)
{
    const char* text = nullptr;
    switch (code)
    {
    case ServiceInvalidName:
        text = "The filename, directory name, or volume label syntax is incorrect.";
        break;
    case ServiceAccountInvalid:
        text = "The account name is invalid or does not exist, or the password is invalid for the account "
               "name specified.";
        break;
    case ServiceDoesNotExist:
        text = "The specified service does not exist as an installed service.";
        break;
    case ServiceNotActive:
        text = "The service has not been started.";
        break;
    case ServiceNoController:
        text = "The service process could not connect to the service controller.";
        break;
    case ServiceAlreadyExists:
        text = "The specified service already exists.";
        break;
    case 1067:
        text = "The process terminated unexpectedly.";
        break;
    default:
        text = ::strerrordesc_np(code);
        break;
    }
    return "(" + std::to_string(code) + "):" + (text != nullptr ? text : "");
}

namespace
{
// The folder given, else the variable's value, else the default; without trailing slashes.
std::string FolderOf(std::string folder, const char* variable, const char* otherwise)
{
    if (folder.empty())
    {
        // A variable that is set but empty counts as unset.
        const char* fromEnvironment = std::getenv(variable);
        folder = fromEnvironment != nullptr && fromEnvironment[0] != '\0' ? fromEnvironment : otherwise;
    }
    // Stops at one character so that "/" remains the root folder; "/srv/units//" becomes
    // "/srv/units".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}
} // namespace

// With an empty folder, a database opened inside an installed service finds the folder it was
// installed in, because UnitText puts KESTRIN_UNIT_DIR into the unit's environment.
ServiceDatabase::ServiceDatabase(std::string folder, std::string runtimeRoot)
    : m_folder(FolderOf(std::move(folder), "KESTRIN_UNIT_DIR", "/etc/systemd/system")),
      m_runtimeRoot(FolderOf(std::move(runtimeRoot), "KESTRIN_RUNTIME_DIR", "/run"))
{
}

std::string ServiceDatabase::UnitPath(const std::string& name) const
{
    return m_folder + "/" + name + ".service";
}

// With the default folders, "mail" has the unit /etc/systemd/system/mail.service, the record
// mail.service.state beside it and the state file /run/mail/state. HoldsRecords recognises records
// by this double suffix, so the two must change together.
std::string ServiceDatabase::RecordPath(const std::string& name) const
{
    return UnitPath(name) + ".state";
}

std::string ServiceDatabase::RuntimeFolder(const std::string& name) const
{
    return m_runtimeRoot + "/" + name;
}

std::string ServiceDatabase::StatePath(const std::string& name) const
{
    return RuntimeFolder(name) + "/state";
}

bool ServiceDatabase::IsValidName(const std::string& name)
{
    // Names go into paths unescaped, and the path methods do not check them, so this test has to
    // come first. Refusing '/' and a leading '.' keeps a name such as "../x" from leaving its
    // folder.
    if (name.empty() || name.size() > MaxNameLength || name.front() == '.' || name.front() == '-')
        return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@' || c == '-'))
            return false;
    return true;
}

std::string ServiceDatabase::NameRule()
{
    // Puts the test of IsValidName into words; a change to one belongs in the other.
    return "a service name is a systemd unit name: letters, digits and \"_.@-\" only, not beginning with "
           "'.' or '-', at most " +
           std::to_string(MaxNameLength) + " characters";
}

int ServiceDatabase::Create(const ServiceRecord& record)
{
    if (!IsValidName(record.name))
        return ServiceInvalidName;
    // An empty account is allowed: UnitText then writes no User= line.
    if (!record.account.empty() && ::getpwnam(record.account.c_str()) == nullptr)
        return ServiceAccountInvalid;
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    const FolderLock lock(m_folder);
    if (!lock.Locked())
        return errno != 0 ? errno : EACCES;
    // Tested under the lock, so two creators of one name cannot both pass. Either file alone makes
    // the name taken, just as Delete accepts either alone.
    if (fs::exists(UnitPath(record.name), ec) || fs::exists(RecordPath(record.name), ec))
        return ServiceAlreadyExists;
    // The unit stores an absolute folder because the service runs in another working folder than
    // this process: "units" given in /srv is written as "/srv/units".
    if (const int error =
            ReplaceFile(UnitPath(record.name),
                        UnitText(record, fs::absolute(m_folder).lexically_normal().string()), 0644);
        error != 0)
        return error;
    // Open goes by the record, so a unit without one would be a service nobody can open; it is
    // taken back.
    if (const int error = Write(record); error != 0)
    {
        ::unlink(UnitPath(record.name).c_str());
        return error;
    }
    return ServiceOk;
}

// Takes no lock itself; Create calls it with the folder's lock held. The state file is not
// touched.
int ServiceDatabase::Write(const ServiceRecord& record) const
{
    return ReplaceFile(RecordPath(record.name), RecordText(record), 0644);
}

int ServiceDatabase::Open(const std::string& name, ServiceRecord& record) const
{
    if (!IsValidName(name))
        return ServiceInvalidName;
    // Filled aside and moved out at the end, so the caller's record stays unchanged on failure.
    ServiceRecord read;
    read.name = name;
    const bool found = ReadKeyValues(RecordPath(name),
                                     [&read](const std::string& key, const std::string& value)
                                     {
                                         if (key == "displayname")
                                             read.displayName = value;
                                         else if (key == "binary")
                                             read.binaryPath = value;
                                         else if (key == "account")
                                             read.account = value;
                                         else if (key == "start")
                                             ReadNumber(value, read.startType);
                                         else if (key == "error")
                                             ReadNumber(value, read.errorControl);
                                     });
    if (!found)
        return ServiceDoesNotExist;
    // The record alone decides whether the service exists. Without a state file, as before the
    // first SetStatus, the state fields keep their initial values.
    ReadState(name, read);
    record = std::move(read);
    return ServiceOk;
}

void ServiceDatabase::ReadState(const std::string& name, ServiceRecord& record) const
{
    ReadKeyValues(StatePath(name),
                  [&record](const std::string& key, const std::string& value)
                  {
                      uint32_t state = 0;
                      if (key == "state")
                      {
                          ReadNumber(value, state);
                          // Text that is no number leaves `state` at 0, outside the range, so a
                          // damaged line keeps the state already in the record instead of casting
                          // an arbitrary number to the enum.
                          if (state >= 1 && state <= 4)
                              record.state = static_cast<ServiceRunState>(state);
                      }
                      else if (key == "checkpoint")
                          ReadNumber(value, record.checkPoint);
                      else if (key == "exitcode")
                          ReadNumber(value, record.exitCode);
                      else if (key == "pid")
                          ReadNumber(value, record.pid);
                      else if (key == "starttime")
                          ReadNumber(value, record.startTime);
                  });
}

int ServiceDatabase::SetStatus(const std::string& name, ServiceRunState state, uint32_t checkPoint,
                               uint32_t exitCode, int32_t pid)
{
    ServiceRecord record;
    if (const int error = Open(name, record); error != ServiceOk)
        return error;
    std::error_code ec;
    // The lock file lies in this folder, so the folder must exist before the lock is taken.
    // systemd makes it for a running unit; otherwise it is made here.
    fs::create_directories(RuntimeFolder(name), ec);
    if (ec)
        return ec.value();
    // The state has a lock of its own, in the folder the service's account can write to. The unit
    // folder's lock file has mode 0600 and belongs to whoever created it.
    const FolderLock lock(RuntimeFolder(name), kStateLockName);
    if (!lock.Locked())
        return lock.Error();
    record.state = state;
    record.checkPoint = checkPoint;
    record.exitCode = exitCode;
    // A stopped service keeps no pid, whatever the caller passed, so Stop finds nothing to signal.
    record.pid = state == ServiceRunState::Stopped ? 0 : pid;
    // Read now, while the pid still belongs to the service. A process that is already gone gives
    // 0, which IsServiceProcess refuses.
    record.startTime = record.pid != 0 ? ProcessStartTime(record.pid) : 0;
    return ReplaceFile(StatePath(name), StateText(record), 0644);
}

namespace
{
// Removes the links to the unit that enabling it made ("systemctl enable": "<target>.wants/<unit>" or
// "<target>.requires/<unit>" in the unit folder); a link of that name to another file is left alone.
void RemoveEnableLinks(const std::string& folder, const std::string& unitPath)
{
    const std::string unitName = fs::path(unitPath).filename().string();
    std::error_code ec;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
    {
        const std::string kind = entry->path().extension().string();
        if ((kind != ".wants" && kind != ".requires") || !entry->is_directory(ec))
            continue;
        const fs::path link = entry->path() / unitName;
        std::error_code linkError;
        // symlink_status looks at the link itself. Delete has removed the unit by now, so the link
        // dangles, and a test that followed it would find nothing.
        if (!fs::is_symlink(fs::symlink_status(link, linkError)))
            continue;
        fs::path target = fs::read_symlink(link, linkError);
        if (linkError)
            continue;
        // A relative target counts from the link's own folder: "../mail.service" in
        // /etc/systemd/system/multi-user.target.wants is /etc/systemd/system/mail.service. The
        // paths are compared as text because the file they name is gone.
        if (target.is_relative())
            target = entry->path() / target;
        if (target.lexically_normal() == fs::path(unitPath).lexically_normal())
            ::unlink(link.c_str());
    }
}

// True while the folder still holds a service record.
bool HoldsRecords(const std::string& folder)
{
    // Only complete records count; the lock file, a leftover ".service.state.tmp" and units
    // without a record do not end in the suffix.
    std::error_code ec;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
        if (entry->path().filename().string().ends_with(".service.state"))
            return true;
    return false;
}
} // namespace

// Does not stop a running process. The final rmdir succeeds only on an empty runtime folder, so
// one that holds other files stays.
int ServiceDatabase::Delete(const std::string& name)
{
    if (!IsValidName(name))
        return ServiceInvalidName;
    // Held to the end, so that Create cannot put new files under this name between the removals.
    const FolderLock lock(m_folder);
    const bool unit = ::unlink(UnitPath(name).c_str()) == 0;
    // Kept before the next unlink can overwrite it; it means something only when `unit` is false.
    const int unitError = errno;
    const bool state = ::unlink(RecordPath(name).c_str()) == 0;
    // One file removed is enough, so a service left with only its unit or only its record can
    // still be deleted.
    if (!unit && !state)
        return unitError == ENOENT ? ServiceDoesNotExist : unitError;
    RemoveEnableLinks(m_folder, UnitPath(name));
    // The runtime folder is systemd's while the unit runs; what is left of it goes with the service.
    ::unlink(StatePath(name).c_str());
    ::unlink((RuntimeFolder(name) + kStateLockName).c_str());
    ::rmdir(RuntimeFolder(name).c_str());
    // The folder's lock goes with its last service.
    if (!HoldsRecords(m_folder))
        lock.Unlink();
    return ServiceOk;
}

int ServiceDatabase::Stop(const std::string& name)
{
    ServiceRecord record;
    if (const int error = Open(name, record); error != ServiceOk)
        return error;
    if (record.state == ServiceRunState::Stopped || record.pid <= 0)
        return ServiceNotActive;
    // After a crash or a SIGKILL the state still names the pid, which may have gone to another program.
    if (!IsServiceProcess(record))
        return ServiceNotActive;
    // Only asks the process to end: ServiceOk means that the signal was sent, and the stored state
    // stays until SetStatus changes it. ESRCH means the process ended after the check above.
    if (::kill(record.pid, SIGTERM) != 0)
        return errno == ESRCH ? ServiceNotActive : errno;
    return ServiceOk;
}

bool ServiceDatabase::IsServiceProcess(const ServiceRecord& record)
{
    // A pid can be reused, but not with the same start time. A stored 0 is refused first, since
    // ProcessStartTime also returns 0 for a missing process and the two would match.
    if (record.pid <= 0 || record.startTime == 0 || ProcessStartTime(record.pid) != record.startTime)
        return false;
    if (record.binaryPath.empty())
        return true;
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(record.pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length < 0)
        return true; // not ours to read (another account's process): the start time decides
    // readlink writes no terminating zero, so the returned length bounds the text.
    std::string program(buffer, static_cast<std::size_t>(length));
    constexpr std::string_view deleted = " (deleted)"; // the program file was replaced since it started
    // The suffix has 10 characters, so "/opt/mail (deleted)" shrinks from 19 to 9, "/opt/mail".
    if (program.size() > deleted.size() && program.ends_with(deleted))
        program.resize(program.size() - deleted.size());
    // The kernel shows the path with symbolic links resolved, so binaryPath matches only if it was
    // recorded in that form.
    return program == record.binaryPath;
}

uint64_t ProcessStartTime(int32_t pid)
{
    if (pid <= 0)
        return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!in || !std::getline(in, text))
        return 0;
    // "<pid> (<comm>) <state> ...": the name may hold blanks and parentheses, so fields are counted
    // from the last ')'; the start time is field 22, the 20th after it.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // The first word after ')' is the state, field 3, so the 20th is field 22. It counts clock
    // ticks since boot, so values compare only within one boot.
    for (int n = 0; n < 20 && fields >> field; ++n)
    {
    }
    // Stays 0, "unknown" to the callers, if the field is not a number.
    uint64_t start = 0;
    ReadNumber(field, start);
    return start;
}

bool NotifySystemd(const std::string& state)
{
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    // Without the variable no manager is listening, as when the program is started by hand.
    if (socketPath == nullptr || socketPath[0] == '\0')
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(socketPath);
    // A path as long as sun_path would leave no room for the final zero.
    if (length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath, length);
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0'; // an abstract socket
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The exact length matters for an abstract socket, where trailing zeros would count as part of
    // the name: "@ab" gives the 2 bytes before sun_path plus 3.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    // A datagram is sent whole or not at all, so there is no loop for the rest. MSG_NOSIGNAL
    // returns an error where SIGPIPE could end the process.
    const bool sent =
        ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), size) ==
        static_cast<ssize_t>(state.size());
    ::close(fd);
    return sent;
}

bool StartedBySystemd()
{
    if (const char* execPid = std::getenv("SYSTEMD_EXEC_PID"); execPid != nullptr && execPid[0] != '\0')
    {
        int32_t pid = 0;
        ReadNumber(std::string(execPid), pid);
        // Child processes inherit the variable, so only a match with the own pid shows a direct
        // start; a program launched by a service gets false.
        return pid == static_cast<int32_t>(::getpid());
    }
    // Fallback where the manager sets no SYSTEMD_EXEC_PID. INVOCATION_ID is inherited too, so the
    // parent must also be process 1.
    const char* invocation = std::getenv("INVOCATION_ID");
    return invocation != nullptr && invocation[0] != '\0' && ::getppid() == 1;
}

} // namespace Platform
