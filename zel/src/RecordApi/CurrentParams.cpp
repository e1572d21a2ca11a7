// Current parameter values: the presence mask, the packing by registered kinds and the sender of
// message 212.

#include "RecordApi/CurrentParams.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "RecordApi/RecordSend.h"
#include "RecordApi/Text.h"
#include "zel/Catalog.h"

namespace
{
using zel::recordapi::CopyText;

constexpr uint32_t CONNECTION_TYPE = 2;
constexpr uint32_t UNKNOWN_CLASS = 1; // send_current_params: the class was never described here
constexpr size_t MASK_BYTES = sizeof(sCurrentParams::mask);
constexpr size_t PACK_LINE = 4096;
static_assert(MASK_BYTES == sizeof(ZELF_CURRENT_PARAMS_EX::mask));
static_assert(sizeof(sCurrentParams::ldata) / sizeof(uint32_t) == ZEL_CURRENT_PARAMS_SLOTS &&
              sizeof(ZELF_CURRENT_PARAMS_EX::ldata) / sizeof(uint32_t) == ZEL_CURRENT_PARAMS_SLOTS &&
              sizeof(ZELF_CURRENT_PARAMS_EX::ddata) / sizeof(double) == ZEL_CURRENT_PARAMS_SLOTS);

bool BitSet(const sCurrentParams& record, size_t index)
{
    return (record.mask[index / 8] >> (index % 8) & 1) != 0;
}

// The connection-log line of one packing, cut at 4096 bytes. Made for every record sent, written only
// while the connection log is on: its text is not zero-filled.
class PackLine
{
public:
    PackLine() { text_[0] = '\0'; }
    template <typename... Args> void Add(const char* format, Args... args)
    {
        if (used_ + 1 >= PACK_LINE)
            return;
        const int n = std::snprintf(text_ + used_, PACK_LINE - used_, format, args...);
        if (n > 0)
            used_ = std::min(PACK_LINE - 1, used_ + static_cast<size_t>(n));
    }
    const char* c_str() const { return text_; }

private:
    char text_[PACK_LINE];
    size_t used_ = 0;
};

// A caller's code as far as the library reads it: at most 12 characters, terminated.
struct Code
{
    explicit Code(const char (&field)[13]) { CopyText(text, field); }
    char text[13] = {};
};
constexpr char NO_CODE[13] = {};
} // namespace

void ClearPacking(ZELF_CURRENT_PARAMS_EX& out)
{
    std::memset(&out, 0, offsetof(ZELF_CURRENT_PARAMS_EX, ldata));
    out.ddata_count = 0;
}

bool fill_enc_data(cEntryPoint& entry, const sCurrentParams& record, ZELF_CURRENT_PARAMS_EX& out)
{
    const _class_desc* cls = entry.find_class_held(record.class_code);
    if (cls == nullptr)
        return false;
    CopyText(out.class_code, record.class_code);
    CopyText(out.sec_code, record.sec_code);
    out.server_time = record.server_time;
    const uint32_t used = get_used_mask_size(&record);
    std::memcpy(out.mask, record.mask, used);
    out.mask_count = static_cast<int16_t>(used);

    const bool logging = entry.isLogEnabled();
    PackLine line;
    if (logging)
    {
        const sMaskParts parts = get_lo_and_hi_mask_parts(&record);
        line.Add("Pack params class %s sec %s lo %016llx hi %016llx ", out.class_code, out.sec_code,
                 static_cast<unsigned long long>(parts.lo), static_cast<unsigned long long>(parts.hi));
    }
    const size_t n = std::min<size_t>(used * 8u, std::min<size_t>(cls->count, ZEL_CLASS_PARAM_KINDS));
    int16_t longs = out.ldata_count;
    int16_t doubles = out.ddata_count;
    // The set bits below n in ascending order, a mask byte at a time.
    for (size_t byte = 0; byte * 8 < n; ++byte)
    {
        unsigned bits = record.mask[byte];
        if (n - byte * 8 < 8)
            bits &= (1u << (n - byte * 8)) - 1;
        if (!logging)
        {
            // Each list keeps the ascending order of its own values: integers and doubles apart.
            const unsigned integers = cls->integers[byte];
            for (unsigned b = bits & integers; b != 0; b &= b - 1)
                out.ldata[longs++] = record.ldata[byte * 8 + static_cast<size_t>(__builtin_ctz(b))];
            for (unsigned b = bits & ~integers; b != 0; b &= b - 1)
                out.ddata[doubles++] = record.ddata[byte * 8 + static_cast<size_t>(__builtin_ctz(b))];
            continue;
        }
        for (; bits != 0; bits &= bits - 1)
        {
            const size_t i = byte * 8 + static_cast<size_t>(__builtin_ctz(bits));
            if (cls->kinds[i] != 0)
            {
                out.ldata[longs++] = record.ldata[i];
                line.Add("long par (_%d) %d ", static_cast<int>(i), static_cast<int>(record.ldata[i]));
            }
            else
            {
                out.ddata[doubles++] = record.ddata[i];
                line.Add("double par (_%d) %f ", static_cast<int>(i), record.ddata[i]);
            }
        }
    }
    out.ldata_count = longs;
    out.ddata_count = doubles;
    if (logging)
    {
        line.Add("dsize %d lsize %d", static_cast<int>(out.ddata_count), static_cast<int>(out.ldata_count));
        entry.log("%s", line.c_str());
    }
    return true;
}

