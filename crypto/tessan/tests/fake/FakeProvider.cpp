// A crypto provider for the dispatcher's tests, built several times with different identities and faults
// (FAKE_NAME, FAKE_ID, FAKE_VERSION, FAKE_USAGE, FAKE_SET_PARAM). It keeps a journal of the calls it
// gets, so that tests see which provider a call reached and with what.
//
// Its cipher: every byte XOR its id, so the output tells which provider made it. Its handshake: the first
// step sends "HELLO <name>" and asks for the peer's block; a peer block "ACK" completes it, anything else
// fails. A settings file whose name contains "refuse" makes CPAPI_InitializeLib fail.
//
// FakeAlpha (id 21) and FakeKovi (id 31) also create keys and install certificates: a settings file
// (keys) or certificate file whose name contains "refuse" fails with a text, "quiet" without one. FakeAlpha
// also has a configuration dialog, which fails with a text for a settings file whose name contains
// "refuse".

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "tessan/CryptoProviderApi.h"

// Gives a function C linkage, so that its symbol is the plain name, and keeps it visible even when
// the library is built with hidden symbols by default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The functions of the interface declared from its table, so that the definitions below keep to it.
#define TESSAN_PROVIDER_FUNCTION(Name, Result, Bound, Export, Lookup, Clear, Failure, Unknown, Missing, ...) \
    FAKE_EXPORT Result CPAPI_##Name(TESSAN_PARAMETERS(__VA_ARGS__));
#include "tessan/ProviderFunctions.def"

namespace
{

// Guards the journal and the writes to the last handle. It is not recursive and Note takes it too,
// so a function that stores a handle does so in an inner block that ends before it calls Note; one
// lock held over both would deadlock.
std::mutex g_lock;
std::string g_journal;
// The handle from the latest NewCryptoContext, HandShake, GenerateNewKey or InstallCertificate,
// stored even when that call then fails; null again after a reset.
void* g_lastHandle = nullptr;
// Its address serves as the context. NewCryptoContext hands out this same pointer every time, and
// the other calls that check a context compare with it.
int g_context = FAKE_ID;

// Ends each entry with a semicolon, so two calls read as "Random;FreeMemory;" in the order they
// took the lock.
void Note(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_journal += entry;
    g_journal += ';';
}

// Does nothing without a buffer. A long message is cut and still terminated: a size of 5 keeps
// four characters and the NUL.
void Error(char* text, uint32_t size, const char* message)
{
    if (text != nullptr && size != 0)
    {
        std::snprintf(text, size, "%s", message);
    }
}

// Serves both directions, because XOR with the same id undoes itself: with id 21 the byte 65
// becomes 84, and 84 becomes 65 again.
int32_t Transform(const char* name, CryptoContext context, const void* input, uint32_t length, void** output,
                  uint32_t* outputLength, char* errorText, uint32_t errorSize)
{
    // Noted before the checks, so that a rejected call shows in the journal as well.
    Note(std::string(name) + "(" + std::to_string(length) + ")");
    // A null input is accepted when the length is 0, since the loop then reads nothing.
    if (context != &g_context || output == nullptr || outputLength == nullptr ||
        (input == nullptr && length != 0))
    {
        Error(errorText, errorSize, FAKE_NAME " got a wrong context");
        return CRYPTO_DATA_ERROR;
    }
    // On entry *outputLength is the capacity of the caller's block, on return the bytes written. A
    // block of 16 is reused for 10 bytes and reported as 10, so passing that 10 back with 12 bytes
    // of input leads to a realloc. The block must be null or come from the malloc family.
    if (*outputLength < length || *output == nullptr)
    {
        // At least one byte is requested, because realloc to size 0 may free the block and return
        // null, which would pass for a lack of memory. The result goes to its own variable: on
        // failure the old block is still valid and still the caller's.
        void* grown = std::realloc(*output, length != 0 ? length : 1);
        if (grown == nullptr)
        {
            Error(errorText, errorSize, FAKE_NAME " is out of memory");
            return CRYPTO_DATA_ERROR;
        }
        *output = grown;
    }
    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(*output);
    for (uint32_t i = 0; i < length; ++i)
    {
        out[i] = static_cast<unsigned char>(in[i] ^ FAKE_ID);
    }
    *outputLength = length;
    return CRYPTO_DATA_SUCCESS;
}

} // namespace

