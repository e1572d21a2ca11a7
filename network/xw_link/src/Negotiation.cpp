// The transport negotiation (cipher provider, block encryption, compression, locale) and the server's
// answers: the four requests in order, reading an answer (plain or encrypted), and the error and
// information answers that may arrive at any time.

#include "AnswerBody.h"
#include "Connection.h"

#include "shlib/Text.h"
#include "xw_shared/MessageTexts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

using xw_shared::XW_ERROR_APPLICATION;
using xw_shared::XW_ERROR_CRYPTO;
using xw_shared::XW_ERROR_NEGOTIATION;
using xw_shared::XW_ERROR_SYSTEM;
using xw_shared::XW_STATUS_CLOSED_BY_PEER;
using xw_shared::XW_STATUS_SHUTDOWN;

namespace xw_link
{
namespace
{
// Lets the answer parsing functions, which read from a ByteSource, read the connection's socket.
// The watch chosen at construction applies to each read made through it, and the connection is
// held by reference, so it must outlive the source.
class SocketSource final : public ByteSource
{
public:
    SocketSource(_vtcp_connection& connection, Watch watch) : m_connection(connection), m_watch(watch) {}
    IoResult Read(void* out, size_t n) override { return m_connection.ReadBytes(out, n, m_watch); }

private:
    _vtcp_connection& m_connection;
    Watch m_watch;
};

// Reads one answer whose leading marker the caller has already taken off the socket. Error text
// goes into the caller's string, which is held by reference like the connection. The failure
// callback looks up the language id when it is called, so its text follows the connection's
// language at that moment.
class AnswerReader
{
public:
    AnswerReader(_vtcp_connection& connection, std::string& error)
        : m_connection(connection), m_error(error),
          m_readFailure([&connection](const IoResult& result)
                        { return StatusText(result, connection.language.languageId); })
    {
    }

    // An answer after its marker: processing kind, then the body, plain or encrypted.
    IoResult Answer(Watch watch, std::initializer_list<uint32_t> expected, ParsedAnswer& answer)
    {
        SocketSource socket(m_connection, watch);
        uint32_t kind = 0;
        IoResult result = ReadAnswerValue(
            socket, kind, "Read request answer: Wait for request answer processing identifier ", m_error,
            m_readFailure);
        if (!result.Ok())
            return result;
        // Only the two known kinds go on. With any other value the layout of what follows is
        // unknown, so nothing more is read and the answer fails.
        if (kind != REQUEST_KIND_PLAIN && kind != REQUEST_KIND_ENCRYPTED)
        {
            m_error = Format(
                "Read request answer: Wait for request answer processing identifier but received wrong "
                "value: %ld",
                static_cast<long>(kind));
            return IoResult::Of(XW_ERROR_APPLICATION);
        }
        // A plain body has no length prefix here and is parsed straight from the socket; an
        // encrypted one is read whole first, because it has to be decrypted before its fields can
        // be parsed.
        if (kind == REQUEST_KIND_PLAIN)
            return ReadAnswerBody(socket, expected, answer, m_error, m_readFailure);

        const int width = m_connection.prefixWidth;
        unsigned char prefix[4] = {};
        result = socket.Read(prefix, static_cast<size_t>(width));
        if (!result.Ok())
        {
            Fail("Read request answer: Wait for request answer encrypted size ", result);
            return result;
        }
        const uint32_t length = GetPrefix(prefix, width);
        // The length comes from the peer and sizes the buffer below, so it is checked before
        // allocating: zero, the marker value and anything above MaxFrame() are refused.
        if (length == 0 || length == MarkerFor(width) || length > m_connection.MaxFrame())
        {
            m_error = Format(
                "Read request answer: Wait for request answer encrypted size but received wrong value: %ld",
                static_cast<long>(length));
            return IoResult::Of(XW_ERROR_APPLICATION);
        }
        std::vector<unsigned char> encrypted;
        std::vector<unsigned char> plain;
        // Allocation failures become an ENOMEM result here, so callers see them as a status like
        // the other failures and not as an exception.
        try
        {
            encrypted.resize(length);
        }
        catch (...)
        {
            m_error = "Read request answer: Memory allocation error.";
            return IoResult::Of(XW_ERROR_SYSTEM, ENOMEM);
        }
        result = socket.Read(encrypted.data(), encrypted.size());
        if (!result.Ok())
        {
            Fail("Read request answer: Read encrypted request answer body ", result);
            return result;
        }
        uint32_t plainLength = 0;
        // Decrypt leaves its output in the connection's decryptOutput and its size in plainLength.
        // The bytes are then copied into a local vector, so the parsing works on memory of its
        // own.
        if (!m_connection.Decrypt(encrypted.data(), length, plainLength, m_error))
            return IoResult::Of(XW_ERROR_CRYPTO);
        try
        {
            const auto* bytes = static_cast<const unsigned char*>(m_connection.decryptOutput);
            plain.assign(bytes, bytes + plainLength);
        }
        catch (...)
        {
            m_error = "Read request answer: Memory allocation error.";
            return IoResult::Of(XW_ERROR_SYSTEM, ENOMEM);
        }
        return ReadDecryptedAnswerBody(plain.data(), plain.size(), expected, answer, m_error, m_readFailure);
    }

private:
    // Builds the error text for reads made directly on the socket source. The parsing helpers get
    // m_readFailure itself and a label where they need one.
    void Fail(const char* label, const IoResult& result)
    {
        m_error = std::string(label) + m_readFailure(result);
    }

