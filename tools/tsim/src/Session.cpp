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
void Append(Bytes& bytes, const void* data, size_t length)
{
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), begin, begin + length);
}

void AppendU32(Bytes& bytes, uint32_t value)
{
    unsigned char word[4];
    PutU32(word, value);
    Append(bytes, word, 4);
}

void AppendPrefix(Bytes& bytes, int width, uint32_t value)
{
    unsigned char prefix[4];
    PutPrefix(prefix, width, value);
    Append(bytes, prefix, static_cast<size_t>(width));
}

// The answer from its start magic to its end magic.
Bytes AnswerBody(uint32_t id, std::initializer_list<uint32_t> values)
{
    Bytes body;
    Append(body, XW_START_REQUEST_ANSWER_MAGIC, 4);
    AppendU32(body, id);
    for (const uint32_t value : values)
        AppendU32(body, value);
    Append(body, XW_END_REQUEST_ANSWER_MAGIC, 4);
    return body;
}
} // namespace

Session::State::State(Options options, int socket) : options(std::move(options)), socket(socket)
{
    stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    crypto = this->options.crypto ? this->options.crypto() : std::make_unique<ServerCrypto>();
}

Session::State::~State()
{
    if (socket >= 0)
        ::close(socket);
    if (stopFd >= 0)
        ::close(stopFd);
}

