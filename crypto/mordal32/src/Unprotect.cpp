// Unprotecting messages: the packet form and stream mode, the checks of signatures, demands, numbers and
// handshake payloads, and the memory form. Nothing in the channels changes unless the whole message is
// accepted.

#include "Armor.h"
#include "Certificate.h"
#include "Channel.h"
#include "CipherStream.h"
#include "Internal.h"
#include "MessageCommon.h"
#include "StreamBase.h"
#include "StreamIo.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

namespace
{
using mordal::SecretBuffer;

// Demanded flags that no message reports as found.
constexpr int NEVER_FOUND = V_COMPRESSED | V_ARMORED_SIGNATURES | V_CLEAR_SIGNED | V_APPEND_SIGNATURES;

// One message being unprotected and what it will change once accepted.
struct Incoming
{
    vChannel** senderSlot = nullptr;
    vChannel** recipientSlot = nullptr;
    int messageClass = 0;
    int demanded = 0;
    int found = 0;
    SecretBuffer data; // the literal data (or the stream's plain bytes)
    SecretBuffer signedPackets;
    MD5_CTX digest{}; // over the data (packet form)
    bool haveLiteral = false;
    uint32_t time = 0;
    bool numbered = false;
    int sequence = 0;
    bool decrypted = false;
    // How the data was opened: V_ENCRYPT with the pair's channel key (or its running stream),
    // V_MESSAGE_KEY with a message key from a message key packet; 0 when it was not encrypted.
    int openedWith = 0;
    vCipherStream context{}; // the message's or the running stream's cipher state
    vCipherStream* keptStream = nullptr;