FAKE_EXPORT const char* TessanFake_Journal()
{
    // The caller gets a pointer into this copy, not into the journal, so later entries do not
    // disturb the text being read. It holds until the next call of this function, which overwrites
    // the copy.
    static std::string copy;
    std::lock_guard<std::mutex> guard(g_lock);
    copy = g_journal;
    return copy.c_str();
}

FAKE_EXPORT void TessanFake_Reset()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // A text obtained earlier from TessanFake_Journal stays as it was, because its copy is
    // separate.
    g_journal.clear();
    g_lastHandle = nullptr;
}

FAKE_EXPORT void* TessanFake_LastHandle()
{
    return g_lastHandle;
}

// This and the three identity queries below leave no journal entry, so tests need not reckon with
// how often the dispatcher asks for them.
FAKE_EXPORT int32_t CPAPI_GetProviderVersion(void*, int32_t, void*, void*, char*, uint32_t)
{
    return FAKE_VERSION;
}

FAKE_EXPORT int32_t CPAPI_GetProviderId(void*, int32_t, void*, void*, char*, uint32_t)
{
    return FAKE_ID;
}

FAKE_EXPORT const char* CPAPI_GetProviderName(void*, int32_t, void*, void*, char*, uint32_t)
{
    // A string literal, which the caller must not free.
    return FAKE_NAME;
}

FAKE_EXPORT int32_t CPAPI_GetProviderUsageMode(void*, int32_t, void*, void*, char*, uint32_t)
{
    return FAKE_USAGE;
}

#if FAKE_SET_PARAM
FAKE_EXPORT int32_t CPAPI_SetProviderParam(int32_t id, void* value, void*, void*, char* errorText,
                                           uint32_t errorSize)
{
    // The locale is the one parameter whose value is read, and its fields go into the entry; for
    // other ids the journal has just the number. A locale id with a null value falls through to
    // the general case instead of being dereferenced.
    if (id == CRYPTO_PROVIDER_PARAM_LOCALE && value != nullptr)
    {
        const auto* locale = static_cast<const CryptoProviderLocale*>(value);
        Note("SetProviderParam(4," + std::to_string(locale->Version) + "," +
             std::to_string(locale->LanguageId) + "," + std::to_string(locale->SubLanguageId) + "," +
             std::to_string(locale->LanguageDialectId) + ")");
        return 1;
    }
    Note("SetProviderParam(" + std::to_string(id) + ")");
    // Ids up to 4, negative ones included, are accepted without effect; 5 is the first one
    // refused.
    if (id > 4)
    {
        Error(errorText, errorSize, FAKE_NAME " refuses the parameter");
        return 0;
    }
    return 1;
}
#endif

FAKE_EXPORT int32_t CPAPI_GetProviderParam(int32_t id, void** value, uint32_t* size, char* errorText,
                                           uint32_t errorSize)
{
    Note("GetProviderParam(" + std::to_string(id) + ")");
    // Only id 1 is answered. On failure neither output is written; on success the value points at
    // the library's own static object, so the caller must not free it.
    if (id != 1 || value == nullptr || size == nullptr)
    {
        Error(errorText, errorSize, FAKE_NAME " has no such parameter");
        return 0;
    }
    *value = &g_context;
    *size = 8;
    return 1;
}

