// Reading text lines in chunks and the text-mode conversion to CR LF lines.

#include "TextLines.h"

#include "Internal.h"
#include "StreamIo.h"

namespace mordal
{
// The stream is neither owned nor closed here. It is read in chunks, so after Next it may stand
// well past the returned line.
LineReader::LineReader(vStream* in) noexcept : m_in(in) {}

LineReader::~LineReader()
{
    Wipe(m_chunk, sizeof m_chunk);
    Wipe(m_line.data(), m_line.size());
}

bool LineReader::Fill()
{
    if (m_ended)
        return false;
    // Cleared first so that a plain end, with no error recorded, gives V_OK below.
    SetIoError(0);
    const int got = m_in->read(m_in, m_chunk, static_cast<int>(sizeof m_chunk));
    if (got <= 0)
    {
        m_ended = true;
        m_result = vIORet(IoError());
        return false;
    }
    m_length = got;
    m_position = 0;
    return true;
}

bool LineReader::Next(std::string_view& line, std::size_t keep)
{
    // The view from the previous call points into m_line, so it is valid only until the next call.
    Wipe(m_line.data(), m_line.size());
    m_line.clear();
    // Reserving ahead keeps a bounded line from moving as it grows, which would leave unwiped text
    // in freed memory.
    if (keep != std::string::npos && m_line.capacity() < keep)
        m_line.reserve(keep);
    bool consumed = false;
    bool carriageReturn = false;
    const auto append = [&](char c)
    {
        if (m_line.size() < keep)
            m_line.push_back(c);
    };
    for (;;)
    {
        if (m_position == m_length && !Fill())
            break;
        const char c = static_cast<char>(m_chunk[m_position++]);
        consumed = true;
        if (c == '\n')
        {
            carriageReturn = false;
            break;
        }
        if (c == 26)
        {
            // Further on in a line the byte 26 ends only that line: "ab", 26, "cd" gives "ab" and
            // then "cd".
            if (m_line.empty() && !carriageReturn)
            {
                // First on a line, the byte 26 ends the text.
                m_ended = true;
                return false;
            }
            break;
        }
        if (carriageReturn)
            append('\r');
        carriageReturn = c == '\r';
        if (!carriageReturn)
            append(c);
    }
    if (carriageReturn)
        append('\r'); // a CR without an LF after it stays in the line
    // A last line without an LF is still delivered, but a read error withholds the part read so
    // far.
    if (!consumed || m_result != V_OK)
        return false;
    line = m_line;
    return true;
}

vResult CopyTextLines(vStream* in, vStream* out, MD5_CTX* digest, uint32_t* written)
{
    uint32_t count = 0;
    LineReader reader(in);
    std::string_view line;
    vResult result = V_OK;
    while (result == V_OK && reader.Next(line, TEXT_LINE_KEEP))
    {
        if (digest != nullptr)
        {
            MD5Update(digest, line.data(), static_cast<unsigned>(line.size()));
            MD5Update(digest, "\r\n", 2);
        }
        if (out != nullptr)
        {
            result = WriteExactly(out, line.data(), static_cast<int>(line.size()));
            if (result == V_OK)
                result = WriteExactly(out, "\r\n", 2);
        }
        // Counted only once the line and its end are both written: "abc" adds 5.
        if (result == V_OK)
            count += static_cast<uint32_t>(line.size()) + 2;
    }
    // Next answers false for a read error as well as for the end, so the reader's result decides.
    if (result == V_OK)
        result = reader.Result();
    if (written != nullptr)
        *written = count;
    return result;
}
} // namespace mordal
