// Base64 armor: the decoder of Base64 lines, the armor block reader and the writers.

#include "Armor.h"

#include "Internal.h"
#include "StreamIo.h"
#include "TextLines.h"

#include <array>
#include <optional>

namespace mordal
{
namespace
{
// Turns bytes into armored text and back. On reading, LineReader cuts the stream into lines,
// ClassifyLine spots the begin and end lines, and ArmorReader uses its state to skip a line,
// digest it or pass it to a Base64Decoder. The decoder gathers characters into groups and buffers
// the bytes until it is full or finished. The writers build the same layout directly, and in both
// directions the first result other than V_OK stops the work and is returned.
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view BEGIN_LINE = "-----BEGIN ";
constexpr std::string_view END_LINE = "-----END ";
constexpr char ARMOR_WORD[] = "MORDL";
constexpr std::size_t LINE_CHARACTERS = 64;
// Both marks are negative so that they cannot be mistaken for a value from 0 to 63.
constexpr signed char NOT_BASE64 = -1;
constexpr signed char PAD = -2;

// The value of each character: 0 to 63, PAD for '=', NOT_BASE64 otherwise.
constexpr std::array<signed char, 256> MakeValues()
{
    std::array<signed char, 256> values{};
    for (auto& value : values)
        value = NOT_BASE64;
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(ALPHABET[i])] = static_cast<signed char>(i);
    values['='] = PAD;
    return values;
}
constexpr std::array<signed char, 256> VALUES = MakeValues();

struct LabelEntry
{
    ArmorLabel label;
    std::string_view text;
};
// " SIGNED MESSAGE-----" ends with " MESSAGE-----" too, so the longer labels are tried first.
constexpr LabelEntry LABELS[] = {
    {ArmorLabel::SignedMessage, " SIGNED MESSAGE-----"},
    {ArmorLabel::Signature, " SIGNATURE-----"},
    {ArmorLabel::Message, " MESSAGE-----"},
};

enum class ArmorLine
{
    None,
    Begin,
    End,
};

struct ArmorLineKind
{
    ArmorLine kind = ArmorLine::None;
    ArmorLabel label = ArmorLabel::Message;
};

// Whether the line starts with a begin or end marker and ends with one of the labels, whatever
// stands between.
ArmorLineKind ClassifyLine(std::string_view line)
{
    ArmorLineKind found;
    std::size_t start = 0;
    if (line.starts_with(BEGIN_LINE))
    {
        found.kind = ArmorLine::Begin;
        start = BEGIN_LINE.size();
    }
    else if (line.starts_with(END_LINE))
    {
        found.kind = ArmorLine::End;
        start = END_LINE.size();
    }
    else
        return found;
    // The length test keeps marker and label from sharing characters. "-----BEGIN MESSAGE-----"
    // has 23 characters, but the marker's 11 and the label's 13 need 24, so it is no armor line.
    for (const LabelEntry& entry : LABELS)
        if (line.size() >= start + entry.text.size() && line.ends_with(entry.text))
        {
            found.label = entry.label;
            return found;
        }
    // A marker without a known label makes an ordinary line: skipped outside blocks, digested in
    // signed text, and a format error in a Base64 body because '-' is not in the alphabet.
    found.kind = ArmorLine::None;
    return found;
}

vResult WriteArmorLine(vStream* out, std::string_view marker, ArmorLabel label)
{
    vResult result = WriteText(out, marker.data(), static_cast<int>(marker.size()));
    if (result == V_OK)
        result = WriteText(out, ARMOR_WORD);
    if (result == V_OK)
        result = WriteLine(out, ArmorLabelText(label));
    return result;
}

// The reader of armored text: where it stands between the lines.
class ArmorReader
{
public:
    ArmorReader(MD5_CTX* digest, vStream* signatures) : m_digest(digest), m_signatures(signatures) {}

    vResult Line(std::string_view line);
    // 17 when the text ends inside a block.
    vResult End() const { return m_state == State::Header || m_state == State::Body ? V_BAD_FORMAT : V_OK; }

private:
    // A begin line leads from Outside to Header, and the first empty line from there to Body or
    // SignedText. An end line leads back to Outside.
    enum class State
    {
        Outside,
        Header,
        Body,
        SignedText,
    };

    vResult Begin(ArmorLabel label);
    vResult HeaderLine(std::string_view line, const ArmorLineKind& kind);
    vResult BodyLine(std::string_view line, const ArmorLineKind& kind);
    vResult SignedTextLine(std::string_view line, const ArmorLineKind& kind);