FAKE_EXPORT int32_t CPAPI_InitializeLib(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                        void* parentWindow, int32_t value1, void*, void*,
                                        const char* settingsFile, void*, int32_t, void*, void*,
                                        char* errorText, uint32_t errorSize)
{
    // Building a std::string from a null pointer is undefined, so a placeholder stands in; it also
    // lets the search below run without a null check.
    const std::string file = settingsFile != nullptr ? settingsFile : "(null)";
    // The window is reduced to present or absent, since its address would make the entry differ
    // from run to run.
    Note("InitializeLib(" + std::to_string(languageId) + "," + std::to_string(subLanguageId) + "," +
         std::to_string(dialectId) + "," + (parentWindow != nullptr ? "window" : "nowindow") + "," +
         std::to_string(value1) + "," + file + ")");
    // The search covers the whole path, so a folder called "refuse" makes the start fail too.
    if (file.find("refuse") != std::string::npos)
    {
        Error(errorText, errorSize, FAKE_NAME " refuses to start");
        return 0;
    }
    return 1;
}

FAKE_EXPORT void CPAPI_UninitializeLib(void*, int32_t value, void*, void*)
{
    // Nothing is released or cleared, so the journal can still be read afterwards, as long as the
    // library stays loaded.
    Note("UninitializeLib(" + std::to_string(value) + ")");
}

#if FAKE_ID == 21
FAKE_EXPORT int32_t CPAPI_ConfigCryptoProvider(void* parentWindow, const char* settingsFile, void*, int32_t,
                                               void*, void*, char* errorText, uint32_t errorSize)
{
    // The leading std::string makes the additions join strings; two plain character pointers
    // cannot be added.
    Note(std::string("ConfigCryptoProvider(") + (parentWindow != nullptr ? "window" : "nowindow") + "," +
         (settingsFile != nullptr ? settingsFile : "(null)") + ")");
    if (settingsFile != nullptr && std::strstr(settingsFile, "refuse") != nullptr)
    {
        Error(errorText, errorSize, FAKE_NAME " refuses the configuration");
        return 0;
    }
    // Success is 7 here, where InitializeLib gives 1, so a caller has to test for non-zero and not
    // for 1.
    return 7;
}
#endif

FAKE_EXPORT void* CPAPI_AllocMemory(uint32_t size, void*, int32_t, void*, void*, char*, uint32_t)
{
    Note("AllocMemory(" + std::to_string(size) + ")");
    // A size of 0 still yields a block, so null means a lack of memory and nothing else.
    return std::malloc(size != 0 ? size : 1);
}

FAKE_EXPORT void* CPAPI_ReallocMemory(void* block, uint32_t size, void*, int32_t, void*, void*, char*,
                                      uint32_t)
{
    Note("ReallocMemory(" + std::to_string(size) + ")");
    // Without the minimum of one byte, a size of 0 could free the block while the caller still
    // counts on it.
    return std::realloc(block, size != 0 ? size : 1);
}

// Uses the same C heap as AllocMemory, HandShake and Transform, so blocks from any of them can be
// released here. A null block is harmless to free and is journaled like any other.
FAKE_EXPORT void CPAPI_FreeMemory(void* block, void*, int32_t, void*, void*, char*, uint32_t)
{
    Note("FreeMemory");
    std::free(block);
}

FAKE_EXPORT CryptoContext CPAPI_NewCryptoContext(CryptoProviderHandle provider, int32_t usage, uint16_t,
                                                 uint16_t, uint16_t, void*, int32_t credentialSource,
                                                 CryptoCredentialsCallback, void*, const char* settingsFile,
                                                 const CryptoCredentials*, int32_t, void*, void*,
                                                 char* errorText, uint32_t errorSize)
{
    {
        // Stored before the usage is checked, so a refused creation still shows which handle
        // arrived.
        std::lock_guard<std::mutex> guard(g_lock);
        g_lastHandle = provider;
    }
    Note("NewCryptoContext(" + std::to_string(usage) + "," + std::to_string(credentialSource) + "," +
         (settingsFile != nullptr ? settingsFile : "(null)") + ")");
    // Usage 99 is the trigger for a failed creation; any other value succeeds.
    if (usage == 99)
    {
        Error(errorText, errorSize, FAKE_NAME " refuses the usage");
        return nullptr;
    }
    return &g_context;
}

