// The tests' crypto provider "XwFake" (id 41, cipher and sign usage), loaded by the dispatcher like any
// provider. Its handshake exchanges blocks with the simulator's matching part, can ask the application for
// data and ask it to wait; its cipher is a keyed stream per direction (XwLinkFakeCipher.h). Its signature
// is a marker put before the data: signed data is "SIGNED:" and the data, and checking takes it off.

#include "XwLinkFakeCipher.h"
#include "tessan/CryptoProviderApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

// C linkage keeps the plain function names, and default visibility keeps them exported even in a
// build that hides symbols, so a loader can find them by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// The plain path is Start, SentHello, SentResponse, Done. When the application is asked for data,
// AskedUser and Waited come before SentHello; Waited then means that the answer was taken, while a
// requested pause is recorded in Context::waited.
enum class Phase
{
    Start,
    AskedUser,
    Waited,
    SentHello,
    SentResponse,
    Done,
};

// The state of one crypto context between calls, created by CPAPI_NewCryptoContext and deleted by
// CPAPI_FreeCryptoContext. The handshake keys both streams; encrypting then uses send and
// decrypting uses receive.
struct Context
{
    int32_t behaviour = 0;
    Phase phase = Phase::Start;
    // This flag and silenced make their behaviours happen once per context. Without them the
    // handshake would give the same answer on every call and never go on.
    bool waited = false;
    bool silenced = false;
    // Sent in the HELLO block when the application was not asked for an answer.
    std::string userAnswer = "anonymous";
    xwlink_fake::Stream send;    // client to server
    xwlink_fake::Stream receive; // server to client
};

// A longer text is cut to the buffer and still terminated; a missing or empty buffer is skipped.
void Text(char* buffer, uint32_t size, const char* text)
{
    if (buffer != nullptr && size != 0)
        std::snprintf(buffer, size, "%s", text);
}

// Hands over a new malloc block that the receiver has to free. It holds exactly the bytes of the
// text without a terminating zero, so the length must be used with it. If the allocation fails,
// both outputs stay as they were.
bool Output(const std::string& text, void** output, uint32_t* outputLength)
{
    void* block = std::malloc(text.size());
    if (block == nullptr)
        return false;
    std::memcpy(block, text.data(), text.size());
    *output = block;
    *outputLength = static_cast<uint32_t>(text.size());
    return true;
}

// Makes the caller's block hold size bytes.
bool Reserve(void** output, uint32_t* outputLength, size_t size)
{
    // On entry *outputLength is read as the capacity of the block: with 10 bytes there and 11
    // needed, the block is grown. The length is not updated here; the caller sets it to the size
    // of its result.
    if (*output != nullptr && *outputLength >= size)
        return true;
    // The result goes into its own variable first, because after a failed realloc the old block is
    // still valid and still the caller's.
    void* grown = std::realloc(*output, size != 0 ? size : 1);
    if (grown == nullptr)
        return false;
    *output = grown;
    return true;
}
} // namespace

FAKE_EXPORT int32_t CPAPI_GetProviderVersion(void*, int32_t, void*, void*, char*, uint32_t)
{
    return 1;
}
FAKE_EXPORT int32_t CPAPI_GetProviderId(void*, int32_t, void*, void*, char*, uint32_t)
{
    return xwlink_fake::PROVIDER_ID;
}
FAKE_EXPORT const char* CPAPI_GetProviderName(void*, int32_t, void*, void*, char*, uint32_t)
{
    return xwlink_fake::PROVIDER_NAME;
}
FAKE_EXPORT int32_t CPAPI_GetProviderUsageMode(void*, int32_t, void*, void*, char*, uint32_t)
{
    return CRYPTO_PROVIDER_USAGE_SIGN_AND_CIPHER;
}
FAKE_EXPORT int32_t CPAPI_SetProviderParam(int32_t, void*, void*, void*, char*, uint32_t)
{
    return 1;
}

FAKE_EXPORT int32_t CPAPI_InitializeLib(uint16_t, uint16_t, uint16_t, void*, int32_t, void*, void*,
                                        const char*, void*, int32_t, void*, void*, char*, uint32_t)
{
    return 1;
}
FAKE_EXPORT void CPAPI_UninitializeLib(void*, int32_t, void*, void*) {}

