// The crypto side of a transport connection: choosing the cipher provider, creating its context, the
// provider handshake, and en- and decryption through the dispatcher.

#include "Library.h"
#include "ThreadPair.h"

#include "platform/ModuleLoader.h"
#include "shlib/Cp1251Literal.h"
#include "shlib/Text.h"
#include "tessan/Tessan.h"

#include <cerrno>
#include <cstring>
#include <system_error>

using xw_shared::XW_ERROR_APPLICATION;
using xw_shared::XW_ERROR_NEGOTIATION;
using xw_shared::XW_ERROR_SYSTEM;
using xw_shared::XW_STATUS_SHUTDOWN;

namespace xw_link
{
namespace
{
using shlib::Cp1251;

// Size of each text buffer handed to the provider calls, terminator included; the buffers live on
// the stack of the calling method.
constexpr size_t PROVIDER_TEXT_SIZE = 1024;
// The module of the pass-through provider, as a settings file names it.
constexpr const char* PASS_THROUGH_MODULE = "inerto_pr.dll";
// Pause after a handshake step that asks to wait; stopSignal ends it early.
constexpr Milliseconds HANDSHAKE_WAIT{3000};
// Last resort of choice 2 in ChooseProvider, taken when no settings file yields a provider name.
constexpr const char* CRYPTO_LIBRARY_PROVIDER = "Mordal32";

// The dispatcher's dialog that lets the user pick a cipher provider; looked up at run time, since a
// dispatcher without dialogs does not export it.
using SelectCipherProvider = int32_t (*)(void* parentWindow, const char* settingsFile, char* name,
                                         uint32_t size, int32_t asDefault);

// Reads a fixed-size settings field that may lack its terminator. The last byte is never looked
// at, so a field of 8 bytes filled completely gives 7 characters. The size must be at least 1, or
// size - 1 wraps round.
std::string FieldText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size - 1));
}

// Treats a null and an empty text alike, so a provider that fails without explaining itself still
// leaves a message.
std::string TextOr(const char* text, const char* fallback)
{
    return text != nullptr && text[0] != '\0' ? std::string(text) : std::string(fallback);
}

// True when the entries may be called: still valid, or looked up again. False when the handle is no
// provider's any more (or lacks the functions); the dispatcher's checked call then answers.
bool UsableEntries(CryptoProviderHandle provider, CryptoDataEntries& entries)
{
    if (CPDAPI_AreCryptoDataEntriesValid(&entries) != 0)
        return true;
    // Fresh entries are written into the caller's structure, which belongs to the connection, so
    // the next frame normally passes the first check without a new lookup.
    return provider != nullptr && CPDAPI_GetCryptoDataEntries(provider, &entries) != 0;
}

// One direction of the channel's cipher: the provider's entry, the dispatcher's checked call that stands
// for it, and the text of a failure the provider does not explain.
template <typename Entry, typename Checked> struct CipherDirection
{
    // A pointer to member, so that the one RunCipher can pick either the encrypting or the
    // decrypting function out of whichever entries it is given.
    Entry CryptoDataEntries::*entry;
    Checked checked;
    const char* failure;
};

// What one call ciphers, and the buffer the provider grows for it (with the capacity it has reached).
struct CipherCall
{
    const void* bytes;
    uint32_t length;
    // The two references lead back to the connection's members: the structure is passed by value,
    // yet a buffer the provider replaces and a capacity that grows are still kept for the next
    // call.
    void*& output;
    uint32_t& capacity;
};

// Ciphers the call's bytes into its buffer through the entries while they may be called, otherwise
// through the checked call; false with the provider's text.
template <typename Entry, typename Checked>
bool RunCipher(const CipherDirection<Entry, Checked>& direction, CryptoProviderHandle provider,
               CryptoContext context, CryptoDataEntries& entries, CipherCall call, uint32_t& outputLength,
               std::string& error)
{
    // Read only when the call fails, and then cut at its end: nothing clears the whole buffer per frame.
    char text[PROVIDER_TEXT_SIZE];
    text[0] = '\0';
    // Goes in as the capacity of the buffer and comes back as the length of the result, which is
    // why it is a copy and not the capacity itself.
    uint32_t size = call.capacity;
    const int32_t result =
        UsableEntries(provider, entries)
            ? (entries.*direction.entry)(context, call.bytes, call.length, &call.output, &size, nullptr, 0,
                                         nullptr, nullptr, text, sizeof text)
            : direction.checked(provider, context, call.bytes, call.length, &call.output, &size, nullptr, 0,
                                nullptr, nullptr, text, sizeof text);
    // A result of no bytes may come without a buffer; a length without a buffer counts as a
    // failure even when the provider reports success.
    if (result != CRYPTO_DATA_SUCCESS || (size != 0 && call.output == nullptr))
    {
        // The provider may have filled the text to its last byte, so it is terminated before it is
        // read as a string.
        text[PROVIDER_TEXT_SIZE - 1] = '\0';
        error = TextOr(text, direction.failure);
        return false;
    }
    // The capacity only ever grows. With 4096 reached, a result of 1000 bytes leaves it at 4096,
    // while one of 6000 raises it to 6000; taking over the smaller size would make the provider
    // believe the buffer had shrunk.
    if (size > call.capacity)
        call.capacity = size;
    outputLength = size;
    return true;
}
} // namespace
} // namespace xw_link