    _vtcp_connection& m_connection;
    std::string& m_error;
    ReadFailureText m_readFailure;
};

// How one request and its answer ended. Answered also covers an answer with the wrong id, so
// callers must test wrongId before they look at the values.
enum class Exchange
{
    Answered, // parsed holds the answer (possibly an error or information answer, already reported)
    NoMarker, // the first prefix could not be read (readStatus) or was not the marker (prefixValue)
    Failed,   // reading the answer failed with error
    Quiet,    // a stop flag was seen
};

// readStatus also carries the status of a failed write. prefixValue is filled only when the prefix
// was read, so a NoMarker outcome with an Ok readStatus means that the prefix arrived but was not
// the marker.
struct ExchangeResult
{
    Exchange outcome = Exchange::Answered;
    IoResult readStatus;
    uint32_t prefixValue = 0;
};

// Sends one request in plain form: marker prefix, kind, start magic, code, payload values, end
// magic. The kind, the two magics and the code take the 16 fixed bytes; the locale request with
// three values therefore has 16 + 12 = 28 bytes after its prefix.
IoResult WriteRequest(_vtcp_connection& c, uint32_t code, std::initializer_list<uint32_t> payload)
{
    const int width = c.prefixWidth;
    std::vector<unsigned char> request(static_cast<size_t>(width) + 16 + 4 * payload.size());
    unsigned char* at = request.data();
    PutPrefix(at, width, MarkerFor(width));
    at += width;
    PutU32(at, REQUEST_KIND_PLAIN);
    std::memcpy(at + 4, XW_START_REQUEST_MAGIC, 4);
    PutU32(at + 8, code);
    at += 12;
    for (const uint32_t value : payload)
    {
        PutU32(at, value);
        at += 4;
    }
    std::memcpy(at, XW_END_REQUEST_MAGIC, 4);
    // The request is complete before the lock is taken and goes out in one send, so it cannot mix
    // with data from other senders that hold sendMutex.
    std::lock_guard<std::mutex> lock(c.sendMutex);
    return c.SocketSend(request.data(), request.size(), true);
}

// Runs one step of the negotiation: sends the request, waits for the marker and reads the answer.
// It only sorts the outcome; what a failure means, and which text it gets, is up to Negotiate.
ExchangeResult Ask(_vtcp_connection& c, uint32_t code, std::initializer_list<uint32_t> payload,
                   ParsedAnswer& parsed, std::string& error)
{
    ExchangeResult exchange;
    const IoResult written = WriteRequest(c, code, payload);
    if (!written.Ok())
    {
        // A shutdown while sending is a requested stop and not a fault, so it ends quietly.
        exchange.outcome = written.status == XW_STATUS_SHUTDOWN ? Exchange::Quiet : Exchange::Failed;
        exchange.readStatus = written;
        error = StatusText(written, c.language.languageId);
        return exchange;
    }
    {
        // Held from the prefix to the end of the body, so that no other reader using this mutex
        // can take a part of the answer. The block ends before the message below is delivered, so
        // the callback runs without this lock.
        std::lock_guard<std::mutex> lock(c.readerMutex);
        unsigned char prefix[4] = {};
        exchange.readStatus = c.ReadBytes(prefix, static_cast<size_t>(c.prefixWidth), Watch::Disconnecting);
        if (exchange.readStatus.status == XW_STATUS_SHUTDOWN)
        {
            exchange.outcome = Exchange::Quiet;
            return exchange;
        }
        if (!exchange.readStatus.Ok())
        {
            exchange.outcome = Exchange::NoMarker;
            error = StatusText(exchange.readStatus, c.language.languageId);
            return exchange;
        }
        exchange.prefixValue = GetPrefix(prefix, c.prefixWidth);
        // The prefix arrived but is not the marker, so the peer is not answering as expected. The
        // error string stays as it was, and the caller reports prefixValue or a text of its own.
        if (exchange.prefixValue != MarkerFor(c.prefixWidth))
        {
            exchange.outcome = Exchange::NoMarker;
            return exchange;
        }
        AnswerReader reader(c, error);
        const IoResult result = reader.Answer(Watch::Disconnecting, {code}, parsed);
        if (result.status == XW_STATUS_SHUTDOWN)
        {
            exchange.outcome = Exchange::Quiet;
            return exchange;
        }
        // A failure that comes with wrongId is let through as Answered, so that the caller can
        // name the id it got. Other failures end here with the reader's error text.
        if (!result.Ok() && !parsed.wrongId)
        {
            exchange.outcome = Exchange::Failed;
            exchange.readStatus = result;
            return exchange;
        }
    }
    if (IsMessage(parsed.id))
    {
        // Reported like any answer of the server, then counted as a wrong answer to the request.
        std::string deliverError;
        // The result and deliverError are dropped: whatever the callback answers, wrongId makes
        // the current step fail.
        c.DeliverServerAnswer(parsed.message, deliverError);
        parsed.wrongId = true;
    }
    return exchange;
}

// Text for a missing marker in the first two steps. The message text is used as a format that
// takes the settings file; if there is no such text, a fixed one is returned.
std::string ServerNotFound(_vtcp_connection& c)
{
    char format[shlib::FORMAT_SCRATCH_LENGTH + 1];
    if (c.Text(xw_shared::MSG_SERVER_NOT_FOUND, format, sizeof format) == nullptr)
        return "VESK server not found";
    return Format(format, c.settingsFile);
}

// The two verdicts a server may give. Any other value is reported as a wrong answer and not taken
// as a refusal.
bool AcceptValue(uint32_t value)
{
    return value == XW_ACCEPTED || value == XW_NOT_SUPPORTED;
}
} // namespace
} // namespace xw_link

