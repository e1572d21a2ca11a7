// Contexts: creation and log-in, release, the handshake step, en- and decryption.

#include "Context.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "KeyHandlers.h"
#include "Messages.h"
#include "ProviderResources.h"
#include "shlib/Text.h"

namespace mordal32_pr
{
namespace
{

constexpr vResult FIRST_FAILURE = 16;
constexpr vResult UNFINISHED = V_HANDSHAKE_INCOMPLETE;
constexpr int32_t CONTEXT_PARAM_PROTECTION_FLAGS = 1;

// The contexts handed out and not yet freed: a handle is checked against them before it is used. Every
// release moves the generation first, so that a thread that found a handle live and sees the same
// generation again knows it is still live without looking it up (each block of a connection asks).
struct LiveContexts
{
    std::mutex lock;
    std::set<const void*> contexts;
    std::atomic<uint64_t> generation{0};
};

// The handle this thread found live last, and the generation it was found in.
struct LastLive
{
    const void* context = nullptr;
    uint64_t generation = 0;
};
thread_local LastLive t_lastLive;

LiveContexts& Live()
{
    static LiveContexts live;
    return live;
}

// The caller's output block as the library's byte block for the length of one call (a temporary in the
// call's arguments): the block the library leaves, grown or not, goes back to the caller at its end.
class OutputBlock
{
public:
    explicit OutputBlock(void** output) : m_output(output), m_block(static_cast<unsigned char*>(*output)) {}
    ~OutputBlock() { *m_output = m_block; }
    OutputBlock(const OutputBlock&) = delete;
    OutputBlock& operator=(const OutputBlock&) = delete;
    unsigned char** Bytes() { return &m_block; }

private:
    void** m_output;
    unsigned char* m_block;
};

bool Failed(vResult result)
{
    return result >= FIRST_FAILURE;
}

void LogOutBoth(Channel*& user, Channel*& peer)
{
    const ChannelFunctions& channels = Channels();
    if (channels.LogOut != nullptr)
    {
        if (user != nullptr)
        {
            channels.LogOut(user);
        }
        if (peer != nullptr)
        {
            channels.LogOut(peer);
        }
    }
    user = nullptr;
    peer = nullptr;
}

// Opens the pair of channels for the usage; the library's result.
vResult LogIn(int32_t usage, const Credentials& credentials, Channel*& user, Channel*& peer)
{
    const ChannelFunctions& channels = Channels();
    if (channels.LogMan == nullptr || channels.Login == nullptr || channels.LogOut == nullptr)
    {
        return V_INTERNAL;
    }
    vResult result;
    if (usage == USAGE_ANY_PEER)
    {
        result = channels.LogMan(&user, credentials.userName, nullptr, credentials.password);
        if (!Failed(result))
        {
            result = channels.Login(&peer, user);
        }
    }
    else
    {
        result = channels.LogMan(&peer, credentials.serverName, nullptr, nullptr);
        if (!Failed(result))
        {
            result = channels.LogMan(&user, credentials.userName, peer, credentials.password);
        }
    }
    return result;
}

int32_t HandshakeFailure(vResult result, const shlib::LanguageTriple& language, char* errorText,
                         uint32_t errorSize)
{
    ReportLibraryResult(result, language, errorText, errorSize);
    return CRYPTO_HANDSHAKE_ERROR;
}

// The last step of usage 3: the key validator accepts the peer's identity or not.
int32_t ValidatePeer(CryptoProviderHandle provider, const MordalContext& context, void* validatorValue,
                     int32_t remembered, void* validatorValue2, void* validatorValue3, char* errorText,
                     uint32_t errorSize)
{
    const ChannelFunctions& channels = Channels();
    if (channels.vChanInfo == nullptr)
    {
        return HandshakeFailure(V_INTERNAL, context.language, errorText, errorSize);
    }
    int numericId = -1;
    const vResult result = channels.vChanInfo(context.peerChannel, nullptr, nullptr, nullptr, nullptr,
                                              &numericId, nullptr, nullptr);
    if (Failed(result))
    {
        return HandshakeFailure(result, context.language, errorText, errorSize);
    }
    if (numericId < 0)
    {
        Report(errorText, errorSize, context.language, MSG_WRONG_USER_ID);
        return CRYPTO_HANDSHAKE_ERROR;
    }
    const KeyValidator validator = CurrentKeyValidator();
    if (validator == nullptr)
    {
        Report(errorText, errorSize, context.language, MSG_NO_VALIDATOR);
        return CRYPTO_HANDSHAKE_ERROR;
    }
    const int32_t identity[2] = {1, numericId};
    if (validator(provider, validatorValue, identity, sizeof identity, validatorValue2, validatorValue3,
                  errorText, errorSize) == 0)
    {
        return CRYPTO_HANDSHAKE_ERROR;
    }
    return remembered + CRYPTO_HANDSHAKE_COMPLETE;
}

// Unprotects a block from the peer through copies of the pair's pointers. The library opens a linked
// pair's messages with the pair's own keys only (a message key for another key of the secret ring is
// refused with 32, no channel looked up or made); should it still hand back a channel other than the
// user's, that channel is logged out and the block refused, so that the context keeps the pair it made
// and no text of that block reaches the caller.
vResult UnprotectThroughPair(const MordalContext& live, int& flags, const void* input, uint32_t inputLength,
                             void** output, uint32_t& capacity, uint32_t& length)
{
    const ChannelFunctions& channels = Channels();
    Channel* peer = live.peerChannel;
    Channel* user = live.userChannel;
    const int demanded = flags;
    int64_t time = 0;
    vResult result = channels.Unprotect(&peer, &user, &flags, input, inputLength, OutputBlock(output).Bytes(),
                                        &capacity, &length, &time, nullptr, 0, nullptr);
    // The literal's mode byte is covered by no digest or signature: a block whose data came out in text
    // mode, which the context did not ask for, may have had that byte changed on the way, and its data
    // with it. The server sends binary data.
    const bool unaskedText = !Failed(result) && (flags & V_TEXT) != 0 && (demanded & V_TEXT) == 0;
    bool stranger = false;
    for (Channel* handed : {peer, user})
    {
        if (handed != live.peerChannel && handed != live.userChannel)
        {
            stranger = true;
            if (handed != nullptr && channels.LogOut != nullptr)
            {
                channels.LogOut(handed);
            }
        }
    }
    if (stranger || unaskedText)
    {
        if (*output != nullptr)
        {
            std::memset(*output, 0, capacity);
        }
        length = 0;
        if (!Failed(result))
        {
            result = stranger ? V_NOT_FOUND : V_BAD_FORMAT;
        }
    }
    return result;
}

} // namespace

bool ReportLibraryResult(vResult result, const shlib::LanguageTriple& language, char* errorText,
                         uint32_t errorSize)
{
    if (!Failed(result))
    {
        return false;
    }
    static constexpr struct
    {
        vResult result;
        uint32_t message;
    } RESULT_MAP[] = {
        {V_WRONG_PASSWORD, MSG_WRONG_LOGIN}, {V_NOT_FOUND, MSG_KEY_NOT_FOUND},
        {V_IO_ERROR, MSG_KEY_BASE_IO},       {V_BAD_KEY_BASE, MSG_KEY_BASE_NAME},
        {V_BAD_KEY, MSG_INVALID_KEY},        {V_FILE_NOT_FOUND, MSG_KEY_BASE_NOT_FOUND},
        {V_INTERNAL, MSG_LIBRARY_INTERNAL},
    };
    for (const auto& entry : RESULT_MAP)
    {
        if (entry.result == result)
        {
            Report(errorText, errorSize, language, entry.message);
            return true;
        }
    }
    Report(errorText, errorSize, language, MSG_PROTECTION_VIOLATION, static_cast<unsigned>(result));
    return true;
}

MordalContext* NewContext(const ContextRequest& request, char* errorText, uint32_t errorSize)
{
    const shlib::LanguageTriple& language = request.language;
    if (request.usage != USAGE_ANY_PEER && request.usage != USAGE_NAMED_SERVER)
    {
        Report(errorText, errorSize, language, MSG_CONTEXT_USAGE, static_cast<long>(request.usage));
        return nullptr;
    }
    Channel* user = nullptr;
    Channel* peer = nullptr;
    {
        Credentials credentials;
        if (!ObtainCredentials(request.credentials, credentials, language, errorText, errorSize))
        {
            return nullptr;
        }
        // An empty name is one search word that every key holds: the library would log in with whichever
        // key came first; one of blanks only, with any key whose user id holds a blank. Every source is
        // refused them, as the log-in dialog refuses an empty name.
        if (shlib::IsBlankText(credentials.userName))
        {
            Report(errorText, errorSize, language, MSG_NO_USER_NAME);
            return nullptr;
        }
        // The same holds for the server of usage 4, whose key is looked up by its name.
        if (request.usage == USAGE_NAMED_SERVER && shlib::IsBlankText(credentials.serverName))
        {
            Report(errorText, errorSize, language, MSG_NO_TARGET_SERVER);
            return nullptr;
        }
        credentials.ToOem();
        const vResult result = LogIn(request.usage, credentials, user, peer);
        // The credentials are wiped here, as soon as the library holds what it needs of them.
        if (Failed(result))
        {
            ReportLibraryResult(result, language, errorText, errorSize);
            LogOutBoth(user, peer);
            return nullptr;
        }
    }
    void* memory = vCalloc(1, sizeof(MordalContext));
    if (memory == nullptr)
    {
        LogOutBoth(user, peer);
        ReportLibraryResult(V_NO_MEMORY, language, errorText, errorSize);
        return nullptr;
    }
    MordalContext* context = new (memory) MordalContext{};
    context->marker = CONTEXT_MARKER;
    context->usage = request.usage;
    shlib::CopyText(context->settingsFile, sizeof context->settingsFile,
                    request.credentials.settingsFile != nullptr ? request.credentials.settingsFile : "");
    context->providerId = PROVIDER_ID;
    shlib::CopyText(context->providerName, sizeof context->providerName, PROVIDER_NAME);
    context->userChannel = user;
    context->peerChannel = peer;
    context->protectionFlags.store(INITIAL_PROTECTION_FLAGS);
    context->language = language;
    context->parentWindow = request.credentials.parentWindow;
    std::lock_guard<std::mutex> guard(Live().lock);
    Live().contexts.insert(context);
    return context;
}

MordalContext* LiveContext(CryptoContext context)
{
    if (context == nullptr)
    {
        return nullptr;
    }
    LiveContexts& contexts = Live();
    LastLive& last = t_lastLive;
    if (context != last.context || contexts.generation.load(std::memory_order_acquire) != last.generation)
    {
        std::lock_guard<std::mutex> guard(contexts.lock);
        if (contexts.contexts.count(context) == 0)
        {
            return nullptr;
        }
        last.context = context;
        last.generation = contexts.generation.load(std::memory_order_relaxed);
    }
    MordalContext* live = reinterpret_cast<MordalContext*>(context);
    return live->marker == CONTEXT_MARKER ? live : nullptr;
}

int32_t FreeContext(CryptoContext context, char* errorText, uint32_t errorSize)
{
    if (context == nullptr)
    {
        return 1;
    }
    MordalContext* live = nullptr;
    {
        std::lock_guard<std::mutex> guard(Live().lock);
        Live().generation.fetch_add(1);
        if (Live().contexts.erase(context) != 0)
        {
            live = reinterpret_cast<MordalContext*>(context);
        }
    }
    if (live == nullptr)
    {
        Report(errorText, errorSize, ModuleLanguage(), MSG_WRONG_CONTEXT);
        return 0;
    }
    {
        const std::lock_guard<Platform::WordLock> hold(live->channelLock);
        LogOutBoth(live->userChannel, live->peerChannel);
    }
    live->~MordalContext();
    std::memset(static_cast<void*>(live), 0, sizeof(MordalContext));
    vFree(live);
    return 1;
}

int32_t SetContextParam(CryptoContext context, int32_t id, int32_t value, char* errorText, uint32_t errorSize)
{
    MordalContext* live = LiveContext(context);
    if (live == nullptr)
    {
        Report(errorText, errorSize, ModuleLanguage(), MSG_WRONG_CONTEXT);
        return 0;
    }
    if (id != CONTEXT_PARAM_PROTECTION_FLAGS)
    {
        Report(errorText, errorSize, live->language, MSG_CONTEXT_PARAM_NOT_SUPPORTED, static_cast<long>(id));
        return 0;
    }
    live->protectionFlags.store(value);
    return 1;
}

int32_t HandShake(CryptoProviderHandle provider, CryptoContext context, void* validatorValue,
                  const void* peerBlock, uint32_t peerLength, void** output, uint32_t* outputLength,
                  void* validatorValue2, void* validatorValue3, char* errorText, uint32_t errorSize)
{
    MordalContext* live = LiveContext(context);
    if (live == nullptr)
    {
        Report(errorText, errorSize, ModuleLanguage(), MSG_WRONG_CONTEXT);
        return CRYPTO_HANDSHAKE_ERROR;
    }
    const ChannelFunctions& channels = Channels();
    if (channels.Unprotect == nullptr || channels.HaveSystemMessage == nullptr ||
        channels.SystemMessage == nullptr)
    {
        return HandshakeFailure(V_INTERNAL, live->language, errorText, errorSize);
    }
    if (output == nullptr || outputLength == nullptr)
    {
        return HandshakeFailure(V_BAD_ARGUMENT, live->language, errorText, errorSize);
    }
    const std::lock_guard<Platform::WordLock> hold(live->channelLock);
    const bool hasPeerBlock = peerBlock != nullptr && peerLength > 0;
    vResult unprotected = 0;
    if (hasPeerBlock)
    {
        // The context's flags, as for data: the library demands a handshake message by its class.
        int flags = live->protectionFlags.load();
        uint32_t capacity = *outputLength;
        uint32_t length = 0;
        unprotected = UnprotectThroughPair(*live, flags, peerBlock, peerLength, output, capacity, length);
        if (Failed(unprotected))
        {
            return HandshakeFailure(unprotected, live->language, errorText, errorSize);
        }
        *outputLength = capacity;
    }
    int32_t remembered = 0;
    if (!hasPeerBlock || (unprotected & UNFINISHED) != 0)
    {
        const int due = channels.HaveSystemMessage(live->peerChannel);
        if (due == -1)
        {
            shlib::CopyText(errorText, errorSize, "HandShake: Wrong channel info");
            return CRYPTO_HANDSHAKE_ERROR;
        }
        if (due == 0)
        {
            return CRYPTO_HANDSHAKE_NEED_INPUT;
        }
        uint32_t capacity = *outputLength;
        uint32_t length = 0;
        const vResult made = channels.SystemMessage(live->userChannel, live->peerChannel,
                                                    OutputBlock(output).Bytes(), &capacity, &length);
        if (Failed(made))
        {
            return HandshakeFailure(made, live->language, errorText, errorSize);
        }
        *outputLength = length;
        if ((made & UNFINISHED) != 0)
        {
            return CRYPTO_HANDSHAKE_SEND_OUTPUT;
        }
        remembered = CRYPTO_HANDSHAKE_SEND_OUTPUT;
    }
    if (live->usage == USAGE_NAMED_SERVER)
    {
        return remembered + CRYPTO_HANDSHAKE_COMPLETE;
    }
    return ValidatePeer(provider, *live, validatorValue, remembered, validatorValue2, validatorValue3,
                        errorText, errorSize);
}

namespace
{

// The live context of a data call, when the call's channel function is there and the output can be
// written; null after reporting why the call cannot go on.
MordalContext* DataCallContext(CryptoContext context, bool functionPresent, void** output,
                               uint32_t* outputLength, char* errorText, uint32_t errorSize)
{
    MordalContext* live = LiveContext(context);
    if (live == nullptr)
    {
        Report(errorText, errorSize, ModuleLanguage(), MSG_WRONG_CONTEXT);
        return nullptr;
    }
    if (!functionPresent || output == nullptr || outputLength == nullptr)
    {
        ReportLibraryResult(functionPresent ? V_BAD_ARGUMENT : V_INTERNAL, live->language, errorText,
                            errorSize);
        return nullptr;
    }
    return live;
}

} // namespace

int32_t Encrypt(CryptoContext context, const void* input, uint32_t inputLength, void** output,
                uint32_t* outputLength, char* errorText, uint32_t errorSize)
{
    const ChannelFunctions& channels = Channels();
    MordalContext* live =
        DataCallContext(context, channels.Protect != nullptr, output, outputLength, errorText, errorSize);
    if (live == nullptr)
    {
        return CRYPTO_DATA_ERROR;
    }
    uint32_t capacity = *outputLength;
    uint32_t length = 0;
    const std::lock_guard<Platform::WordLock> hold(live->channelLock);
    const vResult result =
        channels.Protect(&live->userChannel, 1, &live->peerChannel, 1, live->protectionFlags.load(), input,
                         inputLength, OutputBlock(output).Bytes(), &capacity, &length);
    if (ReportLibraryResult(result, live->language, errorText, errorSize))
    {
        return CRYPTO_DATA_ERROR;
    }
    *outputLength = length;
    return CRYPTO_DATA_SUCCESS;
}

int32_t Decrypt(CryptoContext context, const void* input, uint32_t inputLength, void** output,
                uint32_t* outputLength, char* errorText, uint32_t errorSize)
{
    const ChannelFunctions& channels = Channels();
    MordalContext* live =
        DataCallContext(context, channels.Unprotect != nullptr, output, outputLength, errorText, errorSize);
    if (live == nullptr)
    {
        return CRYPTO_DATA_ERROR;
    }
    int flags = live->protectionFlags.load();
    uint32_t capacity = *outputLength;
    uint32_t length = 0;
    const std::lock_guard<Platform::WordLock> hold(live->channelLock);
    const vResult result = UnprotectThroughPair(*live, flags, input, inputLength, output, capacity, length);
    if (ReportLibraryResult(result, live->language, errorText, errorSize))
    {
        return CRYPTO_DATA_ERROR;
    }
    *outputLength = length;
    return CRYPTO_DATA_SUCCESS;
}

} // namespace mordal32_pr