using namespace xw_link;

// Settles only the provider's name, which CreateContext then starts by. On failure providerName
// keeps its former value, because the name is gathered in a local buffer and copied at the very
// end.
bool _vtcp_connection::ChooseProvider(const xw_crypto_params& crypto, std::string& error)
{
    std::string providerFile = FieldText(crypto.provider_settings_file, sizeof crypto.provider_settings_file);
    const std::string libraryFile = LibrarySettingsFile();
    // The connection's own settings file goes first and the library's stands in for it; both can
    // be empty, which choices 2 and 3 refuse.
    if (providerFile.empty())
        providerFile = libraryFile;
    // As large as providerName, so the final copy cannot cut a name, and zeroed, so an empty first
    // character means that no name was found.
    char chosen[sizeof providerName] = {};
    switch (crypto.provider_choice)
    {
    case 1:
        CPDAPI_GetDefaultCipherCryptoProvider(chosen, sizeof chosen);
        if (chosen[0] == '\0')
        {
            error = Cp1251<"Не указан криптопровайдер шифрования, используемый по умолчанию">;
            return false;
        }
        break;
    case 2:
        if (providerFile.empty())
        {
            error = Cp1251<"Не указан INI-файл с настройками криптопровайдера шифрования">;
            return false;
        }
        CPDAPI_GetCryptoProviderName(providerFile.c_str(), chosen, sizeof chosen, 1, 0);
        // The name is sought in three stages: the chosen file, then the library's file, then the
        // built-in name. Past the check for an empty file name, this choice therefore cannot fail.
        if (chosen[0] == '\0' && !libraryFile.empty())
            CPDAPI_GetCryptoProviderName(libraryFile.c_str(), chosen, sizeof chosen, 1, 0);
        if (chosen[0] == '\0')
            shlib::CopyText(chosen, sizeof chosen, CRYPTO_LIBRARY_PROVIDER);
        break;
    case 3:
    {
        if (providerFile.empty())
        {
            error = Cp1251<"Не указан INI-файл с настройками криптопровайдера шифрования">;
            return false;
        }
        auto select = reinterpret_cast<SelectCipherProvider>(
            Platform::FindGlobalSymbol("CPDAPI_SelectCipherCryptoProvider"));
        // A dispatcher without the dialog, a dialog that returns 0 and an empty name all end in
        // the same message. The null test must stay first, since the pointer is called right after
        // it.
        if (select == nullptr || select(parentWindow, providerFile.c_str(), chosen, sizeof chosen, 0) == 0 ||
            chosen[0] == '\0')
        {
            error = Cp1251<"Не указан криптопровайдер шифрования">;
            return false;
        }
        break;
    }
    default:
        error = Format(Cp1251<"Режим инициализации криптопровайдера шифрования %ld не поддерживается">,
                       static_cast<long>(crypto.provider_choice));
        return false;
    }
    shlib::CopyText(providerName, sizeof providerName, chosen);
    return true;
}

