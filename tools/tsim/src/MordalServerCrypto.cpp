// The server's side of the crypto-library channel over libmordal32.so.

#include "tsim/MordalServerCrypto.h"

#include <cstring>
#include <string>

#include "mordal32/Mordal32.h"
#include "platform/SecureWipe.h"

namespace tsim
{
namespace
{

constexpr int PACKET_FLAGS = V_DIGEST | V_ENCRYPT | V_NUMBERED; // 0x46, NET_NEGOT
constexpr int STREAM_FLAGS = V_STREAM | V_ENCRYPT;              // 0x804, every later frame
constexpr int32_t REFUSAL_CODE = 3;                             // an error answer

bool Failed(vResult result)
{
    return result >= 16;
}

} // namespace

MordalServerCrypto::MordalServerCrypto(std::string serverName, std::string password)
    : m_serverName(std::move(serverName)), m_password(std::move(password))
{
    // The output buffers of the library grow through its own allocator.
    SetRealloc(&vRealloc);
}

MordalServerCrypto::~MordalServerCrypto()
{
    LogOut(m_client);
    LogOut(m_own);
    if (m_block != nullptr)
    {
        Platform::SecureWipe(m_block, m_capacity);
        vFree(m_block);
    }
    Platform::SecureWipe(m_password);
}

int MordalServerCrypto::LastResult() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastResult;
}

bool MordalServerCrypto::SendSystemMessage(Session& session)
{
    Bytes message;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        uint32_t length = 0;
        const vResult result = SystemMessage(m_own, m_client, &m_block, &m_capacity, &length);
        if (Failed(result))
        {
            m_lastResult = result;
            return false;
        }
        message.assign(m_block, m_block + length);
    }
    // Sent without the pair's lock: a sending thread holds the session's send lock while it encrypts,
    // so holding the pair's lock here while taking the send lock would invert the order.
    return session.WriteRawFrame(message);
}

bool MordalServerCrypto::Handshake(Session& session)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        vResult result = LogMan(&m_own, m_serverName.c_str(), nullptr, m_password.c_str());
        Platform::SecureWipe(m_password);
        if (!Failed(result))
            result = Login(&m_client, m_own);
        if (Failed(result))
        {
            m_lastResult = result;
            return false;
        }
    }
    if (!SendSystemMessage(session)) // 65
        return false;
    Bytes answer;
    if (!session.ReadRawFrame(answer)) // 66
        return false;
    vResult result = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        int flags = 0;
        uint32_t length = 0;
        int64_t time = 0;
        result = Unprotect(&m_client, &m_own, &flags, answer.data(), static_cast<uint32_t>(answer.size()),
                           &m_block, &m_capacity, &length, &time, nullptr, 0, nullptr);
        if (Failed(result))
            m_lastResult = result;
    }
    if (Failed(result))
    {
        // A client whose key the server cannot take is told so and the connection closed, as a server
        // refuses an unregistered key.
        session.SendErrorAnswer(REFUSAL_CODE,
                                "The client's key was refused (result " + std::to_string(result) + ")");
        session.Drop();
        return false;
    }
    return SendSystemMessage(session); // 67
}

bool MordalServerCrypto::Encrypt(const Bytes& plain, Bytes& cipher)
{
    std::lock_guard<std::mutex> hold(m_lock);
    uint32_t length = 0;
    const vResult result = Protect(&m_own, 1, &m_client, 1, STREAM_FLAGS, plain.data(),
                                   static_cast<uint32_t>(plain.size()), &m_block, &m_capacity, &length);
    if (Failed(result))
    {
        m_lastResult = result;
        return false;
    }
    cipher.assign(m_block, m_block + length);
    return true;
}

bool MordalServerCrypto::Decrypt(const Bytes& cipher, Bytes& plain)
{
    std::lock_guard<std::mutex> hold(m_lock);
    int flags = m_negotiated ? STREAM_FLAGS : PACKET_FLAGS;
    uint32_t length = 0;
    int64_t time = 0;
    const vResult result =
        Unprotect(&m_client, &m_own, &flags, cipher.data(), static_cast<uint32_t>(cipher.size()), &m_block,
                  &m_capacity, &length, &time, nullptr, 0, nullptr);
    if (Failed(result))
    {
        m_lastResult = result;
        return false;
    }
    m_negotiated = true;
    plain.assign(m_block, m_block + length);
    return true;
}

std::function<std::unique_ptr<ServerCrypto>()> MordalCrypto(std::string serverName, std::string password)
{
    return [serverName, password] { return std::make_unique<MordalServerCrypto>(serverName, password); };
}

} // namespace tsim
