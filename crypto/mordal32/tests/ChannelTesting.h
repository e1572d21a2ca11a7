#pragma once
// Test helpers of the channel and protected-message tests: two generated users ("server" and "client")
// in key bases of a temp folder (one pair of bases for both, or a pair of bases per side), the two
// channel pairs of a conversation, and the handshake between them.

#include "CipherStream.h"
#include "KeyRingBuilder.h"
#include "MordalTesting.h"
#include "Rsa.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace mordal_testing
{
inline constexpr const char* PASSWORD = "pw";

// A generated key and the user id it is stored under.
struct TestUser
{
    std::string name;
    vUser key;
};

// Generates a user's key of the size (a multiple of 8 bits).
inline void GenerateUser(TestUser& user, const std::string& name, int bits)
{
    user.name = name;
    vIniUser(&user.key);
    ASSERT_EQ(mordal::GenerateKey(user.key, bits, nullptr), V_OK);
    user.key.time = 1000;
}

// The key bases one side of a conversation reads: its own secret key and the public keys.
struct KeyBases
{
    std::string secring;
    std::string pubring;

    void Use() const
    {
        mordal::ReplaceText(&vSettings->secring, secring.c_str());
        mordal::ReplaceText(&vSettings->pubring, pubring.c_str());
    }
};

// Writes a ".txk" base with the secret (password PASSWORD) or public keys of the users.
inline std::string WriteBase(const testsupport::TempDir& dir, const std::string& name,
                             const std::vector<const TestUser*>& users, bool secret)
{
    std::string content;
    for (const TestUser* user : users)
        content += TextSection(user->name, user->key, secret ? 1 : 0,
                               V4Certificate(user->key, secret ? PASSWORD : nullptr));
    const std::string path = dir.Write(name, content);
    chmod(path.c_str(), 0600);
    return path;
}

// One side's pair: its own user's channel and the channel of the remote user.
struct ChannelPair
{
    KeyBases bases;
    vChannel* own = nullptr;
    vChannel* remote = nullptr;

    ~ChannelPair()
    {
        LogOut(own);
        LogOut(remote);
    }
};

// The client's pair: its own channel first, the server's linked to it, so the client sends first.
inline void MakeClientPair(ChannelPair& pair, const std::string& name)
{
    pair.bases.Use();
    ASSERT_EQ(LogMan(&pair.own, name.c_str(), nullptr, PASSWORD), V_OK);
    ASSERT_EQ(Login(&pair.remote, pair.own), V_HANDSHAKE_INCOMPLETE);
}

// The server's pair: the client's channel first, its own linked to it.
inline void MakeServerPair(ChannelPair& pair, const std::string& name)
{
    pair.bases.Use();
    ASSERT_EQ(Login(&pair.remote, nullptr), V_OK);
    ASSERT_EQ(LogMan(&pair.own, name.c_str(), pair.remote, PASSWORD), V_HANDSHAKE_INCOMPLETE);
}

// The bytes of a stream-form call's output.
class Output
{
public:
    Output() : stream_(vTempMemStream()) {}
    ~Output() { stream_->close(stream_); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    vStream* Stream() const { return stream_; }
    std::string Bytes()
    {
        stream_->rewind_read(stream_);
        return ReadAll(stream_);
    }

private:
    vStream* stream_;
};

// A stream reading the bytes (kept alive by the object).
class Input
{
public:
    explicit Input(std::string bytes)
        : bytes_(std::move(bytes)),
          stream_(vMemStream(bytes_.data(), static_cast<uint32_t>(bytes_.size()),
                             static_cast<uint32_t>(bytes_.size()), vDummyRealloc))
    {
    }
    ~Input() { stream_->close(stream_); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    vStream* Stream() const { return stream_; }

private:
    std::string bytes_;
    vStream* stream_;
};

// The handshake message due from the side's own channel to its remote one.
inline std::string SendSystemMessage(ChannelPair& side, vResult expected)
{
    side.bases.Use();
    Output out;
    uint32_t length = 0;
    EXPECT_EQ(SystemMessageStream(side.own, side.remote, out.Stream(), &length), expected);
    const std::string bytes = out.Bytes();
    EXPECT_EQ(length, bytes.size());
    return bytes;
}

// A message from the remote user, unprotected into the side's own channel; the data.
inline vResult Receive(ChannelPair& side, const std::string& message, int& flags, std::string* data = nullptr)
{
    side.bases.Use();
    Input in(message);
    Output out;
    uint32_t written = 0;
    const vResult result =
        UnprotectStream(&side.remote, &side.own, &flags, in.Stream(), out.Stream(), &written, nullptr, nullptr);
    if (data != nullptr)
        *data = out.Bytes();
    return result;
}

// A message from the side's own user to the remote one.
inline std::string Send(ChannelPair& side, int flags, const std::string& data, vResult expected = V_OK)
{
    side.bases.Use();
    Input in(data);
    Output out;
    uint32_t written = 0;
    EXPECT_EQ(ProtectStream(&side.own, &side.remote, flags, in.Stream(), out.Stream(), &written, nullptr), expected);
    return out.Bytes();
}

// The three handshake messages between a client and a server pair.
inline void Handshake(ChannelPair& client, ChannelPair& server)
{
    int flags = 0;
    const std::string first = SendSystemMessage(client, V_HANDSHAKE_INCOMPLETE);
    ASSERT_EQ(Receive(server, first, flags), V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
    EXPECT_EQ(flags, V_SIGN | V_NUMBERED);
    ASSERT_EQ(HaveSystemMessage(server.remote), 66);
    const std::string answer = SendSystemMessage(server, V_HANDSHAKE_INCOMPLETE);
    flags = 0;
    ASSERT_EQ(Receive(client, answer, flags), V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
    EXPECT_EQ(flags, V_SIGN | V_NUMBERED | V_MESSAGE_KEY | V_ENCRYPT);
    ASSERT_EQ(HaveSystemMessage(client.remote), 67);
    const std::string last = SendSystemMessage(client, V_OK);
    flags = 0;
    ASSERT_EQ(Receive(server, last, flags), V_HANDSHAKE_MESSAGE);
}

inline std::string ChannelKey(const vChannel* channel)
{
    return channel->key != nullptr ? Hex(channel->key, 16) : std::string();
}
} // namespace mordal_testing
