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
using zel::recordapi::Chop;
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

// The mask's bytes as two little-endian words.
struct MaskWords
{
    explicit MaskWords(const uint8_t (&mask)[MASK_BYTES])
    {
        static_assert(std::endian::native == std::endian::little && MASK_BYTES == 16);
        std::memcpy(&lo, mask, 8);
        std::memcpy(&hi, mask + 8, 8);
    }
    uint64_t lo = 0;
    uint64_t hi = 0;
};

// The mask bytes up to its highest set bit's (1 for an empty mask).
uint32_t UsedMaskBytes(const MaskWords& mask)
{
    if (mask.hi != 0)
        return 9 + static_cast<uint32_t>((63 - __builtin_clzll(mask.hi)) >> 3);
    if (mask.lo != 0)
        return 1 + static_cast<uint32_t>((63 - __builtin_clzll(mask.lo)) >> 3);
    return 1;
}

// Bits 0 to n - 1 of the word of bits 64 * word to 64 * word + 63.
uint64_t BitsBelow(size_t n, size_t word)
{
    const size_t from = 64 * word;
    if (n <= from)
        return 0;
    return n - from >= 64 ? ~uint64_t{0} : (uint64_t{1} << (n - from)) - 1;
}

// Appends the runs of the set bits of bits (slots of one 64-bit mask word, from slot `from` on) to the
// plan's runs in ascending order; a run that goes on where the plan's last run of the same list (from
// run `first` on) ends lengthens it.
void AddRuns(uint64_t bits, unsigned from, uint8_t first, _pack_plan& plan)
{
    while (bits != 0)
    {
        const auto begin = static_cast<unsigned>(__builtin_ctzll(bits));
        // Adding the lowest set bit clears the lowest run and sets the bit after it (none at the top).
        const uint64_t after = bits + (bits & (~bits + 1));
        const unsigned end = after == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(after));
        _pack_run* last = plan.runs > first ? &plan.run[plan.runs - 1] : nullptr;
        if (last != nullptr && last->from + last->length == from + begin)
            last->length = static_cast<uint8_t>(last->length + end - begin);
        else
            plan.run[plan.runs++] = {static_cast<uint8_t>(from + begin), static_cast<uint8_t>(end - begin)};
        bits &= after;
    }
}

// Appends the runs [run, end) of values of `size` bytes, read from byte `from` of a record on and packed
// from byte `to` of a packing on, to the plan's pieces: a run's pieces go on 16 bytes apart, the last one
// past the run's end (the next run's pieces, or nothing that is read, take those bytes), except where it
// would read past the record: there it ends where the run ends. False for a run shorter than a piece
// there.
bool AddPieces(const _pack_run* run, const _pack_run* end, size_t from, size_t to, size_t size,
               _pack_plan& plan)
{
    for (; run != end; ++run)
    {
        const size_t in = from + run->from * size;
        const size_t bytes = run->length * size;
        for (size_t at = 0; at < bytes; at += 16)
        {
            size_t piece = at;
            if (in + piece + 16 > sizeof(sCurrentParams))
            {
                if (bytes < 16)
                    return false;
                piece = bytes - 16;
            }
            plan.piece[plan.pieces++] = {static_cast<uint16_t>(in + piece),
                                         static_cast<uint16_t>(to + piece)};
        }
        to += bytes;
    }
    return true;
}

// Makes the plan of a mask for the class: the set bits below the used mask and the class's count, the
// integers' runs apart from the doubles'.
void MakePlan(const _class_desc& cls, const MaskWords& mask, _pack_plan& plan)
{
    const uint32_t used = UsedMaskBytes(mask);
    const size_t n = std::min<size_t>(used * 8u, std::min<size_t>(cls.count, ZEL_CLASS_PARAM_KINDS));
    const MaskWords integers(cls.integers);
    const uint64_t lo = mask.lo & BitsBelow(n, 0);
    const uint64_t hi = mask.hi & BitsBelow(n, 1);
    plan.runs = 0;
    AddRuns(lo & integers.lo, 0, 0, plan);
    AddRuns(hi & integers.hi, 64, 0, plan);
    plan.long_runs = plan.runs;
    AddRuns(lo & ~integers.lo, 0, plan.long_runs, plan);
    AddRuns(hi & ~integers.hi, 64, plan.long_runs, plan);
    plan.longs =
        static_cast<int16_t>(__builtin_popcountll(lo & integers.lo) + __builtin_popcountll(hi & integers.hi));
    plan.doubles = static_cast<int16_t>(__builtin_popcountll(lo & ~integers.lo) +
                                        __builtin_popcountll(hi & ~integers.hi));
    plan.mask_count = static_cast<int16_t>(used);
    plan.pieces = 0;
    plan.pieced = AddPieces(plan.run, plan.run + plan.long_runs, offsetof(sCurrentParams, ldata),
                            offsetof(ZELF_CURRENT_PARAMS_EX, ldata), sizeof(uint32_t), plan) &&
                  AddPieces(plan.run + plan.long_runs, plan.run + plan.runs, offsetof(sCurrentParams, ddata),
                            offsetof(ZELF_CURRENT_PARAMS_EX, ddata), sizeof(double), plan);
    plan.lo = mask.lo;
    plan.hi = mask.hi;
    plan.count = cls.count;
}