FAKE_EXPORT void* CPAPI_AllocMemory(uint32_t size, void*, int32_t, void*, void*, char*, uint32_t)
{
    // Asking for one byte instead of none makes a null result mean failure only.
    return std::malloc(size != 0 ? size : 1);
}
FAKE_EXPORT void* CPAPI_ReallocMemory(void* block, uint32_t size, void*, int32_t, void*, void*, char*,
                                      uint32_t)
{
    // Resizing to 0 could free the block, so the smallest size passed on is 1.
    return std::realloc(block, size != 0 ? size : 1);
}
FAKE_EXPORT void CPAPI_FreeMemory(void* block, void*, int32_t, void*, void*, char*, uint32_t)
{
    std::free(block);
}

FAKE_EXPORT CryptoContext CPAPI_NewCryptoContext(CryptoProviderHandle, int32_t, uint16_t, uint16_t, uint16_t,
                                                 void*, int32_t, CryptoCredentialsCallback, void*,
                                                 const char*, const CryptoCredentials*, int32_t behaviour,
                                                 void*, void*, char* errorText, uint32_t errorSize)
{
    // Checked before anything is allocated, so a refusal leaves nothing to free.
    if ((behaviour & xwlink_fake::REFUSE_CONTEXT) != 0)
    {
        Text(errorText, errorSize, "XwFake: refused the context");
        return nullptr;
    }
    auto* context = new Context;
    context->behaviour = behaviour;
    return context;
}

FAKE_EXPORT int32_t CPAPI_FreeCryptoContext(CryptoContext context, void*, int32_t, void*, void*, char*,
                                            uint32_t)
{
    delete static_cast<Context*>(context);
    return 1;
}

FAKE_EXPORT int32_t CPAPI_SetContextParam(CryptoContext, int32_t, int32_t, void*, void*, char*, uint32_t)
{
    return 1;
}

