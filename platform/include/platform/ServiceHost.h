#pragma once

// The service host on Linux. A service runs in the foreground under systemd; "install" writes a systemd
// unit file for it and a small service record beside it (name, display name, program, account), "remove"
// stops the running service and deletes both. The folder is the one given, else $KESTRIN_UNIT_DIR, else
// the system's unit folder.
//
// The running service reports its state, check point, exit code and process into a state file under its
// runtime folder, "<runtime root>/<name>/state" (the root is the one given, else $KESTRIN_RUNTIME_DIR,
// else /run). The unit has systemd make that folder (RuntimeDirectory=), owned by the service's account,
// so a service that runs under an account of its own can write it.
//
// Failures answer Windows-style error codes (ServiceErrorText gives their texts), so the messages of the
// service verbs read as on the original system.

#include <cstdint>
#include <string>

namespace Platform
{

// Error codes of the service verbs.
inline constexpr int ServiceOk = 0;
inline constexpr int ServiceInvalidName = 123;     // ERROR_INVALID_NAME
inline constexpr int ServiceDoesNotExist = 1060;   // ERROR_SERVICE_DOES_NOT_EXIST
inline constexpr int ServiceNotActive = 1062;      // ERROR_SERVICE_NOT_ACTIVE
inline constexpr int ServiceNoController = 1063;   // ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
inline constexpr int ServiceAlreadyExists = 1073;  // ERROR_SERVICE_EXISTS
inline constexpr int ServiceAccountInvalid = 1057; // ERROR_INVALID_SERVICE_ACCOUNT

// "(<code>):<text>" for a code above, or the system's text of an errno value.
std::string ServiceErrorText(int code);

// Service states with their Windows numbers.
enum class ServiceRunState : uint32_t
{
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
};

struct ServiceRecord
{
    std::string name;
    std::string displayName;
    std::string binaryPath;
    std::string account;       // empty: the unit runs as root (the local system account)
    uint32_t startType = 3;    // demand start
    uint32_t errorControl = 1; // normal
    ServiceRunState state = ServiceRunState::Stopped;
    uint32_t checkPoint = 0;
    uint32_t exitCode = 0;
    int32_t pid = 0;
    uint64_t startTime = 0; // of the process `pid`, in clock ticks after boot (ProcessStartTime)
};

class ServiceDatabase
{
public:
    // Over the folder; an empty one means $KESTRIN_UNIT_DIR, else /etc/systemd/system. The runtime root
    // likewise: $KESTRIN_RUNTIME_DIR, else /run.
    explicit ServiceDatabase(std::string folder = {}, std::string runtimeRoot = {});

    const std::string& Folder() const { return m_folder; }
    const std::string& RuntimeRoot() const { return m_runtimeRoot; }
    // "<folder>/<name>.service" and the record "<folder>/<name>.service.state".
    std::string UnitPath(const std::string& name) const;
    std::string RecordPath(const std::string& name) const;
    // "<runtime root>/<name>" and the running service's state file in it.
    std::string RuntimeFolder(const std::string& name) const;
    std::string StatePath(const std::string& name) const;

    // A service name is a systemd unit name: letters, digits and "_.@-" only, at most 200 characters.
    static bool IsValidName(const std::string& name);
    // The rule IsValidName checks, in words for a message.
    static std::string NameRule();

    // Writes the unit file and the record under the folder's lock; ServiceAlreadyExists when the unit or
    // the record is there. The account must exist on the system.
    int Create(const ServiceRecord& record);
    // Reads the record and the state the running service last reported (stopped when it reported
    // none); ServiceDoesNotExist when there is no record.
    int Open(const std::string& name, ServiceRecord& record) const;
    // Writes the reported state of the service into its state file, with the start time of `pid`; the
    // runtime folder is made when it is missing. The errno value when the folder cannot be made, or the
    // file cannot be locked or written.
    int SetStatus(const std::string& name, ServiceRunState state, uint32_t checkPoint, uint32_t exitCode,
                  int32_t pid);
    // Deletes the unit file, the record, the state file and the links that enabling the unit made in
    // the folder ("<target>.wants/<name>.service" naming the unit), and the folder's lock file with its
    // last service; ServiceDoesNotExist when neither the unit nor the record is there.
    int Delete(const std::string& name);
    // Sends SIGTERM to the running service; ServiceNotActive when the state shows none, or when its
    // process is gone or is another program now (IsServiceProcess).
    int Stop(const std::string& name);
    // True while the process the state names is the service's: the same start time, and the record's
    // program where the process's program can be read.
    static bool IsServiceProcess(const ServiceRecord& record);

private:
    int Write(const ServiceRecord& record) const;
    void ReadState(const std::string& name, ServiceRecord& record) const;

    std::string m_folder;
    std::string m_runtimeRoot;
};

// The start time of a process in clock ticks after boot (field 22 of /proc/<pid>/stat); 0 when there
// is no such process.
uint64_t ProcessStartTime(int32_t pid);

// Sends a state line ("READY=1", "STOPPING=1", "STATUS=...") to systemd when $NOTIFY_SOCKET names its
// socket; true when it was sent.
bool NotifySystemd(const std::string& state);

// True when systemd started this very process as a service: $SYSTEMD_EXEC_PID names this process, or,
// from a systemd that does not set it, $INVOCATION_ID is set and the parent is process 1. A shell or a
// child of a service inherits those variables but is not the process they name.
bool StartedBySystemd();

} // namespace Platform
