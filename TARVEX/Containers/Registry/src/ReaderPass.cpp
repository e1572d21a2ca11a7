// One reader's pass over one container (see ReaderPass.h for the order of the record calls).

#include "Containers/ReaderPass.h"

#include "Containers/CacheLines.h"
#include "Containers/GlobalData.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/Filter.h"

#include <utility>
#include <vector>

namespace TS
{
namespace
{
using CElement = CContainer::CElement;

// What the record calls under the registry's lock decided for one element.
enum class Turn
{
    Skipped,  // not sendable or nothing filled
    Excluded, // excluded by the class filter: marked sent only
    Send,     // filled: send it
};

const std::string& EmptyName()
{
    static const std::string name;
    return name;
}

const Library::Utils::CFilter<std::string>& PassAllFilter()
{
    static const Library::Utils::CFilter<std::string> filter;
    return filter;
}

// Holds the registry's lock when one is given.
class CRegistryLock
{
public:
    explicit CRegistryLock(Library::Thread::LockObject* lock) : m_lock(lock)
    {
        if (m_lock != nullptr)
            m_lock->Lock();
    }
    ~CRegistryLock()
    {
        if (m_lock != nullptr)
            m_lock->Unlock();
    }
    CRegistryLock(const CRegistryLock&) = delete;
    CRegistryLock& operator=(const CRegistryLock&) = delete;

private:
    Library::Thread::LockObject* m_lock;
};

// How the pass learns whether an element taken has pending dependents; fixed by the hooks for the pass.
enum class PendingAsk
{
    Never,  // no processPending: nothing to release
    Always, // processPending without hasPending: every element
    Hook,   // ask hasPending (after the registry's MayHavePending flag, when given)
};

PendingAsk PendingAskOf(const ReaderPassHooks& hooks)
{
    if (!hooks.processPending)
        return PendingAsk::Never;
    return hooks.hasPending ? PendingAsk::Hook : PendingAsk::Always;
}

struct PassContext
{
    CContainer& container;
    const ReaderPassRequest& request;
    const ReaderPassHooks& hooks;
    const std::string& portal;
    const Library::Utils::CFilter<std::string>& filter;
    // The data-log text of the record at hand, one buffer for the whole pass.
    std::string& dataLogText;
    PendingAsk pendingAsk;
    // The request's reader, read once: the record calls take it for every element.
    uint32_t reader;
};

// Steps 1-5 for one element, under the registry's lock; `packType` may become 16.
Turn DecideUnderLock(const PassContext& pass, CElement& element, uint16_t& packType)
{
    const CRegistryLock guard(pass.hooks.registryLock);
    const uint32_t reader = pass.reader;
    if (pass.container.TakeCustomMarkIfHeld(reader, element.GetId()))
        packType = PackType::Custom;
    CData& record = *element.GetData();
    if (record.IsExcludedBy(pass.filter))
    {
        record.MarkSent(reader);
        return Turn::Excluded;
    }
    if (!record.IsSendable(reader, pass.hooks.registryContext, pass.portal))
        return Turn::Skipped;
    if (!record.FillRecord(reader, packType))
        return Turn::Skipped;
    if (pass.hooks.dataLogRecord)
        pass.hooks.dataLogRecord(record, reader);
    else if (pass.hooks.dataLog)
    {
        std::string& text = pass.dataLogText;
        text.clear();
        record.ToDataLogFor(reader, text);
        pass.hooks.dataLog(record, text);
    }
    record.OnFilled(reader, packType);
    return Turn::Send;
}

// Starts the loads of the lines of the record that its fill reads (the element's pass lines).
[[gnu::always_inline]] inline void PrefetchRecord(const CElement* element)
{
    CacheLines::Prefetch<false>(element->GetData(), element->GetPassLines());
}

// A pass's records lie spread over the heap, each far from the last, and their first reads would wait
// for memory one after the other: the pass starts the loads of an element a few steps ahead, and of the
// record of one whose element was loaded so a step before. The elements ahead stay alive while the pass
// holds its read scope, as those it takes.

// Along the list: the element two ahead of the one taken, and the record of the one after it.
class CListPrefetch
{
public:
    explicit CListPrefetch(CElement* first) : m_ahead(first != nullptr ? first->GetNext() : nullptr)
    {
        if (m_ahead != nullptr)
            __builtin_prefetch(m_ahead->GetData());
    }
    // At an element just taken.
    void Step()
    {
        if (m_ahead == nullptr)
            return;
        m_ahead = m_ahead->GetNext();
        if (m_ahead == nullptr)
            return;
        __builtin_prefetch(m_ahead->GetNext());
        PrefetchRecord(m_ahead);
    }

private:
    CElement* m_ahead;
};

// Along the reader's queue: each pop answers the element then at the queue's front, whose record is
// loaded (its element was loaded when it stood further back), and the element further back.
class CQueuePrefetch
{
public:
    static constexpr std::size_t Distance = 3;

