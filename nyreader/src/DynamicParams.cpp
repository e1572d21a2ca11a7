// The dynamic-parameters reader's value copy and its inits.

#include "DynamicParams.h"

#include "ClassesReader.h"
#include "WriteAhead.h"
#include "jddata/BoundedFile.h"
#include "jddata/CurrentData.h"
#include "runtime/Errors.h"
#include "runtime/Ini.h"
#include "runtime/Path.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nyreader
{
namespace
{
// Where an element of the current-data file holds its class id, mask and values.
constexpr std::size_t ElementClassIdAt = 28;
constexpr std::size_t ElementMaskAt = 36;
constexpr std::size_t ElementValuesAt = 56;

// The first 4 bytes of each of four 8-byte values, side by side.
[[gnu::always_inline]] inline void CopyFourNarrow(const unsigned char* values, unsigned char* out)
{
#if defined(__SSE2__)
    // The low 32 bits of the four 64-bit lanes of two vectors, as bits: no value is converted.
    const __m128 low = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
    const __m128 high = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))));
#else
    for (std::size_t j = 0; j < 4; ++j)
        std::memcpy(out + 4 * j, values + 8 * j, 4);
#endif
}

// Copies a code cut to 12 characters and terminated.
void CopyCode(char (&field)[13], const char* code)
{
    std::strncpy(field, code, sizeof field - 1);
    field[sizeof field - 1] = 0;
}
} // namespace

bool FillDynamicParams(const ENC_DATA& change, const char* classCode, const char* secCode,
                       sDynamicParams& out)
{
    if (change.mask_size > sizeof out.mask || change.int_count > MaxValues || change.double_count > MaxValues)
        return false;
    out.number = change.number;
    out.value4 = change.value4;
    CopyCode(out.class_code, classCode);
    CopyCode(out.sec_code, secCode);
    out.value12 = change.value12;
    out.int_count = change.int_count;
    out.double_count = change.double_count;
    out.mask_size = change.mask_size;
    out.sec_id = change.sec_id;
    const auto* tail = reinterpret_cast<const unsigned char*>(&change) + sizeof change;
    std::memcpy(out.mask, tail, change.mask_size);
    tail += change.mask_size;
    std::memcpy(out.values4, tail, 4u * change.int_count);
    tail += 4u * change.int_count;
    std::memcpy(out.values8, tail, 8u * change.double_count);
    return true;
}

DynamicParamsReader::DynamicParamsReader() = default;
DynamicParamsReader::~DynamicParamsReader() = default;

DynamicParamsReader& DynamicParams()
{
    static DynamicParamsReader reader;
    return reader;
}

void CopyLastValues(const ElementValues& element, const std::vector<PARAMS_DESC>& params,
                    unsigned char* buffer)
{
    std::memcpy(buffer + LastParamsMaskOffset, element.mask, sizeof element.mask);
    std::size_t last = 0;
    for (std::size_t j = 0; j < sizeof element.mask; ++j)
        if (element.mask[j] != 0)
            last = j;
    const std::size_t count = std::min({8 * (last + 1), MaxValues, params.size()});
    for (std::size_t i = 0; i < count; ++i)
    {
        if ((element.mask[i / 8] & (1u << (i % 8))) == 0)
            continue;
        const unsigned char* value = element.values + 8 * i;
        if ((params[i].flags & 1u) != 0)
            std::memcpy(buffer + LastParamsSlots8Offset + 8 * i, value, 8);
        else
            std::memcpy(buffer + LastParamsSlots4Offset + 4 * i, value, 4);
    }
}

void CopyLastValues(const unsigned char* mask, const unsigned char* values, const ParamWidths& widths,
                    unsigned char* buffer)
{
    std::memcpy(buffer + LastParamsMaskOffset, mask, sizeof ElementValues{}.mask);
    for (std::size_t word = 0; word < 2; ++word)
    {
        uint64_t marked = 0;
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(&marked, mask + 8 * word, sizeof marked);
        else
            for (std::size_t j = 0; j < 8; ++j)
                marked |= static_cast<uint64_t>(mask[8 * word + j]) << (8 * j);
        marked &= widths.present[word];
        const std::size_t first = 64 * word;
        // Runs of marked slots (most classes mark their parameters in a row) are copied a group at a
        // time: two 64-bit values, or the first 4 bytes of four values.
        for (uint64_t bits = marked & widths.wide[word]; bits != 0;)
        {
            const auto at = static_cast<unsigned>(__builtin_ctzll(bits));
            const std::size_t i = first + at;
            if (((bits >> at) & 0x3u) == 0x3u)
            {
                std::memcpy(buffer + LastParamsSlots8Offset + 8 * i, values + 8 * i, 16);
                bits &= ~(uint64_t{0x3} << at);
            }
            else
            {
                std::memcpy(buffer + LastParamsSlots8Offset + 8 * i, values + 8 * i, 8);
                bits &= bits - 1;
            }
        }
        for (uint64_t bits = marked & ~widths.wide[word]; bits != 0;)
        {
            const auto at = static_cast<unsigned>(__builtin_ctzll(bits));
            const std::size_t i = first + at;
            if (((bits >> at) & 0xFu) == 0xFu)
            {
                CopyFourNarrow(values + 8 * i, buffer + LastParamsSlots4Offset + 4 * i);
                bits &= ~(uint64_t{0xF} << at);
            }
            else
            {
                std::memcpy(buffer + LastParamsSlots4Offset + 4 * i, values + 8 * i, 4);
                bits &= bits - 1;
            }
        }
    }
}

