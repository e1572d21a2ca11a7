// One simulated server connection: set-up (negotiation by script, check interval, handshake) on the
// session's thread, then frames in both directions.

#include "SessionState.h"

#include "xw_proto/ProtocolConstants.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tsim
{
using namespace xw_link;

// The base class is the channel without encryption: no handshake frames, and both directions copy
// the bytes unchanged. It is used when the options name no crypto factory.
bool ServerCrypto::Handshake(Session&)
{
    return true;
}

bool ServerCrypto::Encrypt(const Bytes& plain, Bytes& cipher)
{
    cipher = plain;
    return true;
}

bool ServerCrypto::Decrypt(const Bytes& cipher, Bytes& plain)
{
    plain = cipher;
    return true;
}

namespace
{
void AppendU32(Bytes& bytes, uint32_t value)
{
    unsigned char word[4];
    PutU32(word, value);
    AppendBytes(bytes, word, 4);
}

// The answer from its start magic to its end magic.
Bytes AnswerBody(uint32_t id, std::initializer_list<uint32_t> values)
{
    Bytes body;
    AppendBytes(body, XW_START_REQUEST_ANSWER_MAGIC, 4);
    AppendU32(body, id);
    for (const uint32_t value : values)
        AppendU32(body, value);
    AppendBytes(body, XW_END_REQUEST_ANSWER_MAGIC, 4);
    return body;
}
} // namespace

Session::State::State(Options options, int socket)
    : options(std::move(options)), socket(socket), inbox(INBOX_SIZE)
{
    stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The parameter of the same name has been moved from by now, so the member must be read
    // through this.
    passThrough = !this->options.crypto;
    crypto = passThrough ? std::make_unique<ServerCrypto>() : this->options.crypto();
}

Session::State::~State()
{
    if (socket >= 0)
        ::close(socket);
    if (stopFd >= 0)
        ::close(stopFd);
}

// The first text is kept, because later failures tend to follow from it. The waiters are woken in
// either case.
void Session::State::SetFailure(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (failure.empty())
        failure = text;
    changed.notify_all();
}

void Session::State::SetClosedByPeer()
{
    std::lock_guard<std::mutex> lock(mutex);
    closedByPeer = true;
    changed.notify_all();
}

// Builds the answer to one request as the script demands, right or deliberately wrong. The three
// lists are the values for an accepted, a refused and a wrong answer. A false result means that
// the negotiation cannot go on.
bool Session::State::WriteAnswer(uint32_t code, Reply reply, std::initializer_list<uint32_t> accepted,
                                 std::initializer_list<uint32_t> refused,
                                 std::initializer_list<uint32_t> wrong)
{
    const int width = options.prefixWidth;
    Bytes answer;
    // A request answer carries the marker where a frame has its length, which is how the two are
    // told apart.
    AppendPrefix(answer, width, MarkerFor(width));
    switch (reply)
    {
    case Reply::Late:
        if (!Pause(static_cast<int>(options.script.lateDelay.count())))
            return false;
        [[fallthrough]];
    case Reply::Accept:
    case Reply::Refuse:
    case Reply::WrongValue:
    case Reply::WrongId:
    {
        AppendU32(answer, REQUEST_KIND_PLAIN);
        // The body is otherwise that of an accepted answer, so only the id is wrong: a request
        // code of 5 would be answered with 1005.
        const uint32_t id = reply == Reply::WrongId ? code + 1000 : code;
        const auto values = reply == Reply::Refuse ? refused : reply == Reply::WrongValue ? wrong : accepted;
        const Bytes body = AnswerBody(id, values);
        AppendBytes(answer, body.data(), body.size());
        return SendLocked(answer);
    }
    case Reply::Encrypted:
    case Reply::EncryptedTooShort:
    {
        AppendU32(answer, REQUEST_KIND_ENCRYPTED);
        Bytes body = AnswerBody(code, accepted);
        // The three zero bytes go behind the end magic and are encrypted together with the body.
        if (reply == Reply::EncryptedTooShort)
            body.insert(body.end(), {0, 0, 0});
        Bytes cipher;
        if (!crypto->Encrypt(body, cipher))
            return false;
        // An encrypted answer has a second prefix, this time with the length of the cipher, after
        // the marker and the kind.
        AppendPrefix(answer, width, static_cast<uint32_t>(cipher.size()));
        AppendBytes(answer, cipher.data(), cipher.size());
        return SendLocked(answer);
    }
    case Reply::ErrorAnswer:
        // SendMessage writes its own prefix, so the one begun above is not used. The stated size
        // counts a closing zero.
        return SendMessage(XW_ERROR_ANSWER, options.script.errorCode,
                           static_cast<uint32_t>(options.script.errorText.size() + 1),
                           Bytes(options.script.errorText.begin(), options.script.errorText.end()));
    case Reply::Junk:
    {
        static const char junk[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
        // Sent without prefix or magic; the literal's closing zero is left off.
        return SendLocked(Bytes(junk, junk + sizeof junk - 1));
    }
    case Reply::Short:
        AppendU32(answer, REQUEST_KIND_PLAIN);
        answer.insert(answer.end(), {'A', 'S'});
        // The answer breaks off two bytes into the place of the four-byte start magic, and the
        // connection is then shut down.
        SendLocked(answer);
        ::shutdown(socket, SHUT_RDWR);
        return false;
    case Reply::Silent:
        // Reported as written though nothing was sent; Negotiate tests for this reply itself.
        return true;
    }
    return false;
}

// The stated size is written as given and need not fit the text, so a caller can produce
// inconsistent answers.
bool Session::State::SendMessage(uint32_t id, int32_t code, uint32_t statedSize, const Bytes& text)
{
    Bytes answer;
    AppendPrefix(answer, options.prefixWidth, MarkerFor(options.prefixWidth));
    AppendU32(answer, REQUEST_KIND_PLAIN);
    AppendBytes(answer, XW_START_REQUEST_ANSWER_MAGIC, 4);
    AppendU32(answer, id);
    AppendU32(answer, static_cast<uint32_t>(code));
    AppendU32(answer, statedSize);
    AppendBytes(answer, text.data(), text.size());
    // At most one zero is added, whatever the difference: the text "abc" with a stated size of 4
    // gets its terminator, and with 10 it still gets one.
    if (text.size() < statedSize)
        answer.push_back(0);
    AppendBytes(answer, XW_END_REQUEST_ANSWER_MAGIC, 4);
    return SendLocked(answer);
}

// Answers requests until the locale request, which ends the negotiation. Each request is read in
// two parts, because the number of payload words depends on the code in the first.
bool Session::State::Negotiate()
{
    const int width = options.prefixWidth;
    const int timeout = static_cast<int>(options.setupTimeout.count());
    const NegotiationScript& script = options.script;
    for (;;)
    {
        unsigned char head[4 + 16] = {};
        // The first part is the prefix and three words: the kind, the start magic and the request
        // code.
        if (!ReadExact(head, static_cast<size_t>(width) + 12, timeout))
        {
            SetFailure("the client sent no request");
            return false;
        }
        if (GetPrefix(head, width) != MarkerFor(width) || GetU32(head + width) != REQUEST_KIND_PLAIN ||
            std::memcmp(head + width + 4, XW_START_REQUEST_MAGIC, 4) != 0)
        {
            SetFailure("the client sent no request");
            return false;
        }
        const uint32_t code = GetU32(head + width + 8);
        uint32_t payload[3] = {0, 0, 0};
        // The provider request carries one word and the locale request three; the others have
        // none. With the end magic the longest tail is 3 * 4 + 4 = 16 bytes, the size of the
        // buffer below.
        const int count = code == XW_CHIPER_CRYPTO_PROVIDER_ID ? 1 : code == XW_LOCALE_INFO ? 3 : 0;
        if (code != XW_CHIPER_CRYPTO_PROVIDER_ID && code != XW_LOCALE_INFO && code != XW_USE_COMPRESSION &&
            code != XW_USE_BLOCK_CRYPTO)
        {
            SetFailure("unknown request " + std::to_string(code));
            return false;
        }
        unsigned char tail[16] = {};
        if (!ReadExact(tail, static_cast<size_t>(count) * 4 + 4, timeout) ||
            std::memcmp(tail + count * 4, XW_END_REQUEST_MAGIC, 4) != 0)
        {
            SetFailure("a request without its end");
            return false;
        }
        for (int i = 0; i < count; ++i)
            payload[i] = GetU32(tail + 4 * i);

        Reply reply = Reply::Accept;
        bool written = false;
        {
            // The request is recorded before it is answered. The lock covers only this step, since
            // a late answer pauses and SetFailure takes the same mutex.
            std::unique_lock<std::mutex> lock(mutex);
            switch (code)
            {
            case XW_CHIPER_CRYPTO_PROVIDER_ID:
                negotiated.providerId = payload[0];
                reply = script.provider;
                break;
            case XW_USE_BLOCK_CRYPTO:
                negotiated.blockRequested = true;
                reply = script.blockMode;
                // Counts as agreed only for the replies that carry the accepting values in a
                // well-formed answer.
                negotiated.blockMode =
                    reply == Reply::Accept || reply == Reply::Late || reply == Reply::Encrypted;
                blockMode.store(negotiated.blockMode);
                break;
            case XW_USE_COMPRESSION:
                negotiated.compressionRequested = true;
                reply = script.compression;
                negotiated.compression =
                    reply == Reply::Accept || reply == Reply::Late || reply == Reply::Encrypted;
                break;
            // Only the locale request gets here, as unknown codes were turned away above.
            default:
                std::copy(payload, payload + 3, negotiated.language);
                reply = script.locale;
                break;
            }
        }
        switch (code)
        {
        case XW_CHIPER_CRYPTO_PROVIDER_ID:
            written = WriteAnswer(code, reply, {payload[0], XW_ACCEPTED}, {payload[0], XW_NOT_SUPPORTED},
                                  {payload[0] + 1, XW_ACCEPTED});
            break;
        case XW_USE_BLOCK_CRYPTO:
            written = WriteAnswer(code, reply, {script.blockSize, XW_ACCEPTED}, {0, XW_NOT_SUPPORTED},
                                  {script.blockSize, 7});
            break;
        default:
            written = WriteAnswer(code, reply, {XW_ACCEPTED}, {XW_NOT_SUPPORTED}, {7});
            break;
        }
        // These replies end the negotiation even when they were sent. A plain refusal is not among
        // them: the client may go on without block mode or compression.
        if (!written || reply == Reply::Silent || reply == Reply::Junk || reply == Reply::ErrorAnswer ||
            reply == Reply::WrongId || reply == Reply::WrongValue || reply == Reply::EncryptedTooShort)
        {
            SetFailure("the negotiation ended by script");
            return false;
        }
        // A refused locale returns false without a failure text; Setup supplies it.
        if (code == XW_LOCALE_INFO)
            return reply != Reply::Refuse;
        if (code == XW_CHIPER_CRYPTO_PROVIDER_ID && reply == Reply::Refuse)
        {
            SetFailure("the provider was refused by script");
            return false;
        }
    }
}

// The order is fixed by what the client sends: requests, then the two bytes of the check interval,
// then the handshake. Runs on the session's thread, and ready is set only when all enabled steps
// have succeeded.
bool Session::State::Setup()
{
    if (options.negotiation && !Negotiate())
    {
        // The other ways out of Negotiate with false have set their own text.
        if (failure.empty())
            SetFailure("the locale was refused by script");
        return false;
    }
    if (options.readCheckInterval)
    {
        unsigned char interval[2];
        if (!ReadExact(interval, 2, static_cast<int>(options.setupTimeout.count())))
        {
            SetFailure("the client sent no check interval");
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            negotiated.checkIntervalRead = true;
            negotiated.checkInterval = GetU16(interval);
        }
        // Called without the session's mutex, as the peer guards its state with its own. There is
        // a peer only when the options name a layout table.
        if (peer != nullptr)
            peer->OnCheckInterval(interval, sizeof interval);
    }
    // The provider exchanges its frames through the session's ReadRawFrame and WriteRawFrame, so
    // owner must be set before the thread starts.
    if (!crypto->Handshake(*owner))
    {
        SetFailure("the provider handshake failed");
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    ready = true;
    changed.notify_all();
    return true;
}

void Session::State::Run()
{
    if (Setup())
    {
        Receive();
    }
    else
    {
        // Set-up ended by script or failure: the connection stays until the client closes it.
        char sink[4096];
        while (!closedByPeer && ReadExact(sink, 1, -1))
        {
        }
    }
    // Reached after success and failure alike, so the waits that test ended do not sit out their
    // timeout.
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    changed.notify_all();
}

Session::Session(std::unique_ptr<State> state) : m_state(std::move(state))
{
    // The state and the ledger keep this address, so the session must stay where it was built.
    m_state->owner = this;
    if (m_state->options.protocolTable != nullptr)
    {
        // The heartbeat request goes alone: the client looks for it before it splits a block.
        if (!m_state->preparedTable)
            m_state->preparedTable = xw_proto::MarshalTable::Prepare(m_state->options.protocolTable);
        // The sender holds a plain pointer to the state. That holds because the state owns the
        // peer, and so the peer cannot outlive it.
        m_state->peer = std::make_unique<ProtocolPeer>(
            m_state->preparedTable,
            [state = m_state.get()](const uint8_t* frame, size_t length)
            {
                // The frame begins with its id, high byte first, so these two bytes are the
                // heartbeat request. It gets false for the third argument even in block mode.
                const bool alone = length >= 2 && frame[0] == 0xF0 && frame[1] == 0x01;
                state->SendEncrypted(frame, length, !alone && state->blockMode.load());
            },
            m_state->options.protocol);
        // The ledger runs while the peer's lock is held. Drop suits it because it takes no lock
        // and joins no thread.
        if (DataLedger* ledger = m_state->peer->Ledger())
            ledger->SetDropAction([this] { Drop(); });
    }
}

ProtocolPeer* Session::Protocol() const
{
    return m_state->peer.get();
}

Session::~Session()
{
    // The thread uses the state through a plain pointer and must be joined before the state is
    // destroyed.
    Stop();
}

void Session::Start()
{
    m_state->thread = std::thread(
        [state = m_state.get()]
        {
            // Named so that profiles and the benchmarks tell the simulator's thread from the client's.
            ::pthread_setname_np(::pthread_self(), "tsim session");
            state->Run();
        });
}

// Joins the session's thread, so it must not be called from that thread; use Drop there. Further
// calls find nothing to join.
void Session::Stop()
{
    if (m_state->stopFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_state->stopFd, &one, sizeof one);
    }
    if (m_state->thread.joinable())
        m_state->thread.join();
}

// Returns early when set-up fails or the session ends. The result stays true for a session that
// was ready and has ended since.
bool Session::WaitReady(Milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->changed.wait_for(
        lock, timeout, [this] { return m_state->ready || m_state->ended || !m_state->failure.empty(); });
    return m_state->ready;
}

std::string Session::Failure() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->failure;
}

Negotiated Session::Negotiation() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->negotiated;
}