    vChannel* Sender() const { return senderSlot != nullptr ? *senderSlot : nullptr; }
    vChannel* Recipient() const { return recipientSlot != nullptr ? *recipientSlot : nullptr; }
    ~Incoming()
    {
        mordal::Wipe(&digest, sizeof digest);
        mordal::CipherStreamWipe(context);
        mordal::CipherStreamFree(keptStream);
    }
};

// The literal's name "#<number>" checked against the recipient's sequence counter: 25 ahead, 26 behind.
vResult CheckNumber(Incoming& m, const char* name)
{
    if (name[0] != '#' || name[1] == '\0')
        return V_OK;
    int number = 0;
    const char* end = name + std::strlen(name);
    const auto parsed = std::from_chars(name + 1, end, number);
    if (parsed.ec != std::errc() || parsed.ptr != end)
        return V_OK;
    m.found |= V_NUMBERED;
    vChannel* recipient = m.Recipient();
    if (recipient == nullptr)
        return V_OK;
    const long long expected = static_cast<long long>(recipient->sequence) + 1;
    if (number > expected)
        return V_SEQUENCE_AHEAD;
    if (number < expected)
        return V_SEQUENCE_BEHIND;
    m.numbered = true;
    m.sequence = number;
    return V_OK;
}

vResult TakeLiteral(Incoming& m, const mordal::ReceivedPacket& packet)
{
    mordal::LiteralPacket literal{};
    if (mordal::ParseLiteral(packet.body, packet.bodyLength, literal) != V_OK)
        return V_BAD_FORMAT;
    m.haveLiteral = true;
    m.time = literal.time;
    MD5Update(&m.digest, literal.data, static_cast<unsigned>(literal.length));
    if (literal.text)
    {
        m.found |= V_TEXT;
        if (const vResult result = mordal::TextLinesOf(literal.data, literal.length, m.data); result != V_OK)
            return result;
    }
    else
        mordal::Append(m.data, literal.data, literal.length);
    return CheckNumber(m, literal.name);
}

// A message key packet opened with the recipient's secret key, or with a channel the find-channel
// callback makes (which replaces the caller's recipient). A linked pair's message opens with the pair's
// own keys only: for a key the pair does not hold the callback is not asked, so a peer that names another
// key of the secret bases gets no password asked for it and no channel made of it.
vResult TakeMessageKey(Incoming& m, const mordal::ReceivedPacket& packet, unsigned char key[16])
{
    unsigned char keyId[8];
    if (mordal::MessageKeyId(packet.body, packet.bodyLength, keyId) != V_OK)
        return V_BAD_FORMAT;
    vChannel* holder = m.Recipient();
    if (!mordal::HoldsKey(holder, keyId, true))
    {
        const vChannel* sender = m.Sender();
        if ((holder != nullptr && holder->peer != nullptr) || (sender != nullptr && sender->peer != nullptr))
            return V_NOT_FOUND;
        holder = nullptr;
        const vFindChannelFunction find = mordal::FindChannel();
        if (find == nullptr)
            return V_NOT_FOUND;
        if (const vResult result = find(&holder, keyId, nullptr, vAskWhenNeed); result >= 16)
            return result;
        if (!mordal::HoldsKey(holder, keyId, true))
        {
            LogOut(holder);
            return V_NOT_FOUND;
        }
        if (m.recipientSlot != nullptr)
            *m.recipientSlot = holder;
    }
    return mordal::OpenMessageKey(holder->user, packet.body, packet.bodyLength, key);
}

// Encrypted data (types 9 and 14): decrypted with the message key or a channel key; its content is read
// on as the next packets.
vResult TakeEncrypted(Incoming& m, const mordal::ReceivedPacket& packet, const unsigned char* messageKey,
                      SecretBuffer& content)
{
    const vChannel* sender = m.Sender();
    const vChannel* recipient = m.Recipient();
    const unsigned char* key = messageKey;
    if (key == nullptr)
        key = sender != nullptr ? sender->key : recipient != nullptr ? recipient->key : nullptr;
    if (key == nullptr)
        return V_BAD_CHANNEL;
    m.found |= V_ENCRYPT;
    const bool idea = packet.type == mordal::PACKET_IDEA_DATA;
    mordal::CipherStreamInit(m.context, idea ? mordal::CIPHER_IDEA_CFB : mordal::CIPHER_KEYSTREAM, key);
    std::size_t skip = 0;
    if (idea)
    {
        if (packet.bodyLength < mordal::IDEA_PREFIX ||
            mordal::CipherStreamReadPrefix(m.context, packet.body) != V_OK)
            return V_BAD_FORMAT;
        skip = mordal::IDEA_PREFIX;
    }
    content.assign(packet.body + skip, packet.body + packet.bodyLength);
    mordal::CipherStreamDecrypt(m.context, content.data(), content.size());
    m.decrypted = true;
    m.openedWith = messageKey != nullptr ? V_MESSAGE_KEY : V_ENCRYPT;
    return V_OK;
}

// The packet form: message keys, encrypted data, signatures, the literal data.
vResult ReadPackets(Incoming& m, const SecretBuffer& input)
{
    MD5Init(&m.digest);
    SecretBuffer content;
    const unsigned char* at = input.data();
    std::size_t left = input.size();
    unsigned char key[16];
    bool haveKey = false;
    vResult keyResult = V_OK;
    vResult result = V_OK;
    while (result == V_OK && left > 0 && !m.haveLiteral)
    {
        mordal::ReceivedPacket packet{};
        if ((result = mordal::NextPacket(at, left, packet)) != V_OK)
            break;
        at += packet.wholeLength;
        left -= packet.wholeLength;
        switch (packet.type)
        {
        case mordal::PACKET_MESSAGE_KEY:
            m.found |= V_MESSAGE_KEY;
            if (haveKey)
                break;
            keyResult = TakeMessageKey(m, packet, key);
            if (keyResult == V_OK)
                haveKey = true;
            else if (keyResult != V_NOT_FOUND && keyResult != V_WRONG_PASSWORD && keyResult != V_CANCELLED)
                result = keyResult;
            break;
        case mordal::PACKET_IDEA_DATA:
        case mordal::PACKET_KEYSTREAM_DATA:
            if (m.decrypted)
                result = V_BAD_FORMAT;
            else if (!haveKey && keyResult != V_OK)
                result = keyResult;
            else if ((result = TakeEncrypted(m, packet, haveKey ? key : nullptr, content)) == V_OK)
            {
                at = content.data();
                left = content.size();
            }
            break;
        case mordal::PACKET_SIGNATURE:
        case mordal::PACKET_DIGEST:
            mordal::Append(m.signedPackets, packet.whole, packet.wholeLength);
            break;
        case mordal::PACKET_LITERAL_OLD:
        case mordal::PACKET_LITERAL:
            result = TakeLiteral(m, packet);
            break;
        default:
            break;
        }
    }
    mordal::Wipe(key, sizeof key);
    if (result == V_OK && !haveKey && keyResult != V_OK)
        result = keyResult;
    if (m.haveLiteral)
        m.context.digest = m.digest;
    return result;
}

// Stream mode: the running cipher continued, ESC escapes and inline packets checked at once.
vResult ReadStream(Incoming& m, SecretBuffer& input, mordal::SignatureChecker& checker)
{
    vChannel* sender = m.Sender();
    const vChannel* recipient = m.Recipient();
    m.found |= V_STREAM;
    if (sender != nullptr && sender->cipher_stream != nullptr)
        m.context = *sender->cipher_stream;
    else
    {
        const unsigned char* key = sender != nullptr && sender->key != nullptr ? sender->key
                                   : recipient != nullptr                      ? recipient->key
                                                                               : nullptr;
        if (key == nullptr && (m.demanded & V_ENCRYPT))
            return V_BAD_ARGUMENT;
        const unsigned char none[16] = {};
        mordal::CipherStreamInit(m.context, mordal::MessageCipher(recipient), key != nullptr ? key : none);
        // A keyed stream runs on in the sender's channel.
        if (sender != nullptr && key != nullptr && (m.keptStream = mordal::CipherStreamNew()) == nullptr)
            return V_NO_MEMORY;
    }
    std::size_t skip = 0;
    if (m.demanded & V_ENCRYPT)
    {
        if (m.context.cipher == mordal::CIPHER_IDEA_CFB && !m.context.prefix)
        {
            if (input.size() < mordal::IDEA_PREFIX ||
                mordal::CipherStreamReadPrefix(m.context, input.data()) != V_OK)
                return V_BAD_FORMAT;
            skip = mordal::IDEA_PREFIX;
        }
        mordal::CipherStreamDecrypt(m.context, input.data() + skip, input.size() - skip);
        m.found |= V_ENCRYPT;
        m.openedWith = V_ENCRYPT;
    }
    SecretBuffer plain(m.context.holdover, m.context.holdover + m.context.holdoverLength);
    mordal::Append(plain, input.data() + skip, input.size() - skip);
    mordal::Wipe(m.context.holdover, sizeof m.context.holdover);
    m.context.holdoverLength = 0;
    m.context.count += static_cast<uint32_t>(input.size() - skip);
    std::size_t at = 0;
    const std::size_t n = plain.size();
    while (at < n)
    {
        std::size_t run = at;
        while (run < n && plain[run] != mordal::ESCAPE)
            ++run;
        if (run > at)
        {
            mordal::Append(m.data, plain.data() + at, run - at);
            MD5Update(&m.context.digest, plain.data() + at, static_cast<unsigned>(run - at));
            at = run;
            continue;
        }
        std::size_t whole = 0;
        bool more = at + 1 >= n;
        if (!more && plain[at + 1] == mordal::ESCAPE)
        {
            m.data.push_back(mordal::ESCAPE);
            MD5Update(&m.context.digest, &plain[at], 1);
            at += 2;
            continue;
        }
        if (!more && (plain[at + 1] & 0x80) == 0)
            return V_BAD_FORMAT;
        if (!more && !mordal::InlinePacketLength(plain.data() + at + 1, n - at - 1, whole, more) && !more)
            return V_BAD_FORMAT;
        if (more || at + 1 + whole > n)
        {
            // An inline packet cut off at the end waits for the next piece.
            if (n - at > sizeof m.context.holdover)
                return V_BAD_FORMAT;
            std::memcpy(m.context.holdover, plain.data() + at, n - at);
            m.context.holdoverLength = static_cast<uint32_t>(n - at);
            break;
        }
        mordal::ReceivedPacket packet{};
        if (mordal::NextPacket(plain.data() + at + 1, whole, packet) != V_OK)
            return V_BAD_FORMAT;
        if (const vResult result = checker.Check(packet, m.context.digest, m.context.count); result != V_OK)
            return result;
        at += 1 + whole;
    }
    return V_OK;
}

// The handshake payload applied: 65 gives the sender's key; 66 and 67 echo the recipient's key (22) and
// give the new one.
vResult CheckHandshake(const Incoming& m)
{
    const std::size_t wanted = m.messageClass == mordal::CLASS_FIRST ? 16 : 32;
    if (m.data.size() != wanted)
        return V_BAD_FORMAT;
    if (m.messageClass != mordal::CLASS_FIRST &&
        (m.Recipient()->key == nullptr || std::memcmp(m.Recipient()->key, m.data.data(), 16) != 0))
        return V_BAD_ECHO;
    return V_OK;
}

// The demands against what the message proved. Encryption proves only what its key proves: a demanded
// 0x4 is met by data opened with the pair's channel key, which no one outside the pair holds; a message
// key, which anyone with the recipient's public key can make, meets a demanded 0x8 (and the 0x4 it
// implies) when it opened the data.
vResult Demands(int demanded, int found, int openedWith)
{
    int met = found & ~(V_ENCRYPT | V_MESSAGE_KEY);
    if (openedWith == V_ENCRYPT)
        met |= V_ENCRYPT;
    else if (openedWith == V_MESSAGE_KEY)
        met |= V_MESSAGE_KEY | ((demanded & V_MESSAGE_KEY) ? V_ENCRYPT : 0);
    const int missing = demanded & ~met;
    if (missing & V_SIGN)
        return V_NO_SIGNATURE;
    if (missing & V_DIGEST)
        return V_NO_DIGEST;
    if (missing & ~NEVER_FOUND)
        return V_BAD_FORMAT;
    return V_OK;
}

// Everything that must be at hand before the channels change: keys and cipher stream blocks.
vResult Reserve(Incoming& m, unsigned char*& senderKey, unsigned char*& recipientKey)
{
    vChannel* sender = m.Sender();
    if (m.messageClass == 0)
        return V_OK;
    if ((m.messageClass == mordal::CLASS_ANSWER || m.messageClass == mordal::CLASS_LAST))
    {
        if (sender->cipher_stream != nullptr)
            return V_CHANNEL_BUSY;
        if ((m.keptStream = mordal::CipherStreamNew()) == nullptr)
            return V_NO_MEMORY;
    }
    if (sender->key == nullptr && (senderKey = static_cast<unsigned char*>(vCalloc(1, 16))) == nullptr)
        return V_NO_MEMORY;
    if (m.messageClass == mordal::CLASS_LAST && m.Recipient()->key == nullptr &&
        (recipientKey = static_cast<unsigned char*>(vCalloc(1, 16))) == nullptr)
        return V_NO_MEMORY;
    return V_OK;
}

void Commit(Incoming& m, unsigned char*& senderKey, unsigned char*& recipientKey)
{
    vChannel* sender = m.Sender();
    vChannel* recipient = m.Recipient();
    const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
    if (sender != nullptr)
        ++sender->sent;
    if (recipient != nullptr)
    {
        ++recipient->received;
        if (m.numbered)
            recipient->sequence = m.sequence;
    }
    if (m.messageClass != 0)
    {
        const unsigned char* newKey = m.data.data() + (m.messageClass == mordal::CLASS_FIRST ? 0 : 16);
        if (sender->key == nullptr)
            std::swap(sender->key, senderKey);
        std::memcpy(sender->key, newKey, 16);
        if (m.messageClass == mordal::CLASS_LAST)
        {
            if (recipient->key == nullptr)
                std::swap(recipient->key, recipientKey);
            std::memcpy(recipient->key, newKey, 16);
        }
    }
    if (sender != nullptr && m.keptStream != nullptr)
    {
        *m.keptStream = m.context;
        sender->cipher_stream = m.keptStream;
        m.keptStream = nullptr;
    }
    else if ((m.found & V_STREAM) && sender != nullptr && sender->cipher_stream != nullptr)
        *sender->cipher_stream = m.context;
}

bool ArmorWanted(int demanded)
{
    return (demanded & (V_ARMORED | V_CLEAR_SIGNED)) != 0 ||
           (vSettings != nullptr && (vSettings->flags & V_FLAG_ARMOR));
}

// The input, Base64-decoded first when stream mode reads armor.
vResult ReadInput(Incoming& m, vStream* in, SecretBuffer& input)
{
    if (!(m.demanded & V_STREAM) || !ArmorWanted(m.demanded))
        return mordal::ReadWhole(in, input);
    m.found |= V_ARMORED;
    vStream* decoded = vTempMemStream();
    if (decoded == nullptr)
        return V_NO_MEMORY;
    vResult result = mordal::DecodeBase64Lines(in, decoded);
    if (result == V_OK)
    {
        decoded->rewind_read(decoded);
        result = mordal::ReadWhole(decoded, input);
    }
    decoded->close(decoded);
    return result;
}

// The data to out, then each good signature armored when asked.
vResult WriteOutput(const Incoming& m, vStream* out, const mordal::SignatureChecker& checker)
{
    if (out == nullptr)
        return V_OK;
    if (m.haveLiteral)
        out->time = m.time;
    if (const vResult result = mordal::WriteBuffer(out, m.data.data(), m.data.size()); result != V_OK)
        return result;
    if (!(m.demanded & V_APPEND_SIGNATURES))
        return V_OK;
    const SecretBuffer& good = checker.Good();
    for (std::size_t at = 0; at < good.size();)
    {
        mordal::ReceivedPacket packet{};
        mordal::NextPacket(good.data() + at, good.size() - at, packet);
        if (const vResult result = mordal::WriteArmor(out, mordal::ArmorLabel::Signature, packet.whole,
                                                      static_cast<uint32_t>(packet.wholeLength));
            result != V_OK)
            return result;
        at += packet.wholeLength;
    }
    return V_OK;
}

vResult Unprotect(Incoming& m, vStream* in, vStream* out, uint32_t* written, vStream* signatureIn,
                  vSignatureCallback callback)
{
    {
        const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
        if (const vResult result = mordal::HandshakeClass(m.Sender(), m.Recipient(), m.messageClass);
            result != V_OK)
            return result;
    }
    // A handshake message is demanded by its class alone, whatever the caller demands of its data.
    if (m.messageClass == mordal::CLASS_FIRST)
        m.demanded = V_SIGN | V_NUMBERED;
    else if (m.messageClass != 0)
        m.demanded = V_SIGN | V_NUMBERED | V_MESSAGE_KEY;
    mordal::SetPacketEndResult(V_BAD_FORMAT);
    if ((m.demanded & V_STREAM) && (m.demanded & (V_COMPRESSED | V_TEXT)))
        return V_INTERNAL;
    if (in == nullptr)
        return V_BAD_ARGUMENT;
    SecretBuffer input;
    if (const vResult result = ReadInput(m, in, input); result != V_OK)
        return result;
    mordal::SignatureChecker checker(m.senderSlot, callback);
    vResult result = (m.demanded & V_STREAM) ? ReadStream(m, input, checker) : ReadPackets(m, input);
    if (result == V_OK && !(m.demanded & V_STREAM))
        result = checker.CheckAll(m.signedPackets.data(), m.signedPackets.size(), m.digest,
                                  static_cast<uint32_t>(m.data.size()));
    if (result == V_OK && signatureIn != nullptr)
    {
        SecretBuffer detached;
        if ((result = mordal::ReadWhole(signatureIn, detached)) == V_OK)
            result = checker.CheckAll(detached.data(), detached.size(),
                                      (m.demanded & V_STREAM) ? m.context.digest : m.digest,
                                      static_cast<uint32_t>(m.data.size()));
    }
    m.found |= checker.Found();
    if (result == V_OK)
        result = checker.Outcome();
    if (result == V_OK)
        result = Demands(m.demanded, m.found, m.openedWith);
    if (result == V_OK && m.messageClass != 0)
        result = CheckHandshake(m);
    unsigned char* senderKey = nullptr;
    unsigned char* recipientKey = nullptr;
    if (result == V_OK)
        result = Reserve(m, senderKey, recipientKey);
    if (result == V_OK && m.messageClass == 0)
        result = WriteOutput(m, out, checker);
    if (result == V_OK)
    {
        checker.KeepBoundKey();
        Commit(m, senderKey, recipientKey);
        if (written != nullptr)
            *written = m.messageClass == 0 ? static_cast<uint32_t>(m.data.size()) : 0;
        result = m.messageClass != 0 ? V_HANDSHAKE_MESSAGE : V_OK;
        const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
        if (mordal::HandshakeIncomplete(m.Sender(), m.Recipient()))
            result |= V_HANDSHAKE_INCOMPLETE;
    }
    vFree(senderKey);
    vFree(recipientKey);
    return result;
}

// The flags a caller may demand of a message read straight from its buffer: the stream mode and its
// running cipher. Signatures, digests, numbers, message keys, armor and text go the general way.
constexpr int DIRECT_READ_FLAGS = V_STREAM | V_ENCRYPT;

// Whether `Unprotect` may try the message straight from the caller's buffer: stream mode demanded with
// nothing beside the running cipher, no armor, no detached signature, and a sender that keeps a running
// stream with nothing held over and, when it decrypts IDEA, its prefix already read.
bool ReadsRunningStream(const vChannel* sender, int demanded, const void* signature) noexcept
{
    if ((demanded & V_STREAM) == 0 || (demanded & ~DIRECT_READ_FLAGS) != 0 || signature != nullptr ||
        ArmorWanted(demanded) || !mordal::IsChannel(sender) || sender->cipher_stream == nullptr)
        return false;
    const vCipherStream& stream = *sender->cipher_stream;
    return stream.holdoverLength == 0 &&
           ((demanded & V_ENCRYPT) == 0 || stream.cipher != mordal::CIPHER_IDEA_CFB || stream.prefix != 0);
}

// Removes the escapes of n plain bytes in place with memchr runs: ESC ESC gives one ESC. False at the
// first ESC that starts anything else (an inline packet, a cut-off one, or damage), which the general
// way reads; the plain length in `plain` otherwise.
bool UnescapeInPlace(unsigned char* bytes, std::size_t n, std::size_t& plain) noexcept
{
    unsigned char* write = bytes;
    const unsigned char* read = bytes;
    const unsigned char* const end = bytes + n;
    while (read < end)
    {
        const auto* escape = static_cast<const unsigned char*>(
            std::memchr(read, mordal::ESCAPE, static_cast<std::size_t>(end - read)));
        const std::size_t run = static_cast<std::size_t>((escape != nullptr ? escape : end) - read);
        if (write != read)
            std::memmove(write, read, run);
        write += run;
        if (escape == nullptr)
            break;
        if (escape + 1 == end || escape[1] != mordal::ESCAPE)
            return false;
        *write++ = mordal::ESCAPE;
        read = escape + 2;
    }
    plain = static_cast<std::size_t>(write - bytes);
    return true;
}

// The stream-mode message of ReadsRunningStream read from the caller's buffer into its output buffer when
// that holds the input: decrypted there with the sender's running cipher and unescaped in place; then, in
// one hold of the counters' lock, the pair's handshake class asked and the counters moved; then the
// plain bytes digested and counted. Answers false, having changed nothing but wiped the output bytes it
// used, when the pair is in a handshake or is not a linked pair of channels, the output is too small or
// overlaps the input, or the plain bytes hold an ESC that starts anything but an escaped ESC (the general
// way then reads the message, or refuses it, as it would have). No scratch holds plain bytes.
bool UnprotectFromBuffer(vChannel* sender, vChannel* recipient, int demanded, const unsigned char* in,
                         uint32_t in_length, unsigned char* out, uint32_t capacity, uint32_t& length,
                         vResult& result)
{
    if (!mordal::IsChannel(sender) || !mordal::IsChannel(recipient))
        return false;
    const auto inAt = reinterpret_cast<std::uintptr_t>(in);
    const auto outAt = reinterpret_cast<std::uintptr_t>(out);
    if (in_length > capacity || (in_length > 0 && out == nullptr) ||
        (outAt < inAt + in_length && inAt < outAt + in_length))
        return false;
    vCipherStream& stream = *sender->cipher_stream;
    const bool decrypts = (demanded & V_ENCRYPT) != 0;
    const bool idea = stream.cipher == mordal::CIPHER_IDEA_CFB;
    // IDEA's state before the message, kept to undo it; the keystream is taken back over the message.
    vIdeaCfb mark;
    // Puts the running cipher back as it was before this message and wipes what it left in the output.
    const auto undo = [&]
    {
        if (decrypts && idea)
        {
            stream.idea = mark;
            mordal::Wipe(&mark, sizeof mark);
        }
        else if (decrypts)
            mordal::KeystreamRewind(stream.keystream, in_length);
        mordal::Wipe(out, in_length);
    };
    std::size_t plain = 0;
    if (in_length > 0)
    {
        if (decrypts && idea)
        {
            mark = stream.idea;
            mordal::IdeaDecrypt(stream.idea, in, out, in_length);
        }
        else
        {
            std::memcpy(out, in, in_length);
            if (decrypts)
                mordal::KeystreamCrypt(stream.keystream, out, in_length);
        }
        if (!UnescapeInPlace(out, in_length, plain))
        {
            undo();
            return false;
        }
    }
    bool ordinary = false;
    {
        const std::lock_guard<Platform::WordLock> hold(mordal::CounterLock());
        const bool established = mordal::Established(sender, recipient);
        int messageClass = 0;
        ordinary = established ||
                   (mordal::HandshakeClass(sender, recipient, messageClass) == V_OK && messageClass == 0);
        if (ordinary)
        {
            ++sender->sent;
            ++recipient->received;
            result = !established && mordal::HandshakeIncomplete(sender, recipient) ? V_HANDSHAKE_INCOMPLETE
                                                                                    : V_OK;
        }
    }
    if (!ordinary)
    {
        if (in_length > 0)
            undo();
        return false;
    }
    if (in_length > 0)
    {
        if (decrypts && idea)
            mordal::Wipe(&mark, sizeof mark);
        MD5Update(&stream.digest, out, static_cast<unsigned>(plain));
        stream.count += in_length;
    }
    length = static_cast<uint32_t>(plain);
    return true;
}
} // namespace

