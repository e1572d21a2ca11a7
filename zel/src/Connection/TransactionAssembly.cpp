/*
 * Gathers the parts of one transaction as they arrive and lays them out as the record a callback
 * reads. A header is copied in and sets the kind, while data and tags are appended under separate
 * limits; passing either limit empties both collections and refuses further parts until Finish.
 * The built record borrows the collected data and the header's texts, so it must be used up before
 * Finish.
 */
#include "Connection/TransactionAssembly.h"

#include <algorithm>
#include <cstring>

namespace
{
// Copies a received header and makes sure each of its texts ends inside its field.
template <typename Header> void Keep(Header& kept, const Header& received)
{
    std::memcpy(&kept, &received, sizeof kept);
    kept.firm_id[sizeof kept.firm_id - 1] = '\0';
    kept.user_id[sizeof kept.user_id - 1] = '\0';
}

// The last byte of the field is never counted: a field of 4 bytes gives at most 3.
uint16_t TextLength(const char* text, size_t room)
{
    return static_cast<uint16_t>(strnlen(text, room - 1));
}
} // namespace

void TransactionAssembly::SetHeader(const ZELF_TRANS_HEADER_EX& header)
{
    Keep(header_ex_, header);
    kind_ = HEADER_EX;
}

void TransactionAssembly::SetHeader(const ZELF_GPB_TRANS_HEADER_EX& header)
{
    Keep(gpb_header_, header);
    kind_ = GPB_HEADER_EX;
}

void TransactionAssembly::SetHeader(const ZELF_TRANS_HEADER_EX2& header)
{
    Keep(header_ex2_, header);
    header_ex2_.user_name[sizeof header_ex2_.user_name - 1] = '\0';
    header_ex2_.user_phone[sizeof header_ex2_.user_phone - 1] = '\0';
    kind_ = HEADER_EX2;
}

void TransactionAssembly::Drop()
{
    // clear alone would keep the capacity, so shrink_to_fit asks for it to be given back; Finish
    // keeps it for the next transaction.
    data_.clear();
    data_.shrink_to_fit();
    tags_.clear();
    tags_.shrink_to_fit();
    dropped_ = true;
}

TransactionAssembly::Added TransactionAssembly::AddData(const ZELF_VBUFFER& piece)
{
    if (dropped_)
        return Added::DROPPED;
    // The count comes from the message: -1 becomes 0 and one above the array's size becomes that
    // size, so the insert stays inside the piece.
    const size_t count = static_cast<size_t>(std::clamp<int>(piece.vbuffer_count, 0, sizeof piece.vbuffer));
    if (count == 0)
        return Added::OK;
    if (data_.size() + count > MAX_DATA)
    {
        Drop();
        return Added::OVER_LIMIT;
    }
    data_.insert(data_.end(), piece.vbuffer, piece.vbuffer + count);
    return Added::OK;
}

TransactionAssembly::Added TransactionAssembly::AddTags(const ZELF_PERMS_TAG_LIST& list)
{
    if (dropped_)
        return Added::DROPPED;
    const auto room = static_cast<int>(sizeof list.perms_tags / sizeof list.perms_tags[0]);
    const size_t count = static_cast<size_t>(std::clamp<int>(list.perms_tags_count, 0, room));
    // Exactly 65535 tags still pass, the most a 16-bit count can state; one more drops the
    // transaction.
    if (tags_.size() + count > MAX_TAGS)
    {
        Drop();
        return Added::OVER_LIMIT;
    }
    for (size_t i = 0; i < count; ++i)
        tags_.push_back(sPermsTag{list.perms_tags[i].tag_id, list.perms_tags[i].tag_value});
    return Added::OK;
}

void TransactionAssembly::Build(sUnifiedTransStruct& record) const
{
    record = sUnifiedTransStruct{};
    const ZELF_TRANS_HEADER_EX2& h = header_ex2_;
    record.trans_id = h.trans_id;
    record.mid = static_cast<uint8_t>(h.mid & 0xFF);
    std::memcpy(record.firm_id, h.firm_id, TextLength(h.firm_id, sizeof h.firm_id));
    record.user = static_cast<uint32_t>(h.user_type);
    record.trans_size = static_cast<uint32_t>(data_.size());
    record.trans_data = data_.empty() ? nullptr : data_.data();
    record.kill_before = static_cast<uint16_t>(h.kill_before);
    const int perms = std::clamp<int>(h.perms_array_count, 0, ZEL_TRANS_PERMS_SIZE);
    record.perms_array_size = static_cast<uint16_t>(perms);
    std::copy_n(h.perms_array, perms, record.perms_array);
    record.user_name_len = TextLength(h.user_name, sizeof h.user_name);
    record.user_name = h.user_name;
    record.user_phone_len = TextLength(h.user_phone, sizeof h.user_phone);
    record.user_phone = h.user_phone;
    record.on_behalf_of_uid = static_cast<uint32_t>(h.OnBehalfOfUID);
}

void TransactionAssembly::Build(sUnifiedTransStructEx& record)
{
    record = sUnifiedTransStructEx{};
    // The cast selects the base overload; without it this call would pick this same function and
    // recurse without end.
    Build(static_cast<sUnifiedTransStruct&>(record));
    // The record holds only a pointer to the tag list, so the list is kept in this object, and
    // this overload cannot be const.
    tag_list_.tags = tags_.empty() ? nullptr : tags_.data();
    tag_list_.count = static_cast<uint32_t>(tags_.size());
    record.permitted_tags = &tag_list_;
}

void TransactionAssembly::Finish()
{
    data_.clear();
    tags_.clear();
    tag_list_ = sPermsTagList{};
    dropped_ = false;
}
