/*
 * Sends messages from a client channel to a server channel and compares the result codes, reported
 * flags, data and channel counters with what is expected. The fixture makes the keys once, then
 * gives each test fresh key base files and four channels, two for each end. Protected turns data
 * into a message on the sending pair and Unprotected reads it on the receiving pair. Both change
 * their channels, so the order of calls within a test decides the message numbers and the state of
 * a running stream. The last suite works without the fixture and repeats a sign and verify round
 * for three further key sizes.
 */
#include "Armor.h"
#include "ChannelTesting.h"
#include "MessagePackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

using mordal_testing::Hex;
using mordal_testing::Input;
using mordal_testing::Output;
using mordal_testing::PASSWORD;
using mordal_testing::TestUser;

namespace
{
// A client sending to a server, both unlinked: the sending side holds the client's secret key and the
// server's public key, the receiving side the client's public key and the server's secret key. The
// senders' channels share a channel key.
class MordalProtect : public ::testing::TestWithParam<int>
{
protected:
    // Runs once for both parameter values, so key generation is not repeated for each test. Index
    // 0 holds the 128-bit users and index 1 the 384-bit ones, and code that picks a user by
    // GetParam() must keep to that order.
    static void SetUpTestSuite()
    {
        for (const int bits : {128, 384})
        {
            mordal_testing::GenerateUser(servers_[bits == 128 ? 0 : 1], "server", bits);
            mordal_testing::GenerateUser(clients_[bits == 128 ? 0 : 1], "client", bits);
        }
    }
    static void TearDownTestSuite()
    {
        for (TestUser* user : {&servers_[0], &servers_[1], &clients_[0], &clients_[1]})
            vBurnUser(&user->key);
    }
    // The key bases must be in use before LogMan, which finds the users by name. Both files hold
    // both users, so what separates the two ends is the password: it is given for from_ and
    // recipient_, the channels that have to sign or open a message key.
    void SetUp() override
    {
        const int which = GetParam() == 128 ? 0 : 1;
        const TestUser* users[] = {&servers_[which], &clients_[which]};
        mordal_testing::KeyBases{mordal_testing::WriteBase(dir_, "sec.txk", {users[0], users[1]}, true),
                                 mordal_testing::WriteBase(dir_, "pub.txk", {users[0], users[1]}, false)}
            .Use();
        ASSERT_EQ(LogMan(&from_, "client", nullptr, PASSWORD), V_OK);
        ASSERT_EQ(LogMan(&to_, "server", nullptr, nullptr), V_OK);
        ASSERT_EQ(LogMan(&sender_, "client", nullptr, nullptr), V_OK);
        ASSERT_EQ(LogMan(&recipient_, "server", nullptr, PASSWORD), V_OK);
        // Both ends derive the channel key from the same word, which lets sender_ read what from_
        // encrypted. With different words the V_ENCRYPT cases could not be read.
        ASSERT_EQ(ChanPassword(from_, "channel", 0), V_OK);
        ASSERT_EQ(ChanPassword(sender_, "channel", 0), V_OK);
        // With no reallocation function the memory form of Protect cannot enlarge a buffer. The
        // test of output growth starts from this state, and TearDown puts the former function
        // back.
        previousRealloc_ = SetRealloc(nullptr);
    }
    void TearDown() override
    {
        SetRealloc(previousRealloc_);
        for (vChannel* channel : {from_, to_, sender_, recipient_})
            LogOut(channel);
        // The settings are shared by the whole process. The Base64 test turns V_FLAG_ARMOR on and
        // leaves it to this line to turn it off again.
        vSettings->flags = 0;
        mordal_testing::ClearSettings();
    }

    // Protects data from from_ to to_ and returns the bytes written. A failure is recorded but
    // does not stop the caller, which then goes on with whatever was written. A V_NUMBERED message
    // takes the next number from to_, so two calls in a row give #1 and #2. When signatures is
    // given, the signature or digest packets go to that stream for detached checking.
    std::string Protected(int flags, const std::string& data, vStream* signatures = nullptr)
    {
        Input in(data);
        Output out;
        uint32_t written = 0;
        EXPECT_EQ(ProtectStream(&from_, &to_, flags, in.Stream(), out.Stream(), &written, signatures), V_OK);
        const std::string bytes = out.Bytes();
        EXPECT_EQ(written, bytes.size());
        return bytes;
    }
    // On entry flags holds what the message must have, on return what was found in it, so callers
    // set it again before every call. The output is handed over even when the call fails, which
    // lets a test show that a refused message delivered nothing.
    vResult Unprotected(const std::string& message, int& flags, std::string* data = nullptr)
    {
        Input in(message);
        Output out;
        uint32_t written = 0;
        // UnprotectStream overwrites flags, so the demand is kept for the check below.
        const int demanded = flags;
        const vResult result = UnprotectStream(&sender_, &recipient_, &flags, in.Stream(), out.Stream(),
                                               &written, nullptr, nullptr);
        const std::string bytes = out.Bytes();
        // Results of 16 and above count as refusals here, and their byte count is not compared.
        // Nor is it when signatures are appended, since the output then holds more than the data.
        if (result < 16 && !(demanded & V_APPEND_SIGNATURES))
        {
            EXPECT_EQ(written, bytes.size());
        }
        if (data != nullptr)
            *data = bytes;
        return result;
    }
    // The first packet of a message.
    static mordal::ReceivedPacket FirstPacket(const std::string& message)
    {
        mordal::ReceivedPacket packet{};
        EXPECT_EQ(mordal::NextPacket(reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     packet),
                  V_OK);
        return packet;
    }
    const vUser& ServerKey() const { return servers_[GetParam() == 128 ? 0 : 1].key; }

