// A gateway and a server as linked channel pairs, as the provider makes them, fed blocks that someone on
// the link changed: each of the three handshake messages, and, once the pair is established, a data block
// in packet form (flags 0x46, the transport's first frame) and stream-mode frames (2052) both in the memory
// form (which decrypts a frame in place in the output when it can) and in the stream form (given in two
// pieces). Every block must be answered with a result code, never read past what arrived, and a refused
// block must leave the pair as it was: the genuine block that follows is accepted and hands out its data,
// and a handshake goes on to completion.
//
// Input: byte 0 picks the case (bits 0 to 2) and whether the genuine block follows a refused one (bit 3);
// byte 1 the number of genuine stream frames sent before (bits 0 and 1) and where a stream-form frame is
// split (the rest); byte 2 the number of changes (at most 8), then 3 bytes per change: an offset (2 bytes,
// big-endian, taken modulo the block's length plus one) and a byte that is XORed in there (0 cuts the
// block at the offset instead). The rest is the data of the genuine block; case 7 takes it as the block
// itself, with no genuine block made.

#include "CipherStream.h"
#include "Internal.h"

#include "mordal32/Mordal32.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

namespace
{
using Bytes = std::string;

constexpr const char* PASSWORD = "fuzz";
constexpr int PACKET_FLAGS = V_DIGEST | V_ENCRYPT | V_NUMBERED; // 0x46
constexpr int STREAM_FLAGS = V_STREAM | V_ENCRYPT;              // 2052

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// One side's key bases: its own secret key and the other side's public key.
struct Bases
{
    std::string secring;
    std::string pubring;
    void Use() const
    {
        mordal::ReplaceText(&vSettings->secring, secring.c_str());
        mordal::ReplaceText(&vSettings->pubring, pubring.c_str());
    }
};

Bases g_gate;
Bases g_server;
std::string g_folder;

void RemoveFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

// Generates a key (small, so that each input's handshake is quick, and large enough for the padded
// message key and signature blocks) and writes its secret certificate into
// one base and its public one into another.
void AddUser(const char* name, const std::string& secring, const std::string& pubring)
{
    vStream* secret = vTempMemStream();
    vStream* pub = vTempMemStream();
    unsigned char id[8] = {};
    int64_t time = 0;
    int bits = 0;
    Require(vGenKey(id, &time, &bits, secret, pub, PASSWORD, nullptr) == V_OK);
    for (auto [stream, base, isSecret] : {std::tuple{secret, secring, 1}, std::tuple{pub, pubring, 0}})
    {
        const int length = stream->length(stream);
        stream->rewind_read(stream);
        Require(vPutUser(base.c_str(), name, id, -1, time, isSecret, bits, stream, length) == V_OK);
        stream->close(stream);
    }
}

void MakeKeys()
{
    char folder[] = "/tmp/linked-pair-fuzz-XXXXXX";
    Require(::mkdtemp(folder) != nullptr);
    g_folder = folder;
    std::atexit(RemoveFolder);
    ::setenv("MORDAL_KEY_BITS", "384", 1);
    vKeyReadRetry = [](int flags, int error, const char*, int) { return vKeyReadRetryFail(flags, error); };
    SetRealloc(vRealloc);
    g_gate = {g_folder + "/gate-sec.txk", g_folder + "/server-pub.txk"};
    g_server = {g_folder + "/server-sec.txk", g_folder + "/gate-pub.txk"};
    // Bases named before the first look-up: the library then reads no configuration and keeps no seed
    // file, so nothing is written outside the folder.
    g_gate.Use();
    AddUser("gate", g_gate.secring, g_server.pubring);
    AddUser("server", g_server.secring, g_gate.pubring);
}

// One side's pair: its own channel and the other side's.
struct Pair
{
    const Bases* bases;
    vChannel* own = nullptr;
    vChannel* remote = nullptr;
    ~Pair()
    {
        LogOut(own);
        LogOut(remote);
    }
};

// What a block may change in the pair that reads it.
struct Snapshot
{
    int sent, received, sequence;
    const vCipherStream* stream;
    uint32_t count;
    Bytes key;
    explicit Snapshot(const Pair& p)
        : sent(p.remote->sent), received(p.own->received), sequence(p.own->sequence),
          stream(p.remote->cipher_stream), count(stream != nullptr ? stream->count : 0),
          key(p.remote->key != nullptr ? Bytes(reinterpret_cast<const char*>(p.remote->key), 16) : Bytes())
    {
    }
    bool operator==(const Snapshot&) const = default;
};

// The block due from the side's own channel: the handshake message, or the data under the flags.
Bytes Send(Pair& side, int flags, const Bytes& data, bool handshake)
{
    side.bases->Use();
    unsigned char* out = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
    const vResult result = handshake ? SystemMessage(side.own, side.remote, &out, &capacity, &length)
                                     : Protect(&side.own, 1, &side.remote, 1, flags, data.data(),
                                               static_cast<uint32_t>(data.size()), &out, &capacity, &length);
    Require(result < 16);
    Bytes block(reinterpret_cast<char*>(out), length);
    vFree(out);
    return block;
}

// The block read into the side's own channel in the memory form; the data in `data`.
vResult Receive(Pair& side, int flags, const Bytes& block, Bytes& data)
{
    side.bases->Use();
    unsigned char* out = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
    int64_t time = 0;
    const vResult result =
        Unprotect(&side.remote, &side.own, &flags, block.data(), static_cast<uint32_t>(block.size()), &out,
                  &capacity, &length, &time, nullptr, 0, nullptr);
    Require(length <= capacity || out == nullptr);
    data.assign(reinterpret_cast<char*>(out), out != nullptr ? length : 0);
    vFree(out);
    return result;
}

// The same in the stream form, one piece after the other: the data of both in `data`; the first failure.
vResult ReceivePieces(Pair& side, int flags, const Bytes& block, std::size_t split, Bytes& data)
{
    side.bases->Use();
    data.clear();
    for (const Bytes& piece : {block.substr(0, split), block.substr(split)})
    {
        vStream* in = vMemStream(const_cast<char*>(piece.data()), static_cast<uint32_t>(piece.size()),
                                 static_cast<uint32_t>(piece.size()), vDummyRealloc);
        vStream* out = vTempMemStream();
        Require(in != nullptr && out != nullptr);
        int found = flags;
        uint32_t written = 0;
        const vResult result =
            UnprotectStream(&side.remote, &side.own, &found, in, out, &written, nullptr, nullptr);
        Require(result >= 16 || written == static_cast<uint32_t>(out->length(out)));
        unsigned char* bytes = nullptr;
        uint32_t length = 0;
        vLookMemStream(out, &bytes, nullptr, &length, nullptr);
        data.append(reinterpret_cast<char*>(bytes), length);
        in->close(in);
        out->close(out);
        if (result >= 16)
            return result;
    }
    return V_OK;
}

// The changes of the input applied to a genuine block.
Bytes Changed(Bytes block, const uint8_t* changes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, changes += 3)
    {
        const std::size_t at = ((std::size_t{changes[0]} << 8) | changes[1]) % (block.size() + 1);
        if (changes[2] == 0)
            block.resize(at);
        else if (at < block.size())
            block[at] = static_cast<char>(block[at] ^ changes[2]);
    }
    return block;
}