// Starts the provider, creates the context and counts the use, in that order. A failure at any
// stage undoes the earlier ones and leaves provider and context null, with providerCounted unset,
// so that ReleaseCrypto has nothing to undo.
bool _vtcp_connection::CreateContext(const xw_crypto_params& crypto, std::string& error)
{
    std::string providerFile = FieldText(crypto.provider_settings_file, sizeof crypto.provider_settings_file);
    if (providerFile.empty())
        providerFile = LibrarySettingsFile();
    std::string contextFile = FieldText(crypto.context_settings_file, sizeof crypto.context_settings_file);
    // The fallbacks form a chain: without a context file the provider's file serves, which may
    // itself already be the library's.
    if (contextFile.empty())
        contextFile = providerFile;
    char text[PROVIDER_TEXT_SIZE] = {};

    // A provider is started, used and stopped under one lock, so that a connection being created never
    // finds the provider de-initialised by another one's end.
    std::lock_guard<std::mutex> lock(ProviderMutex());
    provider = CPDAPI_InitCryptoProviderByName(
        providerName, language.languageId, language.subLanguageId, language.dialectId, parentWindow,
        crypto.provider_choice, crypto.init_value3, crypto.init_value4, providerFile.c_str(),
        crypto.init_value1, crypto.init_value2, nullptr, nullptr, text, sizeof text);
    if (provider == nullptr)
    {
        error = TextOr(text, "Can't initialize cipher crypto provider");
        return false;
    }
    // Another connection may use the provider: it is stopped only when nobody does.
    auto abandon = [&]()
    {
        // A buffer of its own, so that cleaning up does not disturb the text of the failure being
        // reported.
        char ignored[PROVIDER_TEXT_SIZE] = {};
        const int32_t id =
            CPDAPI_GetProviderId(providerName, nullptr, 0, nullptr, nullptr, ignored, sizeof ignored);
        // This connection has not been counted yet, so a count of 0 means no other one uses the
        // provider. Without an identifier the count cannot be looked up, and the provider is
        // stopped by name. ProviderMutex is already held here and must not be taken again.
        if (id == -1 || ProviderUses(id) == 0)
            CPDAPI_DeInitCryptoProviderByName(providerName, parentWindow, 0, nullptr, nullptr, ignored,
                                              sizeof ignored);
        provider = nullptr;
    };
    context = CPDAPI_NewCryptoContext(
        provider, crypto.context_usage, language.languageId, language.subLanguageId, language.dialectId,
        parentWindow, crypto.credential_source,
        reinterpret_cast<CryptoCredentialsCallback>(crypto.context_callback), crypto.callback_user_data,
        contextFile.c_str(), static_cast<const CryptoCredentials*>(crypto.credentials), crypto.context_value,
        nullptr, nullptr, text, sizeof text);
    if (context == nullptr)
    {
        error = TextOr(text, "Can't create cipher crypto context");
        abandon();
        return false;
    }
    // Uses are counted by identifier, not by name, so a context whose provider has no identifier
    // cannot be kept.
    const int32_t id = CPDAPI_GetProviderId(providerName, nullptr, 0, nullptr, nullptr, text, sizeof text);
    if (id == -1)
    {
        error = TextOr(text, "Can't get cipher crypto provider identifier");
        char ignored[PROVIDER_TEXT_SIZE] = {};
        // The context is freed before abandon, because freeing it needs the provider handle that
        // abandon clears.
        CPDAPI_FreeCryptoContext(provider, context, nullptr, 0, nullptr, nullptr, ignored, sizeof ignored);
        context = nullptr;
        abandon();
        return false;
    }
    providerId.store(id);
    AddProviderUse(id);
    // Remembers that this connection owes exactly one RemoveProviderUse, which ReleaseCrypto pays.
    providerCounted = true;
    return true;
}

// The result lies in encryptOutput, outputLength bytes long, and the next call is handed the same
// buffer, so it must be used up before then. Encrypting and decrypting have separate entries,
// buffers and capacities and do not overwrite each other's results.
bool _vtcp_connection::Encrypt(const void* bytes, uint32_t length, uint32_t& outputLength, std::string& error)
{
    const CipherDirection direction{&CryptoDataEntries::EnCryptData, &CPDAPI_EnCryptData,
                                    "Encryption failed"};
    return RunCipher(direction, provider, context, encryptEntries,
                     {bytes, length, encryptOutput, encryptCapacity}, outputLength, error);
}

bool _vtcp_connection::Decrypt(const void* bytes, uint32_t length, uint32_t& outputLength, std::string& error)
{
    const CipherDirection direction{&CryptoDataEntries::DeCryptData, &CPDAPI_DeCryptData,
                                    "Decryption failed"};
    return RunCipher(direction, provider, context, decryptEntries,
                     {bytes, length, decryptOutput, decryptCapacity}, outputLength, error);
}

