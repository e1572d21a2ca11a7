// Protected messages as anyone may send them: UnprotectStream must answer every input, in packet form
// and in stream mode (given in two pieces, so that an inline packet may be held over), with a result code,
// never read past what arrived, and leave the channels unchanged when it refuses a message.
//
// Input: byte 0 picks the form (bit 0: stream mode) and the demanded flags (bits 1 to 3); in stream mode
// byte 1 picks where the message is split; the rest is the message.

#include "Channel.h"
#include "CipherStream.h"
#include "Internal.h"
#include "Rsa.h"

#include "mordal32/Mordal32.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int DEMANDS[8] = {0,
                            V_SIGN,
                            V_DIGEST,
                            V_ENCRYPT,
                            V_MESSAGE_KEY | V_SIGN,
                            V_NUMBERED,
                            V_ENCRYPT | V_DIGEST | V_APPEND_SIGNATURES,
                            V_ARMORED};

vResult NoChannel(vChannel** channel, const unsigned char*, const char*, const char*)
{
    *channel = nullptr;
    return V_NOT_FOUND;
}

vChannel* g_sender = nullptr;
vChannel* g_recipient = nullptr;

// Both channels hold one generated key (so message keys and signatures of it can be opened) and a
// channel key.
void MakeChannels()
{
    vSetFindChan(NoChannel);
    vKeyReadRetry = [](int flags, int error, const char*, int) { return vKeyReadRetryFail(flags, error); };
    mordal::ReplaceText(&vSettings->secring, "/nonexistent/fuzz-sec.txk");
    mordal::ReplaceText(&vSettings->pubring, "/nonexistent/fuzz-pub.txk");
    for (vChannel** channel : {&g_sender, &g_recipient})
        if (Login(channel, nullptr) != V_OK || mordal::GenerateKey((*channel)->user, 128, nullptr) != V_OK)
            std::abort();
}

// Each input starts from the same channel state.
void ResetChannels()
{
    for (vChannel* channel : {g_sender, g_recipient})
    {
        channel->sent = channel->received = channel->sequence = 0;
        mordal::CipherStreamFree(channel->cipher_stream);
        ChanPassword(channel, "fuzz", 0);
    }
}

struct Snapshot
{
    int sent, received, sequence;
    const vCipherStream* stream;
    explicit Snapshot(const vChannel* s, const vChannel* r)
        : sent(s->sent), received(r->received), sequence(r->sequence), stream(s->cipher_stream)
    {
    }
    bool Same(const vChannel* s, const vChannel* r) const
    {
        return sent == s->sent && received == r->received && sequence == r->sequence && stream == s->cipher_stream;
    }
};

void UnprotectPiece(int demanded, const uint8_t* data, size_t size)
{
    vStream* in = vMemStream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), static_cast<uint32_t>(size),
                             vDummyRealloc);
    vStream* out = vTempMemStream();
    if (in == nullptr || out == nullptr)
        std::abort();
    const Snapshot before(g_sender, g_recipient);
    int flags = demanded;
    uint32_t written = 0;
    vChannel* sender = g_sender;
    vChannel* recipient = g_recipient;
    const vResult result = UnprotectStream(&sender, &recipient, &flags, in, out, &written, nullptr, nullptr);
    if (sender != g_sender || recipient != g_recipient)
        std::abort();
    if (result >= 16 && !before.Same(g_sender, g_recipient))
        std::abort();
    if (result < 16 && written != static_cast<uint32_t>(out->length(out)) && !(demanded & V_APPEND_SIGNATURES))
        std::abort();
    in->close(in);
    out->close(out);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_sender == nullptr)
        MakeChannels();
    if (size < 2)
        return 0;
    ResetChannels();
    const bool stream = (data[0] & 1) != 0;
    const int demanded = DEMANDS[(data[0] >> 1) & 7] | (stream ? V_STREAM : 0);
    if (!stream)
    {
        UnprotectPiece(demanded, data + 1, size - 1);
        return 0;
    }
    const size_t length = size - 2;
    const size_t split = length * data[1] / 255;
    UnprotectPiece(demanded, data + 2, split);
    UnprotectPiece(demanded, data + 2 + split, length - split);
    return 0;
}