    CQueuePrefetch(CContainer& container, uint32_t reader) : m_container(container), m_reader(reader) {}
    CElement* Pop()
    {
        uint64_t next = NoElementId;
        uint64_t further = NoElementId;
        const uint64_t id = m_container.PopChangedAhead(m_reader, Distance, next, further);
        if (further != NoElementId)
            __builtin_prefetch(CElement::FromId(further));
        if (next != NoElementId)
            PrefetchRecord(CElement::FromId(next));
        return CElement::FromId(id);
    }

private:
    CContainer& m_container;
    uint32_t m_reader;
};

void ReportOrderOut(const PassContext& pass, const CData& record)
{
    uint64_t order = 0;
    uint8_t flag = 0;
    if (record.GetOrderOutInfo(order, flag) && flag == 0 && pass.hooks.orderOut)
        pass.hooks.orderOut(order);
}

// Steps 1-4: false when the pass has nothing to do.
bool ShouldRun(CContainer& container, const ReaderPassRequest& request, const ReaderPassHooks& hooks)
{
    const uint32_t reader = request.reader;
    if (!container.IsReaderRegistered(reader))
        return false;
    const uint32_t now = hooks.tickCount ? hooks.tickCount() : Library::Utils::GetTickCount();
    const uint32_t interval = container.GetMinChangeInterval();
    if (IsChangePackType(request.packType) && !request.fullPass && interval != 0)
    {
        // A last tick of 0 means the reader never passed (or was reset): the interval has passed.
        const uint32_t last = container.GetLastPassTick(reader);
        if (last != 0 && ElapsedTicks(last, now) < interval)
            return false;
    }
    if (!container.TakeChangedFlag(reader) && !request.fullPass)
        return false;
    container.SetLastPassTick(reader, now);
    return true;
}

void WarnLeftQueued(const CContainer& container, uint64_t left)
{
    CSyslog::Submit(
        AppendSyslogParam(
            AppendSyslogParam(NewSyslogWarning(Syslog::Warning::SendingProblemContainer, g_Syslog),
                              container.GetName()),
            static_cast<unsigned long long>(left)),
        g_Syslog);
}

// Whether the dependents waiting for an element just taken are to be released after the pass: while the
// registry has some for this reader and container, sent or not.
bool HasPendingDependents(const PassContext& pass)
{
    if (pass.pendingAsk != PendingAsk::Hook)
        return pass.pendingAsk == PendingAsk::Always;
    if (pass.hooks.pendingRegistry != nullptr && !pass.hooks.pendingRegistry->MayHavePending())
        return false;
    return pass.hooks.hasPending(pass.reader, pass.container);
}

void ProcessPending(const PassContext& pass, const std::vector<CElement*>& taken)
{
    for (CElement* element : taken)
        pass.hooks.processPending(pass.reader, pass.portal, pass.container, *element);
}
} // namespace

ReaderPassHooks MakeReaderPassHooks(CGlobalData& registry)
{
    ReaderPassHooks hooks;
    hooks.registryLock = &registry;
    hooks.registryContext = registry.GetRegistryContext();
    hooks.orderOut = [&registry](uint64_t order) { registry.StatOnOrderOut(order); };
    hooks.hasPending = [&registry](uint32_t reader, CContainer& container)
    { return registry.MayHavePending() && registry.HasPendingForReader(reader, &container); };
    hooks.pendingRegistry = &registry;
    hooks.processPending = [&registry](uint32_t reader, const std::string& portal, CContainer& container,
                                       CContainer::CElement& element)
    { return registry.ProcessPendingElement(reader, portal, &container, &element); };
    return hooks;
}

ReaderPassResult RunReaderPass(CContainer& container, const ReaderPassRequest& request,
                               const ReaderPassHooks& hooks)
{
    ReaderPassResult result;
    if (!ShouldRun(container, request, hooks))
        return result;

    // Elements taken from here on outlive a Clear until the pass ends.
    const CContainer::CReadScope scope(container);
    const uint32_t reader = request.reader;
    const bool walkList = request.fullPass && !container.IsLowMemory();
    uint64_t endMarker = NoElementId;
    CElement* element = nullptr;
    CQueuePrefetch queue(container, reader);
    if (walkList)
        element = container.GetHead();
    else if (request.fullPass)
    {
        if ((element = queue.Pop()) == nullptr)
            return result;
    }
    else
    {
        if ((endMarker = container.GetQueueBack(reader)) == NoElementId)
            return result;
        if ((element = queue.Pop()) == nullptr)
            return result;
    }

    std::string dataLogText;
    const PassContext pass{container,
                           request,
                           hooks,
                           request.portalName ? *request.portalName : EmptyName(),
                           request.classFilter ? *request.classFilter : PassAllFilter(),
                           dataLogText,
                           PendingAskOf(hooks),
                           reader};
    const int32_t maximum = container.GetMaxPerPassSigned();
    std::vector<CElement*> withDependents;
    bool stoppedAtMaximum = false;
    // The request's settings hold for the whole pass: read once, not through the reference per element.
    const uint32_t connection = request.connection;
    const uint16_t requestedPackType = request.packType;
    const bool fullPass = request.fullPass;
    const std::atomic<uint32_t>* const stop = request.stop;

    container.BeginPass(reader, request.connection);
    result.ran = true;
    CListPrefetch list(walkList ? element : nullptr);
    // A Clear during the pass ends it: what is left belongs to the old content.
    while (element != nullptr && !scope.WasCleared())
    {
        if (stop != nullptr && stop->load(std::memory_order_relaxed) != 0)
        {
            container.EndPass(reader);
            result.status = ReaderPassStatus::Stopped;
            return result;
        }
        list.Step();
        ++result.taken;
        const uint64_t id = element->GetId();
        uint16_t packType = requestedPackType;
        if (element->GetData() != nullptr && DecideUnderLock(pass, *element, packType) == Turn::Send)
        {
            CData& record = *element->GetData();
            if (!container.SendElement(&record, packType, reader, connection))
            {
                result.status = ReaderPassStatus::SendFailed;
                return result;
            }
            ++result.sent;
            ReportOrderOut(pass, record);
        }
        if (HasPendingDependents(pass))
            withDependents.push_back(element);

        if (fullPass)
            element = walkList ? element->GetNext() : queue.Pop();
        else if (id == endMarker)
            break;
        else if (maximum > 0 && result.sent >= static_cast<uint64_t>(maximum))
        {
            stoppedAtMaximum = true;
            break;
        }
        else
            element = queue.Pop();
    }

    if (stoppedAtMaximum)
    {
        const uint64_t left = container.GetQueueSize(reader);
        if (left != 0)
        {
            WarnLeftQueued(container, left);
            container.SetChangedFor(reader);
        }
    }
    if (!container.EndPass(reader))
    {
        result.status = ReaderPassStatus::EndPassFailed;
        return result;
    }
    // Dependents of cleared elements would be queued as ids of elements about to go.
    if (!scope.WasCleared())
        ProcessPending(pass, withDependents);
    return result;
}
} // namespace TS
