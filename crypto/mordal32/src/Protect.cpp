// Protecting messages: the handshake payloads, the data, signature and encryption layers in packet form
// and in stream mode, and the memory forms.

#include "Channel.h"
#include "CipherStream.h"
#include "Internal.h"
#include "MessageCommon.h"
#include "StreamIo.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace
{
using mordal::SecretBuffer;

// The flags a stream-mode message may carry. Numbering is not among them: a stream-mode message has no
// literal packet to carry the number in, so a numbered one is refused rather than sent unnumbered.
constexpr int STREAM_FLAGS =
    V_SIGN | V_DIGEST | V_ENCRYPT | V_MESSAGE_KEY | V_ARMORED | V_ARMORED_SIGNATURES | V_TEXT | V_STREAM;

// One message being protected: what it changes in its channels once it is written.
struct Outgoing
{
    vChannel* sender = nullptr;
    vChannel* recipient = nullptr;
    int messageClass = 0;
    int flags = 0;
    uint32_t time = 0;
    SecretBuffer data;             // the plain data (the handshake payload for a handshake message)
    unsigned char newKey[16] = {}; // the sender's new channel key (handshake)
    bool numbered = false;
    int sequence = 0;                    // the recipient's new sequence counter
    vCipherStream context{};             // the message's (or the running stream's) cipher state
    vCipherStream* keptStream = nullptr; // the sender's cipher stream to be, made before anything is written
    unsigned char* keyBlock = nullptr;   // the sender's channel key block to be, when it has none
    SecretBuffer signatures;             // the signature and digest packets
    SecretBuffer out;                    // the whole message

    ~Outgoing()
    {
        mordal::Wipe(newKey, sizeof newKey);
        mordal::CipherStreamWipe(context);
        mordal::CipherStreamFree(keptStream);
        vFree(keyBlock);
    }
};

// Flags as the message is written: 0x8 adds 0x4; 0x200 turns into 0x100 when only 0x1, 0x80 and 0x100
// stand beside it, and is dropped.
int NormaliseFlags(int flags)
{
    if (flags & V_MESSAGE_KEY)
        flags |= V_ENCRYPT;
    if (flags & V_CLEAR_SIGNED)
    {
        if ((flags & ~(V_SIGN | V_ARMORED_SIGNATURES | V_TEXT | V_CLEAR_SIGNED)) == 0)
            flags |= V_TEXT;
        flags &= ~V_CLEAR_SIGNED;
    }
    return flags;
}

// The handshake payload: 16 fresh bytes, after the recipient's key for classes 66 and 67.
vResult HandshakePayload(Outgoing& m)
{
    if (m.messageClass != mordal::CLASS_FIRST && m.recipient->key == nullptr)
        return V_INTERNAL;
    if (const vResult result = vCheckRandomBytes(24, 1); result >= 16)
        return result;
    if (const vResult result = vGetRandomBytes(m.newKey, 16, -1, 1); result >= 16)
        return result;
    if (m.messageClass != mordal::CLASS_FIRST)
        mordal::Append(m.data, m.recipient->key, 16);
    mordal::Append(m.data, m.newKey, 16);
    m.flags = m.messageClass == mordal::CLASS_FIRST ? V_SIGN | V_NUMBERED
                                                    : V_SIGN | V_NUMBERED | V_MESSAGE_KEY | V_ENCRYPT;
    return V_OK;
}

// The signature layer: signature and digest packets over the data digest.
vResult SignatureLayer(Outgoing& m, const MD5_CTX& digest)
{
    if (m.flags & V_SIGN)
    {
        if (m.sender->user.d == nullptr)
            return V_BAD_CHANNEL;
        if (const vResult result = mordal::AppendSignature(m.signatures, m.sender->user, digest, m.time);
            result != V_OK)
            return result;
    }
    if (m.flags & V_DIGEST)
        mordal::AppendDigestPacket(m.signatures, digest, m.time);
    return V_OK;
}

// The channel key that encrypts without a message key: the sender's, else the recipient's (262).
const unsigned char* ChannelKeyOf(const Outgoing& m)
{
    return m.sender->key != nullptr ? m.sender->key : m.recipient->key;
}

// Packet form: [message key] [encrypted data [signatures] [literal]] or [signatures] [literal].
vResult WritePackets(Outgoing& m, vStream* in)
{
    char name[32] = {};
    if (m.numbered)
        std::snprintf(name, sizeof name, "#%d", m.sequence);
    const char* literalName = m.numbered ? name : in != nullptr ? in->name : nullptr;
    const uint32_t literalTime = in != nullptr ? static_cast<uint32_t>(in->time) : m.time;
    MD5_CTX digest;
    MD5Init(&digest);
    MD5Update(&digest, m.data.data(), static_cast<unsigned>(m.data.size()));
    const vResult layered = SignatureLayer(m, digest);
    if (layered != V_OK)
    {
        mordal::Wipe(&digest, sizeof digest);
        return layered;
    }
    SecretBuffer inner = m.signatures;
    mordal::AppendLiteral(inner, (m.flags & V_TEXT) != 0, literalName, literalTime, m.data.data(),
                          m.data.size());
    if ((m.flags & V_ENCRYPT) == 0)
    {
        mordal::Wipe(&digest, sizeof digest);
        m.out = std::move(inner);
        return V_OK;
    }
    if (const vResult result = vCheckRandomBytes(24, 1); result >= 16)
    {
        mordal::Wipe(&digest, sizeof digest);
        return result;
    }
    unsigned char key[16];
    vResult result = V_OK;
    if (m.flags & V_MESSAGE_KEY)
    {
        if ((result = vGetRandomBytes(key, 16, -1, 1)) < 16)
            result = mordal::AppendMessageKey(m.out, m.recipient->user, key);
    }
    else if (const unsigned char* channelKey = ChannelKeyOf(m); channelKey != nullptr)
        std::memcpy(key, channelKey, 16);
    else
        result = V_BAD_CHANNEL;
    if (result == V_OK)
    {
        mordal::CipherStreamInit(m.context, mordal::MessageCipher(m.recipient), key);
        m.context.digest = digest;
        const bool idea = m.context.cipher == mordal::CIPHER_IDEA_CFB;
        mordal::AppendHeader(m.out, idea ? mordal::PACKET_IDEA_DATA : mordal::PACKET_KEYSTREAM_DATA,
                             static_cast<uint32_t>(inner.size() + (idea ? mordal::IDEA_PREFIX : 0)));
        if (idea)
        {
            unsigned char prefix[mordal::IDEA_PREFIX];
            result = mordal::CipherStreamWritePrefix(m.context, prefix);
            mordal::Append(m.out, prefix, sizeof prefix);
        }
        mordal::CipherStreamEncrypt(m.context, inner.data(), inner.size());
        mordal::Append(m.out, inner.data(), inner.size());
    }
    mordal::Wipe(key, sizeof key);
    mordal::Wipe(&digest, sizeof digest);
    return result;
}

// Stream mode: the escaped data, the signatures inline after ESC, encrypted with the running cipher.
vResult WriteStream(Outgoing& m)
{
    if (m.sender->cipher_stream != nullptr)
        m.context = *m.sender->cipher_stream;
    else
    {
        const unsigned char* key = ChannelKeyOf(m);
        if (key == nullptr && (m.flags & V_ENCRYPT))
            return V_BAD_CHANNEL;
        const unsigned char none[16] = {};
        mordal::CipherStreamInit(m.context, mordal::MessageCipher(m.recipient), key != nullptr ? key : none);
    }
    SecretBuffer plain;
    plain.reserve(m.data.size() + m.data.size() / 64 + 16);
    for (const unsigned char byte : m.data)
    {
        plain.push_back(byte);
        if (byte == mordal::ESCAPE)
            plain.push_back(byte);
    }
    MD5Update(&m.context.digest, m.data.data(), static_cast<unsigned>(m.data.size()));
    if (const vResult result = SignatureLayer(m, m.context.digest); result != V_OK)
        return result;
    for (std::size_t at = 0; at < m.signatures.size();)
    {
        mordal::ReceivedPacket packet{};
        mordal::NextPacket(m.signatures.data() + at, m.signatures.size() - at, packet);
        plain.push_back(mordal::ESCAPE);
        mordal::Append(plain, packet.whole, packet.wholeLength);
        at += packet.wholeLength;
    }
    m.context.count += static_cast<uint32_t>(plain.size());
    if (m.flags & V_ENCRYPT)
    {
        if (const vResult result = vCheckRandomBytes(24, 1); result >= 16)
            return result;
        if (m.context.cipher == mordal::CIPHER_IDEA_CFB && !m.context.prefix)
        {
            unsigned char prefix[mordal::IDEA_PREFIX];
            if (const vResult result = mordal::CipherStreamWritePrefix(m.context, prefix); result >= 16)
                return result;
            mordal::Append(m.out, prefix, sizeof prefix);
        }
        mordal::CipherStreamEncrypt(m.context, plain.data(), plain.size());
    }
    mordal::Append(m.out, plain.data(), plain.size());
    return V_OK;
}

// The message is written: the counters move, the keys and the cipher streams change hands.
void Commit(Outgoing& m)
{
    const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
    ++m.sender->sent;
    ++m.recipient->received;
    if (m.numbered)
        m.recipient->sequence = m.sequence;
    if (m.messageClass != 0)
    {
        if (m.sender->key == nullptr)
            std::swap(m.sender->key, m.keyBlock);
        std::memcpy(m.sender->key, m.newKey, sizeof m.newKey);
        if (m.messageClass == mordal::CLASS_LAST)
            std::memcpy(m.recipient->key, m.newKey, sizeof m.newKey);
    }
    if (m.keptStream != nullptr)
    {
        *m.keptStream = m.context;
        m.sender->cipher_stream = m.keptStream;
        m.keptStream = nullptr;
    }
    else if ((m.flags & V_STREAM) && m.sender->cipher_stream != nullptr)
        *m.sender->cipher_stream = m.context;
}

// Everything that may fail before a byte is written: the pair, the input, the flags, the new keys.
vResult Prepare(Outgoing& m, int flags, vStream* in)
{
    {
        const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
        if (const vResult result = mordal::HandshakeClass(m.sender, m.recipient, m.messageClass);
            result != V_OK)
            return result;
    }
    if (!mordal::IsChannel(m.sender) || !mordal::IsChannel(m.recipient))
        return V_BAD_CHANNEL;
    if ((m.messageClass != 0) != (in == nullptr))
        return V_BAD_ARGUMENT;
    m.time = mordal::PacketTime();
    if (m.messageClass != 0)
    {
        if (const vResult result = HandshakePayload(m); result != V_OK)
            return result;
    }
    else
        m.flags = NormaliseFlags(flags);
    if ((m.flags & V_STREAM) && (m.flags & ~STREAM_FLAGS))
        return V_BAD_ARGUMENT;
    if (in != nullptr)
    {
        const vResult result =
            (m.flags & V_TEXT) ? mordal::ReadTextLines(in, m.data) : mordal::ReadWhole(in, m.data);
        if (result != V_OK)
            return result;
    }
    if (m.flags & V_NUMBERED)
    {
        m.numbered = true;
        m.sequence = m.recipient->sequence + 1;
    }
    const bool keepsStream =
        (m.messageClass == mordal::CLASS_ANSWER || m.messageClass == mordal::CLASS_LAST) ||
        ((m.flags & V_STREAM) && m.sender->cipher_stream == nullptr && ChannelKeyOf(m) != nullptr);
    if (keepsStream && m.messageClass != 0 && m.sender->cipher_stream != nullptr)
        return V_CHANNEL_BUSY;
    if (keepsStream && (m.keptStream = mordal::CipherStreamNew()) == nullptr)
        return V_NO_MEMORY;
    if (m.messageClass != 0 && m.sender->key == nullptr &&
        (m.keyBlock = static_cast<unsigned char*>(vCalloc(1, mordal::CHANNEL_KEY_BYTES))) == nullptr)
        return V_NO_MEMORY;
    return V_OK;
}

// The flags a data message continuing the running stream may carry without a layer of its own: no
// signature, no digest packet, no text conversion (the others change nothing the stream mode writes).
constexpr int PLAIN_STREAM_FLAGS = V_ENCRYPT | V_ARMORED | V_ARMORED_SIGNATURES | V_STREAM;

// Whether `Protect` may write the message straight into the caller's buffer: a data message in stream
// mode with nothing but the running cipher over its bytes, on a pair whose sender keeps a running
// stream that needs no prefix. Everything else goes the general way.
bool ContinuesRunningStream(const vChannel* sender, int flags) noexcept
{
    if ((flags & V_STREAM) == 0 || (flags & ~PLAIN_STREAM_FLAGS) != 0 || !mordal::IsChannel(sender) ||
        sender->cipher_stream == nullptr)
        return false;
    const vCipherStream& stream = *sender->cipher_stream;
    return (flags & V_ENCRYPT) == 0 || stream.cipher != mordal::CIPHER_IDEA_CFB || stream.prefix != 0;
}

// The number of bytes `in` takes once escaped: each ESCAPE twice.
std::size_t EscapedLength(const unsigned char* in, std::size_t n) noexcept
{
    std::size_t length = n;
    for (const unsigned char* at = in;
         (at = static_cast<const unsigned char*>(
              std::memchr(at, mordal::ESCAPE, static_cast<std::size_t>(in + n - at)))) != nullptr;
         ++at)
        ++length;
    return length;
}

// Copies `in` to `out` with each ESCAPE doubled; `out` holds EscapedLength bytes. The bytes written.
std::size_t CopyEscaped(const unsigned char* in, std::size_t n, unsigned char* out) noexcept
{
    unsigned char* const start = out;
    const unsigned char* const end = in + n;
    while (in < end)
    {
        const auto* escape = static_cast<const unsigned char*>(
            std::memchr(in, mordal::ESCAPE, static_cast<std::size_t>(end - in)));
        const std::size_t run = static_cast<std::size_t>((escape != nullptr ? escape + 1 : end) - in);
        std::memcpy(out, in, run);
        out += run;
        in += run;
        if (escape != nullptr)
            *out++ = mordal::ESCAPE;
    }
    return static_cast<std::size_t>(out - start);
}

// The stream-mode message of ContinuesRunningStream written into the caller's buffer when it holds it:
// the bytes digested and escaped into the buffer, the count moved and the buffer encrypted in place
// with the sender's running cipher. Answers false, having changed nothing, when the pair is in a
// handshake, is not a linked pair of channels, or the buffer is too small or overlaps the input (the
// general way then answers or grows the buffer). Everything that may refuse the message is asked
// before the pair's counters are read, and they are read and moved in one hold of their lock: nothing
// fails after it. Nothing is copied apart from the output, so no scratch holds plain bytes.
bool ProtectIntoBuffer(vChannel* sender, vChannel* recipient, int flags, const unsigned char* in,
                       uint32_t in_length, unsigned char* out, uint32_t capacity, uint32_t& length,
                       vResult& result)
{
    if (!mordal::IsChannel(sender) || !mordal::IsChannel(recipient))
        return false;
    // The escaped bytes are at most twice the input: a buffer that holds that many is not measured first
    // (its room and the overlap are judged on the bound).
    const std::size_t most = 2 * std::size_t{in_length};
    const std::size_t room = most <= capacity ? most : EscapedLength(in, in_length);
    const auto inAt = reinterpret_cast<std::uintptr_t>(in);
    const auto outAt = reinterpret_cast<std::uintptr_t>(out);
    if (out == nullptr || room > capacity || (outAt < inAt + in_length && inAt < outAt + room))
        return false;
    const vResult random = (flags & V_ENCRYPT) ? vCheckRandomBytes(24, 1) : V_OK;
    {
        const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
        const bool established = mordal::Established(sender, recipient);
        int messageClass = 0;
        if (!established &&
            (mordal::HandshakeClass(sender, recipient, messageClass) != V_OK || messageClass != 0))
            return false;
        if (random >= 16)
        {
            length = 0;
            result = random;
            return true;
        }
        ++sender->sent;
        ++recipient->received;
        result =
            !established && mordal::HandshakeIncomplete(sender, recipient) ? V_HANDSHAKE_INCOMPLETE : V_OK;
    }
    vCipherStream& stream = *sender->cipher_stream;
    MD5Update(&stream.digest, in, in_length);
    const std::size_t escaped = CopyEscaped(in, in_length, out);
    stream.count += static_cast<uint32_t>(escaped);
    if (flags & V_ENCRYPT)
        mordal::CipherStreamEncrypt(stream, out, escaped);
    length = static_cast<uint32_t>(escaped);
    return true;
}
} // namespace

