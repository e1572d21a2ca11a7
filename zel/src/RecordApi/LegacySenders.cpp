// The older derivatives senders: each builds its wire record from a small caller block.

#include "RecordApi/RecordSend.h"
#include "RecordApi/Text.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

namespace
{
using zel::recordapi::WithOpenSlot;

// Three of the four senders below compare the entry's connection type with this value and build
// their record only on a match; send_clearing_margin_value has no such test.
constexpr uint32_t CONNECTION_TYPE = 2;
} // namespace

extern "C"
{

    // The block is read through a reference captured by the lambda, both for the record and for
    // the log line, so it must be non-null and stay unchanged until the call returns.
    ZEL_API uint32_t send_fclient_limit_del(uint32_t handle, const sFClientLimitDelBlock* block)
    {
        return WithOpenSlot(handle,
                            [&](cTCPEntryPoint& entry)
                            {
                                // This start value is what the lambda returns when the connection
                                // type differs, so ZEL_OK covers a skipped message as well as one
                                // that sendmsg accepted.
                                uint32_t result = ZEL_OK;
                                if (entry.get_connection_type() == CONNECTION_TYPE)
                                {
                                    // The braces zero the whole record before the copies, so a
                                    // member not assigned here goes out as zero instead of
                                    // leftover stack bytes.
                                    ZELF_FCLIENT_LIMIT_DEL record{};
                                    ::zel::recordapi::CopyText(record.firm_id, block->firm);
                                    ::zel::recordapi::CopyText(record.trdaccid, block->account);
                                    record.limit_type = block->limit_type;
                                    result = entry.sendmsg(N_ZELF_FCLIENT_LIMITDEL_MAGIC, &record, true);
                                }
                                // Logged after the attempt whatever its outcome, even when the
                                // type test skipped the send. The precision in %.13s stops reading
                                // after 13 characters, so a text that fills 13 bytes with no NUL
                                // is not read past.
                                entry.log("fclient limit del: %d, %.13s", block->limit_type, block->account);
                                return result;
                            });
    }

    ZEL_API uint32_t send_fclient_kgo(uint32_t handle, const sFClientKgoBlock* block)
    {
        // Same shape as send_fclient_limit_del, but the record also carries the block's value, and
        // the firm is logged beside the account.
        return WithOpenSlot(handle,
                            [&](cTCPEntryPoint& entry)
                            {
                                uint32_t result = ZEL_OK;
                                if (entry.get_connection_type() == CONNECTION_TYPE)
                                {
                                    ZELF_FCLIENT_KGO record{};
                                    ::zel::recordapi::CopyText(record.firmid, block->firm);
                                    ::zel::recordapi::CopyText(record.trdaccid, block->account);
                                    record.limit_type = block->limit_type;
                                    // The value is copied unscaled, and the log line prints the
                                    // same number with %f, which shows six decimals; the record
                                    // may therefore hold more digits than the log.
                                    record.kgo = block->value;
                                    result = entry.sendmsg(N_ZELF_FCLIENT_KGO, &record, true);
                                }
                                entry.log("fclient limit: %.13s, %.13s, %f", block->firm, block->account,
                                          block->value);
                                return result;
                            });
    }

    ZEL_API uint32_t send_fclient_varmargin(uint32_t handle, const sFClientValueBlock* block)
    {
        // This block adds a security text to the firm and account. As above, a connection type
        // other than CONNECTION_TYPE leads to a log line and ZEL_OK with no message sent.
        return WithOpenSlot(handle,
                            [&](cTCPEntryPoint& entry)
                            {
                                uint32_t result = ZEL_OK;
                                if (entry.get_connection_type() == CONNECTION_TYPE)
                                {
                                    ZELF_FCLIENT_VARMARGIN record{};
                                    ::zel::recordapi::CopyText(record.firmid, block->firm);
                                    ::zel::recordapi::CopyText(record.trdaccid, block->account);
                                    ::zel::recordapi::CopyText(record.seccode, block->security);
                                    record.varmargin = block->value;
                                    result = entry.sendmsg(N_ZELF_FCLIENT_VARMARGIN_MAGIC, &record, true);
                                }
                                entry.log("var margin: %.13s, %.13s, %.13s, %f", block->firm, block->account,
                                          block->security, block->value);
                                return result;
                            });
    }

    ZEL_API uint32_t send_clearing_margin_value(uint32_t handle, const sFClientValueBlock* block)
    {
        return WithOpenSlot(handle,
                            [&](cTCPEntryPoint& entry)
                            {
                                // Built without looking at the connection type, so the message
                                // goes out on whichever type the entry has and the result is
                                // sendmsg's own answer.
                                ZELF_FUT_CLEARING_MARGIN record{};
                                ::zel::recordapi::CopyText(record.firmid, block->firm);
                                ::zel::recordapi::CopyText(record.trdaccid, block->account);
                                ::zel::recordapi::CopyText(record.sec_code, block->security);
                                record.value = block->value;
                                const uint32_t result = entry.sendmsg(N_ZELF_CLEARING_MARGIN, &record, true);
                                // The result is saved before logging so that a failed send leaves
                                // a log line too, and the caller still gets the failure code.
                                entry.log("prom clearing margin: %.13s %.13s %.13s %f", block->firm,
                                          block->account, block->security, block->value);
                                return result;
                            });
    }

} // extern "C"