extern "C"
{
    vResult UnprotectStream(vChannel** sender, vChannel** recipient, int* flags, vStream* in, vStream* out,
                            uint32_t* written, vStream* signature_in, vSignatureCallback callback)
    {
        if (written != nullptr)
            *written = 0;
        Incoming m;
        m.senderSlot = sender;
        m.recipientSlot = recipient;
        m.demanded = flags != nullptr ? *flags : 0;
        const vResult result = Unprotect(m, in, out, written, signature_in, callback);
        if (flags != nullptr)
            *flags = m.found;
        return result;
    }

    vResult Unprotect(vChannel** sender, vChannel** recipient, int* flags, const void* in, uint32_t in_length,
                      unsigned char** out, uint32_t* capacity, uint32_t* length, int64_t* time,
                      const void* signature, uint32_t signature_length, vSignatureCallback callback)
    {
        if (in == nullptr || out == nullptr || capacity == nullptr || length == nullptr)
            return V_BAD_ARGUMENT;
        if (flags != nullptr && sender != nullptr && recipient != nullptr &&
            ReadsRunningStream(*sender, *flags, signature))
        {
            // The message is decrypted where its plain bytes go: the output grows to hold it as the
            // general way would grow it (a longer message than the last one, or one with escapes, is
            // read directly as well).
            uint32_t room = *out != nullptr ? *capacity : 0;
            if (in_length > room)
            {
                unsigned char* block = *out;
                if (mordal::GrowBlock(block, room, in_length, mordal::OutputRealloc()))
                {
                    *out = block;
                    *capacity = room;
                }
            }
            vResult result = V_OK;
            if (UnprotectFromBuffer(*sender, *recipient, *flags, static_cast<const unsigned char*>(in),
                                    in_length, *out, *capacity, *length, result))
            {
                mordal::SetPacketEndResult(V_BAD_FORMAT);
                if (time != nullptr)
                    *time = 0;
                *flags = V_STREAM | (*flags & V_ENCRYPT); // what the message was found to be
                return result;
            }
        }
        vStream* input = vMemStream(const_cast<void*>(in), in_length, in_length, vDummyRealloc);
        vStream* output = vMemStream(*out, *capacity, 0, mordal::OutputRealloc());
        vStream* detached = signature != nullptr ? vMemStream(const_cast<void*>(signature), signature_length,
                                                              signature_length, vDummyRealloc)
                                                 : nullptr;
        vResult result = V_NO_MEMORY;
        if (input != nullptr && output != nullptr && (signature == nullptr || detached != nullptr))
        {
            const bool appends = flags != nullptr && (*flags & V_APPEND_SIGNATURES);
            uint32_t written = 0;
            output->time = 0;
            result = UnprotectStream(sender, recipient, flags, input, output, &written, detached, callback);
            uint32_t held = 0;
            vLookMemStream(output, out, capacity, &held, nullptr);
            *length = held;
            if (time != nullptr)
                *time = output->time;
            // Appended signatures follow the data, so only a plain output must hold the data alone.
            if (result < 16 && !appends && held != written)
                result = V_INTERNAL;
        }
        for (vStream* stream : {input, output, detached})
            if (stream != nullptr)
                stream->close(stream);
        return result;
    }
} // extern "C"
