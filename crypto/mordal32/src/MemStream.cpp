// Memory streams: a buffer grown through its reallocation function (by doubling, in steps of 1024
// bytes), and the temporary kind that owns its buffer and may spill into a temporary file.

#include "Internal.h"
#include "StreamBase.h"

#include <cerrno>
#include <cstring>

namespace
{
// Implements streams over one memory buffer, where writes append at mem_length and reads advance
// position independently. NewMemStream installs the functions that callers reach through the
// stream, and the public constructors differ in the reallocation function and in the temporary and
// spill flags. A write that does not fit goes through GrowBlock, which picks sizes by this step;
// if that fails, a stream with spill set is turned into a temporary file. The temporary flag
// decides whether closing wipes and frees the buffer.
constexpr uint32_t STEP = 1024;

int MemRead(vStream* s, void* buffer, int n)
{
    mordal::SetIoError(0);
    // The end of the data is a 0 with the I/O error cleared, which is how ReadWhole tells it from
    // a failure. The test also keeps the unsigned subtraction below from wrapping.
    if (n <= 0 || s->position >= s->mem_length)
        return 0;
    uint32_t take = s->mem_length - s->position;
    if (take > static_cast<uint32_t>(n))
        take = static_cast<uint32_t>(n);
    std::memcpy(buffer, s->buffer + s->position, take);
    s->position += take;
    s->count = static_cast<int>(s->position);
    return static_cast<int>(take);
}

// Grows the stream's buffer to hold `needed` bytes; false when no size is granted.
bool Grow(vStream* s, uint64_t needed)
{
    return mordal::GrowBlock(s->buffer, s->capacity, needed, s->realloc);
}

void ReleaseBuffer(vStream* s)
{
    // Only a temporary stream owns its buffer. The whole capacity is wiped, since earlier data may
    // lie beyond mem_length.
    if (s->temporary && s->buffer != nullptr)
    {
        mordal::Wipe(s->buffer, s->capacity);
        vFree(s->buffer);
    }
    s->buffer = nullptr;
    s->capacity = s->mem_length = s->position = 0;
}

int MemWrite(vStream* s, const void* buffer, int n)
{
    mordal::SetIoError(0);
    if (n <= 0)
        return 0;
    // Summed in 64 bits, so a total past 32 bits reaches GrowBlock as it is and is refused there.
    const uint64_t needed = uint64_t{s->mem_length} + static_cast<uint64_t>(n);
    if (needed > s->capacity && !Grow(s, needed))
    {
        if (s->spill)
        {
            // Kept in locals so that the old block can be wiped and freed whatever the conversion
            // does to the stream's fields.
            unsigned char* old = s->buffer;
            const uint32_t oldLength = s->mem_length;
            const uint32_t oldCapacity = s->capacity;
            if (mordal::BecomeTemporaryFile(s, old, oldLength))
            {
                mordal::Wipe(old, oldCapacity);
                vFree(old);
                s->buffer = nullptr;
                s->capacity = s->mem_length = s->position = 0;
                // Called through the pointer so that the bytes go wherever the converted stream
                // writes.
                return s->write(s, buffer, n);
            }
        }
        // Nothing was stored, and the earlier content stays readable.
        mordal::SetIoError(ENOMEM);
        return 0;
    }
    std::memcpy(s->buffer + s->mem_length, buffer, static_cast<size_t>(n));
    s->mem_length += static_cast<uint32_t>(n);
    s->count += n;
    return n;
}

int MemRewindRead(vStream* s)
{
    s->position = 0;
    s->count = 0;
    mordal::SetIoError(0);
    return 0;
}

int MemRewindWrite(vStream* s)
{
    // The buffer and its capacity are kept for the next writes, but the old content is erased.
    if (s->buffer != nullptr)
        mordal::Wipe(s->buffer, s->capacity);
    s->mem_length = s->position = 0;
    s->count = 0;
    mordal::SetIoError(0);
    return 0;
}

int MemLength(vStream* s)
{
    mordal::SetIoError(0);
    // Counts the unread bytes, not the total: 100 written and 30 read gives 70.
    return static_cast<int>(s->mem_length - s->position);
}

void MemClose(vStream* s)
{
    ReleaseBuffer(s);
    mordal::ReleaseStream(s);
}

vStream* NewMemStream(void* buffer, uint32_t capacity, uint32_t length, vReallocFunction realloc)
{
    vStream* s = mordal::NewStream(V_MEM_STREAM);
    if (s == nullptr)
        return nullptr;
    s->read = MemRead;
    s->write = MemWrite;
    s->rewind_read = MemRewindRead;
    s->rewind_write = MemRewindWrite;
    s->close = MemClose;
    s->length = MemLength;
    s->buffer = static_cast<unsigned char*>(buffer);
    s->capacity = buffer != nullptr ? capacity : 0;
    // A length beyond the capacity is cut to it, and without a buffer both are 0.
    s->mem_length = length <= s->capacity ? length : s->capacity;
    s->realloc = realloc;
    return s;
}
} // namespace

