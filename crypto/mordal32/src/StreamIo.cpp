// Stream helpers shared by the library's readers and writers, and vCopyStream.

#include "StreamIo.h"

#include "Internal.h"

#include <cstring>

namespace mordal
{
// One read call has to bring the whole count: a short read is a failure and is not retried, though
// the bytes that came have already left the stream.
vResult ReadExactly(vStream* stream, void* buffer, int n)
{
    if (n <= 0)
        return V_OK;
    if (stream->read(stream, buffer, n) == n)
        return V_OK;
    // The error word tells a failing stream from one that merely ended; for the second the result
    // is the one last set as the packet end result, so the caller decides what a cut-off input
    // means.
    return IoError() != 0 ? V_IO_ERROR : PacketEndResult();
}

vResult WriteExactly(vStream* stream, const void* buffer, int n)
{
    if (n <= 0)
        return V_OK;
    if (stream->write(stream, buffer, n) == n)
        return V_OK;
    const int error = IoError();
    // vIORet(0) is V_OK, so a short write with no recorded error needs its own failure here.
    return error != 0 ? vIORet(error) : V_IO_ERROR;
}

vResult ReadNumber(vStream* stream, int bytes, uint64_t& value)
{
    if (bytes < 1 || bytes > 8)
        return V_INTERNAL;
    unsigned char raw[8];
    if (const vResult result = ReadExactly(stream, raw, bytes); result != V_OK)
        return result;
    value = 0;
    // The first byte is the most significant: 01 02 gives 0x0102, which is 258.
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | raw[i];
    return V_OK;
}

vResult WriteNumber(vStream* stream, uint64_t value, int bytes)
{
    // The shift finds bits beyond the width: for 2 bytes 0xFFFF passes and 0x10000 leaves 1 and is
    // refused. Width 4 relies on the last test instead.
    if (bytes < 1 || bytes > 4 || (bytes < 4 && value >> (8 * bytes) != 0) || value > 0xFFFFFFFFu)
        return V_INTERNAL;
    unsigned char raw[4];
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        raw[i] = static_cast<unsigned char>(value);
    return WriteExactly(stream, raw, bytes);
}

vResult Skip(vStream* stream, long n)
{
    unsigned char chunk[512];
    while (n > 0)
    {
        const int want = n > 512 ? 512 : static_cast<int>(n);
        if (const vResult result = ReadExactly(stream, chunk, want); result != V_OK)
            return result;
        n -= want;
    }
    return V_OK;
}

// Reads byte by byte, so nothing after the line's end is taken from the stream. The rest of an
// overlong line is consumed but not kept. size must be at least 1, because the terminator is
// written in every case.
int ReadLine(vStream* stream, char* buffer, int size, bool& endOfText)
{
    endOfText = false;
    int consumed = 0;
    int kept = 0;
    bool carriageReturn = false;
    for (;;)
    {
        char c = 0;
        if (stream->read(stream, &c, 1) != 1)
            break;
        ++consumed;
        if (c == '\n')
        {
            carriageReturn = false;
            break;
        }
        if (c == 26)
        {
            if (kept == 0 && !carriageReturn)
                endOfText = true;
            break;
        }
        // A CR is held back until the next byte is known: "a\r\n" gives "a", "a\rb" keeps its CR
        // and "a\r\r\n" gives "a\r".
        if (carriageReturn && kept < size - 1)
            buffer[kept++] = '\r';
        carriageReturn = c == '\r';
        if (!carriageReturn && kept < size - 1)
            buffer[kept++] = c;
    }
    if (carriageReturn && kept < size - 1 && consumed > 0 && !endOfText)
    {
        // A CR at the very end of the stream, with no LF after it, stays in the line.
        buffer[kept++] = '\r';
    }
    buffer[kept] = '\0';
    return consumed;
}

vResult WriteText(vStream* stream, const char* text, int length)
{
    const int n = length >= 0 ? length : static_cast<int>(std::strlen(text));
    return WriteExactly(stream, text, n);
}

vResult WriteLine(vStream* stream, const char* text)
{
    if (const vResult result = WriteText(stream, text); result != V_OK)
        return result;
    return WriteExactly(stream, "\r\n", 2);
}
} // namespace mordal

extern "C"
{

    vResult vIORet(int error)
    {
        switch (error)
        {
        case 0:
            return V_OK;
        case 2:
            return V_FILE_NOT_FOUND;
        case 12:
            return V_NO_MEMORY;
        default:
            return V_IO_ERROR;
        }
    }

    // A negative n copies to the end of from, and a null to only feeds the digest. The digest
    // takes each chunk before it is written, so after a failed write it covers bytes that did not
    // arrive.
    vResult vCopyStream(vStream* from, vStream* to, long n, MD5_CTX* digest)
    {
        if (from == nullptr)
            return V_BAD_ARGUMENT;
        unsigned char chunk[512];
        mordal::SetIoError(0);
        vResult result = V_OK;
        while (n != 0)
        {
            const int want = (n < 0 || n > 512) ? 512 : static_cast<int>(n);
            const int got = from->read(from, chunk, want);
            if (got > 0)
            {
                if (digest != nullptr)
                    MD5Update(digest, chunk, static_cast<unsigned>(got));
                if (to != nullptr && (result = mordal::WriteExactly(to, chunk, got)) != V_OK)
                    break;
                if (n > 0)
                    n -= got;
            }
            // A short read is the normal end when n is negative, but with a count still open it
            // means missing data.
            if (got < want)
            {
                if (n > 0)
                    result = mordal::IoError() != 0 ? V_IO_ERROR : mordal::PacketEndResult();
                break;
            }
        }
        mordal::Wipe(chunk, sizeof chunk);
        if (result != V_OK)
            return result;
        // The word was cleared before the loop, so a read error that ended an open-ended copy is
        // reported here.
        return vIORet(mordal::IoError());
    }

} // extern "C"
