#pragma once
// Classifies a file's bytes by byte-order mark and by content into one of nine encodings, for input
// files saved in whatever encoding the exchange or an operator chose. The caller decides how to read
// the file afterwards.

#include "foundation/Utils/Buffer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TS::FileUtils
{

class FileEncodingDetect
{
public:
    enum class Encoding : uint32_t
    {
        None = 0,         // not a text: binary content
        Ansi = 1,         // 8-bit text in some single-byte code page
        Ascii = 2,        // only 7-bit bytes (also an empty text)
        Utf8Bom = 3,      // UTF-8 with the mark EF BB BF
        Utf8NoBom = 4,    // valid UTF-8 with at least one multi-byte character, no mark
        Utf16LeBom = 5,   // UTF-16 little-endian with the mark FF FE
        Utf16LeNoBom = 6, // UTF-16 little-endian without mark
        Utf16BeBom = 7,   // UTF-16 big-endian with the mark FE FF
        Utf16BeNoBom = 8, // UTF-16 big-endian without mark
    };

    FileEncodingDetect();
    virtual ~FileEncodingDetect();

    // Reads the whole file (the name resolved against the program's folder). False when it cannot
    // be read; the bytes loaded before are then kept.
    bool Load(const std::string& fileName);
    // Encoding of the loaded bytes.
    Encoding Detect() const;
    // Encoding of the given bytes by the same tests, for a caller that read the file itself.
    Encoding Detect(std::string_view bytes) const;
    // The encoding the byte-order mark at the front of the bytes names (Utf8Bom, Utf16LeBom,
    // Utf16BeBom), or None without one.
    static Encoding MarkOf(std::string_view bytes);
    // The mark's length in bytes (0 for an encoding without one).
    static std::size_t MarkLength(Encoding encoding);
    // UTF-16 to UTF-8 without adding a mark. An unpaired surrogate throws std::range_error
    // "bad conversion".
    static std::string ToUtf8(std::u16string_view text);

private:
    Encoding DetectMark(std::string_view bytes) const;
    Encoding DetectUtf8(std::string_view bytes) const;
    Encoding DetectUtf16LineBreaks(std::string_view bytes) const;
    Encoding DetectUtf16Nulls(std::string_view bytes) const;
    Encoding DetectRest(std::string_view bytes) const;

    bool m_nullMeansBinary = true;
    uint32_t m_expectedNullPercent = 70;
    uint32_t m_unexpectedNullPercent = 10;
    Library::Buffer m_bytes;
};

} // namespace TS::FileUtils