    static TestUser servers_[2];
    static TestUser clients_[2];
    testsupport::TempDir dir_{"mordal-protect"};
    vChannel* from_ = nullptr;      // the client, sending
    vChannel* to_ = nullptr;        // the server, as the client knows it
    vChannel* sender_ = nullptr;    // the client, as the server knows it
    vChannel* recipient_ = nullptr; // the server, receiving
    vReallocFunction previousRealloc_ = nullptr;
};

TestUser MordalProtect::servers_[2];
TestUser MordalProtect::clients_[2];

// The parameter becomes part of the test name, so a failure with the small keys shows as Bits128
// and one with the larger keys as Bits384.
INSTANTIATE_TEST_SUITE_P(KeySizes, MordalProtect, ::testing::Values(128, 384),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return "Bits" + std::to_string(info.param); });

// What is found can differ from what was asked for: V_MESSAGE_KEY also reports V_ENCRYPT, and
// V_CLEAR_SIGNED comes back as V_TEXT. Text lines are rewritten to end in CR LF, even an
// unfinished last line, while a CR inside a line stays, so "a\rb\nlast" becomes
// "a\rb\r\nlast\r\n". A line is cut at 1023 characters: of 1100 x, 77 are lost and do not start a
// new line.
TEST_P(MordalProtect, MessagesComeBackWithTheFlagsTheyWereMadeWith)
{
    struct Case
    {
        int flags;
        std::string data;
        int found;
        std::string out;
    } const cases[] = {
        {0, "plain", 0, "plain"},
        {V_SIGN, "signed", V_SIGN, "signed"},
        {V_DIGEST, "digested", V_DIGEST, "digested"},
        {V_SIGN | V_DIGEST | V_ENCRYPT, "both, channel key", V_SIGN | V_DIGEST | V_ENCRYPT,
         "both, channel key"},
        {V_SIGN | V_MESSAGE_KEY, "message key", V_SIGN | V_MESSAGE_KEY | V_ENCRYPT, "message key"},
        {V_DIGEST | V_ENCRYPT | V_NUMBERED, "numbered", V_DIGEST | V_ENCRYPT | V_NUMBERED, "numbered"},
        {V_TEXT | V_SIGN, "a\rb\nlast", V_TEXT | V_SIGN, "a\rb\r\nlast\r\n"},
        {V_CLEAR_SIGNED | V_SIGN, "one line", V_TEXT | V_SIGN, "one line\r\n"},
        {V_TEXT, std::string(1100, 'x') + "\n", V_TEXT, std::string(1023, 'x') + "\r\n"},
        {V_STREAM, "stream \x1b", V_STREAM, "stream \x1b"},
        {V_STREAM | V_SIGN | V_DIGEST | V_ENCRYPT, "stream, all", V_STREAM | V_SIGN | V_DIGEST | V_ENCRYPT,
         "stream, all"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.data);
        const std::string message = Protected(c.flags, c.data);
        // V_TEXT is left out of the demand but stays in the expected flags, so the call must
        // report it from the message itself.
        int flags = c.found & ~V_TEXT;
        std::string data;
        EXPECT_EQ(Unprotected(message, flags, &data), V_OK);
        EXPECT_EQ(flags, c.found);
        EXPECT_EQ(data, c.out);
    }
}