bool Session::BlockMode() const
{
    return m_state->blockMode.load();
}

int Session::PrefixWidth() const
{
    return m_state->options.prefixWidth;
}

// Reads one unencrypted frame, as a handshake needs. The timeout applies to the prefix and to the
// body separately.
bool Session::ReadRawFrame(Bytes& frame)
{
    const int width = m_state->options.prefixWidth;
    const int timeout = static_cast<int>(m_state->options.setupTimeout.count());
    unsigned char prefix[4];
    if (!m_state->ReadExact(prefix, static_cast<size_t>(width), timeout))
        return false;
    const uint32_t length = GetPrefix(prefix, width);
    // The marker announces a request and not a length. Both tests come before the buffer is
    // allocated, so a bad prefix cannot ask for an oversized one.
    if (length == MarkerFor(width) || length > MaxFrameFor(width))
        return false;
    frame.assign(length, 0);
    return m_state->ReadExact(frame.data(), frame.size(), timeout);
}

// Adds the prefix but does not encrypt. Both go out in one buffer, so no other send can fall
// between them.
bool Session::WriteRawFrame(const Bytes& frame)
{
    Bytes bytes;
    AppendPrefix(bytes, m_state->options.prefixWidth, static_cast<uint32_t>(frame.size()));
    AppendBytes(bytes, frame.data(), frame.size());
    return m_state->SendLocked(bytes);
}

