// The transaction portal's handling of one transaction: the callback of the client library, the request
// and reply entries of the transaction log, the kernel's answer or the failure reply, and the copy of
// the reply into the library's reply record.

#include "Vesk/TransactionIntake.h"
#include "Vesk/TransactionPortal.h"

#include "Containers/Class.h"
#include "Containers/ContainerNames.h"
#include "Containers/GlobalData.h"
#include "Containers/KernelTS.h"
#include "NameTables/EnumerationTexts.h"
#include "common/LogText.h"
#include "foundation/Files/BinaryFile.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Thread/ExceptionHandlers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace TS::Vesk
{
namespace
{
constexpr std::size_t ReplyTextChars = 1024;
constexpr std::size_t ExchangeCodeChars = ZEL_REPLY_EXCHANGE_CODE_SIZE - 1;

// The default texts of a reply, made once.
const Exception::CExTransact& SendFailed()
{
    // The error's time is that of the first call, so only its texts may be reused;
    // MakeFinalFailure sets a time of its own.
    static const Exception::CExTransact error = Exception::CExTransact::SendToTradingSystemFailed();
    return error;
}

void SetDefaultTexts(Kernel::CTransReply& reply)
{
    reply.SetText(Library::Lang::English, SendFailed().text.Get(Library::Lang::English));
    reply.SetText(Library::Lang::Russian, SendFailed().text.Get(Library::Lang::Russian));
}

// The final failure reply for an error that is no transaction error: status 'f', the default texts,
// source 4 (gateway), code 0, the time now.
void MakeFinalFailure(Kernel::CTransReply& reply)
{
    // The reset comes first, so that nothing a failed attempt put into the reply is mixed with the
    // values set below.
    reply.Reset();
    reply.status = Kernel::ReplyStatus::Failure;
    SetDefaultTexts(reply);
    reply.errorSource = Kernel::ErrorSource::Gate;
    reply.time = Library::Utils::CDateTime::Now();
}

void ReportGeneral(const char* method, const char* what)
{
    // The message is handed through each append by move, and the order of the appends is the order
    // of its parameters: method, then text.
    auto message = NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog);
    message = AppendSyslogParam(std::move(message), method);
    CSyslog::Submit(AppendSyslogParam(std::move(message), what), g_Syslog);
}

// A failure before the kernel's answer reached the library's reply (the transaction data or its
// sequence number could not be made): the final failure reply. A reply already filled is the
// transaction's answer and stays as it is.
void AnswerUnhandled(sUnifiedTransReply& reply)
{
    // Status 0 means that nothing has been filled in yet. FillLibraryReply writes the status
    // before anything else, so a reply it has begun is not overwritten here.
    if (reply.status != 0)
        return;
    Kernel::CTransReply failure;
    MakeFinalFailure(failure);
    CTransactionPortal::FillLibraryReply(failure, reply);
}

// The kernel's answer into the library's reply. When the order array cannot be made (memory), the
// answer goes without its orders rather than as a failure: the kernel has done the transaction.
void FillAnswer(const Kernel::CTransReply& answer, sUnifiedTransReply& reply)
{
    try
    {
        CTransactionPortal::FillLibraryReply(answer, reply);
    }
    catch (const std::exception& e)
    {
        ReportGeneral("TS::Vesk::CTransactionPortal::FillLibraryReply", e.what());
        // The count was set before the array was requested, so both are put back; otherwise the
        // reply would announce orders behind a null pointer.
        reply.orders = nullptr;
        reply.order_count = 0;
    }
}

void CopyCut(char* out, std::size_t room, const std::string& text, std::size_t chars)
{
    // The shortest limit wins: the text up to its first zero byte, the character limit, or the
    // room less the terminator. A 1500-byte text with a limit of 1024 and a room of 1025 gives
    // 1024 bytes and a zero. The room must be at least 1, or the subtraction wraps.
    const std::size_t n = std::min({strnlen(text.c_str(), text.size()), chars, room - 1});
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

CIncomingTransaction ReadIncoming(const sUnifiedTransStructEx& t)
{
    CIncomingTransaction in;
    // Tags the library returns as null are passed over, so the list can be shorter than this
    // count.
    const uint16_t tagCount = get_sUnifiedTransStructEx_permitted_tags_count(&t);
    for (uint16_t i = 0; i < tagCount; ++i)
        if (const sPermsTag* tag = get_sUnifiedTransStructEx_permitted_tag(&t, i))
            in.tags.push_back(CPermsTag{tag->tag_id, tag->tag_value});
    in.permsCount = get_sUnifiedTransStructEx_perms_array_size(&t);
    in.perms = get_sUnifiedTransStructEx_perms_array(&t);
    in.transId = get_sUnifiedTransStructEx_trans_id(&t);
    in.mid = get_sUnifiedTransStructEx_mid(&t);
    in.firmId = get_sUnifiedTransStructEx_firm_id(&t);
    in.user = get_sUnifiedTransStructEx_user(&t);
    in.onBehalfOfUid = get_sUnifiedTransStructEx_on_behalf_of_uid(&t);
    in.killBefore = get_sUnifiedTransStructEx_kill_before(&t);
    in.userName = get_sUnifiedTransStructEx_user_name(&t);
    in.userNameLength = get_sUnifiedTransStructEx_user_name_len(&t);
    in.userPhone = get_sUnifiedTransStructEx_user_phone(&t);
    in.userPhoneLength = get_sUnifiedTransStructEx_user_phone_len(&t);
    // The transaction data is not copied: pointer and size refer to the library's structure, so
    // the result must not be used after the callback has returned.
    in.data = get_sUnifiedTransStructEx_trans_data(&t);
    in.size = get_sUnifiedTransStructEx_trans_size(&t);
    return in;
}

// The request entry's lines after the log header.
std::string RequestHead(const Kernel::CTransData& t, uint64_t size)
{
    std::string text = "[TID=" + std::to_string(t.GetTransId()) + "][Sz=" + std::to_string(size) + "]\n";
    text += "[UID=" + std::to_string(t.GetUser()) + "][UName=" + t.GetUserName() + "]";
    // The on-behalf user and, below, the kill-before value appear only when they are not 0, so an
    // entry without them means they were not set.
    if (t.GetOnBehalfOfUid() != 0)
        text += "[OnBehalfOfUID=" + std::to_string(t.GetOnBehalfOfUid()) + "]";
    text += "[Firm=" + std::string(t.GetFirmId()) + "]";
    if (t.GetKillBefore() != 0)
        text += "[KBI=" + std::to_string(t.GetKillBefore()) + "]";
    text += "[Perms=" + PermsText(t.GetPerms()) + "][Tags=" + TagsText(t.GetPermittedTags()) + "]\n";
    return text;
}

} // namespace

// Entry point called by the client library, with the portal passed back as the tag. Exceptions are
// stopped here because they must not run into the library's own frames. The result 1 means that
// there was nothing to work with; a failed transaction still returns 0 and carries its failure in
// the reply.
uint32_t CTransactionPortal::UnifiedTransactionCallback(sUnifiedTransStructEx* transaction,
                                                        sUnifiedTransReply* reply, void* tag)
{
    if (tag == nullptr || transaction == nullptr || reply == nullptr)
        return 1;
    // The cast from void* adjusts nothing, so the tag has to be a pointer to CTransactionPortal
    // itself and not to one of its bases.
    auto* portal = static_cast<CTransactionPortal*>(tag);
    try
    {
        portal->HandleTransaction(*transaction, *reply);
    }
    catch (const std::exception& e)
    {
        ReportGeneral("TS::Vesk::CTransactionPortal::UnifiedTransactionCallback", e.what());
        AnswerUnhandled(*reply);
    }
    catch (...)
    {
        ReportGeneral("TS::Vesk::CTransactionPortal::UnifiedTransactionCallback", "unknown exception");
        AnswerUnhandled(*reply);
    }
    return 0;
}

void CTransactionPortal::HandleTransaction(sUnifiedTransStructEx& transaction, sUnifiedTransReply& reply)
{
    // The portal's lock is held until the reply is filled, so one portal handles its transactions
    // one after another, the kernel's work included.
    Library::Thread::Lock guard(*this);
    const CIncomingTransaction incoming = ReadIncoming(transaction);
    // The number is drawn before the transaction data is made. If either step throws, the reply
    // still has status 0 and the callback fills in the final failure.
    const uint32_t tsn = m_globalData->NextTransactionNumber();
    const std::unique_ptr<Kernel::CTransData> data = MakeTransData(incoming, tsn, m_name, m_portalId);
    // The same number closes this record in StatOnReplyOut below, once the answer is known.
    m_globalData->StatOnTransIn(data->GetTransId(), tsn);
    Kernel::CTransReply answer;
    OnTransaction(answer, *data, incoming.data, incoming.size);
    // From here on the transaction is answered: a later failure is reported, the answer stands.
    FillAnswer(answer, reply);
    // A failure of the statistics is caught here, so that it is reported under this method and
    // ends without touching the reply.
    try
    {
        m_globalData->StatOnReplyOut(tsn, answer.status == Kernel::ReplyStatus::Success);
    }
    catch (const std::exception& e)
    {
        ReportGeneral("TS::Vesk::CTransactionPortal::HandleTransaction", e.what());
    }
}

// Logs the request, parses it, lets the kernel answer and logs the reply. A transaction error
// becomes a failure reply with its own status and texts; any other exception becomes the final
// failure with the default texts. These handlers sit inside the method so that the reply entry is
// also written for a failed transaction.
Kernel::CTransReply& CTransactionPortal::OnTransaction(Kernel::CTransReply& reply,
                                                       Kernel::CTransData& transaction, const uint8_t* data,
                                                       uint64_t size)
{
    Library::SEH::InstallExceptionHandlers();
    reply.Reset();
    // The default texts stand until the kernel or a failure replaces them, so an answer that is
    // given without a text still has one.
    SetDefaultTexts(reply);
    if (!reply.time.IsSet())
        reply.time = Library::Utils::CDateTime::Now();

    std::string request;
    bool requestWritten = false;
    // The try block and the handlers all call this, and the flag keeps the request to one entry.
    // It is set only after the write returns, so a write that throws in the try block is tried
    // again by the handler.
    const auto writeRequest = [&]
    {
        if (!requestWritten)
            WriteTransLog(request);
        requestWritten = true;
    };
    try
    {
        // The head is stored before parsing starts and ParseTransaction appends to the same
        // string. When parsing fails, the entry therefore shows the fields read up to that point.
        request = LogHeader(transaction.GetTsn()) + RequestHead(transaction, size);
        ParseTransaction(transaction, data, size, request);
        // The request is written before the kernel is called, so it is in the log even if the
        // kernel fails or does not return.
        writeRequest();
        Kernel::CKernelTS* kernel = m_globalData->GetKernel();
        // This is no transaction error, so it ends in the general handler: the reply gets the
        // default texts, and the reason goes to the system log only.
        if (kernel == nullptr)
            throw std::runtime_error("no kernel is registered");
        kernel->ProcessTransaction(this, transaction, reply);
        // MakeFailureReply replaces the status, texts, time and error but not the orders, which is
        // why they are cleared separately.
        if (reply.status == Kernel::ReplyStatus::Preparing)
        {
            // 'g' is no answer for the server: the kernel left the reply unfinished.
            reply.orders.clear();
            MakeFailureReply(reply, Exception::CExTransact::SendToTradingSystemFailed(),
                             transaction.GetTsn());
        }
    }
    catch (const Exception::CExTransact& e)
    {
        auto message = NewSyslogError(Syslog::Error::UnableParseTransaction, g_Syslog);
        message = AppendSyslogParam(std::move(message), transaction.GetTransId());
        CSyslog::Submit(AppendSyslogParam(std::move(message), transaction.GetTsn()), g_Syslog);
        // If the kernel threw, the request is already out and this does nothing; if the parsing
        // threw, the partial request is written now, before the reply entry.
        writeRequest();
        MakeFailureReply(reply, e, transaction.GetTsn());
    }
    catch (const std::exception& e)
    {
        ReportGeneral("TS::Vesk::CTransactionPortal::OnTransaction", e.what());
        writeRequest();
        MakeFinalFailure(reply);
    }
    catch (...)
    {
        ReportGeneral("TS::Vesk::CTransactionPortal::OnTransaction", "unknown exception");
        writeRequest();
        MakeFinalFailure(reply);
    }

    // Both entries carry the same TSN, by which a reply can be matched to its request. No language
    // is asked for, so MakeReplyText takes the last of the reply's texts.
    std::string entry = LogHeader(transaction.GetTsn()) + " Reply: ";
    MakeReplyText(reply, Library::Lang::None, entry);
    entry += "\n";
    WriteTransLog(entry);
    return reply;
}

void CTransactionPortal::ParseTransaction(Kernel::CTransData& transaction, const uint8_t* data, uint64_t size,
                                          std::string& stream)
{
    // A missing container, an unknown transaction id and an id without class or description all
    // give the same answer, that the transaction is not supported.
    if (m_globalData->FindContainer(ContainerNames::Classes) == nullptr)
        throw Exception::CExTransact::TransactionNotSupported();
    const Announced found = FindTransaction(transaction.GetTransId());
    if (found.first == nullptr || found.second == nullptr)
        throw Exception::CExTransact::TransactionNotSupported();
    CTransCursor cursor{data, static_cast<std::size_t>(size), 0};
    // Both callbacks capture this portal and serve only during the ParseFields call below, so they
    // cannot outlive it.
    const HiddenFieldQuery hidden = [this](const Kernel::CTransData& t, const CTransaction::CField& field)
    { return IsHiddenField(t, field); };
    // Fixed fields are routed through the portal's own reader. ParseFields does not hand its
    // masking decision to such a reader, so that reader asks IsHiddenField again.
    const FixedFieldReader fixed =
        [this](const CTransaction::CField& field, Kernel::CTransData& t, CTransCursor& c, std::string& s)
    { return ReadFixedField(field, t, c, s); };
    ParseFields(transaction, found.first->GetKey(), *found.second, cursor, stream, hidden, fixed);
}

CFieldValue CTransactionPortal::ReadFixedField(const CTransaction::CField& field,
                                               Kernel::CTransData& transaction, CTransCursor& cursor,
                                               std::string& stream)
{
    // The qualification is needed: inside the class the plain name finds this member, which hides
    // the free function.
    return Vesk::ReadFixedField(field, cursor, stream, IsHiddenField(transaction, field));
}

bool CTransactionPortal::IsHiddenField(const Kernel::CTransData& transaction,
                                       const CTransaction::CField& field) const
{
    // The portal's own set is asked first and is enough to hide a field. Otherwise the kernel
    // decides by transaction info and field info together; with no kernel registered the field is
    // shown.
    if (m_hiddenFieldInfos.count(field.GetFieldInfo()) != 0)
        return true;
    const Kernel::CKernelTS* kernel = m_globalData->GetKernel();
    return kernel != nullptr && kernel->IsHiddenTransField(transaction.GetTransInfo(), field.GetFieldInfo());
}

void CTransactionPortal::MakeReplyText(const Kernel::CTransReply& reply, Library::Lang lang,
                                       std::string& text)
{
    // A status of 0 is left out because it would put a zero byte into the log text; the line
    // itself is kept, so the layout stays the same.
    if (reply.status != 0)
        text += reply.status;
    text += "\n";
    // Without a language the text with the highest language key is used, and a reply that has no
    // texts leaves an empty line.
    if (lang != Library::Lang::None)
        text += reply.GetText(lang);
    else if (!reply.texts.empty())
        text += reply.texts.rbegin()->second;
    text += "\n";
    text += "Reply Gateway Time: " + reply.time.Format(Library::Utils::CDateTime::CompactUs) + "\n";
    text += "Error Code: (" + ErrorSourceName(static_cast<int16_t>(reply.errorSource)) + ":" +
            std::to_string(reply.errorCode) + ")\n";
    for (const Kernel::CTransReply::COrder& order : reply.orders)
    {
        text +=
            "[OrderNum=" + std::to_string(order.orderNumber) + "][Balance=" + order.balance.ToString() + "]";
        // Each order has a line of its own, and the exchange number appears only when there is
        // one.
        if (!order.exchangeNumber.empty())
            text += "[ExchNum=" + order.exchangeNumber + "]";
        text += "\n";
    }
}

// Turns a transaction error into the reply and reports it to the system log. It leaves the reply's
// orders alone, so a caller that must not send them has to clear them.
void CTransactionPortal::MakeFailureReply(Kernel::CTransReply& reply, const Exception::CExTransact& error,
                                          uint32_t tsn)
{
    reply.status = error.ReplyStatus();
    reply.SetText(Library::Lang::English, error.ReplyText(Library::Lang::English));
    reply.SetText(Library::Lang::Russian, error.ReplyText(Library::Lang::Russian));
    // The log shows the English text, plus a detail that is kept out of the reply: Rejected. with
    // the detail limit 5 is logged as Rejected.[limit 5]. A detail already in the reply is not
    // repeated.
    std::string logged = reply.GetText(Library::Lang::English);
    if (!error.detailInReply && !error.detail.empty())
        logged += "[" + error.detail + "]";
    // The detail may quote the server's field values: escaped, they cannot add lines to the log.
    auto message = NewSyslogError(Syslog::Error::TransactionFailed, g_Syslog);
    message = AppendSyslogParam(std::move(message), common::EscapeForLog(logged));
    CSyslog::Submit(AppendSyslogParam(std::move(message), tsn), g_Syslog);
    // The reply carries the time at which the error was made, not the time at which it was turned
    // into a reply.
    reply.time = error.time;
    reply.errorSource = error.source;
    reply.errorCode = static_cast<int32_t>(error.code);
}

void CTransactionPortal::FillLibraryReply(const Kernel::CTransReply& reply, sUnifiedTransReply& out)
{
    // The status goes first, because AnswerUnhandled takes any status other than 0 as a sign that
    // the reply has been filled.
    out.status = static_cast<int8_t>(reply.status);
    // The time is passed as the two 32-bit halves of a file time; an unset time gives 0 in both.
    uint32_t low = 0, high = 0;
    if (reply.time.IsSet())
        reply.time.ToFileTimeWords(low, high);
    out.gate_reply_time_low = low;
    out.gate_reply_time_high = high;
    out.error_code = static_cast<uint32_t>(reply.errorCode);
    out.error_source = reply.errorSource;
    out.reply_count = 0;
    for (const auto& [lang, text] : reply.texts)
    {
        // Texts beyond the record's slots are dropped, and the order of the languages in the reply
        // decides which ones are kept.
        if (out.reply_count == ZEL_REPLY_TEXT_COUNT)
            break;
        // The count serves as the index of the next free slot and is raised in the same step, so
        // it matches the slots in use.
        sUnifiedTransReply::Text& slot = out.replies[out.reply_count++];
        slot.lang_id = static_cast<uint16_t>(lang);
        CopyCut(slot.text, sizeof slot.text, text, ReplyTextChars);
    }
    const auto count = static_cast<uint16_t>(reply.orders.size());
    out.order_count = count;
    // The pointer is cleared before the early return, so a reply without orders does not hand an
    // old pointer to the library, which frees what it finds there.
    out.orders = nullptr;
    if (count == 0)
        return;
    // Made last, so nothing can fail after it; the library frees it once the reply has been sent.
    out.orders = new_unified_transaction_order(count);
    for (uint16_t i = 0; i < count; ++i)
    {
        const Kernel::CTransReply::COrder& order = reply.orders[i];
        out.orders[i].id = order.orderNumber;
        // Only the number's integer mantissa is handed over; its scale is not passed along with
        // it.
        out.orders[i].balance = order.balance.Mantissa();
        CopyCut(out.orders[i].exchange_code, sizeof out.orders[i].exchange_code, order.exchangeNumber,
                ExchangeCodeChars);
    }
}

// The clock is read at each call, so the request and reply entries of one transaction carry their
// own times and show how long it took.
std::string CTransactionPortal::LogHeader(uint32_t tsn) const
{
    return m_name + ": " + Library::Utils::CDateTime::Now().Format(Library::Utils::CDateTime::CompactUs) +
           " [TSN=" + std::to_string(tsn) + "]";
}

void CTransactionPortal::WriteTransLog(const std::string& text) const
{
    Library::BinaryFile::CFile* log = m_globalData->GetTransLog();
    // Without a transaction log the entry is dropped silently and the transaction goes on.
    if (log == nullptr)
        return;
    // The entry goes as it stands, its lines ending with a line feed; what the file does not take is
    // counted and named.
    const Library::BinaryFile::CFile::LinesWritten written = log->WriteLines(text.data(), text.size());
    // The mutex covers only the ledger of losses, as the write is done by now. The ledger is made
    // at the first entry, when the log and its name are at hand.
    const std::lock_guard<std::mutex> guard(m_transLogLossLock);
    if (!m_transLogLoss)
        m_transLogLoss = std::make_unique<Library::BinaryFile::CLossLedger>(log->Name());
    // On an error the written count marks where the loss begins: of a 100-byte entry with 60 bytes
    // written, the last 40 are recorded as lost. A full write is recorded too, through Written.
    if (written.error != 0)
        m_transLogLoss->Lost(std::string_view(text).substr(written.bytes), written.error);
    else
        m_transLogLoss->Written();
}
} // namespace TS::Vesk
