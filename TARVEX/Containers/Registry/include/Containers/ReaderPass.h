#pragma once
// One reader's pass over one container: the interval test, the changed flag, the end marker, the
// maximum per change pass, BeginPass/EndPass, custom marks, and for each element the record calls in
// their fixed order:
//   1. exclusion by the reader's class filter (the record's IsExcludedBy: GetKey, or IsFilteredOut for an
//      empty key): an excluded record is only marked sent;
//   2. IsSendable; 3. FillRecord; 4. the data-log line (ToDataLogFor, or the record to the hook that
//      writes it); 5. OnFilled;
//      (1-5 under the registry's lock)
//   6. the container's SendElement (outside the lock); a failure ends the pass;
//   7. GetOrderOutInfo: an outgoing order with flag 0 goes to the statistics hook.
// After a successful EndPass the registry's pending dependents of the elements taken are processed: of
// every element, sent or not, after which the registry had pending entries for the reader.
// The data portal calls this routine; it logs Error 1 itself from the result.

#include "Containers/Container.h"
#include "Containers/Data.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Library::Thread
{
class LockObject;
}
namespace Library::Utils
{
template <typename T> class CFilter;
}

namespace TS
{
class CGlobalData;

// What the pass needs of the registry and of the data portal.
struct ReaderPassHooks
{
    // The registry's lock, held around the record calls 1-5 of every element.
    Library::Thread::LockObject* registryLock = nullptr;
    // The registry context handed to IsSendable.
    void* registryContext = nullptr;
    // Receives each filled record's text (ToDataLogFor), under the registry's lock; none: no text built.
    std::function<void(const CData& record, const std::string& text)> dataLog;
    // Instead of dataLog when set: receives each filled record, at the same point, to write its line
    // itself (WriteDataLogFor, or ToDataLogFor for a record without that form).
    std::function<void(const CData& record, uint32_t reader)> dataLogRecord;
    // An outgoing order (GetOrderOutInfo true with flag 0).
    std::function<void(uint64_t order)> orderOut;
    // Pending dependents: asked after each element taken in the pass; the elements it said yes for (every
    // element when there is no hasPending) go to processPending after a successful EndPass.
    std::function<bool(uint32_t reader, CContainer& container)> hasPending;
    std::function<bool(uint32_t reader, const std::string& portal, CContainer& container,
                       CContainer::CElement& element)>
        processPending;
    // With hasPending: while this registry's MayHavePending answers false nothing waits at all and
    // hasPending is not asked (it would answer false): a read of a flag instead of a call per element.
    const CGlobalData* pendingRegistry = nullptr;
    // The tick count in milliseconds; none: Library::Utils::GetTickCount.
    std::function<uint32_t()> tickCount;
};

// The registry's hooks: its lock, context, StatOnOrderOut, HasPendingForReader, ProcessPendingElement.
// Its hasPending answers without the registry's lock while nothing waits at all (MayHavePending).
ReaderPassHooks MakeReaderPassHooks(CGlobalData& registry);

struct ReaderPassRequest
{
    uint32_t reader = NoReaderSlot;
    uint32_t connection = 0;
    uint16_t packType = 0; // 1 or 4 in full passes, 2 or 8 in change passes
    bool fullPass = false;
    const std::string* portalName = nullptr;                           // none: the empty name
    const Library::Utils::CFilter<std::string>* classFilter = nullptr; // none: nothing excluded
    // Once non-zero the pass ends before its next element (the kernel's forced stop); none: never.
    const std::atomic<uint32_t>* stop = nullptr;
};

enum class ReaderPassStatus
{
    Done,          // the pass ran to its end or had nothing to do
    SendFailed,    // a SendElement failed; the portal reports the container's name
    EndPassFailed, // EndPass answered false; the portal reports "packages of " and the name
    Stopped,       // the stop was raised during the pass; what was taken stays sent
};

struct ReaderPassResult
{
    ReaderPassStatus status = ReaderPassStatus::Done;
    bool ran = false;   // BeginPass was called
    uint64_t taken = 0; // elements taken (queue or list)
    uint64_t sent = 0;  // records sent
};

// Milliseconds from `last` to `now` of a 32-bit tick count; one less across a wrap (now < last).
constexpr uint32_t ElapsedTicks(uint32_t last, uint32_t now)
{
    uint32_t elapsed = now - last;
    if (now < last)
        --elapsed;
    return elapsed;
}

// Runs one pass of the reader over the container.
ReaderPassResult RunReaderPass(CContainer& container, const ReaderPassRequest& request,
                               const ReaderPassHooks& hooks);
} // namespace TS
