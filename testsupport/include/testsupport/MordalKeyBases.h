#pragma once
// Key bases of the crypto library for tests that run its channels: generated users written into
// ".txk" bases of a test folder, and the library's key-base settings pointed at them for a scope.
// Only for test programs that link libmordal32.so.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "mordal32/Mordal32.h"

namespace testsupport
{
// The password of every generated secret key.
inline constexpr const char* MORDAL_KEY_PASSWORD = "pw";

// Generates a key (MORDAL_KEY_BITS decides its size) and writes its secret certificate (under the
// password; an empty one stores it in clear) into the secret base and its public one into the public
// base, under the name; either base may be empty to skip it.
inline void AddMordalUser(const std::string& name, const std::string& secring, const std::string& pubring,
                          const char* password = MORDAL_KEY_PASSWORD)
{
    vStream* secret = vTempMemStream();
    vStream* pub = vTempMemStream();
    unsigned char id[8] = {};
    int64_t time = 0;
    int bits = 0;
    ASSERT_EQ(vGenKey(id, &time, &bits, secret, pub, password, nullptr), V_OK) << name;
    for (auto [stream, base, isSecret] : {std::tuple{secret, secring, 1}, std::tuple{pub, pubring, 0}})
    {
        const int length = stream->length(stream);
        stream->rewind_read(stream);
        if (!base.empty())
        {
            EXPECT_EQ(vPutUser(base.c_str(), name.c_str(), id, -1, time, isSecret, bits, stream, length),
                      V_OK)
                << name << " into " << base;
        }
        stream->close(stream);
    }
}

// Points the library's secret and public key bases at the given lists for the object's life.
class ScopedMordalKeyBases
{
public:
    ScopedMordalKeyBases(const std::string& secring, const std::string& pubring)
    {
        vInit(nullptr, nullptr);
        m_secring = vSettings->secring;
        m_pubring = vSettings->pubring;
        vSettings->secring = Copy(secring);
        vSettings->pubring = Copy(pubring);
    }
    ~ScopedMordalKeyBases()
    {
        vFree(vSettings->secring);
        vFree(vSettings->pubring);
        vSettings->secring = m_secring;
        vSettings->pubring = m_pubring;
    }
    ScopedMordalKeyBases(const ScopedMordalKeyBases&) = delete;
    ScopedMordalKeyBases& operator=(const ScopedMordalKeyBases&) = delete;

    // Points the public key bases at another list.
    void SetPublic(const std::string& pubring)
    {
        vFree(vSettings->pubring);
        vSettings->pubring = Copy(pubring);
    }

private:
    static char* Copy(const std::string& text)
    {
        char* copy = static_cast<char*>(vMalloc(text.size() + 1));
        std::memcpy(copy, text.c_str(), text.size() + 1);
        return copy;
    }

    char* m_secring = nullptr;
    char* m_pubring = nullptr;
};
} // namespace testsupport