extern "C"
{

    ZEL_API void set_current_params_mask_bit(sCurrentParams* record, uint8_t index)
    {
        if (index < MASK_BYTES * 8)
            record->mask[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
    }

    ZEL_API bool test_mask_bit(const sCurrentParams* record, uint8_t index)
    {
        return index < MASK_BYTES * 8 && BitSet(*record, index);
    }

    ZEL_API uint32_t get_used_mask_size(const sCurrentParams* record)
    {
        // The mask as two little-endian words: the highest set bit's byte is the last one used.
        static_assert(std::endian::native == std::endian::little && MASK_BYTES == 16);
        uint64_t lo = 0;
        uint64_t hi = 0;
        std::memcpy(&lo, record->mask, 8);
        std::memcpy(&hi, record->mask + 8, 8);
        if (hi != 0)
            return 9 + static_cast<uint32_t>((63 - __builtin_clzll(hi)) >> 3);
        if (lo != 0)
            return 1 + static_cast<uint32_t>((63 - __builtin_clzll(lo)) >> 3);
        return 1;
    }

    ZEL_API sMaskParts get_lo_and_hi_mask_parts(const sCurrentParams* record)
    {
        sMaskParts parts{};
        for (size_t i = 0; i < 8; ++i)
        {
            parts.lo |= static_cast<uint64_t>(record->mask[i]) << (8 * i);
            parts.hi |= static_cast<uint64_t>(record->mask[8 + i]) << (8 * i);
        }
        return parts;
    }

    ZEL_API uint32_t send_current_params(uint32_t handle, const sCurrentParams* record)
    {
        return zel::recordapi::WithOpenSlot(
            handle,
            [&](cTCPEntryPoint& entry)
            {
                // The log lines' texts are made only while the log is on.
                const bool logging = entry.isLogEnabled();
                const Code cls(logging ? record->class_code : NO_CODE);
                const Code sec(logging ? record->sec_code : NO_CODE);
                const sMaskParts parts = logging ? get_lo_and_hi_mask_parts(record) : sMaskParts{};
                const auto lo = static_cast<unsigned long long>(parts.lo);
                const auto hi = static_cast<unsigned long long>(parts.hi);
                uint32_t result = ZEL_OK;
                if (entry.get_connection_type() == CONNECTION_TYPE)
                {
                    if (logging)
                        entry.log("Pack data for class %s sec %s mask %016llx %016llx", cls.text, sec.text,
                                  lo, hi);
                    ZELF_CURRENT_PARAMS_EX packed;
                    ClearPacking(packed);
                    if (!fill_enc_data(entry, *record, packed))
                    {
                        entry.log("Unknown class %s. Skip send", Code(record->class_code).text);
                        result = UNKNOWN_CLASS;
                    }
                    else
                        result = entry.send_held(N_ZELF_DATA_MAGIC_EX, &packed, true);
                }
                if (logging)
                    entry.log("current params: %s. %s, %d, %016llx, %016llx", cls.text, sec.text,
                              static_cast<int>(record->server_time), lo, hi);
                return result;
            });
    }

} // extern "C"
