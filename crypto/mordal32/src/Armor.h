#pragma once
// Base64 armor of protected messages: blocks between "-----BEGIN MORDL<label>" and
// "-----END MORDL<label>" lines, an empty line after the begin line, the Base64 text (RFC 1421
// alphabet, '=' padding, no checksum line) in lines of 64 characters, CR LF line ends; and the bare
// Base64 lines that stream mode reads. Every fault of armored input is a format error (17).

#include "mordal32/Mordal32.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mordal
{
// The labels an armor line ends with.
enum class ArmorLabel : int
{
    Message,       // " MESSAGE-----"
    SignedMessage, // " SIGNED MESSAGE-----": clear-signed text follows in plain lines
    Signature,     // " SIGNATURE-----"
};

// The label's text, " MESSAGE-----" and so on.
const char* ArmorLabelText(ArmorLabel label) noexcept;

// Decodes Base64 text fed line by line, in groups of four characters that may run across lines.
// '=' ends a group of two or three characters; it is a fault after one character or first on a line
// while a group is open. Decoded bytes go to out (null drops them).
class Base64Decoder
{
public:
    explicit Base64Decoder(vStream* out) noexcept;
    ~Base64Decoder();
    Base64Decoder(const Base64Decoder&) = delete;
    Base64Decoder& operator=(const Base64Decoder&) = delete;

    // Decodes one line given without its end: 17 for a character outside the alphabet or a misplaced
    // '=', the write result when out refuses the bytes.
    vResult Line(std::string_view line);
    // Ends the text: 17 when a group is unfinished, else the pending bytes are written.
    vResult Finish();
    // Bytes written to out so far.
    uint32_t Written() const noexcept { return m_written; }

private:
    vResult Emit(const unsigned char* bytes, int n);
    vResult Flush();

    vStream* m_out;
    unsigned char m_group[4] = {};
    int m_filled = 0;
    unsigned char m_pending[384] = {};
    int m_pendingLength = 0;
    uint32_t m_written = 0;
};

// Decodes the bare Base64 lines of in (stream mode's armored input, to its end) into out.
vResult DecodeBase64Lines(vStream* in, vStream* out);

// Writes data as Base64 in lines of 64 characters, each ended with CR LF.
vResult WriteBase64Lines(vStream* out, const unsigned char* data, uint32_t length);

// Writes one armor block: the begin line "-----BEGIN MORDL" + label, an empty line, the data as
// Base64 lines and the end line "-----END MORDL" + label, all ended with CR LF.
vResult WriteArmor(vStream* out, ArmorLabel label, const unsigned char* data, uint32_t length);

// Reads armored text to its end. Lines of a " SIGNED MESSAGE-----" block (after its header lines, up to
// the next armor line) are fed to digest as CR LF text lines of at most 1023 characters (skipped when
// digest is null); " SIGNATURE-----" blocks are decoded into signatures (dropped when null);
// " MESSAGE-----" blocks are decoded and dropped. Lines outside blocks are skipped. 17 for any Base64
// fault and for a block whose end line never comes.
vResult ReadArmor(vStream* in, MD5_CTX* digest, vStream* signatures);
} // namespace mordal
