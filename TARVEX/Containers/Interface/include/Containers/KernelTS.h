#pragma once
// The base of the trading-system kernel object, the part of the gateway that knows the product: it loads
// the data into the kernel containers, answers incoming transactions and tells the kernel manager how to
// treat its portals. The gate derives from it; the kernel manager creates it through the object factory
// and the other kernel threads reach it through the registry.

#include <cstdint>
#include <string>
#include <vector>

namespace Library::Ini
{
class CIniFile;
}

namespace TS
{
class CGlobalData;
namespace Vesk
{
class CTransactionPortal;
}
namespace Kernel
{
class CTransData;
class CTransReply;
} // namespace Kernel

// Told by the kernel manager when it loads its settings and when the settings file changed.
class IGlobalKernelSettingsUpdater
{
public:
    virtual bool LoadSettings(Library::Ini::CIniFile* settings) = 0;
    virtual bool UpdateSettings(Library::Ini::CIniFile* settings) = 0;

protected:
    ~IGlobalKernelSettingsUpdater() = default;
};

namespace Kernel
{
// Why the kernel is asked to stop.
namespace StopReason
{
inline constexpr uint32_t DisconnectPortal = 1;
inline constexpr uint32_t DataPortalRestarted = 2;
inline constexpr uint32_t StoppingForced = 3;
} // namespace StopReason

// "DISCONNECT_PORTAL", "DATA_PORTAL_RESTARTED", "STOPPING_FORCED"; the empty text for other values.
const std::string& StopReasonName(uint32_t reason);

// Answers of Load.
namespace LoadStatus
{
inline constexpr uint8_t Loaded = 1;
inline constexpr uint8_t Retry = 2;
} // namespace LoadStatus

// The crash-dump set-up of a user command "wer": the shell's crash-dump settings written again and
// reported; without the shell (the kernel's own tests) only a line saying there is nothing to set up.
void SetUpCrashDumpSettings();

class CKernelTS : public IGlobalKernelSettingsUpdater
{
public:
    explicit CKernelTS(CGlobalData* globalData);

    // true.
    bool LoadSettings(Library::Ini::CIniFile* settings) override;
    // true.
    bool UpdateSettings(Library::Ini::CIniFile* settings) override;
    virtual ~CKernelTS();

    // Loads the data into the kernel: LoadStatus::Loaded, LoadStatus::Retry (try again after the
    // restart time-out), anything else gives up.
    virtual uint8_t Load() = 0;
    // Whether the transaction log writes the field masked ("***"), asked with the transaction's
    // trans_info and the field's field_info; false.
    virtual bool IsHiddenTransField(uint32_t transactionValue, uint32_t fieldId) const;
    // True once the data is loaded.
    virtual bool IsLoaded() const = 0;
    // Loads again; whether the load succeeded.
    virtual bool Restart() = 0;
    // Whether the kernel manager stops the kernel when a restart fails; false.
    virtual bool IsAutoStopEnabled() const;
    // Runs the user command of the command-line parameters; "wer" (any case) sets up the crash-dump
    // settings once. true.
    virtual bool RunUserCommand(const std::vector<std::string>& parameters);
    // Logs the action (Info 43); StopReason::StoppingForced also sets the stop event and the stop flag.
    virtual void Stop(uint32_t reason, const std::string& text);
    // The kernel's transaction entry: handles one transaction into the reply. The transaction portal
    // calls it on the transport's receive thread with its lock held; the schedule controller calls it on
    // its own thread with a null portal and discards the reply. It may throw
    // TS::Exception::CExTransact (the portal answers with its failure reply).
    virtual void ProcessTransaction(Vesk::CTransactionPortal* portal, CTransData& transaction,
                                    CTransReply& reply) = 0;
    // The market identifier of a portal.
    virtual uint32_t GetMarketId(const std::string& portalName) = 0;
    // The current trading date (yyyymmdd).
    virtual uint32_t GetTradeSessionDate() const;
    // false; nothing in the system asks it.
    virtual bool IsTradeSessionDateLive() const;

    CGlobalData* GetGlobalData() const { return m_globalData; }

    CKernelTS(const CKernelTS&) = delete;
    CKernelTS& operator=(const CKernelTS&) = delete;

private:
    CGlobalData* m_globalData;
};
} // namespace Kernel
} // namespace TS