// Tries every proper prefix, from the empty message to the one lacking just its last byte. The
// counters must still be 0 afterwards. Had a prefix used up #1, the whole message, which carries
// that number, would be taken for a repeat in the final call.
TEST_P(MordalProtect, ACutMessageIsRefusedAndChangesNothing)
{
    const std::string message = Protected(V_SIGN | V_MESSAGE_KEY | V_NUMBERED, "a message cut short");
    for (std::size_t length = 0; length < message.size(); ++length)
    {
        int flags = V_SIGN | V_MESSAGE_KEY;
        EXPECT_GE(Unprotected(message.substr(0, length), flags), 16) << length;
    }
    EXPECT_EQ(sender_->sent, 0);
    EXPECT_EQ(recipient_->received, 0);
    EXPECT_EQ(recipient_->sequence, 0);
    int flags = V_SIGN | V_MESSAGE_KEY;
    std::string data;
    EXPECT_EQ(Unprotected(message, flags, &data), V_OK);
    EXPECT_EQ(data, "a message cut short");
    EXPECT_EQ(recipient_->sequence, 1);
    EXPECT_EQ(recipient_->received, 1);
}

TEST_P(MordalProtect, NumberedMessagesAreAcceptedOnceAndInOrder)
{
    // The order of these two calls fixes the numbers: the first message becomes #1 and the second
    // #2. The second is not encrypted, so that its "#2" can be found in the bytes.
    const std::string first = Protected(V_DIGEST | V_ENCRYPT | V_NUMBERED, "one");
    const std::string second = Protected(V_DIGEST | V_NUMBERED, "two");
    EXPECT_NE(second.find("#2"), std::string::npos) << "the literal data is named by the number";
    // Nothing is demanded in these calls, yet the number is checked, because a numbered message is
    // held to its order whether or not V_NUMBERED was asked for. Arriving early does not use up
    // #2: once #1 has been taken, the same bytes are accepted.
    int flags = 0;
    EXPECT_EQ(Unprotected(second, flags), V_SEQUENCE_AHEAD);
    EXPECT_EQ(flags & V_NUMBERED, V_NUMBERED);
    flags = 0;
    EXPECT_EQ(Unprotected(first, flags), V_OK) << "#1";
    flags = 0;
    EXPECT_EQ(Unprotected(first, flags), V_SEQUENCE_BEHIND) << "#1 again";
    flags = 0;
    EXPECT_EQ(Unprotected(second, flags), V_OK);
}

// Each row demands one thing the message lacks. A missing signature and a missing digest have
// their own codes, while missing encryption is V_BAD_FORMAT. The flags still tell what was found,
// so a caller can see why the message was refused, and the received counter does not move.
TEST_P(MordalProtect, DemandedFlagsMustBeFound)
{
    const std::string digestOnly = Protected(V_DIGEST, "data");
    const std::string signedOnly = Protected(V_SIGN, "data");
    struct Case
    {
        const std::string* message;
        int demanded;
        vResult result;
        int found;
    } const cases[] = {
        {&digestOnly, V_SIGN, V_NO_SIGNATURE, V_DIGEST},
        {&signedOnly, V_DIGEST, V_NO_DIGEST, V_SIGN},
        {&signedOnly, V_ENCRYPT, V_BAD_FORMAT, V_SIGN},
    };
    for (const Case& c : cases)
    {
        int flags = c.demanded;
        EXPECT_EQ(Unprotected(*c.message, flags), c.result) << c.demanded;
        EXPECT_EQ(flags, c.found) << c.demanded;
    }
    EXPECT_EQ(recipient_->received, 0);
}

// Anyone who holds the recipient's public key can send it a message key, and the digest and the number
// prove nothing: only the pair's channel key meets a demanded 0x4. A message key meets a demanded 0x8.
TEST_P(MordalProtect, OnlyThePairsChannelKeyMeetsADemandedEncryption)
{
    const int DATA_FLAGS = V_DIGEST | V_ENCRYPT | V_NUMBERED; // 0x46, the provider's packet form
    vChannel* stranger = nullptr;                             // a channel with no key of its own
    ASSERT_EQ(Login(&stranger, nullptr), V_OK);
    std::string forged;
    {
        // The stranger needs nothing but to_, the server's public side. The call also takes #1
        // from to_, so the pair's own message made further down becomes #2.
        Input in("FORGED");
        Output out;
        uint32_t written = 0;
        ASSERT_EQ(ProtectStream(&stranger, &to_, DATA_FLAGS | V_MESSAGE_KEY, in.Stream(), out.Stream(),
                                &written, nullptr),
                  V_OK);
        forged = out.Bytes();
    }
    LogOut(stranger);
    int flags = DATA_FLAGS;
    std::string data;
    EXPECT_EQ(Unprotected(forged, flags, &data), V_BAD_FORMAT);
    EXPECT_EQ(data, "");
    EXPECT_EQ(recipient_->received, 0);
    // Demanding what it is, it is what it is.
    flags = V_MESSAGE_KEY | V_DIGEST;
    // This step has to succeed before the pair's own message is tried: it moves the recipient past
    // #1, so that #2 is the next number due. It also shows that the refusal above used up no
    // number, or #1 would now be behind.
    EXPECT_EQ(Unprotected(forged, flags, &data), V_OK);
    EXPECT_EQ(data, "FORGED");
    // The pair's own message under 0x46 is accepted.
    flags = DATA_FLAGS;
    EXPECT_EQ(Unprotected(Protected(DATA_FLAGS, "genuine"), flags, &data), V_OK);
    EXPECT_EQ(data, "genuine");
    EXPECT_EQ(flags, DATA_FLAGS);
}

