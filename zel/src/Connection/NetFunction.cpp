// The receive dispatcher: the event callback of every connection the library opens. It runs on the
// network library's threads and updates the end point's states, answers keep-alives and collects
// transactions, running the caller's transaction callback and sending its reply.

#include <exception>

#include "Connection/DeferredDestruction.h"
#include "Connection/EntryPoint.h"
#include "zel/Catalog.h"
#include "zel/NetworkLink.h"

namespace
{
constexpr uint8_t LAST_PIECE = 4;

// The received record as T, or null when the network library handed over fewer bytes than T holds.
template <typename T> const T* RecordAs(cTCPEntryPoint& entry, uint32_t id, const void* data, uint32_t size)
{
    if (data == nullptr || size < sizeof(T))
    {
        entry.log("message %u of %u bytes dropped: %zu expected", id, size, sizeof(T));
        return nullptr;
    }
    return static_cast<const T*>(data);
}

void AnswerKeepAlive(cTCPEntryPoint& entry)
{
    entry.sendmsg(N_ZELF_NOP_ACK, nullptr, true);
    entry.log("sent N_ZELF_NOP_ACK");
    if (entry.cb_NOP_MAGIC(entry.get_transaction_tag()) != 0)
        entry.notify_error(0, "error NOP_MAGIC callback execution");
}

void OnTransactionPiece(cTCPEntryPoint& entry, const ZELF_VBUFFER& piece)
{
    entry.log("received ZELF_VBUFFER");
    entry.add_trans_data(&piece);
    if ((piece.part_flag & 0xFF & LAST_PIECE) == 0)
        return;
    if (entry.IsSetUnifiedTransReplyHandler())
    {
        sUnifiedTransReply reply{};
        entry.log("enter TRANS");
        entry.process_transaction(&reply);
        entry.log("exit TRANS");
        entry.send_transaction_reply(reply);
    }
    else if (entry.IsSetUnifiedTransReplyHandlerEx())
    {
        sUnifiedTransReply reply{};
        entry.log("enter TRANS EX");
        entry.process_transaction_ex(&reply);
        entry.log("exit TRANS EX");
        entry.send_transaction_reply(reply);
    }
    else
    {
        // Nobody takes the transaction; nothing of it may reach the next one.
        entry.assembly().Finish();
    }
}

void Dispatch(cTCPEntryPoint& entry, uint32_t id, const void* data, uint32_t size)
{
    switch (id)
    {
    case N_ZELF_NOP_MAGIC:
        AnswerKeepAlive(entry);
        break;
    case N_ZELF_TRANS_BODY:
        if (const auto* piece = RecordAs<ZELF_VBUFFER>(entry, id, data, size))
            OnTransactionPiece(entry, *piece);
        break;
    case N_ZELF_TRANS_HEADER_EX:
        entry.log("received ZELF_TRANS_HEADER_EX");
        if (const auto* header = RecordAs<ZELF_TRANS_HEADER_EX>(entry, id, data, size))
            entry.set_trans_header(header);
        break;
    case N_ZELF_GPB_TRANS_HEADER_EX:
        entry.log("received ZELF_GPB_TRANS_HEADER_EX");
        if (const auto* header = RecordAs<ZELF_GPB_TRANS_HEADER_EX>(entry, id, data, size))
            entry.set_gpb_trans_header(header);
        break;
    case N_ZELF_TRANS_HEADER_EX2:
        entry.log("received ZELF_TRANS_HEADER_EX2");
        if (const auto* header = RecordAs<ZELF_TRANS_HEADER_EX2>(entry, id, data, size))
            entry.set_unified_trans_header(header);
        break;
    case N_ZELF_TRANS_PERMS_TAG_LIST:
        entry.log("received N_ZELF_TRANS_PERMS_TAG_LIST");
        if (const auto* list = RecordAs<ZELF_PERMS_TAG_LIST>(entry, id, data, size))
            entry.add_trans_perms_tags(list);
        break;
    default:
        break;
    }
}

// A failure while an event was handled: to the connection log and, as for every fault of a connection,
// to the caller's error handler.
void ReportFailure(cTCPEntryPoint& entry, int32_t event, uint32_t id, const char* what)
{
    entry.log("exception in NetFunction (event %d, message %u): %s", static_cast<int>(event), id, what);
    entry.notify_error(0, "Exception in NetFunction (event %d, message %u): %s", static_cast<int>(event), id,
                       what);
}

// Runs the handling of one event; what it throws is reported, never passed to the network library.
template <typename Handle>
void Guarded(cTCPEntryPoint& entry, int32_t event, uint32_t id, const Handle& handle)
{
    try
    {
        handle();
    }
    catch (const std::exception& e)
    {
        ReportFailure(entry, event, id, e.what());
    }
    catch (...)
    {
        ReportFailure(entry, event, id, "unknown exception");
    }
}
} // namespace

extern "C" ZEL_API int32_t NetFunction(void* userData, int32_t event, int32_t* code, void*, uint32_t id,
                                       void* data, uint32_t size)
{
    auto* entry = static_cast<cTCPEntryPoint*>(userData);
    if (entry == nullptr)
        return 0;
    entry->wait_handle_known();
    Guarded(*entry, event, id,
            [&]
            {
                entry->log("entering NetFunction nmsg_id=%d, nmsg_size=%d", static_cast<int>(id),
                           static_cast<int>(size));
                switch (event)
                {
                case XW_DISCONNECTED:
                    entry->log("XW_DISCONNECTED");
                    SetConnectionState(entry, false, false);
                    break;
                case XW_CLOSED:
                    entry->log("XW_CLOSED");
                    entry->notify_closed();
                    // The end point may be destroyed as soon as this returns: nothing touches it afterwards.
                    DisableConnection(entry);
                    break;
                case XW_WAS_RECEIVED:
                    entry->log("XW_WAS_RECEIVED");
                    // The message is consumed also when its handling fails: the network library has no
                    // handler of its own for it.
                    Guarded(*entry, event, id, [&] { Dispatch(*entry, id, data, size); });
                    if (code != nullptr)
                        *code = XW_CODE_CONSUMED;
                    entry->log("exit from XW_WAS_RECEIVED");
                    break;
                case XW_CONNECTION_ESTABLISHED:
                    entry->log("XW_CONNECTION_ESTABLISHED");
                    SetConnectionState(entry, true, false);
                    break;
                default:
                    break;
                }
            });
    return 0;
}
