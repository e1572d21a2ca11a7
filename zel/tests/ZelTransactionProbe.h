#pragma once
// Builders of the transaction messages a server sends, and a probe that plays the caller's transaction
// callback: it keeps a deep copy of every transaction delivered and fills the reply as the test says.

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zel/Catalog.h"
#include "zel/Transactions.h"

namespace zel_test
{
inline ZELF_TRANS_HEADER_EX2 Header(uint16_t transId, const char* user = "trader")
{
    ZELF_TRANS_HEADER_EX2 h{};
    h.trans_id = transId;
    h.mid = 300; // arrives as its low byte, 44
    std::snprintf(h.firm_id, sizeof h.firm_id, "%s", "MC0139600000");
    h.user_type = 77001;
    std::snprintf(h.user_id, sizeof h.user_id, "%s", "U1");
    h.trans_size = 999;
    h.kill_before = 12;
    h.perms_array_count = 3;
    h.perms_array[0] = 10;
    h.perms_array[1] = 20;
    h.perms_array[2] = 30;
    std::snprintf(h.user_name, sizeof h.user_name, "%s", user);
    std::snprintf(h.user_phone, sizeof h.user_phone, "%s", "+7 495 000");
    h.OnBehalfOfUID = 4242;
    return h;
}

inline ZELF_VBUFFER Piece(uint16_t flag, const std::string& bytes)
{
    ZELF_VBUFFER p{};
    p.part_flag = flag;
    p.vbuffer_count = static_cast<int16_t>(bytes.size());
    std::memcpy(p.vbuffer, bytes.data(), bytes.size());
    return p;
}

inline ZELF_PERMS_TAG_LIST Tags(std::initializer_list<std::pair<uint32_t, uint32_t>> tags)
{
    ZELF_PERMS_TAG_LIST l{};
    for (const auto& [id, value] : tags)
    {
        l.perms_tags[l.perms_tags_count].tag_id = id;
        l.perms_tags[l.perms_tags_count].tag_value = value;
        ++l.perms_tags_count;
    }
    return l;
}

// One delivered transaction, copied out of the library's record.
struct Delivered
{
    bool ex = false;
    sUnifiedTransStruct record{};
    std::string data;
    bool dataNull = false;
    std::string userName;
    std::string userPhone;
    std::vector<sPermsTag> tags;
    const sPermsTag* beyondLastTag = nullptr; // the reader's answer for index == count
};

struct TransactionProbe
{
    std::mutex mutex;
    std::vector<Delivered> delivered;
    std::function<void(sUnifiedTransReply&)> fill; // fills the reply; empty: left cleared
    std::function<void()> during;                  // runs inside the callback

    std::vector<Delivered> Delivered_()
    {
        std::lock_guard lock(mutex);
        return delivered;
    }

    static void Copy(Delivered& d, const sUnifiedTransStruct* t)
    {
        d.record = *t;
        d.dataNull = t->trans_data == nullptr;
        if (t->trans_data != nullptr)
            d.data.assign(reinterpret_cast<const char*>(t->trans_data), t->trans_size);
        d.userName.assign(t->user_name, t->user_name_len);
        d.userPhone.assign(t->user_phone, t->user_phone_len);
    }
    void Finish(Delivered d, sUnifiedTransReply* reply)
    {
        if (during)
            during();
        if (fill)
            fill(*reply);
        std::lock_guard lock(mutex);
        delivered.push_back(std::move(d));
    }
    static uint32_t OnTransaction(sUnifiedTransStruct* t, sUnifiedTransReply* reply, void* tag)
    {
        auto* probe = static_cast<TransactionProbe*>(tag);
        Delivered d;
        Copy(d, t);
        probe->Finish(std::move(d), reply);
        return 0;
    }
    static uint32_t OnTransactionEx(sUnifiedTransStructEx* t, sUnifiedTransReply* reply, void* tag)
    {
        auto* probe = static_cast<TransactionProbe*>(tag);
        Delivered d;
        d.ex = true;
        Copy(d, t);
        const uint16_t n = get_sUnifiedTransStructEx_permitted_tags_count(t);
        for (uint16_t i = 0; i < n; ++i)
            d.tags.push_back(*get_sUnifiedTransStructEx_permitted_tag(t, i));
        d.beyondLastTag = get_sUnifiedTransStructEx_permitted_tag(t, n);
        probe->Finish(std::move(d), reply);
        return 1; // the library does not use it
    }
};
} // namespace zel_test
