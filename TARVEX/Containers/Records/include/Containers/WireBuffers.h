#pragma once
// Per-reader wire-record buffers: one process-wide table of 20 client-library records per wire-record
// type, made with the library's new_ function on first use, cleared with its zero_ function on every
// fill and kept until the process ends. A reader fills and sends one record at a time, so one buffer
// per reader slot suffices.
//
//   using FutPosBuffers = TS::CWireBuffers<sFClientPosEx4, &new_sFClientPosEx4, &zero_sFClientPosEx4>;
//   sFClientPosEx4* record = FutPosBuffers::Prepare(reader);   // in FillRecord; null: nothing to fill
//   const sFClientPosEx4* filled = FutPosBuffers::Get(reader); // in SendRecord; null: never filled

#include "Containers/ReaderSlot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace TS
{
template <typename R, R* (*New)(), void (*Zero)(R*)> class CWireBuffers
{
public:
    // This reader's record, made on first use and cleared; null for a slot of 20 or more or when the
    // library could not make one.
    static R* Prepare(uint32_t reader)
    {
        if (!IsReaderSlot(reader))
            return nullptr;
        std::atomic<R*>& entry = s_records[reader];
        R* record = entry.load(std::memory_order_acquire);
        if (record == nullptr)
        {
            // One thread reads a slot at a time; the lock only keeps a second record from being made
            // should two ever race on first use.
            const std::lock_guard<std::mutex> guard(s_making);
            record = entry.load(std::memory_order_acquire);
            if (record == nullptr)
            {
                record = New();
                if (record == nullptr)
                    return nullptr;
                entry.store(record, std::memory_order_release);
            }
        }
        Zero(record);
        return record;
    }

    // This reader's record as last prepared; null for a slot of 20 or more or when none was made.
    static R* Get(uint32_t reader)
    {
        return IsReaderSlot(reader) ? s_records[reader].load(std::memory_order_acquire) : nullptr;
    }

private:
    static inline std::array<std::atomic<R*>, ReaderSlotCount> s_records{};
    static inline std::mutex s_making;
};
} // namespace TS
