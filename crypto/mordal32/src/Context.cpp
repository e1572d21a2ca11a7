// The per-thread context: the I/O error word, the random pool, the packet end result, the ring of
// scratch streams and the ready flag. Each thread's context is made on first need and freed (after
// its pool's seed is saved) when the thread ends.

#include "Internal.h"

namespace
{
// Holds one thread's library state behind pointers that stay null until something needs them.
// Accessors that must have the state call vInitContext through ContextReady, while plain queries
// fall back to a default without creating anything. The ready slot is made last and marks a
// complete context. The destructor runs vFreeContext at thread end, and an earlier explicit call
// is harmless because the pointers are null afterwards.
struct ThreadContext
{
    int* ioError = nullptr;
    mordal::RandomPool* pool = nullptr;
    int* packetEnd = nullptr;
    vStream* scratch[4] = {nullptr, nullptr, nullptr, nullptr};
    unsigned char* nextScratch = nullptr;
    int* ready = nullptr;

    ~ThreadContext() { vFreeContext(); }
};

thread_local ThreadContext t_context;
// Where the I/O error goes when a thread's context cannot be made.
thread_local int t_fallbackIoError = 0;

// An existing slot keeps its value; the initial value is stored only in a new one. This lets
// vInitContext be called again after it ran out of memory and carry on where it stopped.
template <typename T> bool MakeSlot(T*& slot, T initial)
{
    if (slot != nullptr)
        return true;
    slot = static_cast<T*>(vMalloc(sizeof(T)));
    if (slot == nullptr)
        return false;
    *slot = initial;
    return true;
}

bool ContextReady()
{
    return t_context.ready != nullptr || vInitContext() == V_OK;
}
} // namespace

extern "C"
{

    vResult vInitContext(void)
    {
        ThreadContext& c = t_context;
        if (c.ready != nullptr)
            return V_OK;
        // Made first because SetIoError calls vInitContext when this word is missing; a later step
        // that records an error then finds it in place.
        if (!MakeSlot(c.ioError, 0))
            return V_NO_MEMORY;
        if (c.pool == nullptr && (c.pool = mordal::NewPool()) == nullptr)
            return V_NO_MEMORY;
        if (!MakeSlot(c.packetEnd, 0))
            return V_NO_MEMORY;
        if (!MakeSlot(c.nextScratch, static_cast<unsigned char>(0)))
            return V_NO_MEMORY;
        // Must stay last: the early return above trusts this pointer alone to mean that the other
        // slots exist.
        if (!MakeSlot(c.ready, 1))
            return V_NO_MEMORY;
        return V_OK;
    }

    vResult vFreeContext(void)
    {
        ThreadContext& c = t_context;
        // A partly made context has no ready slot but may own an error word or a pool, so those
        // are tested too.
        if (c.ready == nullptr && c.pool == nullptr && c.ioError == nullptr)
            return V_OK;
        if (c.pool != nullptr)
        {
            // SavePoolSeed takes no pool argument, so it has to run while the thread's pool is
            // still in place.
            mordal::SavePoolSeed();
            mordal::DeletePool(c.pool);
            c.pool = nullptr;
        }
        vFree(c.packetEnd);
        c.packetEnd = nullptr;
        // The streams are closed before the error word is freed. With ready still set, SetIoError
        // could not get a missing word remade.
        for (vStream*& stream : c.scratch)
        {
            if (stream != nullptr)
                stream->close(stream);
            stream = nullptr;
        }
        vFree(c.nextScratch);
        c.nextScratch = nullptr;
        vFree(c.ioError);
        c.ioError = nullptr;
        vFree(c.ready);
        c.ready = nullptr;
        return V_OK;
    }

    vResult vIsContextInitialized(void)
    {
        return t_context.ready != nullptr ? V_OK : V_INTERNAL;
    }

    vResult vExit(void)
    {
        return vFreeContext();
    }

    vResult ExiMordl(void)
    {
        return vFreeContext();
    }

} // extern "C"

namespace mordal
{
int IoError() noexcept
{
    return t_context.ioError != nullptr ? *t_context.ioError : t_fallbackIoError;
}

void SetIoError(int error) noexcept
{
    if (t_context.ioError != nullptr || vInitContext() == V_OK)
        *t_context.ioError = error;
    else
        t_fallbackIoError = error;
}

int PacketEndResult() noexcept
{
    return t_context.packetEnd != nullptr ? *t_context.packetEnd : 0;
}

void SetPacketEndResult(int result) noexcept
{
    if (ContextReady())
        *t_context.packetEnd = result;
}

RandomPool* ThreadPool() noexcept
{
    return ContextReady() ? t_context.pool : nullptr;
}

vStream* NextScratchStream()
{
    if (!ContextReady())
        return nullptr;
    unsigned char& next = *t_context.nextScratch;
    vStream*& stream = t_context.scratch[next];
    // The index has not moved yet, so a failed creation tries the same slot next time.
    if (stream == nullptr && (stream = vTempStream()) == nullptr)
        return nullptr;
    // The index runs 0, 1, 2, 3 and back to 0. A fifth call therefore returns the first stream
    // again, rewound, and whoever still uses its content loses it.
    next = static_cast<unsigned char>((next + 1) % 4);
    stream->rewind_write(stream);
    stream->rewind_read(stream);
    return stream;
}

bool IsScratchStream(const vStream* stream) noexcept
{
    // Looks only at the calling thread's ring; another thread's scratch stream gives false.
    for (const vStream* s : t_context.scratch)
        if (s != nullptr && s == stream)
            return true;
    return false;
}
} // namespace mordal