// A gateway (client, sending first) and a server; `step` handshake messages exchanged (3: established).
struct Conversation
{
    Pair gate{&g_gate};
    Pair server{&g_server};

    Conversation()
    {
        gate.bases->Use();
        Require(LogMan(&gate.own, "gate", nullptr, PASSWORD) < 16 && Login(&gate.remote, gate.own) < 16);
        server.bases->Use();
        Require(Login(&server.remote, nullptr) < 16 &&
                LogMan(&server.own, "server", server.remote, PASSWORD) < 16);
    }
    // The pair that reads the handshake message of the step, and the one that sends it.
    Pair& Reader(int step) { return step == 1 ? gate : server; }
    Pair& Writer(int step) { return step == 1 ? server : gate; }
    void Exchange(int steps)
    {
        for (int step = 0; step < steps; ++step)
        {
            const Bytes message = Send(Writer(step), 0, {}, true);
            Bytes ignored;
            Require(Receive(Reader(step), 0, message, ignored) < 16);
        }
    }
};

// A handshake message changed on the way: refused, it leaves the reader as it was, and the genuine
// message and the rest of the handshake complete it.
void HandshakeCase(int step, bool follow, const uint8_t* changes, std::size_t count)
{
    Conversation c;
    c.Exchange(step);
    const Bytes genuine = Send(c.Writer(step), 0, {}, true);
    Pair& reader = c.Reader(step);
    const Snapshot before(reader);
    Bytes data;
    const vResult result = Receive(reader, 0, Changed(genuine, changes, count), data);
    if (result < 16 || !follow)
        return;
    Require(Snapshot(reader) == before);
    Require(Receive(reader, 0, genuine, data) < 16);
    for (int next = step + 1; next < 3; ++next)
    {
        const Bytes message = Send(c.Writer(next), 0, {}, true);
        Require(Receive(c.Reader(next), 0, message, data) < 16);
    }
    Require(HaveSystemMessage(c.gate.remote) == 0 && HaveSystemMessage(c.server.remote) == 0);
}