// The class's plan for the mask, made again when it was made for another mask or count.
[[gnu::always_inline]] inline const _pack_plan& PlanFor(_class_desc& cls, const MaskWords& mask)
{
    _pack_plan& plan = cls.plan;
    if (plan.lo != mask.lo || plan.hi != mask.hi || plan.count != cls.count) [[unlikely]]
        MakePlan(cls, mask, plan);
    return plan;
}

// The `bytes` bytes at from to to (at least 8): two pieces of 8 bytes from both ends, or pieces of 16
// with the last one ending at the end.
[[gnu::always_inline]] inline void CopyBytes(void* to, const void* from, size_t bytes)
{
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    if (bytes <= 16)
    {
        __builtin_memcpy(out, in, 8);
        __builtin_memcpy(out + bytes - 8, in + bytes - 8, 8);
        return;
    }
    for (size_t at = 0; at + 16 < bytes; at += 16)
        __builtin_memcpy(out + at, in + at, 16);
    __builtin_memcpy(out + bytes - 16, in + bytes - 16, 16);
}

// The values of the runs [run, end) of from appended at to in order; the end of what was appended.
template <typename T>
[[gnu::always_inline]] inline T* TakeRuns(const _pack_run* run, const _pack_run* end, const T* from, T* to)
{
    static_assert(sizeof(T) >= 4);
    for (; run != end; ++run)
    {
        const unsigned length = run->length;
        if (length == 1)
            *to = from[run->from];
        else
            CopyBytes(to, from + run->from, length * sizeof(T));
        to += length;
    }
    return to;
}

// The codes, the time and the mask of record into out: the codes cut at 12 characters. The bytes the
// frame does not take (those after a code's NUL, the mask bytes past its count) are copied as they are.
void CopyHead(const sCurrentParams& record, ZELF_CURRENT_PARAMS_EX& out)
{
    static_assert(offsetof(sCurrentParams, class_code) == offsetof(ZELF_CURRENT_PARAMS_EX, class_code) &&
                  offsetof(sCurrentParams, sec_code) == offsetof(ZELF_CURRENT_PARAMS_EX, sec_code) &&
                  offsetof(sCurrentParams, server_time) == offsetof(ZELF_CURRENT_PARAMS_EX, server_time) &&
                  offsetof(sCurrentParams, mask) == offsetof(ZELF_CURRENT_PARAMS_EX, mask_count));
    std::memcpy(&out, &record, offsetof(sCurrentParams, mask));
    Chop(out.class_code);
    Chop(out.sec_code);
    std::memcpy(out.mask, record.mask, MASK_BYTES);
}

// The values of record by the plan into out, after the counts out has (zero after ClearPacking). Records
// of one class mostly come with one mask: its plan is made once. Each list keeps the ascending order of
// its own values: integers and doubles apart.
[[gnu::always_inline]] inline void PackByRuns(const sCurrentParams& record, const _pack_plan& plan,
                                              ZELF_CURRENT_PARAMS_EX& out)
{
    out.mask_count = plan.mask_count;
    const _pack_run* runs = plan.run;
    TakeRuns(runs, runs + plan.long_runs, record.ldata, out.ldata + out.ldata_count);
    TakeRuns(runs + plan.long_runs, runs + plan.runs, record.ddata, out.ddata + out.ddata_count);
    out.ldata_count = static_cast<int16_t>(out.ldata_count + plan.longs);
    out.ddata_count = static_cast<int16_t>(out.ddata_count + plan.doubles);
}
} // namespace

void ClearPacking(ZELF_CURRENT_PARAMS_EX& out)
{
    std::memset(&out, 0, offsetof(ZELF_CURRENT_PARAMS_EX, ldata));
    out.ddata_count = 0;
}