    // Both targets belong to the caller, must outlive the reader and may be null.
    MD5_CTX* m_digest;
    vStream* m_signatures;
    State m_state = State::Outside;
    // Label of the block being read; in Header and Body only an end line with this label closes
    // the block.
    ArmorLabel m_label = ArmorLabel::Message;
    // Holds a decoder only while in Body, so each block starts with no characters left from the
    // one before.
    std::optional<Base64Decoder> m_decoder;
};

vResult ArmorReader::Line(std::string_view line)
{
    const ArmorLineKind kind = ClassifyLine(line);
    switch (m_state)
    {
    case State::Outside:
        return kind.kind == ArmorLine::Begin ? Begin(kind.label) : V_OK;
    case State::Header:
        return HeaderLine(line, kind);
    case State::Body:
        return BodyLine(line, kind);
    case State::SignedText:
        return SignedTextLine(line, kind);
    }
    return V_INTERNAL;
}

// Also called from SignedText, where a signature block may start without an end line for the
// signed text.
vResult ArmorReader::Begin(ArmorLabel label)
{
    m_state = State::Header;
    m_label = label;
    return V_OK;
}

vResult ArmorReader::HeaderLine(std::string_view line, const ArmorLineKind& kind)
{
    if (kind.kind == ArmorLine::End && kind.label == m_label)
    {
        // A block that ends among its header lines holds nothing.
        m_state = State::Outside;
        return V_OK;
    }
    // Header lines are skipped unread, whatever they hold, until an empty line ends them.
    if (!line.empty())
        return V_OK;
    if (m_label == ArmorLabel::SignedMessage)
    {
        m_state = State::SignedText;
        return V_OK;
    }
    m_state = State::Body;
    // A message block gets a null target: its Base64 is still checked, but the bytes are dropped.
    m_decoder.emplace(m_label == ArmorLabel::Signature ? m_signatures : nullptr);
    return V_OK;
}

vResult ArmorReader::BodyLine(std::string_view line, const ArmorLineKind& kind)
{
    // An end line with another label does not close the block; it goes to the decoder, which
    // rejects its '-'.
    if (kind.kind == ArmorLine::End && kind.label == m_label)
    {
        m_state = State::Outside;
        // Finish must run before the reset, as it writes the bytes still buffered and reports an
        // unfinished group.
        const vResult result = m_decoder->Finish();
        m_decoder.reset();
        return result;
    }
    return m_decoder->Line(line);
}

vResult ArmorReader::SignedTextLine(std::string_view line, const ArmorLineKind& kind)
{
    if (kind.kind == ArmorLine::Begin)
        return Begin(kind.label);
    // Unlike in a Base64 body, an end line with any of the labels closes signed text.
    if (kind.kind == ArmorLine::End)
    {
        m_state = State::Outside;
        return V_OK;
    }
    if (m_digest != nullptr)
    {
        // Cuts long lines, then adds CR LF itself, so the digest does not depend on the line ends
        // of the input.
        const std::size_t kept = line.size() < TEXT_LINE_KEEP ? line.size() : TEXT_LINE_KEEP;
        MD5Update(m_digest, line.data(), static_cast<unsigned>(kept));
        MD5Update(m_digest, "\r\n", 2);
    }
    return V_OK;
}
} // namespace

const char* ArmorLabelText(ArmorLabel label) noexcept
{
    // The entries view whole string literals, so data() is a null-terminated string.
    for (const LabelEntry& entry : LABELS)
        if (entry.label == label)
            return entry.text.data();
    return "";
}

Base64Decoder::Base64Decoder(vStream* out) noexcept : m_out(out) {}

Base64Decoder::~Base64Decoder()
{
    // Decoded content may be private, so neither buffer is left in memory.
    Wipe(m_group, sizeof m_group);
    Wipe(m_pending, sizeof m_pending);
}

vResult Base64Decoder::Flush()
{
    const int n = m_pendingLength;
    // Emptied before the write, so a failed write is not repeated with the same bytes.
    m_pendingLength = 0;
    if (m_out == nullptr || n == 0)
        return V_OK;
    return WriteExactly(m_out, m_pending, n);
}

vResult Base64Decoder::Emit(const unsigned char* bytes, int n)
{
    // n is at most 3, so one flush always makes room. The buffer's 384 bytes hold 128 full groups.
    if (m_pendingLength + n > static_cast<int>(sizeof m_pending))
        if (const vResult result = Flush(); result != V_OK)
            return result;
    for (int i = 0; i < n; ++i)
        m_pending[m_pendingLength++] = bytes[i];
    // Counts bytes as they are buffered, including those not yet flushed and those dropped for a
    // null target.
    m_written += static_cast<uint32_t>(n);
    return V_OK;
}