using namespace xw_link;

// Sends the requests strictly one after another, each only once the previous answer has been
// judged. Returns true only when the locale is accepted at the end. On false, failure and text
// describe the reason, except after a stop, when the status is XW_STATUS_SHUTDOWN and the text is
// empty. The agreed block size, crypto mode and compression are stored in the connection along the
// way.
bool _vtcp_connection::Negotiate(IoResult& failure, std::string& text)
{
    auto fail = [&](int32_t category, std::string message)
    {
        failure = IoResult::Of(category);
        text = std::move(message);
        return false;
    };
    auto quiet = [&]()
    {
        failure = IoResult::Of(XW_STATUS_SHUTDOWN);
        text.clear();
        return false;
    };
    std::string error;

    // 1. The cipher provider.
    {
        ParsedAnswer answer;
        const uint32_t id = static_cast<uint32_t>(providerId.load());
        const ExchangeResult exchange = Ask(*this, XW_CHIPER_CRYPTO_PROVIDER_ID, {id}, answer, error);
        if (exchange.outcome == Exchange::Quiet)
            return quiet();
        if (exchange.outcome == Exchange::NoMarker)
            return fail(XW_ERROR_APPLICATION, ServerNotFound(*this));
        if (exchange.outcome == Exchange::Failed)
        {
            // A transport failure keeps its own status and system error; other failures of this
            // step are reported as application errors.
            failure = exchange.readStatus.status == xw_shared::XW_ERROR_TRANSPORT
                          ? exchange.readStatus
                          : IoResult::Of(XW_ERROR_APPLICATION);
            text = error;
            return false;
        }
        // The id is tested before the values, since the values belong to this request only when
        // the id matches.
        if (answer.wrongId)
            return fail(XW_ERROR_APPLICATION,
                        Format("Wait for XW_CHIPER_CRYPTO_PROVIDER_ID: wrong value received: %ld",
                               static_cast<long>(answer.id)));
        // The answer repeats the provider id in values[0] and gives the verdict in values[1].
        // Another id means that the verdict is not about the provider asked for.
        if (answer.values[0] != id)
            return fail(XW_ERROR_APPLICATION,
                        Format("Wait for cipher crypto provider identifier: wrong value received: %ld",
                               static_cast<long>(answer.values[0])));
        if (!AcceptValue(answer.values[1]))
            return fail(XW_ERROR_APPLICATION,
                        Format("Wait for XW_ACCEPTED or XW_NOT_SUPPORTED magic: wrong value received: %ld",
                               static_cast<long>(answer.values[1])));
        // The provider is mandatory: a refusal ends the negotiation, unlike a refusal of block
        // encryption or compression below.
        if (answer.values[1] == XW_NOT_SUPPORTED)
            return fail(XW_ERROR_APPLICATION,
                        Format("Cipher crypto provider \"%s\" not supported by server.", providerName));
    }

    // 2. Block encryption, when asked for.
    if (cryptoMode.load() == 1)
    {
        ParsedAnswer answer;
        const ExchangeResult exchange = Ask(*this, XW_USE_BLOCK_CRYPTO, {}, answer, error);
        if (exchange.outcome == Exchange::Quiet)
            return quiet();
        if (exchange.outcome == Exchange::NoMarker)
            return fail(XW_ERROR_APPLICATION, ServerNotFound(*this));
        if (exchange.outcome == Exchange::Failed)
            return fail(XW_ERROR_APPLICATION, error);
        if (answer.wrongId)
            return fail(XW_ERROR_APPLICATION,
                        Format("Wait for XW_USE_BLOCK_CRYPTO: wrong value received: %ld",
                               static_cast<long>(answer.id)));
        // Here values[0] is the block size and values[1] the verdict. The size is looked at only
        // after acceptance.
        if (!AcceptValue(answer.values[1]))
            return fail(XW_ERROR_APPLICATION,
                        Format("Wait for XW_ACCEPTED or XW_NOT_SUPPORTED magic: wrong value received: %ld",
                               static_cast<long>(answer.values[1])));
        if (answer.values[1] == XW_ACCEPTED)
        {
            // A block must leave room for its ciphertext within one frame.
            const uint32_t limit = MaxFrame() - 1024;
            // Accepts sizes from 1 to the limit. With a MaxFrame() of 32768, for example, 31744
            // would pass and 31745 would be refused.
            if (answer.values[0] == 0 || answer.values[0] > limit)
                return fail(XW_ERROR_APPLICATION,
                            Format("Wait for BLOCK_CRYPT_SIZE. wrong value received: %ld",
                                   static_cast<long>(answer.values[0])));
            blockSize = answer.values[0];
        }
        else
        {
            // A refusal is no error here: the mode is switched off, blockSize keeps its value and
            // the negotiation goes on.
            cryptoMode.store(0);
        }
    }

    // 3. Compression: any fault of its answer is a protocol mismatch.
    {
        ParsedAnswer answer;
        const ExchangeResult exchange = Ask(*this, XW_USE_COMPRESSION, {}, answer, error);
        if (exchange.outcome == Exchange::Quiet)
            return quiet();
        // The order of the tests matters: the value is read only once the outcome is Answered and
        // the id is right. A proper refusal passes and just leaves compression off.
        if (exchange.outcome != Exchange::Answered || answer.wrongId || !AcceptValue(answer.values[0]))
        {
            char message[shlib::FORMAT_SCRATCH_LENGTH + 1];
            Text(xw_shared::MSG_WRONG_PROTOCOL_VERSION, message, sizeof message);
            return fail(XW_ERROR_NEGOTIATION, message);
        }
        compression.store(answer.values[0] == XW_ACCEPTED);
    }

    // 4. The locale.
    {
        ParsedAnswer answer;
        // The values are copied once, so the error text below names exactly those that were sent.
        const uint32_t triple[3] = {language.languageId, language.subLanguageId, language.dialectId};
        const ExchangeResult exchange =
            Ask(*this, XW_LOCALE_INFO, {triple[0], triple[1], triple[2]}, answer, error);
        if (exchange.outcome == Exchange::Quiet)
            return quiet();
        // Collects the detail of a fault. It stays empty after a plain XW_NOT_SUPPORTED, which
        // needs no further explanation.
        std::string reading;
        if (exchange.outcome == Exchange::NoMarker)
            reading = exchange.readStatus.Ok()
                          ? Format("Wait for begin locale info request answer: received wrong size value %d",
                                   static_cast<int>(exchange.prefixValue))
                          : "Wait for begin locale info request answer: " + error;
        else if (exchange.outcome == Exchange::Failed)
            reading = error;
        else if (answer.wrongId)
            reading =
                Format("Wait for XW_LOCALE_INFO: wrong value received: %ld", static_cast<long>(answer.id));
        else if (!AcceptValue(answer.values[0]))
            reading = Format("Wait for XW_ACCEPTED or XW_NOT_SUPPORTED magic: wrong value received: %ld",
                             static_cast<long>(answer.values[0]));
        else if (answer.values[0] == XW_ACCEPTED)
            return true;
        // A wrong id of 7 adds the line: Extended error message "Wait for XW_LOCALE_INFO: wrong
        // value received: 7". A plain refusal ends after "not supported by server."
        const bool extended = !reading.empty();
        return fail(
            XW_ERROR_APPLICATION,
            Format("Locale info: LanguageId %ld, SubLanguageId %ld, LanguageDialectId %ld not supported by "
                   "server. %s%s%s",
                   static_cast<long>(triple[0]), static_cast<long>(triple[1]), static_cast<long>(triple[2]),
                   extended ? "\nExtended error message \"" : "", reading.c_str(), extended ? "\"." : ""));
    }
}