bool fill_enc_data(cEntryPoint& entry, const sCurrentParams& record, ZELF_CURRENT_PARAMS_EX& out)
{
    _class_desc* cls = entry.find_class_field_held(record.class_code);
    if (cls == nullptr)
        return false;
    CopyHead(record, out);
    const MaskWords mask(record.mask);

    if (!entry.isLogEnabled())
    {
        PackByRuns(record, PlanFor(*cls, mask), out);
        return true;
    }

    const uint32_t used = UsedMaskBytes(mask);
    out.mask_count = static_cast<int16_t>(used);
    const size_t n = std::min<size_t>(used * 8u, std::min<size_t>(cls->count, ZEL_CLASS_PARAM_KINDS));
    PackLine line;
    const sMaskParts parts = get_lo_and_hi_mask_parts(&record);
    line.Add("Pack params class %s sec %s lo %016llx hi %016llx ", out.class_code, out.sec_code,
             static_cast<unsigned long long>(parts.lo), static_cast<unsigned long long>(parts.hi));
    int16_t longs = out.ldata_count;
    int16_t doubles = out.ddata_count;
    // The set bits below n in ascending order, a mask byte at a time.
    for (size_t byte = 0; byte * 8 < n; ++byte)
    {
        unsigned bits = record.mask[byte];
        if (n - byte * 8 < 8)
            bits &= (1u << (n - byte * 8)) - 1;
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
    line.Add("dsize %d lsize %d", static_cast<int>(out.ddata_count), static_cast<int>(out.ldata_count));
    entry.log("%s", line.c_str());
    return true;
}

bool PackForSend(cEntryPoint& entry, const sCurrentParams& record, SendPacking& out)
{
    _class_desc* cls = entry.find_class_field_held(record.class_code);
    if (cls == nullptr)
        return false;
    ZELF_CURRENT_PARAMS_EX& frame = out.frame;
    CopyHead(record, frame);
    const _pack_plan& plan = PlanFor(*cls, MaskWords(record.mask));
    if (!plan.pieced) [[unlikely]]
    {
        frame.ldata_count = 0;
        frame.ddata_count = 0;
        PackByRuns(record, plan, frame);
        return true;
    }
    // A run's last piece ends at most 12 bytes (integers) or 8 bytes (doubles) past the run: on values
    // of the same list that later pieces write, in the doubles' count and values (written after the
    // integers' pieces, the counts after all of them), or in the room behind the frame.
    static_assert(offsetof(ZELF_CURRENT_PARAMS_EX, ddata) + sizeof frame.ddata + 8 <= sizeof out);
    const auto* from = reinterpret_cast<const unsigned char*>(&record);
    auto* to = reinterpret_cast<unsigned char*>(&out);
    const _pack_piece* end = plan.piece + plan.pieces;
#pragma GCC unroll 4
    for (const _pack_piece* piece = plan.piece; piece != end; ++piece)
        __builtin_memcpy(to + piece->to, from + piece->from, 16);
    frame.mask_count = plan.mask_count;
    frame.ldata_count = plan.longs;
    frame.ddata_count = plan.doubles;
    return true;
}

namespace
{
// Packs and sends record as message 212 on a connection of the type that takes it: the send's result, or
// UNKNOWN_CLASS for a class never described on the connection (logged).
uint32_t SendPacked(cTCPEntryPoint& entry, const sCurrentParams& record)
{
    ZELF_CURRENT_PARAMS_EX packed;
    ClearPacking(packed);
    if (!fill_enc_data(entry, record, packed))
    {
        entry.log("Unknown class %s. Skip send", Code(record.class_code).text);
        return UNKNOWN_CLASS;
    }
    return entry.send_held(N_ZELF_DATA_MAGIC_EX, &packed, true);
}

// send_current_params with the connection log off: SendPacked without the packing's log line.
uint32_t SendQuiet(cTCPEntryPoint& entry, const sCurrentParams& record)
{
    if (entry.get_connection_type() != CONNECTION_TYPE)
        return ZEL_OK;
    SendPacking packed;
    if (!PackForSend(entry, record, packed))
    {
        entry.log("Unknown class %s. Skip send", Code(record.class_code).text);
        return UNKNOWN_CLASS;
    }
    return entry.send_held(N_ZELF_DATA_MAGIC_EX, &packed.frame, true);
}

// send_current_params with the connection log on: the lines around the send.
uint32_t SendLogged(cTCPEntryPoint& entry, const sCurrentParams& record)
{
    const Code cls(record.class_code);
    const Code sec(record.sec_code);
    const sMaskParts parts = get_lo_and_hi_mask_parts(&record);
    const auto lo = static_cast<unsigned long long>(parts.lo);
    const auto hi = static_cast<unsigned long long>(parts.hi);
    uint32_t result = ZEL_OK;
    if (entry.get_connection_type() == CONNECTION_TYPE)
    {
        entry.log("Pack data for class %s sec %s mask %016llx %016llx", cls.text, sec.text, lo, hi);
        result = SendPacked(entry, record);
    }
    entry.log("current params: %s. %s, %d, %016llx, %016llx", cls.text, sec.text,
              static_cast<int>(record.server_time), lo, hi);
    return result;
}
} // namespace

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
        // The highest set bit's byte is the last one used.
        return UsedMaskBytes(MaskWords(record->mask));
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

    [[gnu::flatten]] ZEL_API uint32_t send_current_params(uint32_t handle, const sCurrentParams* record)
    {
        return zel::recordapi::WithOpenSlot(handle,
                                            [&](cTCPEntryPoint& entry)
                                            {
                                                // The log lines' texts are made only while the log is on.
                                                if (entry.isLogEnabled())
                                                    return SendLogged(entry, *record);
                                                return SendQuiet(entry, *record);
                                            });
    }

} // extern "C"