FAKE_EXPORT int32_t CPAPI_FreeCryptoContext(CryptoContext context, void*, int32_t, void*, void*,
                                            char* errorText, uint32_t errorSize)
{
    Note("FreeCryptoContext");
    // Only the address is compared and nothing is freed, so releasing the same context twice
    // succeeds both times.
    if (context != &g_context)
    {
        Error(errorText, errorSize, FAKE_NAME " got a wrong context");
        return 0;
    }
    return 1;
}

// The signing fake leaves out the context parameters, to show their absence.
#if FAKE_USAGE != 1
FAKE_EXPORT int32_t CPAPI_SetContextParam(CryptoContext, int32_t id, int32_t value, void*, void*, char*,
                                          uint32_t)
{
    // The value is journaled but not stored; GetContextParam does not reflect it.
    Note("SetContextParam(" + std::to_string(id) + "," + std::to_string(value) + ")");
    return 1;
}

FAKE_EXPORT int32_t CPAPI_GetContextParam(CryptoContext, int32_t id, void*, void*, char*, uint32_t)
{
    Note("GetContextParam(" + std::to_string(id) + ")");
    // Carries both the provider and the parameter: id 3 asked of provider 21 gives 2103. The two
    // stay readable apart for ids from 0 to 99.
    return FAKE_ID * 100 + id;
}
#endif

// Keeps no state between steps: a null peer means the first step, and otherwise the answer depends
// on the peer's block alone. "ACK" therefore completes even a handshake that never sent its HELLO.
FAKE_EXPORT int32_t CPAPI_HandShake(CryptoProviderHandle provider, CryptoContext context, void*,
                                    const void* peer, uint32_t peerLength, void** output,
                                    uint32_t* outputLength, const void*, uint32_t, void*, void*,
                                    char* errorText, uint32_t errorSize)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_lastHandle = provider;
    }
    Note("HandShake(" + std::to_string(peerLength) + ")");
    if (context != &g_context || output == nullptr || outputLength == nullptr)
    {
        Error(errorText, errorSize, FAKE_NAME " got a wrong context");
        return CRYPTO_HANDSHAKE_ERROR;
    }
    if (peer == nullptr)
    {
        // The two literals are joined while compiling. sizeof counts the NUL, which is not sent:
        // an eight-letter name gives 15 bytes, of which 14 go out, so the receiver must rely on
        // the length.
        static const char hello[] = "HELLO " FAKE_NAME;
        // A fresh block that passes to the caller. Unlike Transform, this neither reuses nor frees
        // what *output held before.
        void* block = std::malloc(sizeof hello - 1);
        if (block == nullptr)
        {
            return CRYPTO_HANDSHAKE_ERROR;
        }
        std::memcpy(block, hello, sizeof hello - 1);
        *output = block;
        *outputLength = sizeof hello - 1;
        // Both flags together tell the caller to send the block and then call again with the
        // peer's reply.
        return CRYPTO_HANDSHAKE_SEND_OUTPUT | CRYPTO_HANDSHAKE_NEED_INPUT;
    }
    *outputLength = 0;
    // The length is compared first, so memcmp does not read past a shorter block. "ACK" with its
    // NUL counted is 4 bytes and fails.
    if (peerLength == 3 && std::memcmp(peer, "ACK", 3) == 0)
    {
        return CRYPTO_HANDSHAKE_COMPLETE;
    }
    Error(errorText, errorSize, FAKE_NAME " did not get ACK");
    return CRYPTO_HANDSHAKE_ERROR;
}

FAKE_EXPORT int32_t CPAPI_EnCryptData(CryptoContext context, const void* input, uint32_t length,
                                      void** output, uint32_t* outputLength, void*, int32_t, void*, void*,
                                      char* errorText, uint32_t errorSize)
{
    // Both directions give the same bytes, so the name in the journal is what tells them apart.
    return Transform("EnCryptData", context, input, length, output, outputLength, errorText, errorSize);
}

FAKE_EXPORT int32_t CPAPI_DeCryptData(CryptoContext context, const void* input, uint32_t length,
                                      void** output, uint32_t* outputLength, void*, int32_t, void*, void*,
                                      char* errorText, uint32_t errorSize)
{
    return Transform("DeCryptData", context, input, length, output, outputLength, errorText, errorSize);
}

