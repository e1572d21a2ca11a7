#pragma once
// The registry of one kind of log file (events, errors, network events): up to 40 open files shared
// by the threads that name the same path, the console link, and each thread's choice of file.

#include "runtime/Log.h"
#include "runtime/LogFiles.h"
#include "runtime/Path.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <strings.h>

namespace libv
{
using EventsRef = std::shared_ptr<EVENTS>;

// The calling thread's file of the registry at the address (empty until set). The reference lasts
// until the thread's next log line or opening.
EventsRef& ThreadFileOf(const void* registry);
// Whether the process-wide events log (the logger) exists.
bool EventsLogExists();

// The tags of the three registries.
struct EventsTlsPtr
{
};
struct ErrorsTlsPtr
{
};
struct NetEventsTlsPtr
{
};

template <class Tag> class Events
{
public:
    static constexpr int Slots = 40;

    // The process-wide registry of this kind, made on first use.
    static Events& Instance()
    {
        static Events registry;
        return registry;
    }
    virtual ~Events() = default;

    // The calling thread's file of this kind (empty when it has none).
    static EventsRef& ThreadFile() { return ThreadFileOf(&Instance()); }

    // Makes the file at the path the calling thread's file, sharing one already open on the path and
    // opening (and rotating by the settings file) a new one otherwise; a full registry leaves the thread
    // without a file. A path the record cannot hold whole is refused with "Failed to create file" and
    // takes no slot. The thread's former file is dropped only after the opening, so that what the
    // opening reports still reaches it.
    void SetThreadFile(const char* fullPath, const char* iniPath)
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The thread's list of files may grow while the opening logs: it is looked up anew each time,
        // never held across a call that writes a line.
        {
            const EventsRef& mine = ThreadFile();
            if (mine && ::strcasecmp(mine->path, fullPath) == 0)
                return;
        }
        EventsRef chosen = FindFile(fullPath);
        if (!chosen)
            chosen = OpenFile(fullPath, iniPath);
        ThreadFile() = std::move(chosen);
    }

    // Links the console file to the stream, once per stream.
    void LinkConsole(std::ostream* stream)
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const std::string name = std::to_string(reinterpret_cast<std::uintptr_t>(stream));
        if (m_console && name == m_console->path)
            return;
        auto made = std::make_shared<EVENTS>();
        std::snprintf(made->path, sizeof made->path, "%s", name.c_str());
        link_stream(*made, stream);
        m_console = made;
    }

    // The console file (empty until linked).
    EventsRef Console()
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_console;
    }

private:
    Events() = default;

    EventsRef FindFile(const char* fullPath)
    {
        for (const EventsRef& slot : m_slots)
            if (slot && ::strcasecmp(slot->path, fullPath) == 0)
                return slot;
        return {};
    }

    EventsRef OpenFile(const char* fullPath, const char* iniPath)
    {
        char full[FullPathLimit + 1];
        const char* path = GetFullPath(full, fullPath) == 0 ? full : fullPath;
        if (std::strlen(path) >= EVENTS::PathCapacity)
        {
            // Cut, the path would name another file (and never match itself again).
            ReportFailedOpening(fullPath);
            return {};
        }
        for (EventsRef& slot : m_slots)
        {
            if (slot)
                continue;
            slot = std::make_shared<EVENTS>();
            std::memcpy(slot->path, path, std::strlen(path) + 1);
            try
            {
                rotate_if_new_day(*slot, iniPath);
                open_file_stream(*slot);
            }
            catch (...)
            {
                // A rotation that raised (reported as it failed) goes on to the caller; the record
                // leaves its slot, so that a later opening of the path tries again.
                slot.reset();
                throw;
            }
            if (slot->provider && slot->provider->IsOpen())
                return slot;
            // The failed record keeps its slot: later openings of the path find it and write nothing.
            ReportFailedOpening(fullPath);
            return {};
        }
        return {};
    }

    // "Failed to create file" as an error line; also to standard error when no log shows it.
    static void ReportFailedOpening(const char* fullPath)
    {
        ErrorWithFallback("Failed to create file %s.", fullPath);
    }

    EventsRef m_console;
    std::recursive_mutex m_mutex;
    EventsRef m_slots[Slots];
};

} // namespace libv
