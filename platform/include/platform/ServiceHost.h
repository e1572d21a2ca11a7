#pragma once

// The service host on Linux. A service runs in the foreground under systemd; "install" writes a systemd
// unit file for it and a small service record beside it (the state, check point, exit code and process
// id that the running service reports, and that "remove" queries), "remove" stops the running service
// and deletes both. The folder is the one given, else $KESTRIN_UNIT_DIR, else the system's unit folder.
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
};

class ServiceDatabase
{
public:
    // Over the folder; an empty one means $KESTRIN_UNIT_DIR, else /etc/systemd/system.
    explicit ServiceDatabase(std::string folder = {});

    const std::string& Folder() const { return m_folder; }
    // "<folder>/<name>.service" and the record "<folder>/<name>.service.state".
    std::string UnitPath(const std::string& name) const;
    std::string RecordPath(const std::string& name) const;

    // A service name is a systemd unit name: letters, digits and "_.@-" only, at most 200 characters.
    static bool IsValidName(const std::string& name);

    // Writes the unit file and the record under the folder's lock; ServiceAlreadyExists when the unit or
    // the record is there. The account must exist on the system.
    int Create(const ServiceRecord& record);
    // Reads the record; ServiceDoesNotExist when there is none.
    int Open(const std::string& name, ServiceRecord& record) const;
    // Updates the reported state of an installed service.
    int SetStatus(const std::string& name, ServiceRunState state, uint32_t checkPoint, uint32_t exitCode,
                  int32_t pid);
    // Deletes the unit file and the record; ServiceDoesNotExist when neither is there.
    int Delete(const std::string& name);
    // Sends SIGTERM to the running service; ServiceNotActive when the record shows none.
    int Stop(const std::string& name);

private:
    int Write(const ServiceRecord& record) const;

    std::string m_folder;
};

// Sends a state line ("READY=1", "STOPPING=1", "STATUS=...") to systemd when $NOTIFY_SOCKET names its
// socket; true when it was sent.
bool NotifySystemd(const std::string& state);

// True when the process was started by systemd as a service ($INVOCATION_ID or $NOTIFY_SOCKET set).
bool StartedBySystemd();

} // namespace Platform