TEST_P(MordalProtect, AChangedByteBreaksTheSignatureAndTheDigest)
{
    for (const int made : {V_SIGN, V_DIGEST})
    {
        std::string message = Protected(made, "the data");
        // Flipping one bit of the final byte leaves the packet headers as they were. The message
        // still parses, and the failure comes from comparing the signature or digest. Since flags
        // is 0, this also shows that a bad one is reported without being demanded.
        message[message.size() - 1] ^= 1;
        int flags = 0;
        EXPECT_EQ(Unprotected(message, flags), made == V_SIGN ? V_BAD_SIGNATURE : V_BAD_DIGEST);
    }
}

// Opens the signature by hand: vPublicRSA works in place on a copy of the MPI and sets length to
// the size of the recovered number. The digest is then computed anew from the data and the time
// stored in the packet, because the signature covers both.
TEST_P(MordalProtect, SignaturesOfSmallKeysCarryTheFirst14DigestBytes)
{
    const std::string message = Protected(V_SIGN, "fourteen");
    const mordal::ReceivedPacket packet = FirstPacket(message);
    ASSERT_EQ(packet.type, 2);
    mordal::SignedPacket signature{};
    ASSERT_EQ(mordal::ParseSignedPacket(2, packet.body, packet.bodyLength, signature), V_OK);
    unsigned char block[200] = {};
    std::memcpy(block, signature.mpi, signature.mpiLength);
    int length = static_cast<int>(signature.mpiLength);
    ASSERT_EQ(vPublicRSA(block, sizeof block, &length, nullptr, &clients_[GetParam() == 128 ? 0 : 1].key),
              V_OK);
    MD5_CTX data;
    MD5Init(&data);
    MD5Update(&data, "fourteen", 8);
    unsigned char digest[16];
    mordal::SignedDigest(data, 0, signature.time, digest);
    if (GetParam() == 128)
    {
        ASSERT_LE(length, 14);
        // The recovered number has lost its leading zero bytes, so they are put back before
        // comparing. If the digest starts with one zero byte, length is 13 and one zero is added
        // to make 14.
        std::string shortened(14 - length, '\0');
        shortened.append(reinterpret_cast<char*>(block), length);
        EXPECT_EQ(Hex(shortened.data(), 14), Hex(digest, 14));
    }
    else
    {
        // The block for a 48-byte modulus starts with a zero byte, which a number does not keep,
        // so 47 bytes remain. The digest is their last 16.
        ASSERT_EQ(length, 47) << "a PKCS #1 block of the 48-byte modulus";
        EXPECT_EQ(Hex(block + length - 16, 16), Hex(digest, 16));
    }
    int flags = V_SIGN;
    EXPECT_EQ(Unprotected(message, flags), V_OK);
}

TEST_P(MordalProtect, MessageKeysOfSmallKeysCarry8BytesRepeatedTo16)
{
    const std::string message = Protected(V_MESSAGE_KEY, "keyed");
    const mordal::ReceivedPacket packet = FirstPacket(message);
    ASSERT_EQ(packet.type, 1);
    unsigned char key[16];
    ASSERT_EQ(mordal::OpenMessageKey(ServerKey(), packet.body, packet.bodyLength, key), V_OK);
    // The small modulus has only 16 bytes, so 8 random key bytes are sent and used twice. The
    // larger key carries all 16, and its two halves would agree only by a chance of 1 in 2^64.
    if (GetParam() == 128)
        EXPECT_EQ(Hex(key, 8), Hex(key + 8, 8));
    else
        EXPECT_NE(Hex(key, 8), Hex(key + 8, 8));
    int flags = V_MESSAGE_KEY;
    std::string data;
    EXPECT_EQ(Unprotected(message, flags, &data), V_OK);
    EXPECT_EQ(data, "keyed");
}