bool Session::SendFrame(const Bytes& frame)
{
    return m_state->SendEncrypted(frame.data(), frame.size(), BlockMode());
}

// Gives each frame its own prefix inside the plain text and encrypts the whole as one, whether or
// not block mode was agreed. SplitBlock undoes this layout.
bool Session::SendBlock(const std::vector<Bytes>& frames)
{
    Bytes block;
    for (const Bytes& frame : frames)
    {
        AppendPrefix(block, m_state->options.prefixWidth, static_cast<uint32_t>(frame.size()));
        AppendBytes(block, frame.data(), frame.size());
    }
    return m_state->SendEncrypted(block);
}

bool Session::SendAlone(const Bytes& frame)
{
    return m_state->SendEncrypted(frame);
}

// Sends the bytes as they are, with neither prefix nor encryption, for input that breaks the
// framing.
bool Session::SendRaw(const Bytes& bytes)
{
    return m_state->SendLocked(bytes);
}

bool Session::SendKeepAlive()
{
    return m_state->SendKeepAlive();
}

bool Session::SendHeartbeatRequest()
{
    // The guard goes low byte first, as in ProtocolPeer, so the result is the same 4-byte frame
    // that the peer would build.
    const uint16_t guard = xw_proto::FRAME_GUARD;
    return SendAlone(
        Bytes{0xF0, 0x01, static_cast<unsigned char>(guard & 0xFF), static_cast<unsigned char>(guard >> 8)});
}