namespace mordal
{
bool GrowBlock(unsigned char*& buffer, uint32_t& capacity, uint64_t needed, vReallocFunction realloc)
{
    // Rounds up to a multiple of STEP, then prefers twice the old capacity: for 4100 bytes in a
    // 4096-byte block, 5120 gives way to 8192.
    uint64_t grown = (needed + STEP - 1) / STEP * STEP;
    if (uint64_t{capacity} * 2 > grown)
        grown = uint64_t{capacity} * 2;
    if (realloc == nullptr)
        return false;
    // Each refusal lowers the request by STEP while it still covers `needed`, here from 8192 down
    // to 5120. The function must leave the old block alone when it returns null, as vRealloc does.
    for (; grown >= needed && grown <= 0xFFFFFFFFu; grown -= STEP)
    {
        void* block = realloc(buffer, static_cast<size_t>(grown), capacity);
        if (block != nullptr)
        {
            buffer = static_cast<unsigned char*>(block);
            capacity = static_cast<uint32_t>(grown);
            return true;
        }
        if (grown < STEP)
            break;
    }
    return false;
}
} // namespace mordal

extern "C"
{

    // The buffer stays the caller's after closing, even one that the reallocation function made;
    // vLookMemStream gives its current address.
    vStream* vMemStream(void* buffer, uint32_t capacity, uint32_t length, vReallocFunction realloc)
    {
        return NewMemStream(buffer, capacity, length, realloc);
    }

    vStream* vTempMemStream(void)
    {
        vStream* s = NewMemStream(nullptr, 0, 0, vRealloc);
        if (s != nullptr)
            s->temporary = 1;
        return s;
    }

    vStream* vTempStream(void)
    {
        vStream* s = vTempMemStream();
        if (s != nullptr)
            s->spill = 1;
        return s;
    }

    // The address is the stream's own buffer, so a later write that grows it can make the pointer
    // stale.
    void vLookMemStream(vStream* s, unsigned char** buffer, uint32_t* capacity, uint32_t* length,
                        uint32_t* position)
    {
        if (s == nullptr || s->kind != V_MEM_STREAM)
            return;
        if (buffer != nullptr)
            *buffer = s->buffer;
        if (capacity != nullptr)
            *capacity = s->capacity;
        if (length != nullptr)
            *length = s->mem_length;
        if (position != nullptr)
            *position = s->position;
    }

    // Drops the first n bytes and returns the new read position. With 100 bytes, position 40 and n
    // = 30, 70 bytes move to the front, the last 30 are wiped and the position becomes 10.
    uint32_t vMemStreamTail(vStream* s, uint32_t n)
    {
        if (s == nullptr || s->kind != V_MEM_STREAM)
            return 0;
        if (n >= s->mem_length)
        {
            mordal::Wipe(s->buffer, s->mem_length);
            s->mem_length = s->position = 0;
            return 0;
        }
        std::memmove(s->buffer, s->buffer + n, s->mem_length - n);
        mordal::Wipe(s->buffer + s->mem_length - n, n);
        s->mem_length -= n;
        s->position = s->position > n ? s->position - n : 0;
        return s->position;
    }

} // extern "C"