// Goes at most one step per call and returns flags that tell the caller what to do next; the phase
// in the context remembers where to go on. The order of the branches is the order of the steps:
// silence, question, pause, HELLO, and only then the blocks of the server.
FAKE_EXPORT int32_t CPAPI_HandShake(CryptoProviderHandle, CryptoContext handle, void*, const void* peer,
                                    uint32_t peerLength, void** output, uint32_t* outputLength,
                                    const void* userData, uint32_t userLength, void*, void*, char* errorText,
                                    uint32_t errorSize)
{
    auto* c = static_cast<Context*>(handle);
    if (c == nullptr || output == nullptr || outputLength == nullptr)
    {
        Text(errorText, errorSize, "XwFake: wrong handshake arguments");
        return CRYPTO_HANDSHAKE_ERROR;
    }
    *outputLength = 0;
    const std::string block =
        peer != nullptr ? std::string(static_cast<const char*>(peer), peerLength) : std::string();
    // Answers the first call with no flag at all and leaves the phase alone, so the next call
    // starts the handshake as usual.
    if ((c->behaviour & xwlink_fake::NO_FLAGS) != 0 && !c->silenced)
    {
        c->silenced = true;
        return 0;
    }
    if (c->phase == Phase::Start && (c->behaviour & xwlink_fake::ASK_USER_DATA) != 0)
    {
        c->phase = Phase::AskedUser;
        Text(errorText, errorSize, "Enter the access code");
        return CRYPTO_HANDSHAKE_USER_TEXT;
    }
    if (c->phase == Phase::AskedUser)
    {
        // The record must have exactly 924 bytes, which makes reading at the fixed answer offset
        // below valid.
        if (userData == nullptr || userLength != 924)
        {
            Text(errorText, errorSize, "XwFake: no handshake data record");
            return CRYPTO_HANDSHAKE_ERROR;
        }
        const char* answer = static_cast<const char*>(userData) + xwlink_fake::USER_ANSWER_OFFSET;
        // The search for the end of the answer stops at the end of the record, so an answer
        // without a terminating zero is not read beyond it.
        c->userAnswer.assign(answer, strnlen(answer, 924 - xwlink_fake::USER_ANSWER_OFFSET));
        // There is no return here: the same call goes on to the pause or the HELLO block.
        c->phase = Phase::Waited;
    }
    // The phase stays as it is, so the following call falls through to HELLO. With both behaviours
    // set, the calls return user text, then wait, then the HELLO block.
    if ((c->phase == Phase::Start || c->phase == Phase::Waited) &&
        (c->behaviour & xwlink_fake::ASK_WAIT) != 0 && !c->waited)
    {
        c->waited = true;
        Text(errorText, errorSize, "Please wait");
        return CRYPTO_HANDSHAKE_WAIT;
    }
    if (c->phase == Phase::Start || c->phase == Phase::Waited)
    {
        if (!Output("HELLO " + c->userAnswer, output, outputLength))
            return CRYPTO_HANDSHAKE_ERROR;
        // The phase moves on only after the block was made.
        c->phase = Phase::SentHello;
        return CRYPTO_HANDSHAKE_SEND_OUTPUT | CRYPTO_HANDSHAKE_NEED_INPUT;
    }
    if (peer == nullptr)
        return CRYPTO_HANDSHAKE_NEED_INPUT; // an answer of the server came between: wait for the block
    if (block == "DENY")
    {
        Text(errorText, errorSize, "XwFake: the server denied access");
        return CRYPTO_HANDSHAKE_ERROR;
    }
    if (c->phase == Phase::SentHello && block.rfind("CHALLENGE ", 0) == 0)
    {
        // The number starts after the ten characters of "CHALLENGE ". For "CHALLENGE 41" k is 41
        // and the answer is "RESPONSE 42".
        const uint32_t k = static_cast<uint32_t>(std::strtoul(block.c_str() + 10, nullptr, 10));
        if (!Output("RESPONSE " + std::to_string(k + 1), output, outputLength))
            return CRYPTO_HANDSHAKE_ERROR;
        // Both keys come from k itself, not from the k + 1 that is sent, with one key per
        // direction. They are set before WELCOME arrives, so the streams are ready when the
        // handshake reports completion.
        c->send.Reset(xwlink_fake::ClientToServerKey(k));
        c->receive.Reset(xwlink_fake::ServerToClientKey(k));
        c->phase = Phase::SentResponse;
        return CRYPTO_HANDSHAKE_SEND_OUTPUT | CRYPTO_HANDSHAKE_NEED_INPUT;
    }
    if (c->phase == Phase::SentResponse && block == "WELCOME")
    {
        c->phase = Phase::Done;
        return CRYPTO_HANDSHAKE_COMPLETE;
    }
    Text(errorText, errorSize, "XwFake: unexpected handshake block");
    return CRYPTO_HANDSHAKE_ERROR;
}

FAKE_EXPORT int32_t CPAPI_EnCryptData(CryptoContext handle, const void* input, uint32_t length, void** output,
                                      uint32_t* outputLength, void*, int32_t, void*, void*, char* errorText,
                                      uint32_t errorSize)
{
    auto* c = static_cast<Context*>(handle);
    // Reserve has to stay last in the condition, because it reads through the pointers tested
    // before it. It asks for one byte more than the input for the header, so empty input still
    // gives a block of one byte.
    if (c == nullptr || output == nullptr || outputLength == nullptr || (input == nullptr && length != 0) ||
        !Reserve(output, outputLength, static_cast<size_t>(length) + 1))
    {
        Text(errorText, errorSize, "XwFake: cannot encrypt");
        return CRYPTO_DATA_ERROR;
    }
    c->send.Encrypt(static_cast<const unsigned char*>(input), length, static_cast<unsigned char*>(*output));
    *outputLength = length + 1;
    return CRYPTO_DATA_SUCCESS;
}

