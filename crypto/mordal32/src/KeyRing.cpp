// Key rings ".pgp": a sequence of packets, each key its certificate, a trust packet in public rings, and
// user ids each followed by trust and signature packets (kept, not read). The reader hands every matching
// user id of every key to the key callback; the writer adds or replaces one key.

#include "Certificate.h"
#include "Internal.h"
#include "KeyBaseFile.h"
#include "KeyBases.h"

#include <cstring>
#include <string>
#include <vector>

namespace mordal
{
namespace
{
struct RingUser
{
    std::string text;
    std::size_t start;
};

struct RingKey
{
    std::size_t start;
    std::size_t certificateEnd;
    std::size_t headEnd; // after the certificate's own trust packet
    int type;
    std::vector<RingUser> users;
    std::size_t end;
};

struct RingPacket
{
    int type;
    std::size_t start;
    std::size_t body;
    std::size_t end;
};

// The packet at `at`; 17 when its header is bad or its length runs past the data.
vResult PacketAt(const SecretBytes& data, std::size_t at, RingPacket& packet)
{
    PacketHeader header{};
    if (const vResult result = ParsePacketHeader(data.Data() + at, data.Size() - at, header); result != V_OK)
        return result;
    packet.type = header.type;
    packet.start = at;
    packet.body = at + static_cast<std::size_t>(header.headerBytes);
    const std::size_t left = data.Size() - packet.body;
    if (header.length >= 0 && static_cast<std::size_t>(header.length) > left)
        return V_BAD_FORMAT;
    packet.end = packet.body + (header.length >= 0 ? static_cast<std::size_t>(header.length) : left);
    return V_OK;
}

// Adds one packet to the keys parsed so far; 266 for a packet where it cannot be.
vResult Place(const SecretBytes& data, const RingPacket& packet, std::vector<RingKey>& keys)
{
    if (packet.type == PACKET_SECRET_KEY || packet.type == PACKET_PUBLIC_KEY)
    {
        keys.push_back({packet.start, packet.end, packet.end, packet.type, {}, packet.end});
        return V_OK;
    }
    if (keys.empty())
        return V_BAD_KEY;
    RingKey& key = keys.back();
    key.end = packet.end;
    if (packet.type == PACKET_USER_ID)
    {
        const std::size_t length = packet.end - packet.body;
        if (length > 255)
            return V_BAD_KEY;
        key.users.push_back(
            {std::string(reinterpret_cast<const char*>(data.Data() + packet.body), length), packet.start});
        return V_OK;
    }
    if (packet.type == PACKET_TRUST && key.users.empty() && key.headEnd == key.certificateEnd)
    {
        key.headEnd = packet.end;
        return V_OK;
    }
    return (packet.type == PACKET_TRUST || packet.type == PACKET_SIGNATURE) && !key.users.empty() ? V_OK
                                                                                                  : V_BAD_KEY;
}

// The keys of the ring; on a bad packet, the keys before it and the error.
vResult ParseRing(const SecretBytes& data, std::vector<RingKey>& keys)
{
    for (std::size_t at = 0; at < data.Size();)
    {
        RingPacket packet{};
        if (const vResult result = PacketAt(data, at, packet); result != V_OK)
            return result;
        if (const vResult result = Place(data, packet, keys); result != V_OK)
        {
            if (!keys.empty() && keys.back().start == packet.start)
                keys.pop_back();
            return result;
        }
        at = packet.end;
    }
    return V_OK;
}

void AppendPacket(SecretBytes& out, int type, const void* body, std::size_t length)
{
    const unsigned char header[2] = {static_cast<unsigned char>(0x80 | (type << 2)),
                                     static_cast<unsigned char>(length)};
    out.Append(header, 2);
    out.Append(body, length);
}

// The certificate handed to the writer, read whole from its stream.
vResult ReadNewCertificate(vStream* stream, long length, int secret, unsigned char* packet,
                           std::size_t& total)
{
    if (const vResult result = ReadWholePacket(stream, packet, total); result != V_OK)
        return result == V_END_OF_DATA ? V_BAD_KEY : result;
    if (length > 0 && static_cast<long>(total) != length)
        return V_BAD_KEY;
    PacketHeader header{};
    ParsePacketHeader(packet, total, header);
    return header.type == (secret ? PACKET_SECRET_KEY : PACKET_PUBLIC_KEY) ? V_OK : V_BAD_KEY;
}

// The first key of the ring with the key id, or null; the duplicate check's verdict on it.
const RingKey* FindKey(const SecretBytes& data, const std::vector<RingKey>& keys, const char* userId,
                       const unsigned char* packet, std::size_t total, bool& sameName, vResult& verdict)
{
    CertificateFacts fresh{};
    CertificateFactsOf(packet, total, fresh);
    for (const RingKey& key : keys)
    {
        CertificateFacts facts{};
        if (!CertificateFactsOf(data.Data() + key.start, key.certificateEnd - key.start, facts) ||
            std::memcmp(facts.keyId, fresh.keyId, 8) != 0)
            continue;
        sameName = false;
        for (const RingUser& user : key.users)
            sameName = sameName || user.text == userId;
        verdict = sameName ? CheckDuplicate(userId, data.Data() + key.start, key.certificateEnd - key.start,
                                            packet, total)
                           : V_OK;
        return &key;
    }
    return nullptr;
}

// The ring with the new key: in place of the first key of its key id (keeping that key's user ids and
// signatures), or appended.
void Rebuild(const SecretBytes& data, const RingKey* old, bool sameName, const char* userId, bool secret,
             const unsigned char* packet, std::size_t total, SecretBytes& out)
{
    const unsigned char zero = 0;
    const std::size_t before = old != nullptr ? old->start : data.Size();
    out.Append(data.Data(), before);
    out.Append(packet, total);
    if (!secret)
        AppendPacket(out, PACKET_TRUST, &zero, 1);
    if (old == nullptr || !sameName)
    {
        AppendPacket(out, PACKET_USER_ID, userId, std::strlen(userId));
        if (!secret)
            AppendPacket(out, PACKET_TRUST, &zero, 1);
    }
    if (old != nullptr)
        out.Append(data.Data() + old->headEnd, data.Size() - old->headEnd);
}
} // namespace

vResult RingReader(vKeyBase* base, const char* name, const char* const* words, int wordCount,
                   const unsigned char* keyId, long numericId)
{
    if (!IsBaseOfKind(name, ".pgp"))
        return V_NOT_MY_BASE;
    SecretBytes data;
    if (const vResult result = LoadBase(name, base->prompt_flags, false, data); result != V_OK)
        return result;
    return ReadRing(base, name, data, KeySearch{words, wordCount, keyId, numericId});
}

vResult ReadRing(vKeyBase* base, const char* name, const SecretBytes& data, const KeySearch& search)
{
    std::vector<RingKey> keys;
    const vResult parsed = ParseRing(data, keys);
    // A ring with a packet where none can be (after a user id only trust and signature packets) is
    // invalid as a whole: none of its keys is handed on. A ring cut short keeps the keys before the cut.
    if (parsed == V_BAD_KEY)
        return parsed;
    if (!keys.empty())
    {
        const vResult rights =
            keys.front().type == PACKET_SECRET_KEY ? CheckSecretBase(name) : CheckPublicBase(name);
        if (rights != V_OK)
            return rights;
    }
    vResult firstError = parsed;
    bool handed = false;
    for (const RingKey& key : keys)
    {
        CertificateFacts facts{};
        if (!CertificateFactsOf(data.Data() + key.start, key.certificateEnd - key.start, facts))
        {
            firstError = firstError != V_OK ? firstError : V_BAD_KEY;
            continue;
        }
        for (const RingUser& user : key.users)
        {
            if (!KeyMatches(search, user.text.c_str(), facts.keyId, -1))
                continue;
            const vResult result = OfferKey(base, user.text.c_str(), facts, -1, data.Data() + key.start,
                                            key.certificateEnd - key.start);
            if (result == V_HANDLER_FOUND)
                return result;
            handed = handed || result == V_OK;
            if (result != V_OK && firstError == V_OK)
                firstError = result;
        }
    }
    return handed ? V_OK : firstError;
}

vResult RingWriter(const char* name, const char* userId, const unsigned char* keyId, long numericId,
                   int64_t time, int secret, int bits, vStream* certificate, long length)
{
    (void)keyId, (void)numericId, (void)time, (void)bits;
    if (!IsBaseOfKind(name, ".pgp"))
        return V_NOT_MY_BASE;
    // A user id of blanks only would be found by any search for a name with a blank in it.
    if (IsBlank(userId) || std::strlen(userId) > 255 || certificate == nullptr)
        return V_BAD_ARGUMENT;
    unsigned char packet[MAX_CERTIFICATE + 5];
    std::size_t total = 0;
    vResult result = ReadNewCertificate(certificate, length, secret, packet, total);
    SecretBytes data, out;
    if (result == V_OK)
        result = LoadBase(name, 0, true, data);
    std::vector<RingKey> keys;
    if (result == V_OK)
        result = ParseRing(data, keys);
    if (result == V_OK && !keys.empty() &&
        keys.front().type != (secret ? PACKET_SECRET_KEY : PACKET_PUBLIC_KEY))
        result = V_BAD_KEY;
    bool sameName = false;
    const RingKey* old = nullptr;
    if (result == V_OK)
        old = FindKey(data, keys, userId, packet, total, sameName, result);
    if (result == V_OK)
    {
        Rebuild(data, old, sameName, userId, secret != 0, packet, total, out);
        result = SaveBase(name, out, secret != 0);
    }
    Wipe(packet, sizeof packet);
    return result;
}
} // namespace mordal
