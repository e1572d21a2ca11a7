#pragma once
// What the kernel manager needs of one portal manager: its settings, its start, the thread it runs
// (to notice when it ends) and its connection counts. Destroying it stops its thread and its portals.

#include <cstdint>

namespace Library::Ini
{
class CIniFile;
}
namespace Library::Thread
{
class Thread;
}

namespace TS
{
class ITradeSessionDateProvider;
}

namespace TS::Kernel
{
class IManagedPortal
{
public:
    virtual ~IManagedPortal() = default;

    // Reads the portal's settings before its start; throws when they are unusable.
    virtual void LoadSettings() = 0;
    // Reads the server address of the portal from the opened settings file.
    virtual void ReadServerAddress(Library::Ini::CIniFile& settings) = 0;
    // Applies the changed settings file.
    virtual void ReloadSettings(Library::Ini::CIniFile& settings) = 0;
    // Starts the portal manager's thread; true when it was started.
    virtual bool Start(ITradeSessionDateProvider* dateProvider) = 0;
    // The portal manager's thread, watched for its end.
    virtual Library::Thread::Thread& GetThread() = 0;

    // Connections the portal has open and those it is meant to have (0 outside its working hours).
    virtual int32_t GetConnectedPipeCount() const = 0;
    virtual int32_t GetExpectedPipeCount() const = 0;
    virtual int32_t GetExpectedDataPipeCount() const = 0;
    virtual int32_t GetExpectedTransPipeCount() const = 0;
    // True from construction until it first starts its data portals or waits for its working hours.
    virtual bool IsNotStarted() const = 0;
};
} // namespace TS::Kernel
