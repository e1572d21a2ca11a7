// The security description pack: copies of descriptions of every kind and packed current parameters,
// sent as one list bracket of descriptions followed by the parameters, all under the slot lock.

#include <vector>

#include "Connection/ConnectionTable.h"
#include "RecordApi/CurrentParams.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

struct sSecDescPack
{
    uint32_t handle;
    uint32_t status = 0; // the result of the last send step
    std::vector<ZELF_CURRENT_PARAMS_EX> params;
#define ZEL_DESCRIPTION(R, message, logName, LEGS) std::vector<R> list_##R;
#include "zel/DescriptionRecords.def"
};

namespace
{
// The slot lock of the pack's handle first, then the entry lock when the slot is open; work(entry)
// runs either way, with a null entry for a closed slot.
template <typename Work> auto SlotFirst(const sSecDescPack& pack, Work&& work)
{
    const OpenSlot slot(pack.handle);
    cTCPEntryPoint* entry = slot.entry();
    if (entry != nullptr)
        entry->lock_entry();
    struct Release
    {
        cTCPEntryPoint* entry;
        ~Release()
        {
            if (entry != nullptr)
                entry->unlock_entry();
        }
    } release{entry};
    return work(entry);
}

uint32_t SecuritiesHeld(const sSecDescPack& pack)
{
    size_t n = 0;
#define ZEL_DESCRIPTION(R, message, logName, LEGS) n += pack.list_##R.size();
#include "zel/DescriptionRecords.def"
    return static_cast<uint32_t>(n);
}

void Empty(sSecDescPack& pack)
{
    pack.params.clear();
#define ZEL_DESCRIPTION(R, message, logName, LEGS) pack.list_##R.clear();
#include "zel/DescriptionRecords.def"
}

// The bracket of descriptions, list by list in the table's order; 0 or the first failure.
uint32_t SendDescriptions(const sSecDescPack& pack)
{
    if (SecuritiesHeld(pack) == 0)
        return ZEL_OK;
    uint32_t result = send_BEGIN_LIST_MAGIC(pack.handle);
#define ZEL_DESCRIPTION(R, message, logName, LEGS)                                                           \
    for (size_t i = 0; result == ZEL_OK && i < pack.list_##R.size(); ++i)                                    \
        result = send_##R##_no_list(pack.handle, &pack.list_##R[i]);
#include "zel/DescriptionRecords.def"
    if (result == ZEL_OK)
        result = send_END_LIST_MAGIC(pack.handle);
    return result;
}
} // namespace

extern "C"
{

    ZEL_API sSecDescPack* new_sSecDescPack(uint32_t handle)
    {
        auto* pack = new sSecDescPack;
        pack->handle = handle;
        return pack;
    }

#define ZEL_DESCRIPTION(R, message, logName, LEGS)                                                           \
    ZEL_API void push_back_##R(sSecDescPack* pack, const R* record)                                          \
    {                                                                                                        \
        SlotFirst(*pack, [&](cTCPEntryPoint*) { pack->list_##R.push_back(*record); });                       \
    }
#include "zel/DescriptionRecords.def"

    ZEL_API void push_back_sCurrentParams(sSecDescPack* pack, const sCurrentParams* record)
    {
        SlotFirst(*pack,
                  [&](cTCPEntryPoint* entry)
                  {
                      if (entry == nullptr)
                          return;
                      ZELF_CURRENT_PARAMS_EX packed{};
                      if (fill_enc_data(*entry, *record, packed))
                          pack->params.push_back(packed);
                  });
    }

    ZEL_API uint32_t get_sSecDescPack_securities_size(sSecDescPack* pack)
    {
        return SlotFirst(*pack, [&](cTCPEntryPoint*) { return SecuritiesHeld(*pack); });
    }

    ZEL_API uint32_t get_sSecDescPack_params_size(sSecDescPack* pack)
    {
        return SlotFirst(*pack, [&](cTCPEntryPoint*) { return static_cast<uint32_t>(pack->params.size()); });
    }

    ZEL_API uint32_t send_sSecDescPack(sSecDescPack* pack)
    {
        return SlotFirst(*pack,
                         [&](cTCPEntryPoint* entry)
                         {
                             if (entry == nullptr)
                                 return pack->status = ZEL_NOT_OPEN;
                             pack->status = SendDescriptions(*pack);
                             if (pack->status != ZEL_OK)
                                 return pack->status; // kept whole for a resend
                             for (const ZELF_CURRENT_PARAMS_EX& p : pack->params)
                                 if ((pack->status = entry->sendmsg(N_ZELF_DATA_MAGIC_EX, &p, true)) !=
                                     ZEL_OK)
                                     break;
                             Empty(*pack);
                             return pack->status;
                         });
    }

    ZEL_API void zero_sSecDescPack(sSecDescPack* pack)
    {
        SlotFirst(*pack, [&](cTCPEntryPoint*) { Empty(*pack); });
    }

    ZEL_API void delete_sSecDescPack(sSecDescPack* pack)
    {
        if (pack == nullptr)
            return;
        zero_sSecDescPack(pack);
        delete pack;
    }

} // extern "C"