TEST_P(MordalProtect, ProtectGrowsItsOutputOnlyThroughTheReallocationFunction)
{
    unsigned char small[8];
    unsigned char* out = small;
    uint32_t capacity = sizeof small, length = 0;
    // The digest alone takes 16 bytes, so the 8-byte buffer is too small, and SetUp removed the
    // function that could replace it.
    EXPECT_EQ(Protect(&from_, 1, &to_, 1, V_DIGEST | V_NUMBERED, "data", 4, &out, &capacity, &length),
              V_NO_MEMORY);
    EXPECT_EQ(from_->sent, 0) << "a failed protect moves no counter";
    EXPECT_EQ(to_->sequence, 0) << "and uses up no number";
    EXPECT_EQ(Protect(&from_, 2, &to_, 1, V_DIGEST, "data", 4, &out, &capacity, &length), V_CHANNEL_BUSY);

    SetRealloc(vRealloc);
    // A null pointer with capacity 0 makes the library allocate the whole buffer through vRealloc.
    // The test then owns both results and releases them with vFree.
    out = nullptr;
    capacity = 0;
    ASSERT_EQ(Protect(&from_, 1, &to_, 1, V_SIGN | V_ENCRYPT, "data", 4, &out, &capacity, &length), V_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_GE(capacity, length);
    unsigned char* plain = nullptr;
    uint32_t plainCapacity = 0, plainLength = 0;
    int64_t time = 0;
    int flags = V_SIGN;
    EXPECT_EQ(Unprotect(&sender_, &recipient_, &flags, out, length, &plain, &plainCapacity, &plainLength,
                        &time, nullptr, 0, nullptr),
              V_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), plainLength), "data");
    EXPECT_NE(time, 0);
    vFree(out);
    vFree(plain);
}

TEST_P(MordalProtect, StreamModeDoublesEscapesAndKeepsACutInlinePacketForTheNextPiece)
{
    // The literal is split because a hex escape takes every hex digit that follows: written as
    // one, \x1b and b would be read as the single escape \x1bb. The message is one byte longer
    // than the data, 4 instead of 3, for the doubled ESC.
    const std::string message = Protected(V_STREAM, "a\x1b"
                                                    "b");
    EXPECT_EQ(message, "a\x1b\x1b"
                       "b");
    int flags = V_STREAM;
    std::string got;
    EXPECT_EQ(Unprotected(message, flags, &got), V_OK);
    EXPECT_EQ(got, "a\x1b"
                   "b");
    flags = V_STREAM;
    EXPECT_EQ(Unprotected("a\x1bz", flags), V_BAD_FORMAT) << "ESC before a byte that starts no packet";

    // A signed piece split inside its inline signature: the second half completes it.
    const std::string data = "signed stream data";
    const std::string piece = Protected(V_STREAM | V_SIGN | V_ENCRYPT, data);
    // The data is 18 bytes long with no ESC to double, so the cut at 23 lies 5 bytes into the
    // signature packet that follows it. The first call therefore demands no V_SIGN. It delivers
    // all the data, and the second call adds no data but reports the signature.
    const std::size_t split = data.size() + 5;
    flags = V_STREAM | V_ENCRYPT;
    EXPECT_EQ(Unprotected(piece.substr(0, split), flags, &got), V_OK);
    EXPECT_EQ(got, data);
    EXPECT_EQ(flags & V_SIGN, 0);
    flags = V_STREAM | V_ENCRYPT | V_SIGN;
    EXPECT_EQ(Unprotected(piece.substr(split), flags, &got), V_OK);
    EXPECT_EQ(got, "");
    EXPECT_EQ(flags, V_STREAM | V_ENCRYPT | V_SIGN);
}

// A stream-mode message has no literal packet to carry a number: numbering it is refused, both in the
// stream form and in the memory form (also where that continues the running stream in place), and the
// refusal moves no counter and uses up no number.
TEST_P(MordalProtect, NumberingIsRefusedInStreamMode)
{
    // Leaves a running cipher stream behind, so that the loop also covers a refusal while one is
    // active. The counters are noted after this message, as it moves them itself.
    Protected(V_STREAM | V_ENCRYPT, "starts the running stream");
    ASSERT_NE(from_->cipher_stream, nullptr);
    const int sent = from_->sent;
    const uint32_t count = from_->cipher_stream->count;
    for (const int flags : {V_STREAM | V_NUMBERED, V_STREAM | V_ENCRYPT | V_NUMBERED})
    {
        Input in("numbered");
        Output out;
        uint32_t written = 0;
        EXPECT_EQ(ProtectStream(&from_, &to_, flags, in.Stream(), out.Stream(), &written, nullptr),
                  V_BAD_ARGUMENT)
            << flags;
        // The buffer has ample room for 8 bytes of data, so a refusal cannot be put down to lack
        // of space.
        unsigned char buffer[256];
        unsigned char* at = buffer;
        uint32_t capacity = sizeof buffer, length = 0;
        EXPECT_EQ(Protect(&from_, 1, &to_, 1, flags, "numbered", 8, &at, &capacity, &length), V_BAD_ARGUMENT)
            << flags;
        EXPECT_EQ(from_->sent, sent) << flags;
        EXPECT_EQ(to_->sequence, 0) << flags;
        EXPECT_EQ(from_->cipher_stream->count, count) << flags;
    }
}

