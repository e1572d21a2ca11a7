#pragma once
// Text lines as the library reads them (a line ends at LF, a CR right before the LF is dropped, a lone
// CR stays in the line, the byte 26 ends the line and, first on a line, the text) and the text-mode
// conversion of protected messages: every line written with a CR LF end and cut to its first 1023
// characters.

#include "mordal32/Mordal32.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace mordal
{
// The characters of a text line kept in text mode (lines are read into a 1024-byte buffer).
inline constexpr std::size_t TEXT_LINE_KEEP = 1023;

// Reads the lines of a stream in chunks; the bytes it held are wiped when it ends.
class LineReader
{
public:
    explicit LineReader(vStream* in) noexcept;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its end, cut to keep characters (the rest of the line is consumed);
    // false at the end of the text or of the stream, or after a read error (see Result).
    bool Next(std::string_view& line, std::size_t keep = std::string::npos);
    // 0, or the result of the read error that ended the reading (vIORet of the I/O error word).
    vResult Result() const noexcept { return m_result; }

private:
    bool Fill();

    vStream* m_in;
    unsigned char m_chunk[512];
    int m_length = 0;
    int m_position = 0;
    bool m_ended = false;
    vResult m_result = V_OK;
    std::string m_line;
};

// Converts the text of in (to its end) into CR LF lines of at most 1023 characters each, written to
// out (may be null) and fed to digest (may be null) as written; written (may be null) receives the
// bytes written. A last line without an end gains CR LF.
vResult CopyTextLines(vStream* in, vStream* out, MD5_CTX* digest, uint32_t* written);
} // namespace mordal