// Returns 0, the handshake's failure value, so that callers can record the error and leave in one
// statement.
int32_t _vtcp_connection::FailHandshake(int32_t category, int sysError, const std::string& message,
                                        char* errorText, size_t errorSize)
{
    // The message goes in as an argument, not as the format, since a provider's text may contain
    // percent signs.
    SetError(category, sysError, "%s", message.c_str());
    lastError.Copy(errorText, errorSize);
    return 0;
}

// Puts the provider's text before the application in a record; if accepted, that record becomes
// the user data of the following handshake steps. The record belongs to Handshake and must outlive
// those steps, as userData is a bare pointer into it. A refusal leaves userData and userLength as
// they were.
bool _vtcp_connection::OfferHandshakeText(const char* text, std::unique_ptr<unsigned char[]>& record,
                                          const void*& userData, uint32_t& userLength)
{
    if (!record)
    {
        // Made on the first text only and reused afterwards, so what the application wrote outside
        // the text area survives until the next offer.
        record.reset(new unsigned char[HANDSHAKE_DATA_RECORD_SIZE]);
        std::memset(record.get(), 0, HANDSHAKE_DATA_RECORD_SIZE);
    }
    char* recordText = reinterpret_cast<char*>(record.get() + HANDSHAKE_DATA_TEXT_OFFSET);
    const size_t length = strnlen(text, HANDSHAKE_DATA_TEXT_LENGTH);
    std::memcpy(recordText, text, length);
    // A text of the full HANDSHAKE_DATA_TEXT_LENGTH puts its terminator one byte beyond that
    // length, so the record needs room for length + 1 bytes from the text offset.
    recordText[length] = '\0';
    const int32_t reply =
        Notify(XW_TCP_EVENT_HANDSHAKE_DATA, reinterpret_cast<int32_t*>(record.get()),
               reinterpret_cast<void*>(static_cast<uintptr_t>(HANDSHAKE_DATA_RECORD_SIZE)), nullptr, 0);
    // Only a negative reply declines; 0 counts as acceptance.
    if (reply < 0)
        return false;
    userData = record.get();
    userLength = static_cast<uint32_t>(HANDSHAKE_DATA_RECORD_SIZE);
    return true;
}

bool _vtcp_connection::SendHandshakeBlock(const void* output, uint32_t outputLength, char* errorText,
                                          size_t errorSize)
{
    // Checked before anything is written, so a refused block leaves no partial frame on the
    // connection. A block of exactly the limit passes.
    if (outputLength > MaxFrame())
    {
        FailHandshake(
            XW_ERROR_NEGOTIATION, 0,
            Format("Handshake block of %u bytes exceeds the limit of %u bytes", outputLength, MaxFrame()),
            errorText, errorSize);
        return false;
    }
    IoResult written;
    {
        std::lock_guard<std::mutex> lock(sendMutex);
        written = WriteFrame(output, outputLength, true);
    }
    // A shutdown is not reported as an error: errorText stays untouched and the handshake just
    // ends with 0.
    if (written.status == XW_STATUS_SHUTDOWN)
        return false;
    if (!written.Ok())
    {
        SetStatus(written);
        lastError.Copy(errorText, errorSize);
        return false;
    }
    return true;
}

// Reads one item from the peer, either a frame for the provider or a marker followed by a server
// answer. Only a frame sets haveInput; after an answer the next provider step runs without input.
bool _vtcp_connection::ReadHandshakeInput(std::vector<unsigned char>& input, bool& haveInput, char* errorText,
                                          size_t errorSize)
{
    std::string error;
    ServerAnswer answer;
    bool isMarker = false;
    IoResult result;
    {
        std::lock_guard<std::mutex> lock(readerMutex);
        result = ReadFrame(isMarker, Watch::Disconnecting, error);
        // The answer is read under the same lock as its marker, so no other reader holding
        // readerMutex can take the bytes between them.
        if (result.Ok() && isMarker)
            result = ReadServerAnswer(Watch::Disconnecting, answer, error);
        if (result.Ok() && !isMarker)
        {
            // Copied while the lock is held, because frameBuffer is shared with the other reads.
            input = frameBuffer;
            haveInput = true;
        }
    }
    if (result.status == XW_STATUS_SHUTDOWN)
        return false;
    // Delivered after the lock is released, so whatever the delivery calls does not run with
    // readerMutex held.
    if (result.Ok() && isMarker)
        result = DeliverServerAnswer(answer, error);
    if (!result.Ok())
    {
        FailHandshake(result.status, result.sysError, error, errorText, errorSize);
        return false;
    }
    return true;
}