void DynamicParamsReader::InitFromSettings(const std::string& iniPath, const std::string& section)
{
    m_ready = false;
    const libv::Ini ini(iniPath);
    std::string path;
    ini.GetString(section.c_str(), "dynparams", "data.ny", path);
    Open(path);
}

void DynamicParamsReader::InitFromFile(const char* path)
{
    m_ready = false;
    if (path == nullptr || *path == 0)
        jdraise_ex(__FILE__, __LINE__, "provided dynparams file name is empty");
    Open(path);
}

void DynamicParamsReader::Open(const std::string& path)
{
    m_reopen = false;
    m_pending.clear();
    m_inPass = false;
    char full[libv::FullPathLimit + 1] = {};
    const bool resolved = libv::GetFullPath(full, path.c_str()) == 0;
    jddata::BoundedFile file;
    if (!resolved || file.Open(full) != 0)
        jdraise_ex(__FILE__, __LINE__, "dynparams file %s can not be opened", resolved ? full : path.c_str());
    file.Close();
    // A reload of the file the store holds open, at the size it was mapped at, reads through the views
    // the store has (they show the server's writes in place): mapping the blocks anew would fault every
    // page in again. Any other file is mapped afresh.
    auto store = std::make_shared<TCurrentData>();
    store->Init(full, false);
    if (m_store)
        store->TakeViewsOf(*m_store);
    m_store = std::move(store);
    m_store->LoadData();
    m_ready = true;
}

void DynamicParamsReader::Reopen()
{
    // The store is made anew: the views of a changed file are never taken over.
    m_reopen = true;
    auto store = std::make_shared<TCurrentData>();
    store->Init(m_store->Path(), false);
    m_store = store;
    m_store->LoadData();
    m_reopen = false;
}

void DynamicParamsReader::RaiseChanged(const std::string& why)
{
    m_reopen = true;
    jdraise_ex(__FILE__, __LINE__, "Current-data file '%s' %s; it is opened again on the next call",
               m_store->Path(), why.c_str());
}

void DynamicParamsReader::CheckStore(bool inPass)
{
    if (!m_pending.empty())
        RaiseChanged(std::exchange(m_pending, std::string()));
    if (m_reopen)
        Reopen();
    else if (!inPass)
    {
        if (const std::string why = m_store->Changed(); !why.empty())
            RaiseChanged(why);
    }
}

void DynamicParamsReader::BeginPass()
{
    m_inPass = false;
    if (!m_ready)
        return;
    // A change found here is the error of the pass's first read, and the read after it opens the file
    // again; a failed reopening is the error of that read.
    if (!m_reopen)
    {
        if (std::string why = m_store->Changed(); !why.empty())
        {
            m_pending = std::move(why);
            m_reopen = true;
        }
    }
    m_store->BeginPass();
    m_inPass = true;
}

void DynamicParamsReader::EndPass() noexcept
{
    m_inPass = false;
}

int DynamicParamsReader::ForEach(Callback callback)
{
    CheckStore(false);
    m_store->BeginPass();
    // The walk keeps the store it started with, whatever a callback opens meanwhile.
    const std::shared_ptr<TCurrentData> store = m_store;
    const int result = ForEachIn(*store, callback);
    if (const std::string why = store->Changed(); !why.empty() && store == m_store)
        RaiseChanged(why);
    return result;
}