bool Session::SendErrorAnswer(int32_t code, const std::string& text)
{
    return SendMessageAnswer(XW_ERROR_ANSWER, code, static_cast<uint32_t>(text.size() + 1),
                             Bytes(text.begin(), text.end()));
}

bool Session::SendInformationAnswer(int32_t code, const std::string& text)
{
    return SendMessageAnswer(XW_INFORMATION_ANSWER, code, static_cast<uint32_t>(text.size() + 1),
                             Bytes(text.begin(), text.end()));
}

// Unlike the two methods above, it leaves the stated size to the caller, who can make it disagree
// with the text.
bool Session::SendMessageAnswer(uint32_t id, int32_t code, uint32_t statedSize, const Bytes& text)
{
    return m_state->SendMessage(id, code, statedSize, text);
}

// Frames that were queued before the session ended are still handed out. Nothing is returned only
// when the queue is empty after the wait.
std::optional<Bytes> Session::NextFrame(Milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->changed.wait_for(lock, timeout, [this] { return !m_state->frames.empty() || m_state->ended; });
    if (m_state->frames.empty())
        return std::nullopt;
    Bytes frame = std::move(m_state->frames.front());
    m_state->frames.pop_front();
    return frame;
}

size_t Session::KeepAlivesReceived() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->keepAlives;
}

