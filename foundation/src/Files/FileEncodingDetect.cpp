/*
 * Guesses the encoding of a text from its bytes, either loaded from a file or passed in as a view.
 * Detect runs a chain of tests from the surest evidence to the weakest: a byte order mark, valid
 * UTF-8, UTF-16 line breaks, then the spread of zero bytes. The first answer other than None wins,
 * and DetectRest settles what is left as Ansi or None. The order matters, since the later tests
 * assume that the earlier ones have already claimed their texts.
 */
#include "foundation/Files/FileEncodingDetect.h"

#include "foundation/Files/BinaryFile.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Utils/CodePage.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TS::FileUtils
{

namespace
{
bool IsLineBreak(uint8_t byte)
{
    return byte == '\n' || byte == '\r';
}
} // namespace

FileEncodingDetect::FileEncodingDetect() = default;

FileEncodingDetect::~FileEncodingDetect() = default;

// Turns every failure into false. The assignment happens only after a complete read, so a failed
// load keeps the bytes of the previous one, and Detect() would judge those.
bool FileEncodingDetect::Load(const std::string& fileName)
{
    try
    {
        m_bytes = Library::BinaryFile::GetFileBuffer(Library::FileUtils::GetFullPath(fileName));
        return true;
    }
    catch (...)
    {
        return false;
    }
}

FileEncodingDetect::Encoding FileEncodingDetect::Detect() const
{
    return Detect(std::string_view(reinterpret_cast<const char*>(m_bytes.Data()), m_bytes.Size()));
}

// Empty input ends at the UTF-8 test, which calls it Ascii. A final None means that no text
// encoding was settled on.
FileEncodingDetect::Encoding FileEncodingDetect::Detect(std::string_view bytes) const
{
    // Each test runs only when those before it told nothing.
    for (auto test : {&FileEncodingDetect::DetectMark, &FileEncodingDetect::DetectUtf8,
                      &FileEncodingDetect::DetectUtf16LineBreaks, &FileEncodingDetect::DetectUtf16Nulls})
    {
        const Encoding found = (this->*test)(bytes);
        if (found != Encoding::None)
            return found;
    }
    return DetectRest(bytes);
}

FileEncodingDetect::Encoding FileEncodingDetect::MarkOf(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE"))
        return Encoding::Utf16LeBom;
    if (bytes.starts_with("\xFE\xFF"))
        return Encoding::Utf16BeBom;
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return Encoding::Utf8Bom;
    return Encoding::None;
}

// The number of bytes to skip before the text itself; 0 for encodings without a mark.
std::size_t FileEncodingDetect::MarkLength(Encoding encoding)
{
    switch (encoding)
    {
    case Encoding::Utf8Bom:
        return 3;
    case Encoding::Utf16LeBom:
    case Encoding::Utf16BeBom:
        return 2;
    default:
        return 0;
    }
}

FileEncodingDetect::Encoding FileEncodingDetect::DetectMark(std::string_view bytes) const
{
    return MarkOf(bytes);
}

namespace
{
// The offset of the first byte from i on that is zero or not 7-bit, read eight bytes at a time; n when
// there is none. Such runs are most of a text.
uint64_t SkipPlainAscii(const uint8_t* d, uint64_t i, uint64_t n)
{
#if defined(__SSE2__)
    // Sixty-four, then sixteen bytes at a time: a byte is plain when it is not zero and its high bit is
    // clear, so a block is plain when the OR of its bytes has no high bit and their minimum is not zero.
    const __m128i zero = _mm_setzero_si128();
    // i never passes n, which keeps the unsigned n - i from wrapping. A break leaves i at the
    // start of the failing block, and the smaller steps below then narrow it down.
    for (; n - i >= 64; i += 64)
    {
        const auto* at = reinterpret_cast<const __m128i*>(d + i);
        const __m128i a = _mm_loadu_si128(at);
        const __m128i b = _mm_loadu_si128(at + 1);
        const __m128i c = _mm_loadu_si128(at + 2);
        const __m128i e = _mm_loadu_si128(at + 3);
        const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, e));
        const __m128i least = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, e));
        // The comparison turns a zero minimum into 0xFF, so one movemask over the high bits
        // catches both zero bytes and bytes from 0x80 up.
        if (_mm_movemask_epi8(_mm_or_si128(any, _mm_cmpeq_epi8(least, zero))) != 0)
            break;
    }
    for (; n - i >= 16; i += 16)
    {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        if (_mm_movemask_epi8(_mm_or_si128(block, _mm_cmpeq_epi8(block, zero))) != 0)
            break;
    }
#endif
    // Subtracting 1 from a zero byte gives 0xFF, and `& ~word` keeps its high bit; 0x41 gives 0x40
    // & 0xBE = 0. A borrow can wrongly flag a neighbouring 0x01, but only when a real zero is in
    // the word, so the yes or no for the whole word stays right.
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    for (; n - i >= 8; i += 8)
    {
        uint64_t word = 0;
        // memcpy reads the word from any alignment.
        std::memcpy(&word, d + i, sizeof word);
        // A high bit set, or a zero byte, in any of the eight.
        if (((word | ((word - ones) & ~word)) & highs) != 0)
            break;
    }
    // Finds the exact byte inside the block that stopped the loops above, or finishes a tail of
    // fewer than eight bytes.
    while (i < n && d[i] != 0 && d[i] < 0x80)
        ++i;
    return i;
}
} // namespace

