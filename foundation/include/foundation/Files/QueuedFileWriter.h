#pragma once
// Writes blocks of bytes to one open file on a thread of its own, in the order they were handed over,
// so that the thread that makes the blocks does not wait for the file. While blocks keep coming, the
// writing thread is not woken for each: it naps a little and takes what came meanwhile, so that a hand-over
// costs the caller no wake-up of another thread (on a virtual machine some ten microseconds); the blocks
// queued while it works go to the file together, in one write of whole blocks. A block handed over to a
// writer that sleeps (no block came during its last nap), a queue half full, a Flush and the end wake it
// at once.
//
// What the file does not take is counted and named (CLossLedger): a run of failed writes when it begins,
// its total when a write works again, and the writer's whole loss when it ends. A write stopped part-way
// through a line leaves no torn line behind (CFile::WriteLines). StopWaiting ends every wait on the file:
// from then on what the file cannot take at once is lost (and named) instead of waited for.

#include "foundation/Files/BinaryFile.h"
#include "foundation/Files/LossLedger.h"
#include "foundation/Files/WriteBlock.h"
#include "foundation/Thread/Thread.h"
#include "platform/StopSwitch.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Library::BinaryFile
{
class CQueuedFileWriter : private Library::Thread::Thread
{
public:
    // What is written for a block handed over, made on the writing thread: `bytes` gets it (appended).
    using Formatter = std::function<void(std::string_view block, CWriteBlock& bytes)>;
    // What the writing thread gathers for one write of the file, at most, of the blocks queued while it
    // works, and the block that passes it: an append of a few dozen KiB costs the system about twice as
    // much a byte as one of some hundred KiB. A write holds whole blocks, so that another writer of the
    // same file (another portal's) never cuts into one.
    static constexpr std::size_t GatherBytes = 512 * 1024;

    // Starts the writing thread; without one every block is written on the caller's thread. At most
    // `maxQueuedBytes` of blocks wait to be written: a caller that would exceed it waits. With a
    // formatter, what it makes of each block is written instead of the block.
    explicit CQueuedFileWriter(CFile& file, std::size_t maxQueuedBytes = 1024 * 1024,
                               Formatter formatter = {});
    // Writes what was handed over, then stops and joins the thread.
    ~CQueuedFileWriter() override;

    // Takes the block over to be written after the blocks before it; leaves `block` empty, holding a
    // buffer of an earlier block for reuse when there is one.
    void Write(CWriteBlock& block);
    // The same for a text: its bytes are taken over and `block` is left empty.
    void Write(std::string& block);
    // Waits until every block handed over is written; false when one of the blocks since the last
    // Flush was not written whole.
    bool Flush();
    // Ends every wait on the file, for good: from now on a write that the file would make wait (a pipe
    // nobody reads) is given up and its bytes are lost, so that the queue drains and neither a caller
    // waiting for room nor a Flush waits for the file. What the file takes at once is still written. Any
    // thread may call it.
    void StopWaiting();

    // What the file did not take so far, in bytes and lines.
    uint64_t LostBytes() const { return m_ledger.LostBytes(); }
    uint64_t LostLines() const { return m_ledger.LostLines(); }

private:
    void Run() override;
    void WriteQueued();
    // Writes one block alone; false when it was not written whole.
    bool WriteBlock(const CWriteBlock& block);
    // Appends what is written for the block to m_gathered; false (reported) when its formatter failed.
    bool Gather(const CWriteBlock& block);
    // Writes m_gathered in one write; false when it was not written whole (what was lost goes to the
    // ledger).
    bool WriteGathered();

    CFile& m_file;
    const std::size_t m_maxQueuedBytes;
    const Formatter m_formatter;
    // What is written for the blocks being written, one write of the file (the writing side's own).
    CWriteBlock m_gathered;
    bool m_threaded = false;
    std::mutex m_lock;
    std::condition_variable m_wake;     // the writer: a block or the stop
    std::condition_variable m_progress; // the callers: a block written
    std::deque<CWriteBlock> m_queue;
    std::vector<CWriteBlock> m_spare;
    std::size_t m_queuedBytes = 0;
    uint64_t m_handedOver = 0;
    uint64_t m_written = 0;
    bool m_failed = false;
    bool m_stopping = false;
    // The writer waits without a time limit: the next block wakes it.
    bool m_sleeping = false;
    // Raised by StopWaiting.
    Platform::StopSwitch m_stop;
    // Set once a stop ended a wait for the file: every later block is lost without a write.
    std::atomic<bool> m_stopEndedAWait{false};
    CLossLedger m_ledger;
};
} // namespace Library::BinaryFile
