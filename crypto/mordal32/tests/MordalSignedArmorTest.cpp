/*
 * Exercises signature checks on armored input: clear-signed text, armored detached signatures, the
 * blocks UnprotectStream appends, and stream-mode pieces sent as Base64. Both users' keys are made
 * once for the suite; each test then writes its own key bases and logs on four channels, two for
 * the sending side and two for the receiving side. SignaturePackets runs ProtectStream on the
 * sending pair, Armored turns the packets into text, and Check hands data and signatures to
 * CheckSignStream on the receiving side. The expected results tell a wrong signature, a malformed
 * block and an absent block apart.
 */
#include "Armor.h"
#include "ChannelTesting.h"
#include "StreamIo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using mordal_testing::Input;
using mordal_testing::Output;
using mordal_testing::PASSWORD;
using mordal_testing::TestUser;

namespace
{
// A client signing for a server, both unlinked: the signing side holds the client's secret key, the
// checking side the client's public key.
class MordalSignedArmor : public ::testing::Test
{
protected:
    // The keys are generated once and shared by the suite's tests; SetUp only writes them out
    // again, since each test has its own folder.
    static void SetUpTestSuite()
    {
        mordal_testing::GenerateUser(server_, "server", 384);
        mordal_testing::GenerateUser(client_, "client", 384);
    }
    static void TearDownTestSuite()
    {
        vBurnUser(&server_.key);
        vBurnUser(&client_.key);
    }
    void SetUp() override
    {
        // The key bases have to be written and put in use before the logons below, which name
        // their users only as "client" and "server".
        mordal_testing::KeyBases{mordal_testing::WriteBase(dir_, "sec.txk", {&server_, &client_}, true),
                                 mordal_testing::WriteBase(dir_, "pub.txk", {&server_, &client_}, false)}
            .Use();
        // A password is given only on the two channels that work with a secret key: the client's
        // for signing and the server's for receiving.
        ASSERT_EQ(LogMan(&from_, "client", nullptr, PASSWORD), V_OK);
        ASSERT_EQ(LogMan(&to_, "server", nullptr, nullptr), V_OK);
        ASSERT_EQ(LogMan(&signer_, "client", nullptr, nullptr), V_OK);
        ASSERT_EQ(LogMan(&recipient_, "server", nullptr, PASSWORD), V_OK);
    }
    void TearDown() override
    {
        for (vChannel* channel : {from_, to_, signer_, recipient_})
            LogOut(channel);
        mordal_testing::ClearSettings();
    }

    // The signature packets of data protected with the flags.
    std::string SignaturePackets(int flags, const std::string& data, std::string* message = nullptr)
    {
        Input in(data);
        Output out;
        Output signatures;
        uint32_t written = 0;
        // The ASSERT macros return without a value, so a helper that returns a string has to use
        // EXPECT; after a failure the caller still gets whatever was written.
        EXPECT_EQ(
            ProtectStream(&from_, &to_, flags, in.Stream(), out.Stream(), &written, signatures.Stream()),
            V_OK);
        if (message != nullptr)
            *message = out.Bytes();
        return signatures.Bytes();
    }
    static std::string Armored(mordal::ArmorLabel label, const std::string& bytes)
    {
        Output out;
        EXPECT_EQ(mordal::WriteArmor(out.Stream(), label,
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<uint32_t>(bytes.size())),
                  V_OK);
        return out.Bytes();
    }
    // A null signatures pointer passes a null signature stream, so the signatures have to be found
    // in the data itself, as clear-signed text needs. The empty Input made in that case is never
    // handed on.
    vResult Check(int flags, const std::string& data, const std::string* signatures)
    {
        Input in(data);
        Input packets(signatures != nullptr ? *signatures : std::string());
        return CheckSignStream(&signer_, flags, in.Stream(),
                               signatures != nullptr ? packets.Stream() : nullptr, nullptr);
    }

