// Class access restrictions: the list of users with their permission words, and the older senders of
// one restriction value and of a plain list of user ids.

#include <algorithm>
#include <string>
#include <vector>

#include "RecordApi/BodySplit.h"
#include "RecordApi/RecordSend.h"
#include "RecordApi/Text.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

// Sends class restrictions in three forms: users with permission words, one restriction value, or
// bare user ids. The first form is collected in a record through new and add calls before it is
// sent; the other two read a block the caller fills. Both lists are cut into messages of fixed
// capacity, whose part flags mark where the list starts and ends. Sending leaves the record as it
// was, so its owner still has to delete it.
struct sClassUsersRestrictionEx
{
    std::string class_code; // kept whole, cut when sent
    std::vector<ZELF_USER_CLASS_PERMS> users;
};

namespace
{
using namespace zel::recordapi;

constexpr size_t USERS_PER_MESSAGE =
    sizeof(ZELF_CLASS_RESTRICTION_USERS_EX::user_class_perms) / sizeof(ZELF_USER_CLASS_PERMS);
constexpr size_t IDS_PER_MESSAGE = sizeof(ZELF_CLASS_RESTRICTION_USERS::users_list) / sizeof(int32_t);
// The capacities follow from the message arrays; a change to either layout stops the build here
// instead of silently changing how lists are split.
static_assert(USERS_PER_MESSAGE == 75 && IDS_PER_MESSAGE == 200);
constexpr uint32_t CONNECTION_TYPE = 2;
constexpr uint32_t EMPTY_RECORD = 1;

// Keeps the first failure; the later messages are still sent, as the server expects the whole list.
void Keep(uint32_t& result, uint32_t sent)
{
    if (result == ZEL_OK)
        result = sent;
}

// Sends the users in order, 75 to a message. With 160 users the messages hold 75, 75 and 10,
// flagged PART_FIRST | PART_LATER, PART_LATER and PART_LAST; up to 75 users make one message
// flagged PART_FIRST | PART_LAST. The caller has already ruled out an empty list, for which
// nothing would be sent.
uint32_t SendUsers(cTCPEntryPoint& entry, const sClassUsersRestrictionEx& record)
{
    uint32_t result = ZEL_OK;
    for (size_t start = 0; start < record.users.size(); start += USERS_PER_MESSAGE)
    {
        const size_t n = std::min(USERS_PER_MESSAGE, record.users.size() - start);
        const bool last = start + n == record.users.size();
        // Made anew on each pass, so the unused user entries of a short last message are zero and
        // not left over from the message before.
        ZELF_CLASS_RESTRICTION_USERS_EX message{};
        CopyText(message.class_code, record.class_code.c_str());
        message.part_flags =
            static_cast<int16_t>((start == 0 ? PART_FIRST : 0) | (last ? PART_LAST : PART_LATER));
        message.user_class_perms_count = static_cast<int16_t>(n);
        std::copy_n(record.users.begin() + static_cast<std::ptrdiff_t>(start), n, message.user_class_perms);
        Keep(result, entry.sendmsg(N_ZELF_USERS_CLASS_RESTRICTION_LIST_EX, &message, true));
    }
    return result;
}

// Splits like SendUsers but at 200 ids, and without PART_LATER: 450 ids go as 200, 200 and 50,
// flagged PART_FIRST, 0 and PART_LAST. A middle message therefore carries no flag at all.
uint32_t SendUserIds(cTCPEntryPoint& entry, const sUserIdsRestrictBlock& block)
{
    uint32_t result = ZEL_OK;
    for (size_t start = 0; start < block.count; start += IDS_PER_MESSAGE)
    {
        const size_t n = std::min<size_t>(IDS_PER_MESSAGE, block.count - start);
        const bool last = start + n == block.count;
        ZELF_CLASS_RESTRICTION_USERS message{};
        CopyText(message.class_code, block.class_code);
        message.part_flags = static_cast<int16_t>((start == 0 ? PART_FIRST : 0) | (last ? PART_LAST : 0));
        message.users_list_count = static_cast<int16_t>(n);
        for (size_t i = 0; i < n; ++i)
            message.users_list[i] = static_cast<int32_t>(block.user_ids[start + i]);
        Keep(result, entry.sendmsg(N_ZELF_USERS_CLASS_RESTRICTION_LIST, &message, true));
    }
    return result;
}
} // namespace

extern "C"
{

    // A null class code leaves the code empty, and send_sClassUsersRestrictionEx then refuses the
    // record.
    ZEL_API sClassUsersRestrictionEx* new_sClassUsersRestrictionEx(const char* class_code)
    {
        auto* record = new sClassUsersRestrictionEx;
        if (class_code != nullptr)
            record->class_code = class_code;
        return record;
    }

    // Users are kept in the order added, with no check for duplicates: a uid added twice is sent
    // twice.
    ZEL_API void add_sClassUsersRestrictionEx_user(sClassUsersRestrictionEx* record, uint32_t uid,
                                                   uint32_t uperms, uint32_t uperms_ex)
    {
        record->users.push_back(ZELF_USER_CLASS_PERMS{static_cast<int32_t>(uid), uperms, uperms_ex});
    }

    ZEL_API void delete_sClassUsersRestrictionEx(sClassUsersRestrictionEx* record)
    {
        delete record;
    }

    ZEL_API uint32_t send_sClassUsersRestrictionEx(uint32_t handle, const sClassUsersRestrictionEx* record)
    {
        // Tested before the slot is entered, so an empty record gives EMPTY_RECORD whatever the
        // state of the handle.
        if (record->class_code.empty() || record->users.empty())
            return EMPTY_RECORD;
        return WithOpenSlot(handle, [&](cTCPEntryPoint& entry) { return SendUsers(entry, *record); });
    }

    ZEL_API uint32_t send_user_resrict(uint32_t handle, const sUserRestrictBlock* block)
    {
        return WithOpenSlot(handle,
                            [&](cTCPEntryPoint& entry)
                            {
                                uint32_t result = ZEL_OK;
                                ZELF_CLASS_RESTRICT message{};
                                CopyText(message.class_code, block->class_code);
                                // Other connection types get no message, but the call still logs
                                // and returns ZEL_OK.
                                if (entry.get_connection_type() == CONNECTION_TYPE)
                                {
                                    message.restrict = block->restrict_value;
                                    result = entry.sendmsg(N_ZELF_CLASS_RESTRICTION, &message, true);
                                }
                                // The value is logged from the block because the message's own
                                // field stays zero when nothing is sent.
                                entry.log("user restrict: %s, %d", message.class_code, block->restrict_value);
                                return result;
                            });
    }

    ZEL_API uint32_t send_user_resriction_for_class(uint32_t handle, const sUserIdsRestrictBlock* block)
    {
        return WithOpenSlot(handle,
                            [&](cTCPEntryPoint& entry)
                            {
                                // Unlike the record sender, having nothing to send counts as
                                // success here, and the test runs only once the slot has been
                                // entered. It also keeps SendUserIds from reading a null id array.
                                if (block->user_ids == nullptr || block->class_code[0] == '\0' ||
                                    block->count == 0)
                                    return uint32_t{ZEL_OK};
                                return SendUserIds(entry, *block);
                            });
    }

} // extern "C"