// Answers Ascii or Utf8NoBom when the bytes fit, None at the first one that does not.
FileEncodingDetect::Encoding FileEncodingDetect::DetectUtf8(std::string_view bytes) const
{
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint64_t n = bytes.size();
    if (n == 0)
        return Encoding::Ascii;
    // Stays true while only 7-bit bytes were seen.
    bool ascii = true;
    const auto ended = [&] { return ascii ? Encoding::Ascii : Encoding::Utf8NoBom; };
    uint64_t i = 0;
    while (i < n)
    {
        i = SkipPlainAscii(d, i, n);
        if (i == n)
            break;
        const uint8_t lead = d[i++];
        // Text in UTF-16 usually holds zero bytes, so giving up here is what passes it on to the
        // UTF-16 tests. Without the flag a zero counts as a plain character.
        if (lead == 0 && m_nullMeansBinary)
            return Encoding::None;
        // How many bytes must follow the lead. 0x80 to 0xC1 and everything above 0xF4 cannot start
        // a UTF-8 character. For E2 82 AC the lead asks for 2, and both lie in 0x80 to 0xBF.
        unsigned continuation = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            continuation = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            continuation = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            continuation = 3;
        else if (lead >= 0x80)
            return Encoding::None;
        for (unsigned k = 0; k < continuation; ++k)
        {
            // Input may end inside a character: E2 82 alone still gives Utf8NoBom.
            if (i >= n)
                return ended();
            ascii = false;
            const uint8_t byte = d[i++];
            if (byte < 0x80 || byte > 0xBF)
                return Encoding::None;
        }
    }
    return ended();
}

// Looks at whole byte pairs from offset 0: 0A 00 speaks for little endian, 00 0A for big endian.
// An odd last byte is ignored.
FileEncodingDetect::Encoding FileEncodingDetect::DetectUtf16LineBreaks(std::string_view bytes) const
{
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint64_t n = bytes.size();
    if (n < 2)
        return Encoding::None;
    uint64_t littleEndian = 0;
    uint64_t bigEndian = 0;
    for (uint64_t i = 0; i + 1 < n; i += 2)
    {
        const uint8_t a = d[i];
        const uint8_t b = d[i + 1];
        if (a != 0 && b == 0 && IsLineBreak(a))
            ++littleEndian;
        else if (a == 0 && IsLineBreak(b))
            ++bigEndian;
        // Line breaks in both byte orders contradict each other, so this test gives no answer and
        // the zero-byte ratios decide next.
        if (littleEndian != 0 && bigEndian != 0)
            return Encoding::None;
    }
    if (littleEndian != 0)
        return Encoding::Utf16LeNoBom;
    if (bigEndian != 0)
        return Encoding::Utf16BeNoBom;
    return Encoding::None;
}

// Western text in UTF-16 has a zero in nearly every pair, at the odd offset in little endian and
// at the even one in big endian.
FileEncodingDetect::Encoding FileEncodingDetect::DetectUtf16Nulls(std::string_view bytes) const
{
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint64_t n = bytes.size();
    // Keeps the divisions below from dividing by zero.
    if (n == 0)
        return Encoding::None;
    uint64_t even = 0;
    uint64_t odd = 0;
    for (uint64_t i = 0; i < n; ++i)
        if (d[i] == 0)
            ++((i % 2 == 0) ? even : odd);
    // Half of the offsets are even, hence the factor 2. For 48 00 69 00, n is 4, even 0 and odd 2,
    // so the ratios are 0.0 and 1.0, which points to little endian.
    const double evenRatio = 2.0 * static_cast<double>(even) / static_cast<double>(n);
    const double oddRatio = 2.0 * static_cast<double>(odd) / static_cast<double>(n);
    const double expected = m_expectedNullPercent / 100.0;
    const double unexpected = m_unexpectedNullPercent / 100.0;
    if (evenRatio < unexpected && oddRatio > expected)
        return Encoding::Utf16LeNoBom;
    if (oddRatio < unexpected && evenRatio > expected)
        return Encoding::Utf16BeNoBom;
    return Encoding::None;
}

// The last resort: with m_nullMeansBinary set, one zero byte anywhere marks the data as not text.
FileEncodingDetect::Encoding FileEncodingDetect::DetectRest(std::string_view bytes) const
{
    if (m_nullMeansBinary && bytes.find('\0') != std::string_view::npos)
        return Encoding::None;
    return Encoding::Ansi;
}

std::string FileEncodingDetect::ToUtf8(std::u16string_view text)
{
    return Library::Utils::Utf16ToUtf8(text);
}

} // namespace TS::FileUtils