    static TestUser server_;
    static TestUser client_;
    testsupport::TempDir dir_{"mordal-signed-armor"};
    vChannel* from_ = nullptr;      // the client, signing
    vChannel* to_ = nullptr;        // the server, as the client knows it
    vChannel* signer_ = nullptr;    // the client, as the server knows it
    vChannel* recipient_ = nullptr; // the server, receiving
};

TestUser MordalSignedArmor::server_;
TestUser MordalSignedArmor::client_;

// The blank line after the Hash line ends the headers. The text has to bring its own final line
// end, or the block's BEGIN line would not start a line.
std::string ClearSigned(const std::string& text, const std::string& signatureBlock)
{
    return "-----BEGIN MORDL SIGNED MESSAGE-----\r\nHash: MD5\r\n\r\n" + text + signatureBlock;
}
} // namespace

TEST_F(MordalSignedArmor, ClearSignedTextChecksAgainstATextModeSignature)
{
    // Signed in text mode (lines become CR LF lines of at most 1023 characters), checked as clear-signed
    // armored text whose lines end in LF alone.
    const std::string longLine(1100, 'q');
    // The long line has 1100 characters, so text mode signs its first 1023 and drops 77. Adding
    // "tail" makes it 1104 with the same first 1023, so that row still checks. The final "last"
    // has no line end here but has one in the armored rows; both come to the same signed line.
    const std::string signedText = "first line\r\nsecond line\r\n" + longLine + "\r\nlast";
    const std::string block =
        Armored(mordal::ArmorLabel::Signature, SignaturePackets(V_SIGN | V_TEXT, signedText));
    // The asterisk is outside the Base64 alphabet, so the block is found but cannot be decoded.
    const std::string badBlock =
        "-----BEGIN MORDL SIGNATURE-----\r\n\r\nQU*D\r\n-----END MORDL SIGNATURE-----\r\n";
    // The cut keeps the BEGIN line and the whole body. The row using it also has text that differs
    // from what was signed, yet expects V_BAD_FORMAT: a malformed block is reported ahead of a
    // mismatch.
    const std::string cutBlock = block.substr(0, block.find("-----END"));
    struct Case
    {
        const char* name;
        std::string armored;
        vResult result;
    } const cases[] = {
        {"same text, other line ends",
         ClearSigned("first line\nsecond line\n" + longLine + "\nlast\n", block), V_OK},
        {"a difference past the kept 1023 characters is not signed",
         ClearSigned("first line\nsecond line\n" + longLine + "tail\nlast\n", block), V_OK},
        {"a changed line", ClearSigned("first line\nsecond lime\n" + longLine + "\nlast\n", block),
         V_BAD_SIGNATURE},
        {"a line more", ClearSigned("first line\nsecond line\n" + longLine + "\nlast\nmore\n", block),
         V_BAD_SIGNATURE},
        {"no signature block", ClearSigned("first line\n", ""), V_NO_SIGNATURE},
        {"a broken signature block", ClearSigned("first line\n", badBlock), V_BAD_FORMAT},
        {"a signature block without its end line", ClearSigned("first line\n", cutBlock), V_BAD_FORMAT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Check(V_SIGN | V_CLEAR_SIGNED, c.armored, nullptr), c.result);
    }
}

TEST_F(MordalSignedArmor, ArmoredDetachedSignatures)
{
    const std::string data = "detached data";
    // Protected with both flags, so that the checks below can ask for V_SIGN alone and for
    // V_DIGEST alone against the same packets.
    const std::string packets = SignaturePackets(V_SIGN | V_DIGEST, data);
    // The words ahead of the BEGIN line have to be passed over by the armor reader.
    const std::string armored = "leading words\r\n" + Armored(mordal::ArmorLabel::Signature, packets);
    std::string broken = armored;
    // Puts a character that is not Base64 at the end of the last line before the END line, leaving
    // the block's frame whole.
    broken.insert(broken.find("\r\n-----END"), "!");
    EXPECT_EQ(Check(V_SIGN | V_ARMORED_SIGNATURES, data, &armored), V_OK);
    EXPECT_EQ(Check(V_DIGEST | V_ARMORED_SIGNATURES, data, &armored), V_OK);
    EXPECT_EQ(Check(V_SIGN | V_ARMORED_SIGNATURES, "detached dat4", &armored), V_BAD_SIGNATURE);
    EXPECT_EQ(Check(V_SIGN | V_ARMORED_SIGNATURES, data, &broken), V_BAD_FORMAT);
    EXPECT_EQ(Check(V_SIGN, data, &armored), V_BAD_FORMAT) << "armored text read as binary packets";
    EXPECT_EQ(Check(V_SIGN | V_ARMORED_SIGNATURES, data, &packets), V_NO_SIGNATURE)
        << "binary packets hold no armor block";
}

