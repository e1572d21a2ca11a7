#pragma once
// The trading server's side of the crypto-library channel: its own user's channel made first and the
// client's channel linked to it, so that the server sends the first of the three handshake messages
// (65, then reads the client's 66, then sends 67). Afterwards the client's first frame (NET_NEGOT) is
// read in packet form under 0x46 and every later frame, both ways, in the 0x804 stream mode.
//
// The key bases are the crypto library's (its settings: "mordal.cfg", SECRING and PUBRING): they hold
// the server's secret key and the public keys of the clients it accepts.

#include "tsim/Tsim.h"

#include <mutex>
#include <string>

struct vChannel;

namespace tsim
{

class MordalServerCrypto final : public ServerCrypto
{
public:
    // The server's user name in the key bases and the password of its secret key.
    MordalServerCrypto(std::string serverName, std::string password);
    ~MordalServerCrypto() override;
    MordalServerCrypto(const MordalServerCrypto&) = delete;
    MordalServerCrypto& operator=(const MordalServerCrypto&) = delete;

    bool Handshake(Session& session) override;
    bool Encrypt(const Bytes& plain, Bytes& cipher) override;
    bool Decrypt(const Bytes& cipher, Bytes& plain) override;

    // The crypto library's result of the last operation that failed (0 when none did).
    int LastResult() const;

private:
    bool SendSystemMessage(Session& session);

    mutable std::mutex m_lock; // the pair is used by the session's reading and sending threads
    std::string m_serverName;
    std::string m_password;
    vChannel* m_own = nullptr;
    vChannel* m_client = nullptr;
    unsigned char* m_block = nullptr;
    uint32_t m_capacity = 0;
    bool m_negotiated = false; // the client's first frame after the handshake was read
    int m_lastResult = 0;
};

// Options::crypto for a server with this user and password.
std::function<std::unique_ptr<ServerCrypto>()> MordalCrypto(std::string serverName, std::string password);

} // namespace tsim
