// Descriptor streams, sink streams, and what every stream kind shares: the object, its name and time.

#include "Internal.h"
#include "StreamBase.h"

#include "platform/Descriptor.h"

#include <cerrno>

namespace
{
int HandleRead(vStream* s, void* buffer, int n)
{
    // A count of zero or less leaves the descriptor alone and reports no error. The stream's count
    // grows by what the call returned, not by what was asked for.
    int error = 0;
    const auto got = n > 0 ? static_cast<int>(Platform::DescriptorRead(s->descriptor, buffer,
                                                                       static_cast<std::size_t>(n), error))
                           : 0;
    s->count += got;
    mordal::SetIoError(error);
    return got;
}

int HandleWrite(vStream* s, const void* buffer, int n)
{
    int error = 0;
    const auto put = n > 0 ? static_cast<int>(Platform::DescriptorWrite(s->descriptor, buffer,
                                                                        static_cast<std::size_t>(n), error))
                           : 0;
    s->count += put;
    mordal::SetIoError(error);
    return put;
}

void HandleTime(vStream* s)
{
    std::int64_t seconds = 0;
    // A descriptor whose modification time cannot be had gets the current time instead.
    s->time = Platform::DescriptorModificationTime(s->descriptor, seconds) == 0 ? seconds : vTimeNow(nullptr);
}

int HandleRewind(vStream* s)
{
    // Nothing seeks: only the count restarts and the time is refreshed, so the next read or write
    // goes on where the descriptor stands.
    s->count = 0;
    HandleTime(s);
    mordal::SetIoError(0);
    return 0;
}

int HandleLength(vStream*)
{
    // The 0 returned here is not a length; the ESPIPE left as the I/O error tells it from an empty
    // stream.
    mordal::SetIoError(ESPIPE);
    return 0;
}

void HandleClose(vStream* s)
{
    // The descriptor is not closed and remains the caller's; only the stream object and its name
    // are freed.
    mordal::ReleaseStream(s);
}

int SinkRead(vStream*, void*, int)
{
    mordal::SetIoError(0);
    return 0;
}

int SinkWrite(vStream* s, const void*, int n)
{
    mordal::SetIoError(0);
    if (n <= 0)
        return 0;
    // Discarded bytes still count, so writes of 100 and 28 bytes leave count at 128; SinkRewind
    // does not reset it.
    s->count += n;
    return n;
}

int SinkRewind(vStream*)
{
    mordal::SetIoError(0);
    return 0;
}

int SinkLength(vStream*)
{
    mordal::SetIoError(0);
    return 0;
}

void SinkClose(vStream* s)
{
    mordal::SetIoError(0);
    mordal::ReleaseStream(s);
}
} // namespace

namespace mordal
{
vStream* NewStream(uint32_t kind)
{
    // The zeroed object has no name and null callbacks, so the creator must set the callbacks
    // before handing it out.
    auto* s = static_cast<vStream*>(vCalloc(1, sizeof(vStream)));
    if (s == nullptr)
        return nullptr;
    s->kind = kind;
    s->descriptor = -1;
    s->time = vTimeNow(nullptr);
    return s;
}

void ReleaseStream(vStream* s)
{
    vFree(s->name);
    vFree(s);
}
} // namespace mordal

extern "C"
{

    vStream* vHandleStream(int descriptor)
    {
        vStream* s = mordal::NewStream(V_HANDLE_STREAM);
        if (s == nullptr)
            return nullptr;
        s->descriptor = descriptor;
        s->read = HandleRead;
        s->write = HandleWrite;
        s->rewind_read = HandleRewind;
        s->rewind_write = HandleRewind;
        s->close = HandleClose;
        s->length = HandleLength;
        HandleTime(s);
        return s;
    }

    vStream* vDummyStream(void)
    {
        vStream* s = mordal::NewStream(V_DUMMY_STREAM);
        if (s == nullptr)
            return nullptr;
        s->read = SinkRead;
        s->write = SinkWrite;
        s->rewind_read = SinkRewind;
        s->rewind_write = SinkRewind;
        s->close = SinkClose;
        s->length = SinkLength;
        return s;
    }

    char* vNewName(vStream* s, const char* name)
    {
        if (s == nullptr)
            return nullptr;
        char* copy = nullptr;
        // The copy is made before the old name is freed, so name may be s->name itself and a
        // failed copy keeps the old one. A null name clears the name and also returns null.
        if (name != nullptr && (copy = mordal::CopyText(name)) == nullptr)
            return nullptr;
        vFree(s->name);
        s->name = copy;
        return copy;
    }

} // extern "C"