enum class Form
{
    Packet,       // 0x46 in the memory form
    StreamMemory, // 2052 in the memory form
    StreamPieces, // 2052 in the stream form, in two pieces
};

// A data block of an established pair changed on the way.
void DataCase(Form form, bool toGate, bool follow, int before, std::size_t split, const uint8_t* changes,
              std::size_t count, const Bytes& data)
{
    Conversation c;
    c.Exchange(3);
    Pair& writer = toGate ? c.server : c.gate;
    Pair& reader = toGate ? c.gate : c.server;
    const int flags = form == Form::Packet ? PACKET_FLAGS : STREAM_FLAGS;
    Bytes got;
    for (int i = 0; i < before && form != Form::Packet; ++i)
    {
        const Bytes earlier = "frame " + std::to_string(i) + " \x1b";
        Require(Receive(reader, flags, Send(writer, flags, earlier, false), got) < 16 && got == earlier);
    }
    const Bytes genuine = Send(writer, flags, data, false);
    const Bytes block = Changed(genuine, changes, count);
    const Snapshot was(reader);
    const vResult result = form == Form::StreamPieces
                               ? ReceivePieces(reader, flags, block, split % (block.size() + 1), got)
                               : Receive(reader, flags, block, got);
    if (count == 0)
        Require(result < 16 && got == data);
    if (result < 16 || !follow || form == Form::StreamPieces)
        return; // a refused second piece follows an accepted first one, which moved the stream on
    Require(Snapshot(reader) == was);
    Require(Receive(reader, flags, genuine, got) < 16 && got == data);
}

// Any bytes, as a block of an established pair in both forms.
void RawCase(const Bytes& block)
{
    Conversation c;
    c.Exchange(3);
    for (const int flags : {PACKET_FLAGS, STREAM_FLAGS})
    {
        const Snapshot was(c.gate);
        Bytes got;
        if (Receive(c.gate, flags, block, got) >= 16)
            Require(Snapshot(c.gate) == was);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_folder.empty())
        MakeKeys();
    if (size < 3)
        return 0;
    const int which = data[0] & 7;
    const bool follow = (data[0] & 8) != 0;
    const int before = data[1] & 3;
    const std::size_t split = data[1] >> 2;
    std::size_t count = data[2] % 9;
    if (3 + 3 * count > size)
        count = (size - 3) / 3;
    const uint8_t* changes = data + 3;
    const Bytes rest(reinterpret_cast<const char*>(data + 3 + 3 * count), size - 3 - 3 * count);
    switch (which)
    {
    case 0:
    case 1:
    case 2:
        HandshakeCase(which, follow, changes, count);
        break;
    case 3:
        DataCase(Form::Packet, false, follow, before, split, changes, count, rest);
        break;
    case 4:
        DataCase(Form::StreamMemory, false, follow, before, split, changes, count, rest);
        break;
    case 5:
        DataCase(Form::StreamPieces, false, follow, before, split, changes, count, rest);
        break;
    case 6:
        DataCase(Form::StreamMemory, true, follow, before, split, changes, count, rest);
        break;
    default:
        RawCase(Bytes(reinterpret_cast<const char*>(data + 1), size - 1));
        break;
    }
    return 0;
}
