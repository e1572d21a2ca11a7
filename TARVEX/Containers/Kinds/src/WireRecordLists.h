#pragma once
// Per-reader lists of wire records for records that go out as several wire records (one per chunk of a
// class-code list). One list per reader slot; a fill rebuilds its reader's list, a send walks it. Each
// list is used by its reader's thread only; the records are freed when the list is rebuilt and the last
// ones when the process ends.

#include <array>
#include <cstdint>
#include <vector>

#include "Containers/ReaderSlot.h"

#include "zel/RecordApi.h"

namespace TS
{

// The record API's lifecycle functions of a plain wire record.
template <typename R> struct ZelRecordOps;
#define TS_ZEL_RECORD_OPS(R)                                                                                 \
    template <> struct ZelRecordOps<R>                                                                       \
    {                                                                                                        \
        static R* New() { return new_##R(); }                                                                \
        static void Zero(R* record) { zero_##R(record); }                                                    \
        static void Delete(R* record) { delete_##R(record); }                                                \
    };
TS_ZEL_RECORD_OPS(sFirmDescEx2)
TS_ZEL_RECORD_OPS(sTrdAccEx4)
#undef TS_ZEL_RECORD_OPS

template <typename R, uint32_t Readers = ReaderSlotCount> class CWireRecordLists
{
public:
    class List
    {
    public:
        List() = default;
        List(const List&) = delete;
        List& operator=(const List&) = delete;
        ~List() { Clear(); }

        // A new cleared record appended to the list; null, and the list unchanged, when the client
        // library could not make one.
        R* Add()
        {
            m_records.reserve(m_records.size() + 1);
            R* record = ZelRecordOps<R>::New();
            if (record == nullptr)
                return nullptr;
            ZelRecordOps<R>::Zero(record);
            m_records.push_back(record);
            return record;
        }
        void Clear()
        {
            for (R* record : m_records)
                ZelRecordOps<R>::Delete(record);
            m_records.clear();
        }
        auto begin() const { return m_records.begin(); }
        auto end() const { return m_records.end(); }
        size_t size() const { return m_records.size(); }

    private:
        std::vector<R*> m_records;
    };

    // True for a reader slot of the table (0 to Readers - 1).
    static bool IsReader(uint32_t reader) { return reader < Readers; }
    // The reader's list, emptied for a new fill.
    List& Rebuild(uint32_t reader)
    {
        m_lists[reader].Clear();
        return m_lists[reader];
    }
    const List& Of(uint32_t reader) const { return m_lists[reader]; }

private:
    std::array<List, Readers> m_lists;
};

} // namespace TS