FAKE_EXPORT int32_t CPAPI_SetKeyHandler(int32_t type, CryptoKeyHandlerFunction, void*, void*, int32_t, void*,
                                        char*, uint32_t)
{
    // The handler is neither kept nor called; the entry has just its type.
    Note("SetKeyHandler(" + std::to_string(type) + ")");
    return 1;
}

FAKE_EXPORT int32_t CPAPI_Random(void*, uint32_t, void*, void*, void*, uint32_t, char*, uint32_t)
{
    // No buffer is touched; the caller gets the fixed result and whatever its memory held before.
    Note("Random");
    return 4;
}

FAKE_EXPORT int32_t CPAPI_SignData(CryptoContext, const void*, uint32_t length, void**, uint32_t*, void*,
                                   int32_t, void*, void*, char*, uint32_t)
{
    // Reports success without checking the context or writing an output, so the caller's pointer
    // and length stay as they were. CheckData does the same.
    Note("SignData(" + std::to_string(length) + ")");
    return 1;
}

FAKE_EXPORT int32_t CPAPI_IsDataSigned(CryptoContext, const void*, uint32_t, void*, int32_t, void*, void*,
                                       char*, uint32_t)
{
    Note("IsDataSigned");
    return 1;
}

FAKE_EXPORT int32_t CPAPI_CheckData(CryptoContext, const void*, uint32_t length, void**, uint32_t*, void*,
                                    int32_t, void*, void*, char*, uint32_t)
{
    Note("CheckData(" + std::to_string(length) + ")");
    return 1;
}

#if FAKE_ID == 21 || FAKE_ID == 31
FAKE_EXPORT int32_t CPAPI_GenerateNewKey(CryptoProviderHandle provider, uint16_t languageId,
                                         uint16_t subLanguageId, uint16_t dialectId, void* parentWindow,
                                         int32_t, int32_t, void*, void*, void*, const char* settingsFile,
                                         void*, int32_t, void*, void*, char* errorText, uint32_t errorSize)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_lastHandle = provider;
    }
    const std::string file = settingsFile != nullptr ? settingsFile : "(null)";
    Note("GenerateNewKey(" + std::to_string(languageId) + "," + std::to_string(subLanguageId) + "," +
         std::to_string(dialectId) + "," + (parentWindow != nullptr ? "window" : "nowindow") + "," + file +
         ")");
    if (file.find("refuse") != std::string::npos)
    {
        Error(errorText, errorSize, FAKE_NAME " refuses to make a key");
        return 0;
    }
    // "quiet" returns 0 and leaves the error text untouched, so the caller finds there what it
    // held before the call. "refuse" is tested first: a name with both words fails with a text.
    return file.find("quiet") == std::string::npos ? 1 : 0;
}

FAKE_EXPORT int32_t CPAPI_InstallCertificate(CryptoProviderHandle provider, uint16_t languageId, uint16_t,
                                             uint16_t, void* parentWindow, void*, int32_t* storageKind,
                                             uint16_t one, char* certificateFile, uint32_t capacity, void*,
                                             int32_t, void*, void*, char* errorText, uint32_t errorSize)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_lastHandle = provider;
    }
    const std::string file = certificateFile != nullptr ? certificateFile : "(null)";
    // The storage kind is read, not changed, and a null pointer is journaled as "null". The
    // certificate file is likewise only read, although it arrives as a writable buffer with a
    // capacity.
    Note("InstallCertificate(" + std::to_string(languageId) + "," +
         (parentWindow != nullptr ? "window" : "nowindow") + "," +
         (storageKind != nullptr ? std::to_string(*storageKind) : "null") + "," + std::to_string(one) + "," +
         file + "," + std::to_string(capacity) + ")");
    if (file.find("refuse") != std::string::npos)
    {
        Error(errorText, errorSize, FAKE_NAME " refuses the certificate");
        return 0;
    }
    // The same three outcomes as GenerateNewKey, chosen here by the certificate file's name.
    return file.find("quiet") == std::string::npos ? 1 : 0;
}
#endif