int Session::State::Wait(int events, int timeoutMs)
{
    pollfd entries[2] = {{socket, static_cast<short>(events), 0}, {stopFd, POLLIN, 0}};
    for (;;)
    {
        const int ready = ::poll(entries, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        if (entries[1].revents != 0)
            return -1;
        return 1;
    }
}

bool Session::State::Pause(int timeoutMs)
{
    pollfd entry{stopFd, POLLIN, 0};
    for (;;)
    {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready == 0;
    }
}

bool Session::State::ReadExact(void* out, size_t length, int timeoutMs)
{
    auto* at = static_cast<unsigned char*>(out);
    while (length > 0)
    {
        if (inboxPosition < inbox.size())
        {
            const size_t take = std::min(length, inbox.size() - inboxPosition);
            std::memcpy(at, inbox.data() + inboxPosition, take);
            inboxPosition += take;
            at += take;
            length -= take;
            continue;
        }
        inbox.resize(INBOX_SIZE);
        inboxPosition = 0;
        const ssize_t n = ::recv(socket, inbox.data(), inbox.size(), MSG_DONTWAIT);
        if (n > 0)
        {
            inbox.resize(static_cast<size_t>(n));
            continue;
        }
        inbox.clear();
        if (n == 0)
        {
            SetClosedByPeer();
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
        {
            SetClosedByPeer();
            return false;
        }
        if (Wait(POLLIN, timeoutMs) <= 0)
            return false;
    }
    return true;
}

bool Session::State::WriteAll(const void* bytes, size_t length)
{
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (length > 0)
    {
        const ssize_t n = ::send(socket, at, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            at += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (Wait(POLLOUT, static_cast<int>(options.setupTimeout.count())) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool Session::State::SendLocked(const Bytes& bytes)
{
    std::lock_guard<std::mutex> lock(sendMutex);
    return WriteAll(bytes.data(), bytes.size());
}

bool Session::State::SendEncrypted(const Bytes& plain)
{
    std::lock_guard<std::mutex> lock(sendMutex);
    Bytes cipher;
    if (!crypto->Encrypt(plain, cipher))
        return false;
    Bytes frame;
    AppendPrefix(frame, options.prefixWidth, static_cast<uint32_t>(cipher.size()));
    Append(frame, cipher.data(), cipher.size());
    return WriteAll(frame.data(), frame.size());
}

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

bool Session::State::WriteAnswer(uint32_t code, Reply reply, std::initializer_list<uint32_t> accepted,
                                 std::initializer_list<uint32_t> refused,
                                 std::initializer_list<uint32_t> wrong)
{
    const int width = options.prefixWidth;
    Bytes answer;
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
        const uint32_t id = reply == Reply::WrongId ? code + 1000 : code;
        const auto values = reply == Reply::Refuse ? refused : reply == Reply::WrongValue ? wrong : accepted;
        const Bytes body = AnswerBody(id, values);
        Append(answer, body.data(), body.size());
        return SendLocked(answer);
    }
    case Reply::Encrypted:
    case Reply::EncryptedTooShort:
    {
        AppendU32(answer, REQUEST_KIND_ENCRYPTED);
        Bytes body = AnswerBody(code, accepted);
        if (reply == Reply::EncryptedTooShort)
            body.insert(body.end(), {0, 0, 0});
        Bytes cipher;
        if (!crypto->Encrypt(body, cipher))
            return false;
        AppendPrefix(answer, width, static_cast<uint32_t>(cipher.size()));
        Append(answer, cipher.data(), cipher.size());
        return SendLocked(answer);
    }
    case Reply::ErrorAnswer:
        return SendMessage(XW_ERROR_ANSWER, options.script.errorCode,
                           static_cast<uint32_t>(options.script.errorText.size() + 1),
                           Bytes(options.script.errorText.begin(), options.script.errorText.end()));
    case Reply::Junk:
    {
        static const char junk[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
        return SendLocked(Bytes(junk, junk + sizeof junk - 1));
    }
    case Reply::Short:
        AppendU32(answer, REQUEST_KIND_PLAIN);
        answer.insert(answer.end(), {'A', 'S'});
        SendLocked(answer);
        ::shutdown(socket, SHUT_RDWR);
        return false;
    case Reply::Silent:
        return true;
    }
    return false;
}

bool Session::State::SendMessage(uint32_t id, int32_t code, uint32_t statedSize, const Bytes& text)
{
    Bytes answer;
    AppendPrefix(answer, options.prefixWidth, MarkerFor(options.prefixWidth));
    AppendU32(answer, REQUEST_KIND_PLAIN);
    Append(answer, XW_START_REQUEST_ANSWER_MAGIC, 4);
    AppendU32(answer, id);
    AppendU32(answer, static_cast<uint32_t>(code));
    AppendU32(answer, statedSize);
    Append(answer, text.data(), text.size());
    if (text.size() < statedSize)
        answer.push_back(0);
    Append(answer, XW_END_REQUEST_ANSWER_MAGIC, 4);
    return SendLocked(answer);
}

bool Session::State::Negotiate()
{
    const int width = options.prefixWidth;
    const int timeout = static_cast<int>(options.setupTimeout.count());
    const NegotiationScript& script = options.script;
    for (;;)
    {
        unsigned char head[4 + 16] = {};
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
                negotiated.blockMode =
                    reply == Reply::Accept || reply == Reply::Late || reply == Reply::Encrypted;
                break;
            case XW_USE_COMPRESSION:
                negotiated.compressionRequested = true;
                reply = script.compression;
                negotiated.compression =
                    reply == Reply::Accept || reply == Reply::Late || reply == Reply::Encrypted;
                break;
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
        if (!written || reply == Reply::Silent || reply == Reply::Junk || reply == Reply::ErrorAnswer ||
            reply == Reply::WrongId || reply == Reply::WrongValue || reply == Reply::EncryptedTooShort)
        {
            SetFailure("the negotiation ended by script");
            return false;
        }
        if (code == XW_LOCALE_INFO)
            return reply != Reply::Refuse;
        if (code == XW_CHIPER_CRYPTO_PROVIDER_ID && reply == Reply::Refuse)
        {
            SetFailure("the provider was refused by script");
            return false;
        }
    }
}

bool Session::State::Setup()
{
    if (options.negotiation && !Negotiate())
    {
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
        if (peer != nullptr)
            peer->OnCheckInterval(interval, sizeof interval);
    }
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

void Session::State::Receive()
{
    const int width = options.prefixWidth;
    const auto interval = std::chrono::duration_cast<Milliseconds>(options.keepAliveInterval);
    // Keep-alives go out every interval, also while the client keeps the simulator busy reading.
    auto nextKeepAlive = std::chrono::steady_clock::now() + interval;
    for (;;)
    {
        const bool sendsKeepAlives = interval.count() > 0 && !silent.load();
        int timeout = -1;
        if (sendsKeepAlives)
        {
            const auto left =
                std::chrono::duration_cast<Milliseconds>(nextKeepAlive - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        const int ready = inboxPosition < inbox.size() ? 1 : Wait(POLLIN, timeout);
        if (ready < 0)
            return;
        if (stopReading.load())
        {
            // Nothing more is read until the session stops; with keep-alives on, they still go out, as
            // from a server whose reader is stuck while its connection lives.
            while (sendsKeepAlives && Pause(static_cast<int>(interval.count())))
                if (!SendLocked(Bytes(static_cast<size_t>(width), 0)))
                    return;
            if (!sendsKeepAlives)
                Pause(-1);
            return;
        }
        if (sendsKeepAlives && std::chrono::steady_clock::now() >= nextKeepAlive)
        {
            if (!SendLocked(Bytes(static_cast<size_t>(width), 0)))
                return;
            nextKeepAlive = std::chrono::steady_clock::now() + interval;
        }
        if (ready == 0)
            continue;
        unsigned char prefix[4];
        const int frameTimeout = static_cast<int>(options.setupTimeout.count());
        if (!ReadExact(prefix, static_cast<size_t>(width), frameTimeout))
            return;
        const uint32_t length = GetPrefix(prefix, width);
        if (length == MarkerFor(width) || length > MaxFrameFor(width))
        {
            SetFailure("the client sent a request after the negotiation");
            return;
        }
        if (length == 0)
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++keepAlives;
            changed.notify_all();
            continue;
        }
        Bytes cipher(length);
        if (!ReadExact(cipher.data(), cipher.size(), frameTimeout))
            return;
        Bytes plain;
        if (!crypto->Decrypt(cipher, plain))
        {
            SetFailure("a frame did not decrypt");
            return;
        }
        if (peer != nullptr)
        {
            ToPeer(plain);
            continue;
        }
        if (options.onFrame)
        {
            options.onFrame(*owner, plain);
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(std::move(plain));
        changed.notify_all();
    }
}

void Session::State::ToPeer(const Bytes& plain)
{
    // NET_NEGOT is encrypted by itself; in block mode every later frame of the client is a block.
    const bool block = negotiationFrameSeen && owner->BlockMode();
    negotiationFrameSeen = true;
    if (!block)
    {
        peer->OnFrame(plain.data(), plain.size());
        return;
    }
    const std::vector<Bytes> inner = Session::SplitBlock(plain, options.prefixWidth);
    if (inner.empty() && !plain.empty())
        SetFailure("a block with a wrong frame length");
    for (const Bytes& frame : inner)
        peer->OnFrame(frame.data(), frame.size());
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
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    changed.notify_all();
}

Session::Session(std::unique_ptr<State> state) : m_state(std::move(state))
{
    m_state->owner = this;
    if (m_state->options.protocolTable != nullptr)
    {
        // The heartbeat request goes alone: the client looks for it before it splits a block.
        m_state->peer = std::make_unique<ProtocolPeer>(
            m_state->options.protocolTable,
            [this](std::vector<uint8_t> frame)
            {
                if (frame.size() >= 2 && frame[0] == 0xF0 && frame[1] == 0x01)
                    SendAlone(frame);
                else
                    SendFrame(frame);
            },
            m_state->options.protocol);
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
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->negotiated.blockMode;
}

int Session::PrefixWidth() const
{
    return m_state->options.prefixWidth;
}

bool Session::ReadRawFrame(Bytes& frame)
{
    const int width = m_state->options.prefixWidth;
    const int timeout = static_cast<int>(m_state->options.setupTimeout.count());
    unsigned char prefix[4];
    if (!m_state->ReadExact(prefix, static_cast<size_t>(width), timeout))
        return false;
    const uint32_t length = GetPrefix(prefix, width);
    if (length == MarkerFor(width) || length > MaxFrameFor(width))
        return false;
    frame.assign(length, 0);
    return m_state->ReadExact(frame.data(), frame.size(), timeout);
}

bool Session::WriteRawFrame(const Bytes& frame)
{
    Bytes bytes;
    AppendPrefix(bytes, m_state->options.prefixWidth, static_cast<uint32_t>(frame.size()));
    Append(bytes, frame.data(), frame.size());
    return m_state->SendLocked(bytes);
}

bool Session::SendFrame(const Bytes& frame)
{
    if (BlockMode())
        return SendBlock({frame});
    return m_state->SendEncrypted(frame);
}

bool Session::SendBlock(const std::vector<Bytes>& frames)
{
    Bytes block;
    for (const Bytes& frame : frames)
    {
        AppendPrefix(block, m_state->options.prefixWidth, static_cast<uint32_t>(frame.size()));
        Append(block, frame.data(), frame.size());
    }
    return m_state->SendEncrypted(block);
}

bool Session::SendAlone(const Bytes& frame)
{
    return m_state->SendEncrypted(frame);
}

bool Session::SendRaw(const Bytes& bytes)
{
    return m_state->SendLocked(bytes);
}

bool Session::SendKeepAlive()
{
    return m_state->SendLocked(Bytes(static_cast<size_t>(m_state->options.prefixWidth), 0));
}

bool Session::SendHeartbeatRequest()
{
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

bool Session::SendMessageAnswer(uint32_t id, int32_t code, uint32_t statedSize, const Bytes& text)
{
    return m_state->SendMessage(id, code, statedSize, text);
}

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

void Session::Drop()
{
    ::shutdown(m_state->socket, SHUT_RDWR);
}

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

std::vector<Bytes> Session::SplitBlock(const Bytes& block, int prefixWidth)
{
    std::vector<Bytes> frames;
    const size_t width = static_cast<size_t>(prefixWidth);
    size_t position = 0;
    while (block.size() - position >= width)
    {
        const uint32_t length = GetPrefix(block.data() + position, prefixWidth);
        if (length > block.size() - position - width)
            return {};
        frames.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(position + width),
                            block.begin() + static_cast<std::ptrdiff_t>(position + width + length));
        position += width + length;
    }
    return frames;
}
} // namespace tsim