vResult Base64Decoder::Line(std::string_view line)
{
    if (!line.empty() && line.front() == '=' && m_filled != 0)
        return V_BAD_FORMAT;
    for (const char c : line)
    {
        const signed char value = VALUES[static_cast<unsigned char>(c)];
        if (value == NOT_BASE64)
            return V_BAD_FORMAT;
        if (value == PAD)
        {
            if (m_filled == 0)
                continue; // the rest of a group's padding
            // One character carries only 6 bits, too few for a byte.
            if (m_filled == 1)
                return V_BAD_FORMAT;
        }
        else
        {
            m_group[m_filled++] = static_cast<unsigned char>(value);
            if (m_filled < 4)
                continue;
        }
        // A full group, or one of two or three characters ended by '='.
        const unsigned char bytes[3] = {
            static_cast<unsigned char>(m_group[0] << 2 | m_group[1] >> 4),
            static_cast<unsigned char>(m_group[1] << 4 | m_group[2] >> 2),
            static_cast<unsigned char>(m_group[2] << 6 | m_group[3]),
        };
        // Four characters give 3 bytes, three give 2 and two give 1. For "TQ==", T is 19 and Q is
        // 16, so the first '=' yields the one byte 19 << 2 | 16 >> 4 = 77; the second '=' finds no
        // open group and is skipped.
        const int n = m_filled - 1;
        m_filled = 0;
        m_group[2] = m_group[3] = 0;
        if (const vResult result = Emit(bytes, n); result != V_OK)
            return result;
    }
    return V_OK;
}

vResult Base64Decoder::Finish()
{
    // A short group must be closed by '=': "TWE" at the end of the text fails, "TWE=" does not.
    if (m_filled != 0)
        return V_BAD_FORMAT;
    return Flush();
}

vResult DecodeBase64Lines(vStream* in, vStream* out)
{
    Base64Decoder decoder(out);
    LineReader reader(in);
    std::string_view line;
    while (reader.Next(line))
        if (const vResult result = decoder.Line(line); result != V_OK)
            return result;
    // Next also stops on a read failure, so this is checked before the end of the text is taken as
    // real.
    if (const vResult result = reader.Result(); result != V_OK)
        return result;
    return decoder.Finish();
}

vResult WriteBase64Lines(vStream* out, const unsigned char* data, uint32_t length)
{
    // Room for the 64 characters and the CR LF.
    char line[LINE_CHARACTERS + 2];
    std::size_t filled = 0;
    for (uint32_t i = 0; i < length; i += 3)
    {
        const uint32_t left = length - i;
        // Packs up to three bytes into 24 bits, with zeros for absent ones. The single byte 77
        // gives 0x4D0000, whose top two 6-bit parts are 19 and 16, written as "TQ==".
        const uint32_t value = static_cast<uint32_t>(data[i]) << 16 |
                               (left > 1 ? static_cast<uint32_t>(data[i + 1]) << 8 : 0) |
                               (left > 2 ? data[i + 2] : 0);
        line[filled++] = ALPHABET[value >> 18 & 63];
        line[filled++] = ALPHABET[value >> 12 & 63];
        line[filled++] = left > 1 ? ALPHABET[value >> 6 & 63] : '=';
        line[filled++] = left > 2 ? ALPHABET[value & 63] : '=';
        // Groups add 4 characters, so a line fills to exactly 64 after 48 bytes. The last group
        // also ends its line, and data of exactly 48 bytes gets one line end, not two. Empty data
        // writes nothing.
        if (filled == LINE_CHARACTERS || left <= 3)
        {
            line[filled++] = '\r';
            line[filled++] = '\n';
            if (const vResult result = WriteExactly(out, line, static_cast<int>(filled)); result != V_OK)
                return result;
            filled = 0;
        }
    }
    return V_OK;
}

vResult WriteArmor(vStream* out, ArmorLabel label, const unsigned char* data, uint32_t length)
{
    vResult result = WriteArmorLine(out, BEGIN_LINE, label);
    // ReadArmor leaves the header lines only at this empty line.
    if (result == V_OK)
        result = WriteExactly(out, "\r\n", 2);
    if (result == V_OK)
        result = WriteBase64Lines(out, data, length);
    if (result == V_OK)
        result = WriteArmorLine(out, END_LINE, label);
    return result;
}

vResult ReadArmor(vStream* in, MD5_CTX* digest, vStream* signatures)
{
    ArmorReader armor(digest, signatures);
    LineReader reader(in);
    std::string_view line;
    while (reader.Next(line))
        if (const vResult result = armor.Line(line); result != V_OK)
            return result;
    // A read failure is reported ahead of the unclosed block it may have caused.
    if (const vResult result = reader.Result(); result != V_OK)
        return result;
    return armor.End();
}
} // namespace mordal
