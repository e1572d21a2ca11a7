// The transaction portal's connection: connect, the announcement of classes and descriptions,
// disconnect and the connection's error handler (transactions are handled in TransactionHandling.cpp).

#include "Vesk/TransactionPortal.h"

#include "Containers/Class.h"
#include "Containers/ClientStatistic.h"
#include "Containers/ContainerNames.h"
#include "Containers/GlobalData.h"
#include "Containers/KernelSettings.h"
#include "NameTables/PortalSections.h"
#include "common/LogText.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/IniFile/SettingsSections.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/RepeatedFailures.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Utils/Format.h"
#include "zel/RecordApi.h"

#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace TS::Vesk
{
namespace
{
constexpr const char* TransKind = "Trans";
constexpr const char* HiddenFieldsSection = KernelSettings::HiddenFields.section;
constexpr const char* HiddenFieldsKey = KernelSettings::HiddenFields.key;

// The portal of each open transaction connection, for the error handler. The handler runs while the
// client library holds the connection's own lock, so it does not ask the library for the connection's
// tag (that takes the connection table's lock, which other callers take first).
std::mutex& PortalsLock()
{
    static std::mutex lock;
    return lock;
}

std::map<uint32_t, CTransactionPortal*>& PortalsByConnection()
{
    // The map has no protection of its own: hold PortalsLock() for a look-up as well as for a
    // change, and for as long as a found entry is in use.
    static std::map<uint32_t, CTransactionPortal*> portals;
    return portals;
}

SyslogDataPtr Message(SyslogDataPtr message, std::initializer_list<std::string> params)
{
    for (const std::string& p : params)
        message = AppendSyslogParam(std::move(message), p);
    return message;
}

SyslogDataPtr ErrorMessage(uint32_t code, std::initializer_list<std::string> params)
{
    return Message(NewSyslogError(code, g_Syslog), params);
}

void Submit(SyslogDataPtr message)
{
    CSyslog::Submit(std::move(message), g_Syslog);
}

void PostInfo(uint32_t code, std::initializer_list<std::string> params)
{
    Submit(Message(NewSyslogInfo(code, g_Syslog), params));
}

uint16_t WireLanguage(Library::Lang lang)
{
    // A text stored without a language goes out as Russian; the others keep their own number.
    return lang == Library::Lang::None ? static_cast<uint16_t>(Library::Lang::Russian)
                                       : static_cast<uint16_t>(lang);
}

// The record comes from the library's new_sTransDesc, so it has to go back through the library's
// own delete function, also when a send fails or an exception passes.
struct TransDescDeleter
{
    void operator()(sTransDesc* record) const { delete_sTransDesc(record); }
};

// Fills the record's fields with their texts and enumeration texts.
void PushFields(sTransDesc* record, const CTransaction& description)
{
    for (const CTransaction::CField& field : description.GetFields())
    {
        const auto& enumValues = field.GetEnumValues();
        sTransFieldEx3* part = push_sTransDesc_field_desc(
            record, field.GetName().c_str(), field.GetDefValue().c_str(), field.GetSize(), field.GetType(),
            static_cast<uint16_t>(enumValues.Count()), field.GetFlags(),
            static_cast<uint64_t>(field.GetFlagsEx()), field.GetFieldInfo(),
            static_cast<int32_t>(field.GetFieldInfoEx()));
        // A field that yields no part has nothing to hang its texts on: it is passed over and the
        // remaining fields are still pushed.
        if (part == nullptr)
            continue;
        field.GetDescription().ForEach(
            [part](Library::Lang lang, const std::string& text)
            { set_sTransFieldEx3_push_description(part, text.c_str(), WireLanguage(lang)); });
        enumValues.ForEachLanguage(
            [part](Library::Lang lang, const std::string& text)
            { set_sTransFieldEx3_push_enum_value(part, text.c_str(), WireLanguage(lang)); });
    }
}
} // namespace

// The portal id is cut to 16 bits, so a setting of 65537 would become 1.
CTransactionPortal::CTransactionPortal(CGlobalData* globalData, const CPortalSettings& settings)
    : m_globalData(globalData), m_name(settings.name), m_portalId(static_cast<uint16_t>(settings.portalId)),
      m_portalKind(settings.portalKind), m_classFilter(settings.classFilter)
{
}

CTransactionPortal::~CTransactionPortal()
{
    // Takes the portal out of the connection map, so that ErrorHandler cannot reach an object that
    // is gone. Does nothing if the connection is already closed.
    Disconnect();
}

// Opens the connection, enters it in the map, sets the callbacks and then announces the classes
// through Init. Where it answers false, the connection has been closed again and the portal can be
// connected anew.
bool CTransactionPortal::Connect()
{
    // Without this a second call would overwrite m_connection, and the earlier handle could no
    // longer be closed.
    if (m_connected)
        Disconnect();
    ReadHiddenFieldSetting();

    const std::string section = MakePortalConnectSection(m_name);
    const std::string settingsPath = Library::FileUtils::GetFullPath(m_globalData->GetSettingsFilePath());
    char error[ZEL_ERROR_BUFFER_SIZE] = {};
    uint32_t handle = 0;
    // A setting that fails at every try is written once, then counted (RepeatedFailures).
    const std::string step = "Transaction Portal '" + m_name + "'";
    if (zel_connect(section.c_str(), settingsPath.c_str(), &handle, ZEL_CONNECTION_TRANSACTIONS, error) != 0)
    {
        // The text is read as a C string below, so it must end inside the buffer even if the
        // library filled it to the last byte.
        error[sizeof error - 1] = '\0';
        if (Library::RepeatedFailures::IsNew(step, error))
            Log(ErrorMessage(Syslog::Error::UnableCreatePortalConn,
                             {TransKind, m_name, common::EscapeForLog(error)}));
        m_connected = false;
        return false;
    }
    Library::RepeatedFailures::Succeeded(step);
    // The handle is stored before m_connected is set: CloseConnection and IsConnected test the
    // flag first and then rely on the handle.
    m_connection = handle;
    {
        // Entered before the callbacks are set, so that ErrorHandler finds the portal from its
        // first call on.
        const std::lock_guard<std::mutex> guard(PortalsLock());
        PortalsByConnection()[handle] = this;
    }
    m_connected = true;
    LogPortalConnectionPoints(handle, TransKind, m_name);

    // The chain stops at the first call that fails, and the message does not tell which one it
    // was. A connection with only part of its callbacks is of no use, so it is closed.
    if (set_unified_transaction_ex_callback(handle, &CTransactionPortal::UnifiedTransactionCallback) != 0 ||
        set_error_handler_callback(handle, &CTransactionPortal::ErrorHandler) != 0 ||
        set_transaction_tag(handle, this) != 0)
    {
        Log(ErrorMessage(Syslog::Error::UnableSetCallbacks, {TransKind, m_name}));
        Disconnect();
        return false;
    }

    bool initialised = false;
    try
    {
        initialised = Init();
    }
    catch (const std::exception& e)
    {
        // The connection would stay open half-announced: report, close it and answer false.
        Log(ErrorMessage(Syslog::Error::GeneralExceptionCaught,
                         {"TS::Vesk::CTransactionPortal::Connect", e.what()}));
        Disconnect();
        return false;
    }
    if (!initialised)
    {
        // Closed without Info 29 on this path.
        CloseConnection();
        return false;
    }
    return true;
}

// Answers 1 to the caller that really closed the connection and 0 when there was nothing to close.
// The exchange decides between two threads that close at once: one gets true and goes on, the
// other leaves.
uint32_t CTransactionPortal::CloseConnection()
{
    // The flag goes first and the portal lock is not held: a transaction callback that waits for the
    // lock while the library waits for the transport's close cannot block this call.
    if (!m_connected.exchange(false))
        return 0;
    const uint32_t handle = m_connection.exchange(0);
    // PortalsLock() must not be held here: ErrorHandler takes it while the library holds the
    // connection's lock, and the two could wait for each other. The entry is erased afterwards, so
    // an error reported during the close still finds the portal's name.
    zel_disconnect(handle);
    {
        // The client library frees the slot before the transport has closed, so another portal may
        // already hold the same handle: only this portal's own entry goes.
        const std::lock_guard<std::mutex> guard(PortalsLock());
        const auto found = PortalsByConnection().find(handle);
        if (found != PortalsByConnection().end() && found->second == this)
            PortalsByConnection().erase(found);
    }
    // The entries are bare pointers to classes and descriptions owned by the registry, so none is
    // kept past the connection they were announced on.
    ClearTransactions();
    return 1;
}

void CTransactionPortal::Disconnect()
{
    // The message depends on the answer, so a Disconnect followed by the destructor reports the
    // disconnection once.
    if (CloseConnection() != 0)
        PostInfo(Syslog::Info::TransPortalDisconnected, {m_name});
}

// Sends the protocol mark, then the classes one by one, then the closing mark. On false some
// classes may already be recorded in m_transactions; Connect clears them by closing the
// connection.
bool CTransactionPortal::Init()
{
    PostInfo(Syslog::Info::InitPortal, {TransKind, m_name});
    CContainer* classes = m_globalData->FindContainer(ContainerNames::Classes);
    if (classes == nullptr)
        throw Library::Utils::ExceptionF("Invalid reference on GlobalData object.");
    if (send_TP_PROTOCOL(m_connection) != 0)
    {
        Log(ErrorMessage(Syslog::Error::UnableSendProtocolTypeMagic, {TransKind, m_name, "TP_PROTOCOL"}));
        return false;
    }
    for (CContainer::CElement* element = classes->GetHead(); element != nullptr; element = element->GetNext())
    {
        std::vector<Announced> announced;
        {
            // Taken anew for each class, so that other users of the registry get their turn
            // between two classes instead of waiting for the whole announcement.
            Library::Thread::Lock guard(*m_globalData);
            auto* cls = dynamic_cast<CClass*>(element->GetData());
            if (cls != nullptr && !AnnounceClass(*cls, announced))
                return false;
        }
        // Recorded after the registry's lock is released: the kernel may take that lock while it
        // handles a transaction under the portal's lock, so the two are never taken in the other order.
        for (const Announced& a : announced)
            SetTransaction(a.second->GetTransId(), a.first, a.second);
    }
    return send_EALL_MAGIC(m_connection) == 0;
}

// Call it with the registry's lock held. True also covers a class that is passed over: filtered
// out, not sendable or without transactions. False means that a send failed, and it ends the whole
// announcement.
bool CTransactionPortal::AnnounceClass(CClass& cls, std::vector<Announced>& announced)
{
    const std::string key = cls.GetKey();
    if (!m_classFilter.Matches(key) || !cls.IsSendable(0, m_globalData->GetRegistryContext(), m_name))
        return true;
    CTransactionContainer& transactions = cls.GetTransactions();
    // Tested before the opening mark is sent, so a class without transactions leaves nothing on
    // the wire.
    if (transactions.IsEmpty())
    {
        Submit(Message(NewSyslogWarning(Syslog::Warning::TransNotExistForClass, g_Syslog), {key}));
        return true;
    }
    PostInfo(Syslog::Info::SendTransInfoForClass, {key});
    if (send_TRANSCLASS_MAGIC(m_connection) != 0 ||
        send_trans_class(m_connection, cls.GetClassCodeCStr()) != 0)
    {
        Log(ErrorMessage(Syslog::Error::CouldNotSendTransForClass, {cls.GetClassCode(), TransKind, m_name}));
        return false;
    }
    for (const auto& description : transactions)
    {
        if (!SendTransactionDescription(*description))
            return false;
        if (IClientStatistic* statistic = m_globalData->GetStatistic())
            statistic->RegisterTransaction(description->GetTransId(), description->GetTransFlag());
        // The class keeps ownership; only the pointers are handed to Init, which records them once
        // the registry's lock is released.
        announced.emplace_back(&cls, description.get());
    }
    if (send_TRANSECLASS_MAGIC(m_connection) != 0)
    {
        Log(ErrorMessage(Syslog::Error::UnableSendEndTransMagic, {TransKind, m_name}));
        return false;
    }
    return true;
}

bool CTransactionPortal::SendTransactionDescription(const CTransaction& description)
{
    // A slave portal sends the class code and the marks around it but no descriptions. True lets
    // AnnounceClass go on, so the transaction is still counted and recorded, and can be found by
    // its id.
    if (m_portalKind == CPortalSettings::SlavePortal)
        return true;
    const std::unique_ptr<sTransDesc, TransDescDeleter> record(
        new_sTransDesc(description.GetTransId(), description.GetTransFlag(),
                       static_cast<uint64_t>(description.GetTransFlagEx()), description.GetTransInfo(),
                       static_cast<int32_t>(description.GetTransInfoEx())));
    sTransDesc* r = record.get();
    description.GetDescription().ForEach(
        [r](Library::Lang lang, const std::string& text)
        { set_sTransDesc_push_description(r, text.c_str(), WireLanguage(lang)); });
    PushFields(r, description);
    for (const CPermittedTag& tag : description.GetPermittedTags())
        set_sTransDesc_push_permitted_tag_values(r, tag.GetTag(), tag.GetValues().data(),
                                                 static_cast<uint16_t>(tag.GetValues().size()));
    if (send_sTransDesc(m_connection, r) != 0)
    {
        Submit(NewSyslogError(Syslog::Error::CouldNotSendTransHeader, g_Syslog));
        return false;
    }
    return true;
}

// The pair is returned by value, so nothing refers into the map once the lock is released. An
// unknown id gives two null pointers, which the caller has to test for.
CTransactionPortal::Announced CTransactionPortal::FindTransaction(uint16_t transId)
{
    Library::Thread::Lock guard(*this);
    const auto found = m_transactions.find(transId);
    return found == m_transactions.end() ? Announced{nullptr, nullptr} : found->second;
}

bool CTransactionPortal::HasTransaction(uint16_t transId)
{
    Library::Thread::Lock guard(*this);
    return m_transactions.count(transId) != 0;
}

void CTransactionPortal::SetTransaction(uint16_t transId, CClass* cls, CTransaction* description)
{
    Library::Thread::Lock guard(*this);
    // Ids are not kept apart by class: if two classes announce id 5, the one announced later
    // replaces the earlier.
    m_transactions[transId] = Announced{cls, description};
}

void CTransactionPortal::ClearTransactions()
{
    Library::Thread::Lock guard(*this);
    m_transactions.clear();
}

bool CTransactionPortal::IsConnected() const
{
    // The library answers 0 for a live connection. The flag comes first, so a portal known to be
    // closed is not looked up there.
    return m_connected && is_connected(m_connection) == 0;
}

// Answers 0 when the error was reported under its portal's name, and 1 when there was no error
// record or no portal for the connection.
uint32_t CTransactionPortal::ErrorHandler(sErrDesc* error)
{
    if (error == nullptr)
        return 1;
    // The library's text carries the transport's and the server's words: escaped, it stays one line.
    const std::string text =
        common::EscapeForLog(std::string_view(error->text, strnlen(error->text, sizeof error->text)));
    const std::string code = std::to_string(error->code);
    const std::lock_guard<std::mutex> guard(PortalsLock());
    const auto found = PortalsByConnection().find(error->connection_id);
    if (found == PortalsByConnection().end())
    {
        // The two empty texts hold the places of the kind and the name, so code and text stay
        // third and fourth as in the message below.
        Submit(ErrorMessage(Syslog::Error::ConnCorruptedForPortal, {"", "", code, text}));
        return 1;
    }
    // Only a report: the connection and its state stay as they are. The portal cannot go while the
    // registry's lock is held, and its own lock is not needed for its name.
    const CTransactionPortal* portal = found->second;
    portal->Log(ErrorMessage(Syslog::Error::ConnCorruptedForPortal, {TransKind, portal->m_name, code, text}));
    return 0;
}

// Reads a list of numbers separated by '|'. From "12||7x|30" it keeps 12 and 30: the empty item is
// skipped silently, "7x" is logged and skipped.
void CTransactionPortal::ReadHiddenFieldSetting()
{
    const std::string path = Library::FileUtils::GetFullPath(m_globalData->GetSettingsFilePath());
    const Library::Ini::CIniFile ini(path);
    const std::string value = Library::Ini::ReadText(ini, KernelSettings::HiddenFields);
    std::set<uint32_t> infos;
    std::size_t at = 0;
    // The position may equal the size, for an empty value or after a trailing '|'; that gives one
    // empty item. The last item sets it to size + 1, which ends the loop.
    while (at <= value.size())
    {
        std::size_t end = value.find('|', at);
        if (end == std::string::npos)
            end = value.size();
        const std::string item = value.substr(at, end - at);
        at = end + 1;
        if (item.empty())
            continue;
        uint32_t info = 0;
        const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), info);
        // Both tests are needed: from_chars reads "7x" as 7 without an error and only the end
        // pointer shows the rest, while 4294967296 is reported as out of range for 32 bits.
        if (ec != std::errc() || ptr != item.data() + item.size())
        {
            LogErrorFormatted(Syslog::Error::ErrorFreeText,
                              "Invalid field info '%s' in [%s] %s of %s: a decimal number expected",
                              item.c_str(), HiddenFieldsSection, HiddenFieldsKey, path.c_str());
            continue;
        }
        infos.insert(info);
    }
    // The set is built aside and moved in under the portal's lock, so a reader holding that lock
    // sees the old set or the new one, not a half-filled one. An empty setting clears what was
    // there.
    Library::Thread::Lock guard(*this);
    m_hiddenFieldInfos = std::move(infos);
}
} // namespace TS::Vesk