// Compares with the running total, so keep-alives that came before the call count too.
bool Session::WaitKeepAlives(size_t count, Milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->keepAlives >= count; });
}

void Session::GoSilent()
{
    m_state->silent.store(true);
}

void Session::StopReading()
{
    m_state->stopReading.store(true);
}

// Shuts the connection down but leaves the descriptor open until the state is destroyed. The
// session's thread may still be using the number, which the system could otherwise give to a new
// socket.
void Session::Drop()
{
    ::shutdown(m_state->socket, SHUT_RDWR);
}

// True also when the session's thread has ended for another reason, such as Stop.
bool Session::WaitClosed(Milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout,
                                     [this] { return m_state->closedByPeer || m_state->ended; });
}

bool Session::Closed() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->closedByPeer || m_state->ended;
}

// Returns an empty list for a malformed block, not the frames read so far. An empty block gives
// the same result.
std::vector<Bytes> Session::SplitBlock(const Bytes& block, int prefixWidth)
{
    std::vector<Bytes> frames;
    const size_t width = static_cast<size_t>(prefixWidth);
    size_t position = 0;
    while (block.size() - position >= width)
    {
        const uint32_t length = GetPrefix(block.data() + position, prefixWidth);
        // Written as a subtraction so that a huge length cannot overflow a sum. With a width of 2
        // and 10 bytes, a frame of 3 bytes moves the position to 5; a length of 6 there exceeds
        // the 3 bytes left after the prefix and rejects the block.
        if (length > block.size() - position - width)
            return {};
        frames.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(position + width),
                            block.begin() + static_cast<std::ptrdiff_t>(position + width + length));
        position += width + length;
    }
    return frames;
}
} // namespace tsim
