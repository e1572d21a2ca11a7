// The key-handler lists, the validator and the key-base callback.

#include "KeyHandlers.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "Messages.h"
#include "ProviderResources.h"

namespace mordal32_pr
{
namespace
{

// Keeps the functions an application installs and asks them in turn when the crypto library needs
// a key. SetKeyHandler fills the shared State() and registers ServeKeyBase with the library;
// ServeKeyBase then walks the handlers first and the loaders after them. A loader's certificate
// block goes on to TakeCertificate, which feeds it to vKeyIs through a memory stream. The
// validator takes no part in that search and is fetched through CurrentKeyValidator.
constexpr vResult FOUND = 0;

struct Handlers
{
    // Guards the two lists; the validator is atomic and is read and written without it.
    std::mutex lock;
    std::vector<KeyHandler> handlers;
    std::vector<KeyLoader> loaders;
    std::atomic<KeyValidator> validator{nullptr};
};

Handlers& State()
{
    static Handlers handlers;
    return handlers;
}

// Copies under the lock and lets go of it before an application function runs, so a handler that
// itself calls SetKeyHandler does not deadlock on the non-recursive mutex.
template <typename F> std::vector<F> Snapshot(const std::vector<F>& list)
{
    std::lock_guard<std::mutex> guard(State().lock);
    return list;
}

bool IsServedBase(const char* baseName)
{
    if (baseName == nullptr)
    {
        return false;
    }
    // The first dot decides: "base.jdq" gives ".jdq" and is served, "my.base.jdq" gives ".my"-free
    // ".base.jdq" and is not. A shorter ending such as ".jd" fails the length test.
    const char* stop = std::strchr(baseName, '.');
    return stop != nullptr && vStrNICmp(stop, ".jdq", 4) == 0 && strnlen(stop, 4) == 4;
}

// Reads the delivered certificate into the base through the library's key callback.
vResult TakeCertificate(vKeyBase* base, const char* const* words, int wordCount, const unsigned char* keyId,
                        long numericId, long length, int64_t time, int32_t secret, void* block,
                        uint32_t blockSize)
{
    // The block may hold a secret key: it is wiped before it is freed.
    const auto release = [block, blockSize]
    {
        if (block != nullptr)
        {
            std::memset(block, 0, blockSize);
        }
        vFree(block);
    };
    vStream* stream = vTempMemStream();
    if (stream == nullptr)
    {
        release();
        return V_NO_MEMORY;
    }
    const int written = stream->write(stream, block, static_cast<int>(blockSize));
    stream->rewind_read(stream);
    if (base != nullptr && base->marker == V_KEY_BASE_MARKER)
    {
        ++base->accepted;
    }
    const char* userId = wordCount > 0 && words != nullptr && words[0] != nullptr ? words[0] : "";
    // A short write never reaches vKeyIs, so a truncated certificate is not imported.
    const vResult result = written == static_cast<int>(blockSize)
                               ? vKeyIs(base, userId, keyId, numericId, time, secret, 0, stream, length)
                               : V_IO_ERROR;
    stream->close(stream);
    release();
    return result;
}

} // namespace

int32_t SetKeyHandler(int32_t type, CryptoKeyHandlerFunction handler, char* errorText, uint32_t errorSize)
{
    const shlib::LanguageTriple language = ModuleLanguage();
    // Refused before the type is looked at, so a null pointer cannot clear the validator;
    // ForgetKeyHandlers does that.
    if (handler == nullptr)
    {
        Report(errorText, errorSize, language, MSG_WRONG_KEY_HANDLER);
        return 0;
    }
    Handlers& state = State();
    switch (type)
    {
    case CRYPTO_KEY_HANDLER:
    {
        vInstallKeyBase(&ServeKeyBase, nullptr, nullptr);
        std::lock_guard<std::mutex> guard(state.lock);
        // Handlers are asked in the order of installation, and one installed twice stands in the
        // list twice.
        state.handlers.push_back(reinterpret_cast<KeyHandler>(handler));
        return 1;
    }
    case CRYPTO_KEY_LOADER:
    {
        vInstallKeyBase(&ServeKeyBase, nullptr, nullptr);
        std::lock_guard<std::mutex> guard(state.lock);
        state.loaders.push_back(reinterpret_cast<KeyLoader>(handler));
        return 1;
    }
    case CRYPTO_KEY_VALIDATOR:
        state.validator.store(reinterpret_cast<KeyValidator>(handler));
        return 1;
    default:
        Report(errorText, errorSize, language, MSG_KEY_HANDLER_TYPE, static_cast<long>(type));
        return 0;
    }
}

void DropKeyLoaders()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().loaders.clear();
}

void ForgetKeyHandlers()
{
    {
        std::lock_guard<std::mutex> guard(State().lock);
        State().handlers.clear();
        State().loaders.clear();
    }
    State().validator.store(nullptr);
}

KeyValidator CurrentKeyValidator()
{
    return State().validator.load();
}

vResult ServeKeyBase(vKeyBase* base, const char* baseName, const char* const* words, int wordCount,
                     const unsigned char* keyId, long numericId)
{
    if (!IsServedBase(baseName))
    {
        return V_NOT_MY_BASE;
    }
    for (const KeyHandler handler : Snapshot(State().handlers))
    {
        const vResult answer = handler(base, baseName, words, wordCount, keyId, numericId);
        if (answer == FOUND || answer == V_HANDLER_FOUND)
        {
            return answer;
        }
    }
    for (const KeyLoader loader : Snapshot(State().loaders))
    {
        // Reset for each loader, so values left by one that declined do not reach the next.
        long length = 0;
        int64_t time = 0;
        int32_t secret = 0;
        void* block = nullptr;
        uint32_t blockSize = 0;
        const vResult answer =
            loader(baseName, words, wordCount, keyId, numericId, &length, &time, &secret, &block, &blockSize);
        if (answer == V_HANDLER_FOUND)
        {
            return answer;
        }
        if (answer == FOUND)
        {
            // An answer of "found" without usable content ends the search as a bad key; later
            // loaders are not asked.
            if (block == nullptr || blockSize == 0)
            {
                vFree(block);
                return V_BAD_KEY;
            }
            return TakeCertificate(base, words, wordCount, keyId, numericId, length, time, secret, block,
                                   blockSize);
        }
    }
    return V_NOT_FOUND;
}

} // namespace mordal32_pr