FAKE_EXPORT int32_t CPAPI_DeCryptData(CryptoContext handle, const void* input, uint32_t length, void** output,
                                      uint32_t* outputLength, void*, int32_t, void*, void*, char* errorText,
                                      uint32_t errorSize)
{
    auto* c = static_cast<Context*>(handle);
    // Empty input is refused because an encrypted block has at least its header byte; the result
    // is one byte shorter than the input.
    if (c == nullptr || output == nullptr || outputLength == nullptr || input == nullptr || length == 0 ||
        !Reserve(output, outputLength, length))
    {
        Text(errorText, errorSize, "XwFake: cannot decrypt");
        return CRYPTO_DATA_ERROR;
    }
    if (!c->receive.Decrypt(static_cast<const unsigned char*>(input), length,
                            static_cast<unsigned char*>(*output)))
    {
        Text(errorText, errorSize, "XwFake: a block without its header");
        return CRYPTO_DATA_ERROR;
    }
    *outputLength = length - 1;
    return CRYPTO_DATA_SUCCESS;
}

namespace
{
constexpr char SIGN_MARK[] = "SIGNED:";
// Leaves out the terminating zero of the array, which gives 7.
constexpr size_t SIGN_MARK_SIZE = sizeof SIGN_MARK - 1;

// The length is tested before the comparison, so shorter data is not read past its end. The mark
// alone counts as signed and stands for empty data.
bool Signed(const void* data, uint32_t length)
{
    return data != nullptr && length >= SIGN_MARK_SIZE && std::memcmp(data, SIGN_MARK, SIGN_MARK_SIZE) == 0;
}
} // namespace

namespace
{
// Data beginning with these marks makes signing and checking throw, as a faulty provider might: a
// standard exception with a text, or something that is no std::exception at all.
constexpr char THROW_STANDARD[] = "THROW:";
constexpr char THROW_OTHER[] = "THROWINT:";

void ThrowWhenAsked(const void* data, uint32_t length)
{
    auto starts = [&](const char* mark)
    {
        const size_t size = std::strlen(mark);
        return data != nullptr && length >= size && std::memcmp(data, mark, size) == 0;
    };
    // A thrown int is caught neither as std::exception nor by its text, so the caller needs a
    // handler for everything else.
    if (starts(THROW_OTHER))
        throw 7;
    if (starts(THROW_STANDARD))
        throw std::runtime_error("XwFake: refused by an exception");
}
} // namespace

FAKE_EXPORT int32_t CPAPI_SignData(CryptoContext handle, const void* data, uint32_t length, void** output,
                                   uint32_t* outputLength, void*, int32_t, void*, void*, char* errorText,
                                   uint32_t errorSize)
{
    // Runs before the arguments are checked and copes with null data. Nothing here catches the
    // exception; it leaves through the exported function to the caller.
    ThrowWhenAsked(data, length);
    if (handle == nullptr || output == nullptr || outputLength == nullptr || (data == nullptr && length != 0))
    {
        Text(errorText, errorSize, "XwFake: cannot sign");
        return 0;
    }
    std::string text(SIGN_MARK);
    text.append(static_cast<const char*>(data), length);
    return Output(text, output, outputLength) ? 1 : 0;
}

FAKE_EXPORT int32_t CPAPI_IsDataSigned(CryptoContext handle, const void* data, uint32_t length, void*,
                                       int32_t, void*, void*, char*, uint32_t)
{
    return handle != nullptr && Signed(data, length) ? 1 : 0;
}

FAKE_EXPORT int32_t CPAPI_CheckData(CryptoContext handle, const void* data, uint32_t length, void** output,
                                    uint32_t* outputLength, void*, int32_t, void*, void*, char* errorText,
                                    uint32_t errorSize)
{
    ThrowWhenAsked(data, length);
    // Refuses before any output is written, so a failed check leaves the caller's block and length
    // as they were.
    if (handle == nullptr || output == nullptr || outputLength == nullptr || !Signed(data, length))
    {
        Text(errorText, errorSize, "XwFake: the data carries no signature");
        return 0;
    }
    // Drops the mark: from the 14 bytes of "SIGNED:payload" it takes the 7 after offset 7.
    const std::string text(static_cast<const char*>(data) + SIGN_MARK_SIZE, length - SIGN_MARK_SIZE);
    return Output(text, output, outputLength) ? 1 : 0;
}