IoResult _vtcp_connection::ReadServerAnswer(Watch watch, ServerAnswer& answer, std::string& error)
{
    // Reads an answer that belongs to no request, hence the empty list of expected ids. The marker
    // must already have been read, and no lock is taken here.
    ParsedAnswer parsed;
    AnswerReader reader(*this, error);
    IoResult result = reader.Answer(watch, {}, parsed);
    if (!result.Ok())
    {
        // A stop or the peer's close ends the reading as it is; any other fault is the answer's.
        if (result.status == XW_STATUS_SHUTDOWN || result.status == XW_STATUS_CLOSED_BY_PEER)
            return result;
        // Keeps the crypto category, folds the rest into the application category and passes the
        // system error on. A failed allocation thus arrives as XW_ERROR_APPLICATION with ENOMEM.
        return IoResult::Of(result.status == XW_ERROR_CRYPTO ? XW_ERROR_CRYPTO : XW_ERROR_APPLICATION,
                            result.sysError);
    }
    answer = std::move(parsed.message);
    return result;
}

IoResult _vtcp_connection::DeliverServerAnswer(const ServerAnswer& answer, std::string& error)
{
    // The callback may replace this code. It starts as XW_TCP_CODE_KEEP, so an unchanged value
    // shows below that the callback left the error to the connection.
    int32_t code = XW_TCP_CODE_KEEP;
    int32_t serverCode = answer.code;
    // The callback gets copies of the code and the text through writable pointers, so changes it
    // makes do not reach the answer that is stored below.
    std::vector<char> text = answer.text;
    const int32_t reply =
        Notify(answer.id == XW_ERROR_ANSWER ? XW_TCP_EVENT_SERVER_ERROR : XW_TCP_EVENT_SERVER_INFO, &code,
               &serverCode, text.data(), static_cast<uint32_t>(text.size()));
    if (answer.id == XW_ERROR_ANSWER)
    {
        if (reply < 0)
        {
            error = "Read error message: When notify about receiving error message from server, TCP callback "
                    "return "
                    "negative value.";
            return IoResult::Of(XW_ERROR_APPLICATION);
        }
        // The server's error becomes the connection's last error only if the callback left the
        // code alone; with another code nothing is stored here.
        if (code == XW_TCP_CODE_KEEP)
            lastError.Store(answer.code, 0, answer.text.data(), answer.size);
        return IoResult::Success();
    }
    if (reply < 0)
    {
        error =
            "Read message info: When notify about receiving error message from server, TCP callback return "
            "negative value.";
        // For information the callback's negative value itself becomes the status, whereas for an
        // error answer it is turned into XW_ERROR_APPLICATION.
        return IoResult::Of(reply);
    }
    return IoResult::Success();
}