TEST_P(MordalProtect, StreamModeReadsBase64WhenArmorIsOn)
{
    // Made while armor is still off, so these are raw bytes, which the test encodes itself. The
    // flag is set only after that, for the reading side.
    const std::string message = Protected(V_STREAM | V_DIGEST, "armored");
    Output encoded;
    ASSERT_EQ(mordal::WriteBase64Lines(encoded.Stream(),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       static_cast<uint32_t>(message.size())),
              V_OK);
    vSettings->flags |= V_FLAG_ARMOR;
    int flags = V_STREAM;
    EXPECT_EQ(Unprotected("not base64!", flags), V_BAD_FORMAT);
    flags = V_STREAM | V_DIGEST;
    std::string data;
    EXPECT_EQ(Unprotected(encoded.Bytes(), flags, &data), V_OK);
    EXPECT_EQ(data, "armored");
    EXPECT_EQ(flags, V_STREAM | V_DIGEST | V_ARMORED);
    // The same bytes were accepted just before, so the refusal comes from the pair of flags and
    // not from the message.
    flags = V_STREAM | V_TEXT;
    EXPECT_EQ(Unprotected(encoded.Bytes(), flags), V_INTERNAL) << "text cannot be combined with stream mode";
}

TEST_P(MordalProtect, GoodSignaturesAreAppendedArmoredWhenAsked)
{
    const std::string message = Protected(V_SIGN, "data");
    int flags = V_SIGN | V_APPEND_SIGNATURES;
    std::string out;
    EXPECT_EQ(Unprotected(message, flags, &out), V_OK);
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix. The armor header follows the last data byte directly, with no line break put between
    // them.
    EXPECT_EQ(out.rfind("data-----BEGIN MORDL SIGNATURE-----\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("-----END MORDL SIGNATURE-----\r\n"), std::string::npos);
}

// First come the flags that make no sense for a detached signature, which are refused as
// arguments. Then signature and digest packets are made apart from their data and offered for
// right data, changed data and the wrong demand. Each kind meets only its own demand, and when
// both are demanded, a signature alone ends in V_NO_DIGEST.
TEST_P(MordalProtect, CheckSignStreamChecksDetachedSignatures)
{
    for (const int flags : {V_ENCRYPT, V_MESSAGE_KEY, V_COMPRESSED, V_NUMBERED})
    {
        Input data("x");
        EXPECT_EQ(CheckSignStream(&sender_, flags, data.Stream(), nullptr, nullptr), V_BAD_ARGUMENT) << flags;
    }
    Output signatures;
    Protected(V_SIGN, "signed data", signatures.Stream());
    const std::string detached = signatures.Bytes();
    Output digests;
    Protected(V_DIGEST, "signed data", digests.Stream());
    const std::string digestOnly = digests.Bytes();
    struct Case
    {
        std::string data;
        const std::string* signatures;
        vResult result;
    } const cases[] = {
        {"signed data", &detached, V_OK},
        {"signed dat4", &detached, V_BAD_SIGNATURE},
        {"signed data", nullptr, V_NO_SIGNATURE},
        // A digest, which anyone can make, offered for the signature.
        {"signed data", &digestOnly, V_NO_SIGNATURE},
    };
    for (const Case& c : cases)
    {
        Input data(c.data);
        // A row without signatures gives an empty stream, which must count as a missing signature
        // and not as a reading error.
        Input packets(c.signatures != nullptr ? *c.signatures : std::string());
        EXPECT_EQ(CheckSignStream(&sender_, V_SIGN, data.Stream(), packets.Stream(), nullptr), c.result)
            << c.data;
    }
    // Each demanded kind on its own: a signature is no digest packet either.
    using Demand = std::tuple<const std::string*, int, vResult>;
    for (const auto& [packets, demanded, result] :
         {Demand{&digestOnly, V_DIGEST, V_OK}, Demand{&detached, V_DIGEST, V_NO_DIGEST},
          Demand{&detached, V_SIGN | V_DIGEST, V_NO_DIGEST}})
    {
        Input data("signed data");
        Input given(*packets);
        EXPECT_EQ(CheckSignStream(&sender_, demanded, data.Stream(), given.Stream(), nullptr), result)
            << demanded;
    }
}

// Messages made by hand: every length is checked against what arrived, and packets the library does not
// take are skipped.
TEST_P(MordalProtect, HandMadeMessagesAreReadWithinTheirBounds)
{
    using mordal_testing::Packet;
    const std::string time(4, '\0');
    const std::string longName(255, 'n');
    // The real key id of the server gets the oversized message key past the key lookup, so that
    // its width is what is refused. The row with the id "12345678" stops at the lookup with
    // V_NOT_FOUND.
    const std::string keyId(reinterpret_cast<const char*>(ServerKey().key_id), 8);
    // A literal body is the mode byte, a name length, the name, 4 time bytes and the data;
    // "b\x40#1" claims 64 name characters where 2 and the time follow. MPI lengths count bits:
    // \x10\x00 means 4096 bits, or 512 bytes, against the 5 of "short". \x05\x01 means 1281 bits,
    // which need 161 bytes; those are all present, so only the width is wrong. Strings holding a
    // zero byte are built with an explicit length, since they would otherwise end there.
    struct Case
    {
        const char* what;
        std::string message;
        int demanded;
        vResult result;
        std::string data;
    } const cases[] = {
        {"literal", Packet(11, std::string("b\x02#x") + time + "data"), 0, V_OK, "data"},
        {"a name of 255 characters", Packet(11, "b\xff" + longName + time + "d"), 0, V_OK, "d"},
        {"a name longer than the packet", Packet(11, std::string("b\x40#1") + time), 0, V_BAD_FORMAT, ""},
        {"a literal without its time", Packet(11, std::string("b\x00\x01", 3)), 0, V_BAD_FORMAT, ""},
        {"a compressed packet is skipped", Packet(8, "zz") + Packet(11, std::string("b\x00", 2) + time + "x"),
         0, V_OK, "x"},
        {"a packet longer than the message", Packet(11, std::string("b\x00", 2) + time + "x").substr(0, 5), 0,
         V_BAD_FORMAT, ""},
        {"a byte without bit 7", "\x01", 0, V_BAD_FORMAT, ""},
        {"a signature with an MPI past the end",
         Packet(2, std::string("\x03\x05\x00", 3) + time + "12345678\x01\x01" + "cc\x10\x00" + "short"), 0,
         V_BAD_FORMAT, ""},
        {"a digest packet cut short", Packet(3, std::string("\x03\x05\x00", 3) + time + "\x01" + "short"), 0,
         V_BAD_FORMAT, ""},
        {"IDEA data without its prefix", Packet(9, "12345"), 0, V_BAD_FORMAT, ""},
        {"a message key for nobody's key", Packet(1, std::string("\x03") + "12345678\x01\x00\x08z"), 0,
         V_NOT_FOUND, ""},
        {"a message key wider than any key",
         Packet(1, "\x03" + keyId + "\x01\x05\x01" + std::string(161, '\x7f')), 0, V_BAD_FORMAT, ""},
        {"ESC, then a packet with no length field", "ab\x1b\x83", V_STREAM, V_BAD_FORMAT, ""},
        {"an inline packet longer than the holdover", "ab\x1b\x81\x10\x00" + std::string(300, 'p'), V_STREAM,
         V_BAD_FORMAT, ""},
    };
    for (const Case& c : cases)
    {
        int flags = c.demanded;
        std::string data;
        EXPECT_EQ(Unprotected(c.message, flags, &data), c.result) << c.what;
        if (c.result == V_OK)
        {
            EXPECT_EQ(data, c.data) << c.what;
        }
    }
    // The three are the plain literal, the one with the 255-character name and the one behind the
    // skipped compressed packet. All rows share one recipient, so a refused row that counted would
    // show here.
    EXPECT_EQ(recipient_->received, 3) << "only the good ones count";
}

// A signature over text lines checks the text in each of its forms: CR LF lines, a clear-signed armored
// text with its signature block, and armored detached signatures.
TEST_P(MordalProtect, CheckSignStreamReadsTextAndArmor)
{
    Output signatures;
    Protected(V_TEXT | V_SIGN, "line one\nline two", signatures.Stream());
    const std::string detached = signatures.Bytes();
    Output block;
    ASSERT_EQ(mordal::WriteArmor(block.Stream(), mordal::ArmorLabel::Signature,
                                 reinterpret_cast<const unsigned char*>(detached.data()),
                                 static_cast<uint32_t>(detached.size())),
              V_OK);
    const std::string armored = block.Bytes();
    // The signature block follows the text in the same stream, which is why the clear-signed rows
    // pass an empty signature stream. In the last row, the same lines checked without V_TEXT do
    // not match a signature made over text.
    const std::string clearSigned =
        "-----BEGIN MORDL SIGNED MESSAGE-----\r\n\r\nline one\r\nline two\r\n" + armored;
    struct Case
    {
        const char* what;
        int flags;
        std::string data;
        std::string signatures;
        vResult result;
    } const cases[] = {
        {"text lines", V_TEXT | V_SIGN, "line one\nline two", detached, V_OK},
        {"text lines, armored signatures", V_TEXT | V_ARMORED_SIGNATURES | V_SIGN, "line one\r\nline two\r\n",
         armored, V_OK},
        {"clear-signed", V_CLEAR_SIGNED | V_SIGN, clearSigned, "", V_OK},
        {"clear-signed, changed", V_CLEAR_SIGNED | V_SIGN,
         "-----BEGIN MORDL SIGNED MESSAGE-----\r\n\r\nline one\r\nline 2\r\n" + armored, "", V_BAD_SIGNATURE},
        {"bytes", V_SIGN, "line one\r\nline two", detached, V_BAD_SIGNATURE},
    };
    for (const Case& c : cases)
    {
        Input data(c.data);
        Input packets(c.signatures);
        EXPECT_EQ(CheckSignStream(&sender_, c.flags, data.Stream(), packets.Stream(), nullptr), c.result)
            << c.what;
    }
}

// Without an expected sender the signer's channel comes from the find-channel callback and is handed
// back; a callback that finds nobody leaves the key missing.
TEST_P(MordalProtect, TheFindChannelCallbackSuppliesAnUnknownSigner)
{
    const std::string message = Protected(V_SIGN, "who signed this?");
    for (const bool findsNobody : {false, true})
    {
        // Setting a callback returns the one before it. With nullptr the library does its own
        // lookup and finds the client in the public key base.
        const vFindChannelFunction previous =
            findsNobody ? vSetFindChan(
                              [](vChannel** channel, const unsigned char*, const char*, const char*)
                              {
                                  *channel = nullptr;
                                  return static_cast<vResult>(V_NOT_FOUND);
                              })
                        : vSetFindChan(nullptr);
        vChannel* signer = nullptr;
        Input in(message);
        Output out;
        int flags = 0;
        uint32_t written = 0;
        const vResult result = UnprotectStream(&signer, &recipient_, &flags, in.Stream(), out.Stream(),
                                               &written, nullptr, nullptr);
        // Restored before the checks, because a failing ASSERT leaves the test at once and would
        // otherwise keep this callback in place for later tests.
        vSetFindChan(previous);
        if (findsNobody)
        {
            EXPECT_EQ(result, V_NOT_FOUND);
            EXPECT_EQ(signer, nullptr);
        }
        else
        {
            EXPECT_EQ(result, V_OK);
            EXPECT_EQ(flags, V_SIGN);
            ASSERT_NE(signer, nullptr);
            EXPECT_STREQ(signer->user.name, "client");
            // The channel was opened by the library for the caller, who has to log it out.
            LogOut(signer);
        }
    }
}
} // namespace

namespace
{
// Keys between 152 and 296 bits sign with their shortened digest of 16 bytes, which the number carries
// without its leading zeros; such signatures verify, and a changed byte still breaks them.
TEST(MordalSignatureSizes, KeysOf160256And288BitsSignAndVerify)
{
    // The smallest of these, 160 bits, has a 20-byte modulus, which has room for the whole 16-byte
    // digest, unlike the 14 bytes a 128-bit key carries.
    for (const int bits : {160, 256, 288})
    {
        SCOPED_TRACE(bits);
        testsupport::TempDir dir("mordal-sizes");
        TestUser user;
        mordal_testing::GenerateUser(user, "signer", bits);
        mordal_testing::KeyBases{mordal_testing::WriteBase(dir, "sec.txk", {&user}, true),
                                 mordal_testing::WriteBase(dir, "pub.txk", {&user}, false)}
            .Use();
        // One user plays all the parts. Only signer gets the password, as signing needs the secret
        // key; checker verifies with the public key, and reader can stand for the recipient
        // without a password because nothing is encrypted.
        vChannel* signer = nullptr;
        vChannel* checker = nullptr;
        vChannel* reader = nullptr;
        ASSERT_EQ(LogMan(&signer, "signer", nullptr, PASSWORD), V_OK);
        ASSERT_EQ(LogMan(&checker, "signer", nullptr, nullptr), V_OK);
        ASSERT_EQ(LogMan(&reader, "signer", nullptr, nullptr), V_OK);
        Input in("signed by a small key");
        Output out;
        uint32_t written = 0;
        ASSERT_EQ(ProtectStream(&signer, &reader, V_SIGN, in.Stream(), out.Stream(), &written, nullptr),
                  V_OK);
        std::string message = out.Bytes();
        // The unchanged round must come first: the second flips a bit in message itself, and
        // nothing restores it.
        for (const bool changed : {false, true})
        {
            if (changed)
                message.back() ^= 1;
            Input received(message);
            Output data;
            int flags = V_SIGN;
            EXPECT_EQ(UnprotectStream(&checker, &reader, &flags, received.Stream(), data.Stream(), &written,
                                      nullptr, nullptr),
                      changed ? V_BAD_SIGNATURE : V_OK);
            if (!changed)
            {
                EXPECT_EQ(data.Bytes(), "signed by a small key");
            }
        }
        for (vChannel* channel : {signer, checker, reader})
            LogOut(channel);
        vBurnUser(&user.key);
        mordal_testing::ClearSettings();
    }
}
} // namespace
