#pragma once
// The gateway's end of one transaction connection to the trading server. Connect opens the connection
// through the client library (type 1), installs the transaction callback and the error handler, and
// announces the transaction classes and descriptions of the kernel's classes (a slave portal announces
// the classes only). Every transaction arrives on the transport's receive thread: the portal turns it
// into transaction data, hands it to the kernel (CKernelTS::ProcessTransaction), writes the request and
// the reply to the transaction log and answers with the reply, which the library sends back. Any error
// while a transaction is read or handled becomes a final failure reply.
//
// No thread of its own: Connect, Disconnect and the destructor run on the owner's thread, the callbacks
// on the transport's threads. The portal's lock (recursive) is held for the whole of one transaction, so
// one portal handles its transactions one at a time; Disconnect closes the connection outside that lock,
// so a close that arrives while a transaction is handled cannot deadlock.

#include "Vesk/PortalSettings.h"
#include "Vesk/SysAndZabbixLogger.h"
#include "Vesk/TransactError.h"
#include "Vesk/TransactionFields.h"

#include "Containers/TransData.h"
#include "Containers/TransReply.h"
#include "Containers/TransactionContainer.h"
#include "foundation/Files/LossLedger.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Utils/Filter.h"
#include "zel/Connection.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TS
{
class CClass;
class CGlobalData;
} // namespace TS

namespace TS::Vesk
{
class CTransactionPortal : public Library::Thread::Mutex, public Zabbix::CSysAndZabbixLogger<19>
{
public:
    // A class and one of its descriptions, neither owned.
    using Announced = std::pair<CClass*, CTransaction*>;

    // Copies the settings' name, portal id (low 16 bits), kind and class filter; no connection.
    CTransactionPortal(CGlobalData* globalData, const CPortalSettings& settings);
    // Disconnects.
    ~CTransactionPortal() override;

    // Opens the connection and announces the descriptions; true when both succeeded (otherwise the
    // connection is closed again).
    bool Connect();
    // Closes the connection and forgets the announced descriptions.
    void Disconnect();
    // The announcement sequence on the open connection; false at the first refused send.
    bool Init();
    // Announces one description (nothing for a slave portal); false when the send was refused.
    bool SendTransactionDescription(const CTransaction& description);

    // The announced class and description of an identifier; {null, null} when unknown.
    Announced FindTransaction(uint16_t transId);
    bool HasTransaction(uint16_t transId);
    void SetTransaction(uint16_t transId, CClass* cls, CTransaction* description);
    void ClearTransactions();
    // Connected, and the client library still holds the connection.
    bool IsConnected() const;

    // The client library's callbacks; the tag is the portal.
    static uint32_t UnifiedTransactionCallback(sUnifiedTransStructEx* transaction, sUnifiedTransReply* reply,
                                               void* tag);
    static uint32_t ErrorHandler(sErrDesc* error);

    // Handles one transaction into the reply; never lets an exception out.
    Kernel::CTransReply& OnTransaction(Kernel::CTransReply& reply, Kernel::CTransData& transaction,
                                       const uint8_t* data, uint64_t size);
    // Reads the fields of the transaction's description from the data and appends the text form.
    void ParseTransaction(Kernel::CTransData& transaction, const uint8_t* data, uint64_t size,
                          std::string& stream);
    // The reply's text form for the transaction log (language 0: the text of the largest language id).
    static void MakeReplyText(const Kernel::CTransReply& reply, Library::Lang lang, std::string& text);
    // Fills the reply from a transaction error (Error 18).
    static void MakeFailureReply(Kernel::CTransReply& reply, const Exception::CExTransact& error,
                                 uint32_t tsn);
    // Copies the kernel's reply into the client library's reply record.
    static void FillLibraryReply(const Kernel::CTransReply& reply, sUnifiedTransReply& out);

    const std::string& GetName() const { return m_name; }
    uint16_t GetPortalId() const { return m_portalId; }
    uint32_t GetPortalKind() const { return m_portalKind; }
    uint32_t GetConnection() const { return m_connection; }
    // Field infos that the transaction log always masks ([Transaction] HiddenFields of the settings
    // file, "|"-separated decimal numbers), read at Connect.
    const std::set<uint32_t>& GetHiddenFieldInfos() const { return m_hiddenFieldInfos; }
    void SetHiddenFieldInfos(std::set<uint32_t> infos) { m_hiddenFieldInfos = std::move(infos); }

protected:
    // The reader of a plain field; a derived portal may read plain fields its own way.
    virtual CFieldValue ReadFixedField(const CTransaction::CField& field, Kernel::CTransData& transaction,
                                       CTransCursor& cursor, std::string& stream);
    // Whether the log masks the field: the setting's field infos or the kernel's IsHiddenTransField. The
    // one decision for every reader.
    bool IsHiddenField(const Kernel::CTransData& transaction, const CTransaction::CField& field) const;

private:
    // One class of Init: its code and descriptions (none announced for a class without them); the
    // announced pairs are added to `announced`. False at a refused send.
    bool AnnounceClass(CClass& cls, std::vector<Announced>& announced);
    // Closes the connection when open (outside the portal lock) and forgets the descriptions; 1 when it
    // was open.
    uint32_t CloseConnection();
    // The log header of both entries: "<name>: <local time> [TSN=<tsn>]".
    std::string LogHeader(uint32_t tsn) const;
    // Writes the entry to the transaction log, when there is one, as it stands (its lines end with LF).
    void WriteTransLog(const std::string& text) const;
    void ReadHiddenFieldSetting();
    // Handles one transaction from the client library into its reply record.
    void HandleTransaction(sUnifiedTransStructEx& transaction, sUnifiedTransReply& reply);

    CGlobalData* m_globalData;
    std::string m_name;
    uint16_t m_portalId;
    uint32_t m_portalKind;
    Library::Utils::CFilter<std::string> m_classFilter;
    std::atomic<bool> m_connected{false};
    std::atomic<uint32_t> m_connection{0};
    std::map<uint16_t, Announced> m_transactions;
    std::set<uint32_t> m_hiddenFieldInfos;
    // What this portal's entries lost to the transaction log, made at the first entry.
    mutable std::mutex m_transLogLossLock;
    mutable std::unique_ptr<Library::BinaryFile::CLossLedger> m_transLogLoss;
};
} // namespace TS::Vesk