// Last stage of the handshake; answers 1 only when both threads run.
int32_t _vtcp_connection::StartDataThreads(char* errorText, size_t errorSize)
{
    errno = 0;
    lastError.Clear();
    const bool passThrough = RecognisePassThrough();
    handshakeDone.store(true);
    // Decided and published before the threads exist, so both find the choice of path already made
    // when they start.
    heldPath.store(passThrough, std::memory_order_release);
    // Taken before disconnecting is tested and handed on to StartThreadPair, so the test and the
    // start are not separated by another holder of the lock.
    std::unique_lock<std::mutex> lock(threadsMutex);
    if (disconnecting.load())
        return 0;
    // The two threads work only together: a send thread without its receive thread is stopped and
    // joined before the failure is answered.
    const PairStartFailure failure = StartThreadPair(
        lock, sendThread, receiveThread,
        [this] { return std::thread(&_vtcp_connection::SendThreadMain, this); },
        [this] { return std::thread(&_vtcp_connection::ReceiveThreadMain, this); },
        [this]
        {
            // The flag is set before the wake-ups, so a thread roused by them finds it set and
            // does not go back to waiting on an old state.
            stopSending.store(true);
            wake.Set();
            WakeRoomWaiters();
        });
    if (failure.which == 1)
        return FailHandshake(XW_ERROR_SYSTEM, failure.error.value(), "Can't start net sending thread.",
                             errorText, errorSize);
    if (failure.which == 2)
        return FailHandshake(XW_ERROR_SYSTEM, failure.error.value(), "Can't start net receiving thread.",
                             errorText, errorSize);
    return 1;
}

// Drives the provider step by step until it reports completion, then starts the data threads. Each
// step returns a set of flags, several of which may be present at once, and the order in which
// they are handled below matters. Returns 1 on success and 0 otherwise; a stop or shutdown gives 0
// without an error text.
int32_t _vtcp_connection::Handshake(const void* extraData, int32_t extraLength, void* extra1, void* extra2,
                                    char* errorText, size_t errorSize)
{
    if (handshakeDone.load())
        return FailHandshake(XW_ERROR_APPLICATION, 0, "Provider handshake was already done.", errorText,
                             errorSize);
    if (!connected.load() || socket.load() < 0)
        return FailHandshake(XW_ERROR_APPLICATION, 0, "Connection not established", errorText, errorSize);

    std::vector<unsigned char> input;
    bool haveInput = false;
    const void* userData = extraData;
    // A negative length is taken as no data, since the cast would otherwise turn -1 into
    // 4294967295.
    uint32_t userLength = extraLength < 0 ? 0 : static_cast<uint32_t>(extraLength);
    std::unique_ptr<unsigned char[]> record;
    char text[PROVIDER_TEXT_SIZE];

    for (;;)
    {
        if (disconnecting.load())
            return 0;
        void* output = nullptr;
        uint32_t outputLength = 0;
        // The buffer is reused by every step; without this an earlier step's text could be
        // reported for a later failure.
        text[0] = '\0';
        const int32_t flags =
            CPDAPI_HandShake(provider, context, nullptr, haveInput ? input.data() : nullptr,
                             haveInput ? static_cast<uint32_t>(input.size()) : 0, &output, &outputLength,
                             userData, userLength, extra1, extra2, text, sizeof text);
        text[sizeof text - 1] = '\0';
        // The output block is the provider's; it is given back after this step.
        struct OutputBlock
        {
            CryptoProviderHandle provider;
            void* block;
            ~OutputBlock()
            {
                if (block != nullptr)
                    CPDAPI_FreeMemory(provider, block, nullptr, 0, nullptr, nullptr, nullptr, 0);
            }
        } outputBlock{provider, output};
        // Input serves one step only. It is dropped after the call, because the provider was
        // reading from the vector during it.
        haveInput = false;
        input.clear();

        constexpr int32_t KNOWN = CRYPTO_HANDSHAKE_ERROR | CRYPTO_HANDSHAKE_COMPLETE |
                                  CRYPTO_HANDSHAKE_NEED_INPUT | CRYPTO_HANDSHAKE_SEND_OUTPUT |
                                  CRYPTO_HANDSHAKE_USER_TEXT | CRYPTO_HANDSHAKE_WAIT;
        // A step without a known flag would send nothing, read nothing and go round again without
        // end, so it is treated as a failure.
        if ((flags & KNOWN) == 0)
            return FailHandshake(XW_ERROR_NEGOTIATION, 0,
                                 TextOr(text, "Crypto provider handshake step gave no result"), errorText,
                                 errorSize);

        const bool dataGiven = (flags & CRYPTO_HANDSHAKE_USER_TEXT) != 0 &&
                               OfferHandshakeText(text, record, userData, userLength);
        if (flags & CRYPTO_HANDSHAKE_WAIT)
        {
            int32_t code = 0;
            int32_t aux = 0;
            Notify(XW_TCP_EVENT_SERVER_INFO, &code, &aux, text, static_cast<uint32_t>(sizeof text));
            // A true result means the connection is being stopped; a timeout simply lets the step
            // go on.
            if (stopSignal.Wait(HANDSHAKE_WAIT))
                return 0;
        }
        // Tested after the text and the wait, so the application still receives what the provider
        // had to say in a failing step.
        if (flags & CRYPTO_HANDSHAKE_ERROR)
            return FailHandshake(XW_ERROR_NEGOTIATION, 0, TextOr(text, "Crypto provider handshake failed"),
                                 errorText, errorSize);
        // Sending comes before the test for completion: a step that returns both flags has a final
        // block, which the peer would otherwise never get.
        if ((flags & CRYPTO_HANDSHAKE_SEND_OUTPUT) &&
            !SendHandshakeBlock(output, outputLength, errorText, errorSize))
            return 0;
        if (flags & CRYPTO_HANDSHAKE_COMPLETE)
            break;
        // When the application accepted user data, the provider is called again with it at once;
        // waiting for a frame first could block, as the peer may have nothing to send.
        if ((flags & CRYPTO_HANDSHAKE_NEED_INPUT) && !dataGiven &&
            !ReadHandshakeInput(input, haveInput, errorText, errorSize))
            return 0;
    }
    return StartDataThreads(errorText, errorSize);
}

