// Feeds arbitrary incoming transactions to the gateway's intake: the input is read as a transaction
// header 160 (image of the wire record, its texts terminated as the decoder leaves them), a list of
// permitted tags and the data in pieces, which are joined as the client library joins them. The header
// becomes transaction data and the data is cut into the fields of one of a fixed set of descriptions
// (fixed, trimmed, dynamic, rest, enumerated and hidden fields). Each transaction is read or refused
// with a transaction error, never crashes or reads out of bounds; a read transaction has every field of
// its description with a value no longer than the data, and a hidden value never reaches the log text.
#include "Vesk/TransactError.h"
#include "Vesk/TransactionFields.h"
#include "Vesk/TransactionIntake.h"

#include "Containers/TransactionContainer.h"
#include "NameTables/NameTables.h"
#include "zel/WireRecords.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr const char* Secret = "s3cr3t";

struct Input
{
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::size_t Take(void* out, std::size_t count)
    {
        const std::size_t n = std::min(count, size - at);
        if (n > 0)
            std::memcpy(out, data + at, n);
        at += n;
        return n;
    }
    uint8_t Byte()
    {
        uint8_t b = 0;
        Take(&b, 1);
        return b;
    }
    bool Done() const { return at >= size; }
};

TS::CTransaction::CField Field(const char* name, uint16_t size, uint32_t info, uint16_t type = 0,
                               uint32_t flags = 0)
{
    TS::CTransaction::CField f;
    f.SetName(name);
    f.SetSize(size);
    f.SetFieldInfo(info);
    f.SetType(type);
    f.SetFlags(flags);
    return f;
}

std::vector<TS::CTransaction> Descriptions()
{
    const auto dynamic = static_cast<uint16_t>(TS::FT_DYNAMIC_CHAR);
    std::vector<TS::CTransaction> list(4);
    list[0].AddField(Field("account", 12, 1));
    list[0].AddField(Field("side", 1, 2));
    list[0].GetFields()[1].GetEnumValues().Add(Library::Lang::English, "B", "Buy");
    list[0].GetFields()[1].GetEnumValues().Add(Library::Lang::English, " ", "none");
    list[0].SetCheckEnumValues(true);
    list[0].AddField(Field("comment", 0, 3, dynamic));
    list[1].AddField(Field("password", 6, 4));
    list[1].AddField(Field("body", 0, TS::Vesk::RestFieldInfo));
    list[2].AddField(Field("qty", 4, 5));
    list[2].GetFields()[0].ClearTrim();
    list[2].AddField(Field("note", 0, 6, dynamic));
    list[3].AddField(Field("empty", 0, 7));
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        list[i].SetTransId(static_cast<uint16_t>(i + 1));
        list[i].SetTransName("T" + std::to_string(i));
    }
    return list;
}

// The header as the decoder hands it on: counts within their lists, texts terminated.
ZELF_TRANS_HEADER_EX2 ReadHeader(Input& in)
{
    ZELF_TRANS_HEADER_EX2 h{};
    in.Take(&h, sizeof h);
    h.firm_id[sizeof h.firm_id - 1] = '\0';
    h.user_id[sizeof h.user_id - 1] = '\0';
    h.user_name[sizeof h.user_name - 1] = '\0';
    h.user_phone[sizeof h.user_phone - 1] = '\0';
    h.perms_array_count = static_cast<int16_t>(std::clamp<int>(h.perms_array_count, 0, 10));
    return h;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const std::vector<TS::CTransaction> descriptions = Descriptions();
    Input in{data, size};
    const ZELF_TRANS_HEADER_EX2 header = ReadHeader(in);

    TS::Vesk::CIncomingTransaction incoming;
    const std::size_t tagCount = in.Byte() % 65;
    for (std::size_t i = 0; i < tagCount && !in.Done(); ++i)
    {
        TS::CPermsTag tag;
        in.Take(&tag.tagId, sizeof tag.tagId);
        in.Take(&tag.tagValue, sizeof tag.tagValue);
        incoming.tags.push_back(tag);
    }
    // The stated text lengths are the fuzzer's too: the intake must not trust them past the NUL.
    incoming.userNameLength = static_cast<uint16_t>(in.Byte() << 8 | in.Byte());
    incoming.userPhoneLength = in.Byte();
    std::string body;
    while (!in.Done())
    {
        uint8_t piece[255];
        const std::size_t n = in.Take(piece, in.Byte());
        body.append(reinterpret_cast<const char*>(piece), n);
    }

    incoming.transId = header.trans_id;
    incoming.mid = static_cast<uint8_t>(header.mid);
    incoming.firmId = header.firm_id;
    incoming.user = static_cast<uint32_t>(header.user_type);
    incoming.killBefore = static_cast<uint16_t>(header.kill_before);
    incoming.onBehalfOfUid = static_cast<uint32_t>(header.OnBehalfOfUID);
    incoming.permsCount = static_cast<uint16_t>(header.perms_array_count);
    incoming.perms = header.perms_array;
    incoming.userName = header.user_name;
    incoming.userPhone = header.user_phone;
    incoming.data = body.empty() ? nullptr : reinterpret_cast<const uint8_t*>(body.data());
    incoming.size = body.size();

    const auto transaction = TS::Vesk::MakeTransData(incoming, 1, "P", 1);
    if (std::strlen(transaction->GetUserName()) > 256 || std::strlen(transaction->GetFirmId()) > 12 ||
        transaction->GetPerms().size() != incoming.permsCount)
        __builtin_trap();

    const TS::CTransaction& description = descriptions[header.trans_id % descriptions.size()];
    TS::Vesk::CTransCursor cursor{incoming.data, incoming.size, 0};
    std::string stream;
    try
    {
        // The portal masks by field info (its setting or the kernel), never by a field's flags.
        TS::Vesk::ParseFields(*transaction, "CLS", description, cursor, stream,
                              [](const TS::Kernel::CTransData&, const TS::CTransaction::CField& f)
                              { return f.GetFieldInfo() == 4 || f.GetFieldInfo() == 6; },
                              {});
        if (transaction->GetFields().size() != description.GetFields().size())
            __builtin_trap();
    }
    catch (const TS::Exception::CExTransact& e)
    {
        if (e.ReplyStatus() != 'u' && e.ReplyStatus() != 'f')
            __builtin_trap();
    }
    for (const TS::Kernel::CField& f : transaction->GetFields())
        if (f.GetValue() == nullptr || f.GetSize() > std::max<std::size_t>(incoming.size, 12))
            __builtin_trap();
    // The hidden fields (password, note) are never written in the clear.
    const bool secretInData = body.find(Secret) != std::string::npos;
    if (secretInData && description.GetTransId() == 3 && stream.find(Secret) != std::string::npos)
        __builtin_trap();
    if (description.GetTransId() == 2)
    {
        const std::size_t at = stream.find("[password=");
        if (at != std::string::npos && stream.compare(at, 14, "[password=***]") != 0)
            __builtin_trap();
    }
    return 0;
}