extern "C"
{
    vResult ProtectStream(vChannel** sender, vChannel** recipient, int flags, vStream* in, vStream* out,
                          uint32_t* written, vStream* signature_out)
    {
        if (written != nullptr)
            *written = 0;
        if (sender == nullptr || recipient == nullptr)
            return V_BAD_CHANNEL;
        if (out == nullptr)
            return V_BAD_ARGUMENT;
        Outgoing m;
        m.sender = *sender;
        m.recipient = *recipient;
        vResult result = Prepare(m, flags, in);
        if (result == V_OK)
            result = (m.flags & V_STREAM) ? WriteStream(m) : WritePackets(m, in);
        if (result == V_OK)
            result = mordal::WriteBuffer(out, m.out.data(), m.out.size());
        if (result == V_OK && signature_out != nullptr)
            result = mordal::WriteBuffer(signature_out, m.signatures.data(), m.signatures.size());
        if (result != V_OK)
            return result;
        Commit(m);
        if (written != nullptr)
            *written = static_cast<uint32_t>(m.out.size());
        const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
        return mordal::HandshakeIncomplete(m.sender, m.recipient) ? V_HANDSHAKE_INCOMPLETE : V_OK;
    }

    vResult Protect(vChannel** sender, int sender_count, vChannel** recipient, int recipient_count, int flags,
                    const void* in, uint32_t in_length, unsigned char** out, uint32_t* capacity,
                    uint32_t* length)
    {
        if (sender_count != 1 || recipient_count != 1)
            return V_CHANNEL_BUSY;
        if (out == nullptr || capacity == nullptr || length == nullptr)
            return V_BAD_ARGUMENT;
        if (in != nullptr && sender != nullptr && recipient != nullptr &&
            ContinuesRunningStream(*sender, NormaliseFlags(flags)))
        {
            vResult result = V_OK;
            if (ProtectIntoBuffer(*sender, *recipient, NormaliseFlags(flags),
                                  static_cast<const unsigned char*>(in), in_length, *out, *capacity, *length,
                                  result))
                return result;
        }
        vStream* input = nullptr;
        if (in != nullptr &&
            (input = vMemStream(const_cast<void*>(in), in_length, in_length, vDummyRealloc)) == nullptr)
            return V_NO_MEMORY;
        vStream* output = vMemStream(*out, *capacity, 0, mordal::OutputRealloc());
        if (output == nullptr)
        {
            if (input != nullptr)
                input->close(input);
            return V_NO_MEMORY;
        }
        uint32_t written = 0;
        vResult result = ProtectStream(sender, recipient, flags, input, output, &written, nullptr);
        uint32_t held = 0;
        vLookMemStream(output, out, capacity, &held, nullptr);
        *length = held;
        if (result < 16 && held != written)
            result = V_INTERNAL;
        output->close(output);
        if (input != nullptr)
            input->close(input);
        return result;
    }

    vResult SystemMessageStream(vChannel* sender, vChannel* recipient, vStream* out, uint32_t* length)
    {
        return ProtectStream(&sender, &recipient, 0, nullptr, out, length, nullptr);
    }

    vResult SystemMessage(vChannel* sender, vChannel* recipient, unsigned char** buffer, uint32_t* capacity,
                          uint32_t* length)
    {
        return Protect(&sender, 1, &recipient, 1, 0, nullptr, 0, buffer, capacity, length);
    }
} // extern "C"
