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

namespace Platform
{
namespace
{
namespace fs = std::filesystem;

constexpr std::size_t MaxNameLength = 200;

// Holds the folder's lock file locked for a scope.
class FolderLock
{
public:
    explicit FolderLock(const std::string& folder)
    {
        m_fd = ::open((folder + "/.kestrin-services.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0)
        {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Writes the text to a new file beside `path` and renames it over `path`; 0 or the errno value.
int ReplaceFile(const std::string& path, const std::string& text, mode_t mode)
{
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
        {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporary.c_str());
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0)
    {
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
    for (const char c : UnitValue(path))
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
}

std::string UnitText(const ServiceRecord& record)
{
    std::string text =
        "[Unit]\nDescription=" + UnitValue(record.displayName) +
        "\n\n[Service]\nType=notify\nNotifyAccess=main\nExecStart=" + CommandWord(record.binaryPath) +
        "\nKillSignal=SIGTERM\nRestart=no\n";
    if (!record.account.empty())
        text += "User=" + UnitValue(record.account) + "\n";
    return text + "\n[Install]\nWantedBy=multi-user.target\n";
}

std::string RecordText(const ServiceRecord& record)
{
    std::ostringstream out;
    out << "name=" << record.name << "\ndisplayname=" << record.displayName
        << "\nbinary=" << record.binaryPath << "\naccount=" << record.account
        << "\nstart=" << record.startType << "\nerror=" << record.errorControl
        << "\nstate=" << static_cast<uint32_t>(record.state) << "\ncheckpoint=" << record.checkPoint
        << "\nexitcode=" << record.exitCode << "\npid=" << record.pid << "\n";
    return out.str();
}

template <typename Number> void ReadNumber(const std::string& text, Number& out)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size())
        out = value;
}
} // namespace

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

ServiceDatabase::ServiceDatabase(std::string folder) : m_folder(std::move(folder))
{
    if (m_folder.empty())
    {
        const char* fromEnvironment = std::getenv("KESTRIN_UNIT_DIR");
        m_folder = fromEnvironment != nullptr && fromEnvironment[0] != '\0' ? fromEnvironment
                                                                            : "/etc/systemd/system";
    }
    while (m_folder.size() > 1 && m_folder.back() == '/')
        m_folder.pop_back();
}

std::string ServiceDatabase::UnitPath(const std::string& name) const
{
    return m_folder + "/" + name + ".service";
}

std::string ServiceDatabase::RecordPath(const std::string& name) const
{
    return UnitPath(name) + ".state";
}

bool ServiceDatabase::IsValidName(const std::string& name)
{
    if (name.empty() || name.size() > MaxNameLength || name.front() == '.' || name.front() == '-')
        return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@' || c == '-'))
            return false;
    return true;
}

int ServiceDatabase::Create(const ServiceRecord& record)
{
    if (!IsValidName(record.name))
        return ServiceInvalidName;
    if (!record.account.empty() && ::getpwnam(record.account.c_str()) == nullptr)
        return ServiceAccountInvalid;
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    const FolderLock lock(m_folder);
    if (!lock.Locked())
        return errno != 0 ? errno : EACCES;
    if (fs::exists(UnitPath(record.name), ec) || fs::exists(RecordPath(record.name), ec))
        return ServiceAlreadyExists;
    if (const int error = ReplaceFile(UnitPath(record.name), UnitText(record), 0644); error != 0)
        return error;
    if (const int error = Write(record); error != 0)
    {
        ::unlink(UnitPath(record.name).c_str());
        return error;
    }
    return ServiceOk;
}

int ServiceDatabase::Write(const ServiceRecord& record) const
{
    return ReplaceFile(RecordPath(record.name), RecordText(record), 0644);
}

int ServiceDatabase::Open(const std::string& name, ServiceRecord& record) const
{
    if (!IsValidName(name))
        return ServiceInvalidName;
    std::ifstream in(RecordPath(name));
    if (!in)
        return ServiceDoesNotExist;
    record = ServiceRecord{};
    record.name = name;
    std::string line;
    while (std::getline(in, line))
    {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        uint32_t state = 0;
        if (key == "displayname")
            record.displayName = value;
        else if (key == "binary")
            record.binaryPath = value;
        else if (key == "account")
            record.account = value;
        else if (key == "start")
            ReadNumber(value, record.startType);
        else if (key == "error")
            ReadNumber(value, record.errorControl);
        else if (key == "state")
        {
            ReadNumber(value, state);
            if (state >= 1 && state <= 4)
                record.state = static_cast<ServiceRunState>(state);
        }
        else if (key == "checkpoint")
            ReadNumber(value, record.checkPoint);
        else if (key == "exitcode")
            ReadNumber(value, record.exitCode);
        else if (key == "pid")
            ReadNumber(value, record.pid);
    }
    return ServiceOk;
}

int ServiceDatabase::SetStatus(const std::string& name, ServiceRunState state, uint32_t checkPoint,
                               uint32_t exitCode, int32_t pid)
{
    const FolderLock lock(m_folder);
    ServiceRecord record;
    if (const int error = Open(name, record); error != ServiceOk)
        return error;
    record.state = state;
    record.checkPoint = checkPoint;
    record.exitCode = exitCode;
    record.pid = state == ServiceRunState::Stopped ? 0 : pid;
    return Write(record);
}

int ServiceDatabase::Delete(const std::string& name)
{
    if (!IsValidName(name))
        return ServiceInvalidName;
    const FolderLock lock(m_folder);
    const bool unit = ::unlink(UnitPath(name).c_str()) == 0;
    const int unitError = errno;
    const bool state = ::unlink(RecordPath(name).c_str()) == 0;
    if (unit || state)
        return ServiceOk;
    return unitError == ENOENT ? ServiceDoesNotExist : unitError;
}

int ServiceDatabase::Stop(const std::string& name)
{
    ServiceRecord record;
    if (const int error = Open(name, record); error != ServiceOk)
        return error;
    if (record.state == ServiceRunState::Stopped || record.pid <= 0)
        return ServiceNotActive;
    if (::kill(record.pid, SIGTERM) != 0)
        return errno == ESRCH ? ServiceNotActive : errno;
    return ServiceOk;
}

bool NotifySystemd(const std::string& state)
{
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    if (socketPath == nullptr || socketPath[0] == '\0')
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(socketPath);
    if (length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath, length);
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0'; // an abstract socket
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    const bool sent =
        ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), size) ==
        static_cast<ssize_t>(state.size());
    ::close(fd);
    return sent;
}

bool StartedBySystemd()
{
    const char* invocation = std::getenv("INVOCATION_ID");
    const char* notify = std::getenv("NOTIFY_SOCKET");
    return (invocation != nullptr && invocation[0] != '\0') || (notify != nullptr && notify[0] != '\0');
}

} // namespace Platform