TEST_F(MordalSignedArmor, SignaturesAppendedByUnprotectCheckAgain)
{
    // Unprotect appends each good signature as an armored block; the blocks check the data again.
    std::string message;
    // Only the protected message matters here, so the returned signature packets are dropped.
    SignaturePackets(V_SIGN, "the data", &message);
    Input in(message);
    Output out;
    int flags = V_SIGN | V_APPEND_SIGNATURES;
    uint32_t written = 0;
    ASSERT_EQ(
        UnprotectStream(&signer_, &recipient_, &flags, in.Stream(), out.Stream(), &written, nullptr, nullptr),
        V_OK);
    const std::string output = out.Bytes();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    ASSERT_EQ(output.rfind("the data", 0), 0u);
    // "the data" is 8 characters long, so whatever follows them is the appended armor.
    const std::string blocks = output.substr(8);
    EXPECT_EQ(Check(V_SIGN | V_ARMORED_SIGNATURES, "the data", &blocks), V_OK);
    EXPECT_EQ(Check(V_SIGN | V_ARMORED_SIGNATURES, "other data", &blocks), V_BAD_SIGNATURE);
}

TEST_F(MordalSignedArmor, StreamModeReadsBase64WhenArmorIsDemanded)
{
    // Consecutive stream-mode pieces of one running cipher stream, each sent as bare Base64 lines; a
    // piece that is no Base64 is refused before it touches the stream, so the next piece still reads.
    ASSERT_EQ(ChanPassword(from_, "channel", 1), V_OK);
    ASSERT_EQ(ChanPassword(signer_, "channel", 1), V_OK);
    const int flags = V_STREAM | V_ENCRYPT | V_DIGEST;
    const std::vector<std::string> pieces = {"first piece", std::string(300, 'x') + "\x1b", "third"};
    std::vector<std::string> encoded;
    // The pieces are protected in the order they are received later, because each one continues
    // the cipher stream where the one before it stopped.
    for (const std::string& piece : pieces)
    {
        std::string message;
        SignaturePackets(flags, piece, &message);
        Output lines;
        ASSERT_EQ(mordal::WriteBase64Lines(lines.Stream(),
                                           reinterpret_cast<const unsigned char*>(message.data()),
                                           static_cast<uint32_t>(message.size())),
                  V_OK);
        encoded.push_back(lines.Bytes());
    }
    const auto receive = [&](const std::string& text, int& found, std::string& data)
    {
        Input in(text);
        Output out;
        uint32_t written = 0;
        // UnprotectStream takes the flags by pointer and may change them, so they are set afresh
        // for each piece; the first call is expected to leave them as they were.
        found = flags | V_ARMORED;
        const vResult result = UnprotectStream(&signer_, &recipient_, &found, in.Stream(), out.Stream(),
                                               &written, nullptr, nullptr);
        data = out.Bytes();
        return result;
    };
    int found = 0;
    std::string data;
    EXPECT_EQ(receive(encoded[0], found, data), V_OK);
    EXPECT_EQ(data, pieces[0]);
    EXPECT_EQ(found, flags | V_ARMORED);
    std::string broken = encoded[1];
    broken.insert(broken.size() / 2, "*");
    EXPECT_EQ(receive(broken, found, data), V_BAD_FORMAT);
    EXPECT_EQ(receive(encoded[1], found, data), V_OK);
    EXPECT_EQ(data, pieces[1]);
    EXPECT_EQ(receive(encoded[2], found, data), V_OK);
    EXPECT_EQ(data, pieces[2]);
}