int DynamicParamsReader::ForEachIn(TCurrentData& store, Callback callback)
{
    JdDataIFaces::ICurDataIterator iterator(store);
    const ClassesReader& classes = Classes();
    for (const ENC_DATA* change = iterator.Begin(0); change != nullptr && change->number >= 0;
         change = iterator.Next())
    {
        const char* classCode = classes.GetClassCode(change->class_id);
        const char* secCode = classCode ? classes.GetSecCode(change->class_id, change->sec_id) : nullptr;
        if (secCode == nullptr)
            continue;
        sDynamicParams record{};
        if (!FillDynamicParams(*change, classCode, secCode, record))
            jdraise_ex(__FILE__, __LINE__, "dynparams file %s has invalid change record %d", store.Path(),
                       change->number);
        const int32_t answer = callback(&record);
        if (answer == 2)
            return 1;
        if (answer != 1)
            return 0;
    }
    // A page the file no longer holds ends the walk short: the shortening is named, and the file opened
    // again on the next call.
    if (iterator.Shortened())
    {
        const std::string why = store.Changed();
        RaiseChanged(why.empty() ? "was shortened while read: an index page it counts could not be read"
                                 : why);
    }
    // A damaged index page ends the walk as a failure, as a record too large for the walk's record does.
    if (const std::string fault = iterator.Fault(); !fault.empty())
        jdraise_ex(__FILE__, __LINE__, "dynparams file %s has a damaged index: %s", store.Path(),
                   fault.c_str());
    return 1;
}

std::unique_ptr<ElementWriteAhead>
DynamicParamsReader::WriteAhead(const std::vector<const std::vector<SECURITY_DESC>*>& lists)
{
    std::size_t securities = 0;
    for (const std::vector<SECURITY_DESC>* list : lists)
        securities += list->size();
    if (!m_ready || securities < WriteAheadLeast)
        return nullptr;
    return std::make_unique<ElementWriteAhead>(m_store, lists, WriteAheadWorkers);
}

void DynamicParamsReader::LookAhead(const SECURITY_DESC& security)
{
    m_ahead = security.sec_id;
}

void DynamicParamsReader::LastValues(const SECURITY_DESC& security, unsigned char* buffer)
{
    CheckStore(m_inPass);
    if (!m_inPass)
        m_store->BeginPass();
    // The mask and the values the class's widths mark are copied from the element under its spin word,
    // only the values up to the mask's last marked one read from the server's file. The widths are
    // looked up before the word is taken, for the class the element is expected to have (the last one
    // read: a walk reads a class's securities one after another); the copy checks the element's class
    // against it, and copies the values only when it is that class. Another class is looked up, and the
    // copy made again.
    ElementCopy copy{buffer, m_lastClassId, Classes().GetClassWidths(m_lastClassId), 0};
    TCurrentData::MarkedCopy answer = TCurrentData::MarkedCopy::Unread;
    for (int attempt = 0; attempt < ClassAttempts; ++attempt)
    {
        answer = m_store->ReadElementAhead(security.sec_id, m_ahead, &ElementCopy::Read, &copy);
        if (answer != TCurrentData::MarkedCopy::Copied || copy.classId == copy.expected)
            break;
        copy.expected = copy.classId;
        copy.widths = Classes().GetClassWidths(copy.classId);
    }
    // A read that fails may be one the file's change cut short, or one of a head the server's file
    // now holds: the change is named first.
    if (answer != TCurrentData::MarkedCopy::Copied)
        if (const std::string why = m_store->Changed(); !why.empty())
            RaiseChanged(why);
    switch (answer)
    {
    case TCurrentData::MarkedCopy::Beyond:
        jdraise_ex(__FILE__, __LINE__, "invalid security in dynamic parameters request");
    case TCurrentData::MarkedCopy::Unread:
        jdraise_ex(__FILE__, __LINE__, "unknown error in dynamic parameters request");
    case TCurrentData::MarkedCopy::Copied:
        break;
    }
    if (copy.classId != copy.expected)
        jdraise_ex(__FILE__, __LINE__, "unknown error in dynamic parameters request");
    m_lastClassId = copy.classId;
    if (copy.widths == nullptr)
        jdraise_ex(__FILE__, __LINE__, "could not find parameters for class_id=%d",
                   static_cast<int>(copy.classId));
}

void DynamicParamsReader::ElementCopy::Read(const uint8_t* element, void* context)
{
    ElementCopy& into = *static_cast<ElementCopy*>(context);
    std::memcpy(&into.classId, element + ElementClassIdAt, sizeof into.classId);
    std::memcpy(into.buffer + LastParamsMaskOffset, element + ElementMaskAt, sizeof ElementValues{}.mask);
    if (into.classId == into.expected && into.widths != nullptr)
        CopyLastValues(element + ElementMaskAt, element + ElementValuesAt, *into.widths, into.buffer);
}

} // namespace nyreader
