#pragma once
// Key bases of the crypto library for benchmarks that run both ends of its channel in one process: the
// users' keys generated into one secret and one public base of a temporary folder, and the library's
// settings (SECRING, PUBRING) pointed at them through the environment.
// Keys are 512 bits unless MORDAL_KEY_BITS says otherwise: the handshake is not what is timed.

#include "mordal32/Mordal32.h"
#include "testsupport/TempDir.h"

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace bench
{
// The password of every generated secret key.
inline constexpr const char* MORDAL_PASSWORD = "pw";

class MordalKeyBases
{
public:
    // Generates a key for each user into both bases; Error() says why when one could not be made.
    explicit MordalKeyBases(std::initializer_list<const char*> users)
    {
        ::setenv("MORDAL_KEY_BITS", "512", 0);
        ::setenv("SECRING", Secret().c_str(), 1);
        ::setenv("PUBRING", Public().c_str(), 1);
        // The library read its settings when it was loaded: read again, with the bases now named.
        if (const vResult result = vInit(nullptr, nullptr); result != V_OK)
        {
            m_error = "the crypto library's settings were not read: " + std::to_string(result);
            return;
        }
        for (const char* user : users)
        {
            if (!Add(user))
                return;
        }
    }

    // Empty when every key was made.
    const std::string& Error() const { return m_error; }
    std::string Secret() const { return m_dir / "secring.txk"; }
    std::string Public() const { return m_dir / "pubring.txk"; }

private:
    bool Add(const std::string& name)
    {
        vStream* secret = vTempMemStream();
        vStream* pub = vTempMemStream();
        unsigned char id[8] = {};
        int64_t time = 0;
        int bits = 0;
        vResult result = vGenKey(id, &time, &bits, secret, pub, MORDAL_PASSWORD, nullptr);
        if (result == V_OK)
            result = Put(Secret(), name, id, time, 1, bits, secret);
        if (result == V_OK)
            result = Put(Public(), name, id, time, 0, bits, pub);
        secret->close(secret);
        pub->close(pub);
        if (result != V_OK)
            m_error = "the key of " + name + " was not made: " + std::to_string(result);
        return result == V_OK;
    }

    static vResult Put(const std::string& base, const std::string& name, const unsigned char* id,
                       int64_t time, int isSecret, int bits, vStream* stream)
    {
        const int length = stream->length(stream);
        stream->rewind_read(stream);
        return vPutUser(base.c_str(), name.c_str(), id, -1, time, isSecret, bits, stream, length);
    }

    testsupport::TempDir m_dir{"mordal-bench"};
    std::string m_error;
};
} // namespace bench