bool _vtcp_connection::RecognisePassThrough()
{
    // The system's pass-through provider by the identifier it reports, and its encryption by the entry
    // point that its own module exports: a copy of the frame, which the held path makes itself. Block
    // mode keeps its own path.
    if (provider == nullptr || cryptoMode.load() == 1 || providerId.load() != CRYPTO_PROVIDER_ID_INERTO ||
        CPDAPI_GetCryptoDataEntries(provider, &passThroughEntries) == 0)
        return false;
    void* module = Platform::FindLoadedModule(Platform::MapModuleName(PASS_THROUGH_MODULE));
    if (module == nullptr)
        return false;
    const void* encrypt = Platform::FindSymbol(module, "CPAPI_EnCryptData");
    // The identifier alone is not enough: a provider whose encryption entry is at another address
    // than this module's export stays on the ordinary path.
    const bool copies = encrypt != nullptr && reinterpret_cast<uintptr_t>(encrypt) ==
                                                  reinterpret_cast<uintptr_t>(passThroughEntries.EnCryptData);
    Platform::UnloadModule(module);
    return copies;
}

// Frees the buffers and the context through the provider and only then gives up the use of it,
// since those calls need it running. Members are reset on the way, so a second call finds nothing
// to release.
void _vtcp_connection::ReleaseCrypto()
{
    char ignored[PROVIDER_TEXT_SIZE] = {};
    if (provider != nullptr)
    {
        if (encryptOutput != nullptr)
            CPDAPI_FreeMemory(provider, encryptOutput, nullptr, 0, nullptr, nullptr, ignored, sizeof ignored);
        if (decryptOutput != nullptr)
            CPDAPI_FreeMemory(provider, decryptOutput, nullptr, 0, nullptr, nullptr, ignored, sizeof ignored);
        if (context != nullptr)
            CPDAPI_FreeCryptoContext(provider, context, nullptr, 0, nullptr, nullptr, ignored,
                                     sizeof ignored);
    }
    encryptOutput = nullptr;
    decryptOutput = nullptr;
    encryptCapacity = 0;
    decryptCapacity = 0;
    context = nullptr;
    if (providerCounted)
    {
        std::lock_guard<std::mutex> lock(ProviderMutex());
        const int32_t id = providerId.load();
        // The last user stops the provider: with two connections the first release leaves a count
        // of 1 and it runs on, the second reaches 0. Count and stop share the lock with
        // CreateContext, so no new connection can start the provider in between.
        if (RemoveProviderUse(id) == 0)
            CPDAPI_DeInitCryptoProviderById(id, parentWindow, 0, nullptr, nullptr, ignored, sizeof ignored);
        providerCounted = false;
    }
    provider = nullptr;
}
