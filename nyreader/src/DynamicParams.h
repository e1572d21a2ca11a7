#pragma once

// The dynamic-parameters reader: the present values of a security copied into the caller's buffer in
// the width its class's parameter descriptions give, and the ready state of the current-data store.

#include "jddata/Descriptors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TCurrentData;
struct ENC_DATA;
namespace nyreader
{
class ElementWriteAhead;
}

#pragma pack(push, 1)
// The record of the dynamic-parameters walk: one change record with its class and security codes.
struct sDynamicParams
{
    int32_t number;
    uint32_t value4;
    char class_code[13];
    char sec_code[13];
    uint32_t value12;
    uint8_t int_count;
    uint8_t double_count;
    uint8_t mask_size;
    uint32_t sec_id;
    uint8_t mask[16];
    uint8_t values4[128 * 4];
    uint8_t values8[128 * 8];
};
#pragma pack(pop)
static_assert(sizeof(sDynamicParams) == 1597);

namespace nyreader
{

// The buffer of get_sSecurityDesc_last_dynamic_params.
inline constexpr std::size_t LastParamsMaskOffset = 0;
inline constexpr std::size_t LastParamsSlots4Offset = 16;
inline constexpr std::size_t LastParamsSlots8Offset = 528;
inline constexpr std::size_t LastParamsSize = 1552;
inline constexpr std::size_t MaxValues = 128;

// One security's element as the current-data file holds it: the presence mask and 128 values of 8
// bytes each (a 32-bit value in the first 4 bytes).
struct ElementValues
{
    unsigned char mask[16];
    unsigned char values[MaxValues * 8];
};

// Fills the zeroed record from a change record whose mask and values follow its fixed part; false when
// they do not fit the record (a mask beyond 16 bytes, more than 128 values of either width).
bool FillDynamicParams(const ENC_DATA& change, const char* classCode, const char* secCode,
                       sDynamicParams& out);

// Writes the mask to the buffer, then each present value i below the class's parameter count into its
// 8-byte slot when bit 0 of parameter i's flags is set, else its first 4 bytes into its 4-byte slot;
// every other slot keeps its bytes.
void CopyLastValues(const ElementValues& element, const std::vector<PARAMS_DESC>& params,
                    unsigned char* buffer);

// Which value slots of a class the copy writes, made once per class from its parameter descriptions: bit
// i of `present` for each parameter i below 128, bit i of `wide` when its values are 64-bit.
struct ParamWidths
{
    uint64_t present[2] = {0, 0};
    uint64_t wide[2] = {0, 0};
};
// The widths of the class's parameter descriptions.
inline ParamWidths WidthsOf(const std::vector<PARAMS_DESC>& params)
{
    ParamWidths widths;
    const std::size_t count = std::min(MaxValues, params.size());
    for (std::size_t i = 0; i < count; ++i)
    {
        const uint64_t bit = uint64_t{1} << (i % 64);
        widths.present[i / 64] |= bit;
        if ((params[i].flags & 1u) != 0)
            widths.wide[i / 64] |= bit;
    }
    return widths;
}

// CopyLastValues over the 16 mask bytes and the 128 values of 8 bytes of an element, with the class's
// widths: the same bytes written, visiting only the marked slots.
void CopyLastValues(const unsigned char* mask, const unsigned char* values, const ParamWidths& widths,
                    unsigned char* buffer);

class DynamicParamsReader
{
public:
    // Reads dynparams (default "data.ny") from the section of the ini file and opens the store; raises.
    void InitFromSettings(const std::string& iniPath, const std::string& section);
    // Opens the store from the file; a null or empty path raises "provided dynparams file name is empty".
    void InitFromFile(const char* path);

    // True while an opened and loaded store is there.
    bool Ready() const { return m_ready; }

    using Callback = int32_t (*)(const void*);
    // Hands each change record of a known class and security to the callback, up to the first record of
    // a negative number: 1 at the end or when the callback answered 2, 0 when it answered other than 1.
    // A record too large for sDynamicParams raises, naming the file.
    int ForEach(Callback callback);
    // Copies the security's present values into the 1552-byte buffer (CopyLastValues); raises
    // "invalid security in dynamic parameters request" for a sec_id not below the maximum element count.
    // Outside a pass each call first checks the file (see CheckStore).
    void LastValues(const SECURITY_DESC& security, unsigned char* buffer);
    // A pass of LastValues calls (a walk over securities): the file is checked once at its start instead
    // of at each call; a read the file's change cuts short still raises.
    void BeginPass();
    void EndPass() noexcept;
    // Makes the security's element the one that the next LastValues starts reading meanwhile (a walk's
    // security a few calls ahead).
    void LookAhead(const SECURITY_DESC& security);
    // The workers that take the write faults of a walk's elements ahead of its copies (see
    // ElementWriteAhead) over the lists' securities: null without a ready store or for fewer than
    // WriteAheadLeast securities (a walk that short costs less than starting a thread).
    std::unique_ptr<ElementWriteAhead>
    WriteAhead(const std::vector<const std::vector<SECURITY_DESC>*>& lists);
    // One worker: it keeps ahead of the walk, whose copies cost more than its touches.
    static constexpr unsigned WriteAheadWorkers = 1;
    static constexpr std::size_t WriteAheadLeast = 4096;

    DynamicParamsReader();
    ~DynamicParamsReader();
    DynamicParamsReader(const DynamicParamsReader&) = delete;
    DynamicParamsReader& operator=(const DynamicParamsReader&) = delete;

private:
    void Open(const std::string& path);
    // The server's file may be shortened, emptied or replaced while the store maps it: a change found
    // raises "Current-data file '<path>' <what changed>; it is opened again on the next call", and the
    // next call opens the file anew (raising what that raises, until an opening succeeds). `inPass`
    // leaves the check of the file to the pass's start.
    void CheckStore(bool inPass);
    void Reopen();
    [[noreturn]] void RaiseChanged(const std::string& why);
    int ForEachIn(TCurrentData& store, Callback callback);

    // What the copy of LastValues reads under an element's word: its class id and mask into the buffer,
    // and, when the class is the one expected, the values its widths mark.
    struct ElementCopy
    {
        unsigned char* buffer;
        uint32_t expected;
        const ParamWidths* widths;
        uint32_t classId;
        static void Read(const uint8_t* element, void* context);
    };
    // The copies of one LastValues call at most: another class is looked up and copied again (an element
    // whose class keeps changing under the reads fails).
    static constexpr int ClassAttempts = 3;

    // Shared with a walk's write-ahead, which a store opened meanwhile does not end.
    std::shared_ptr<TCurrentData> m_store;
    uint32_t m_ahead = UINT32_MAX;
    // The class of the element LastValues read last.
    uint32_t m_lastClassId = 0;
    bool m_ready = false;
    // The store is to be opened again before the next read; the change a pass's start found, which the
    // pass's first read raises.
    bool m_reopen = false;
    std::string m_pending;
    bool m_inPass = false;
};

// The process's dynamic-parameters reader, which the reader's C interface uses.
DynamicParamsReader& DynamicParams();

} // namespace nyreader
