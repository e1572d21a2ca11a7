#include "Certificate.h"
#include "KeyBases.h"
#include "KeyRingBuilder.h"
#include "MordalTesting.h"
#include "Rsa.h"

#include "platform/FileFaults.h"
#include "platform/FileHandle.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

using mordal_testing::MessageRecorder;
using mordal_testing::Packet;
using mordal_testing::PublicRingKey;
using mordal_testing::SecretRingKey;
using mordal_testing::TextSection;
using mordal_testing::V3SecretCertificate;
using mordal_testing::V4Certificate;

namespace
{
// Two small generated keys (the formats do not care about the size), settings naming bases in a temp
// folder, and a user record for the lookups.
class MordalKeyBases : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (vUser* key : {&first_, &second_})
        {
            vIniUser(key);
            ASSERT_EQ(mordal::GenerateKey(*key, 256, nullptr), V_OK);
        }
        first_.time = 1000;
        second_.time = 2000;
    }
    static void TearDownTestSuite()
    {
        vBurnUser(&first_);
        vBurnUser(&second_);
    }
    void SetUp() override
    {
        vIniUser(&user_);
        mordal::ReplaceText(&vSettings->secring, (dir_ / "sec.txk").c_str());
        mordal::ReplaceText(&vSettings->pubring, (dir_ / "pub.txk").c_str());
    }
    void TearDown() override
    {
        vBurnUser(&user_);
        mordal_testing::ClearSettings();
    }

    std::string Base(const std::string& name, const std::string& content)
    {
        const std::string path = dir_.Write(name, content);
        chmod(path.c_str(), 0600);
        return path;
    }
    vResult Get(const std::string& bases, const char* word, const char* password)
    {
        const char* words[] = {word};
        return vGetUser(bases.c_str(), words, word != nullptr ? 1 : 0, nullptr, &user_, nullptr, password, 0);
    }
    // vPutUser adding "petrov" with the second key to the bases, read from a memory stream; its answer.
    // With a password the secret key, under that password.
    vResult PutSecond(const std::string& bases, const char* password = nullptr, const char* userId = "petrov")
    {
        const std::string added = V4Certificate(second_, password);
        vStream* stream = vTempMemStream();
        stream->write(stream, added.data(), static_cast<int>(added.size()));
        stream->rewind_read(stream);
        const vResult result = vPutUser(bases.c_str(), userId, nullptr, -1, 0, password != nullptr ? 1 : 0, 0,
                                        stream, static_cast<long>(added.size()));
        stream->close(stream);
        return result;
    }
    // The bytes of a file as a descriptor opened before it was replaced reads them afterwards: what the
    // file system frees once that descriptor goes.
    class Held
    {
    public:
        explicit Held(const std::string& path)
        {
            EXPECT_EQ(file_.Open(path, Platform::FileAccess::Read, Platform::FileCreation::MustExist), 0);
        }
        std::string Bytes()
        {
            std::string out(1 << 16, '\0');
            EXPECT_EQ(file_.Seek(0, Platform::SeekFrom::Begin), 0);
            out.resize(file_.Read(out.data(), out.size()));
            return out;
        }

    private:
        Platform::FileHandle file_;
    };
    // The user's key works: secret then public gives the message back.
    void ExpectWorkingSecretKey()
    {
        unsigned char data[64] = "fifteen bytes!";
        int length = 15;
        ASSERT_EQ(vSecretRSA(data, sizeof data, &length, nullptr, &user_), V_OK);
        ASSERT_EQ(vPublicRSA(data, sizeof data, &length, nullptr, &user_), V_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 15), std::string("fifteen bytes!", 15));
    }
    static std::string KeyIdHex(const vUser& key) { return mordal_testing::Hex(key.key_id, 8); }

    testsupport::TempDir dir_{"mordal-keys"};
    vUser user_;
    static vUser first_;
    static vUser second_;
};

vUser MordalKeyBases::first_;
vUser MordalKeyBases::second_;

// A v3 secret key under "x" in the PGP 2.x form is read, works, and vPackUser writes it as version 4
// under the keystream cipher, which reads back under the new password.
TEST_F(MordalKeyBases, OldSecretKeyIsReadAndRewrittenAsVersionFour)
{
    const std::string ring = Base("old.pgp", SecretRingKey(V3SecretCertificate(first_, "x"), "ivanov"));
    ASSERT_EQ(Get(ring, "ivanov", "x"), V_OK);
    EXPECT_STREQ(user_.name, "ivanov");
    EXPECT_STREQ(user_.base_name, ring.c_str());
    EXPECT_EQ(KeyIdHex(user_), KeyIdHex(first_));
    ExpectWorkingSecretKey();

    const std::string packet = V4Certificate(user_, "y");
    ASSERT_GT(packet.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(packet[0]), 0x95);
    EXPECT_EQ(packet[3], 4); // version
    const std::string text = Base("new.txk", TextSection("ivanov", user_, 1, packet));
    EXPECT_EQ(Get(text, "ivanov", "x"), V_WRONG_PASSWORD);
    ASSERT_EQ(Get(text, "ivanov", "y"), V_OK);
    ExpectWorkingSecretKey();
}

TEST_F(MordalKeyBases, PasswordsEmptyWrongAndAsked)
{
    const std::string plain = V4Certificate(first_, "");
    // The cipher byte follows version, time, validity, algorithm and the two numbers.
    const std::size_t cipherAt = 3 + 8 +
                                 mordal_testing::MpiBytes(mordal_testing::Number(first_, first_.n)).size() +
                                 mordal_testing::MpiBytes(mordal_testing::Number(first_, first_.e)).size();
    EXPECT_EQ(plain[cipherAt], 0);
    const std::string open = Base("open.txk", TextSection("open", first_, 1, plain));
    EXPECT_EQ(Get(open, "open", vAskWhenNeed), V_OK); // nothing to ask for
    ExpectWorkingSecretKey();

    const std::string locked =
        Base("locked.txk", TextSection("locked", first_, 1, V4Certificate(first_, "right")));
    vBurnUser(&user_);
    EXPECT_EQ(Get(locked, "locked", "wrong"), V_WRONG_PASSWORD);
    EXPECT_EQ(user_.n, nullptr);
    EXPECT_EQ(user_.name, nullptr);
    EXPECT_EQ(Get(locked, "locked", vAskWhenNeed), V_CANCELLED); // no dialog: the password prompt cancels
    EXPECT_EQ(Get(locked, "locked", nullptr), V_OK);             // the public part needs no password
    EXPECT_EQ(user_.d, nullptr);
    EXPECT_NE(user_.n, nullptr);
}

// The 16-bit sum over the secret numbers matches for about one wrong password in a few thousand; such a
// password is still a wrong password, for both password ciphers, and never a damaged key.
TEST_F(MordalKeyBases, WrongPasswordsThatPassTheChecksumAreWrongPasswords)
{
    const std::string packets[] = {V4Certificate(first_, "right"), V3SecretCertificate(first_, "right")};
    for (const std::string& packet : packets)
    {
        SCOPED_TRACE(packet[3] == 4 ? "version 4" : "version 3");
        int otherAnswers = 0;
        for (int i = 0; i < 40000; ++i)
        {
            const std::string password = "wrong" + std::to_string(i);
            unsigned char digest[16];
            mordal::PasswordDigest(password.c_str(), digest);
            mordal::Certificate certificate;
            ASSERT_EQ(mordal::ParseCertificate(reinterpret_cast<const unsigned char*>(packet.data()),
                                               packet.size(), certificate),
                      V_OK);
            const vResult opened = mordal::OpenSecret(certificate, digest);
            mordal::WipeCertificate(certificate);
            if (opened != V_WRONG_PASSWORD)
                ++otherAnswers;
        }
        EXPECT_EQ(otherAnswers, 0);
    }
}

// Search words match as substrings; the deleter removes only the section named exactly.
TEST_F(MordalKeyBases, SearchWordsAndTheDeleter)
{
    const std::string text =
        Base("pub.txk", TextSection("ivanov", first_, 0, V4Certificate(first_, nullptr)));
    EXPECT_EQ(Get(text, "ivan", nullptr), V_OK);
    EXPECT_EQ(Get(text, "petrov", nullptr), V_NOT_FOUND);
    const char* ivan[] = {"ivan", nullptr};
    EXPECT_EQ(vDelUser(text.c_str(), ivan, nullptr, -1, 0), V_NOT_FOUND);
    EXPECT_EQ(Get(text, "ivanov", nullptr), V_OK);
    const char* ivanov[] = {"ivanov", nullptr};
    EXPECT_EQ(vDelUser(text.c_str(), ivanov, nullptr, -1, 0), V_OK);
    EXPECT_EQ(Get(text, "ivanov", nullptr), V_NOT_FOUND);
}

// Writing a key already in a ring replaces its certificate in place and keeps the signature packets
// that follow; another key under the same name and key id is refused.
TEST_F(MordalKeyBases, RingReplaceKeepsSignaturesAndRefusesAnotherKey)
{
    const std::string certificate = V4Certificate(first_, nullptr);
    const std::string signature = Packet(2, "SIGNATURE-BYTES") + Packet(12, std::string(1, '\x07'));
    const std::string ring = Base("pub.pgp", PublicRingKey(certificate, "ivanov", signature) +
                                                 PublicRingKey(V4Certificate(second_, nullptr), "petrov"));
    MessageRecorder messages;
    vStream* stream = vTempMemStream();
    stream->write(stream, certificate.data(), static_cast<int>(certificate.size()));
    ASSERT_EQ(vPutUser(ring.c_str(), "ivanov", first_.key_id, -1, first_.time, 0, first_.bits, stream,
                       static_cast<long>(certificate.size())),
              V_OK);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "This key is being registered repeatedly: ivanov\n");
    const std::string after = dir_.Read("pub.pgp");
    EXPECT_EQ(after, PublicRingKey(certificate, "ivanov", signature) +
                         PublicRingKey(V4Certificate(second_, nullptr), "petrov"));

    // The same modulus with another exponent: the same key id, another key.
    vUser other;
    vIniUser(&other);
    mordal::RsaNumbers numbers{};
    mordal::LoadNumber(first_, first_.n, numbers.n);
    mordal::MpiSetWord(numbers.e, 3);
    ASSERT_EQ(mordal::StoreKey(other, numbers, false), V_OK);
    other.time = first_.time;
    const std::string clash = V4Certificate(other, nullptr);
    stream->rewind_write(stream);
    stream->write(stream, clash.data(), static_cast<int>(clash.size()));
    stream->rewind_read(stream);
    EXPECT_EQ(vPutUser(ring.c_str(), "ivanov", nullptr, -1, 0, 0, 0, stream, static_cast<long>(clash.size())),
              V_DUPLICATE_KEY);
    EXPECT_EQ(messages.Messages().back().title, "Attention!");
    EXPECT_EQ(messages.Messages().back().text,
              "ANOTHER key public is registered with the same name and "
              "identification code\nivanov\nContact with technical support service");
    EXPECT_EQ(dir_.Read("pub.pgp"), after);
    stream->close(stream);
    vBurnUser(&other);
}

// "a.txk|b.pgp": the newer key of b.pgp replaces the one found in a.txk; vPutUser writes the first base.
TEST_F(MordalKeyBases, BaseListsNewerKeyWinsAndPutWritesTheFirst)
{
    const std::string a = Base("a.txk", TextSection("ivanov", first_, 0, V4Certificate(first_, nullptr)));
    const std::string b = Base("b.pgp", PublicRingKey(V4Certificate(second_, nullptr), "ivanov"));
    const std::string list = a + "|" + b;
    ASSERT_EQ(Get(list, "ivanov", nullptr), V_OK);
    EXPECT_EQ(KeyIdHex(user_), KeyIdHex(second_));
    EXPECT_STREQ(user_.base_name, b.c_str());
    ASSERT_EQ(Get(b + "|" + a, "ivanov", nullptr), V_OK); // the older key does not replace the newer
    EXPECT_EQ(KeyIdHex(user_), KeyIdHex(second_));

    const std::string ringBefore = dir_.Read("b.pgp");
    const std::string certificate = V4Certificate(second_, nullptr);
    vStream* stream = vTempMemStream();
    stream->write(stream, certificate.data(), static_cast<int>(certificate.size()));
    mordal::ReplaceText(&vSettings->pubring, list.c_str());
    ASSERT_EQ(
        vPutUser(nullptr, "petrov", nullptr, -1, 0, 0, 0, stream, static_cast<long>(certificate.size())),
        V_OK);
    stream->close(stream);
    EXPECT_EQ(dir_.Read("b.pgp"), ringBefore);
    EXPECT_EQ(Get(a, "petrov", nullptr), V_OK);
    EXPECT_EQ(Get(a, "ivanov", nullptr), V_OK); // the first key is still there
}

TEST_F(MordalKeyBases, HandlersByKind)
{
    const std::string ring = Base("k.pgp", PublicRingKey(V4Certificate(first_, nullptr), "ivanov"));
    EXPECT_EQ(Get(dir_ / "keys.dat", "ivanov", nullptr), V_BAD_KEY_BASE);
    vKeyBase base{};
    base.marker = V_KEY_BASE_MARKER;
    base.target = &user_;
    EXPECT_EQ(mordal::TextReader(&base, ring.c_str(), nullptr, 0, nullptr, -1), V_NOT_MY_BASE);
    EXPECT_EQ(mordal::TextDeleter(ring.c_str(), nullptr, nullptr, -1, 0), V_NOT_MY_BASE);
    EXPECT_EQ(mordal::TextWriter(ring.c_str(), "x", nullptr, -1, 0, 0, 0, nullptr, 0), V_NOT_MY_BASE);
    EXPECT_EQ(mordal::RingReader(&base, ".pgp", nullptr, 0, nullptr, -1), V_NOT_MY_BASE);

    // Rings have no deleter: the user is told, and the next base is still served.
    const std::string text = Base("k.txk", TextSection("ivanov", first_, 0, V4Certificate(first_, nullptr)));
    MessageRecorder messages;
    const char* words[] = {"ivanov", nullptr};
    EXPECT_EQ(vDelUser((ring + "|" + text).c_str(), words, nullptr, -1, 0), V_OK);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].title, "Sorry...");
    EXPECT_EQ(messages.Messages()[0].text, "Deletion keys from base " + ring + " not realized");
    EXPECT_EQ(Get(text, "ivanov", nullptr), V_NOT_FOUND);
}

int g_calls[6];
template <int I>
vResult CountingReader(vKeyBase*, const char*, const char* const*, int, const unsigned char*, long)
{
    ++g_calls[I];
    return V_NOT_MY_BASE;
}

TEST_F(MordalKeyBases, TheTablesHoldFiveReaders)
{
    const mordal::KeyBaseTables before = mordal::SavedKeyBaseTables();
    std::fill(std::begin(g_calls), std::end(g_calls), 0);
    vInstallKeyBase(CountingReader<3>, nullptr, nullptr);
    vInstallKeyBase(CountingReader<3>, nullptr, nullptr); // already there
    vInstallKeyBase(CountingReader<4>, nullptr, nullptr);
    vInstallKeyBase(CountingReader<5>, nullptr, nullptr);
    vInstallKeyBase(CountingReader<0>, nullptr, nullptr); // a sixth: not installed
    EXPECT_EQ(Get(dir_ / "keys.zzz", "ivanov", nullptr), V_BAD_KEY_BASE);
    EXPECT_EQ(g_calls[3], 1);
    EXPECT_EQ(g_calls[4], 1);
    EXPECT_EQ(g_calls[5], 1);
    EXPECT_EQ(g_calls[0], 0);
    mordal::RestoreKeyBaseTables(before);
}

// Damaged key bases give the format's result codes without reading past the data, and the keys before
// the damage, or in sections the damage does not touch, are still found; a ring holding a packet where no
// packet of its type can be is refused whole.
TEST_F(MordalKeyBases, DamagedBasesKeepTheirGoodKeys)
{
    const std::string good = PublicRingKey(V4Certificate(first_, nullptr), "ivanov");
    const std::string certificate = V4Certificate(second_, nullptr);
    std::string wide = certificate;
    wide[3 + 8] = static_cast<char>(0x05); // n claims 1281+ bits
    wide[3 + 9] = static_cast<char>(0x01);
    std::string secret = V4Certificate(second_, "");
    secret[secret.size() - 1] ^= 1; // checksum
    struct Case
    {
        const char* name;
        std::string content;
        const char* word;
        vResult expected;
        vResult goodKey = V_OK; // the look-up of the key before the damage
    };
    const Case cases[] = {
        {"cut.pgp", good + certificate.substr(0, certificate.size() - 5), "petrov", V_BAD_FORMAT},
        {"past.pgp", good + Packet(13, "petrov").substr(0, 3), "petrov", V_BAD_FORMAT},
        {"wide.pgp", good + PublicRingKey(wide, "petrov"), "petrov", V_BAD_KEY},
        {"stray.pgp", good + Packet(9, "data"), "petrov", V_BAD_KEY, V_BAD_KEY},
        {"stray-key.pgp", good + Packet(1, "key") + PublicRingKey(certificate, "petrov"), "petrov", V_BAD_KEY,
         V_BAD_KEY},
        {"sum.pgp", SecretRingKey(secret, "petrov"), "petrov", V_WRONG_PASSWORD},
        {"keyid.txk",
         TextSection("ivanov", first_, 0, V4Certificate(first_, nullptr)) +
             TextSection("petrov", second_, 0, certificate, "01020304050607"),
         "petrov", V_BAD_KEY},
        {"hex.txk",
         TextSection("ivanov", first_, 0, V4Certificate(first_, nullptr)) + "[petrov]\r\nKEY=99 0G\r\n",
         "petrov", V_BAD_KEY},
        {"field.txk", "NAME=x\r\n" + TextSection("ivanov", first_, 0, V4Certificate(first_, nullptr)),
         "ivanov", V_BAD_KEY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = Base(c.name, c.content);
        EXPECT_EQ(Get(path, c.word, std::string(c.name) == "sum.pgp" ? "" : nullptr), c.expected);
        if (std::string(c.name) != "field.txk" && std::string(c.name) != "sum.pgp")
        {
            EXPECT_EQ(Get(path, "ivanov", nullptr), c.goodKey);
        }
    }
}

// Secret bases are written owner-only through a replaced file, and a secret base others may read is
// refused.
TEST_F(MordalKeyBases, SecretBasesAreOwnerOnly)
{
    const std::string certificate = V4Certificate(first_, "pw");
    const std::string path = dir_ / "new.txk";
    vStream* stream = vTempMemStream();
    stream->write(stream, certificate.data(), static_cast<int>(certificate.size()));
    ASSERT_EQ(
        vPutUser(path.c_str(), "ivanov", nullptr, -1, 0, 1, 0, stream, static_cast<long>(certificate.size())),
        V_OK);
    stream->close(stream);
    struct stat status = {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 077, 0u);
    EXPECT_EQ(Get(path, "ivanov", "pw"), V_OK);
    chmod(path.c_str(), 0644);
    MessageRecorder messages;
    EXPECT_EQ(Get(path, "ivanov", "pw"), V_BAD_KEY_BASE);
}

// A rewrite that fails at any step (a full disk, a failed rename) leaves the old base whole.
TEST_F(MordalKeyBases, AFailedRewriteKeepsTheOldBase)
{
    const std::string text =
        Base("pub.txk", TextSection("ivanov", first_, 0, V4Certificate(first_, nullptr)));
    const std::string before = dir_.Read("pub.txk");
    const std::string certificate = V4Certificate(second_, nullptr);
    for (const Platform::FileStep step :
         {Platform::FileStep::Write, Platform::FileStep::Sync, Platform::FileStep::Rename})
    {
        vStream* stream = vTempMemStream();
        stream->write(stream, certificate.data(), static_cast<int>(certificate.size()));
        Platform::FailFileStep(step, 28 /* ENOSPC */);
        EXPECT_EQ(vPutUser(text.c_str(), "petrov", nullptr, -1, 0, 0, 0, stream,
                           static_cast<long>(certificate.size())),
                  V_IO_ERROR);
        Platform::ClearFileFaults();
        stream->close(stream);
        EXPECT_EQ(dir_.Read("pub.txk"), before);
    }
}

// A replaced base leaves none of its old bytes behind: the old file (here still read through a
// descriptor opened before) is overwritten with 0xBE when the new base takes its place.
TEST_F(MordalKeyBases, AReplacedBaseIsOverwrittenWithBE)
{
    for (const char* name : {"pub.txk", "pub.pgp"})
    {
        SCOPED_TRACE(name);
        const bool ring = std::string(name).ends_with(".pgp");
        const std::string certificate = V4Certificate(first_, nullptr);
        const std::string path = Base(name, ring ? PublicRingKey(certificate, "ivanov")
                                                 : TextSection("ivanov", first_, 0, certificate));
        const std::string before = dir_.Read(name);
        Held old(path);
        MessageRecorder messages;
        EXPECT_EQ(PutSecond(path), V_OK);
        EXPECT_EQ(old.Bytes(), std::string(before.size(), '\xBE'));
        EXPECT_TRUE(messages.Messages().empty());
        EXPECT_EQ(Get(path, "ivanov", nullptr), V_OK);
        EXPECT_EQ(Get(path, "petrov", nullptr), V_OK);
    }
}

// A base with another name (a hard-linked backup) keeps a valid base under every name: the new base
// takes the name it was written under, the other names keep the old one whole, and a message says that
// the old content stayed. A secret key is not lost through its backup.
TEST_F(MordalKeyBases, AHardLinkedBaseKeepsAValidBaseUnderEveryName)
{
    for (const char* name : {"sec.txk", "sec.pgp", "pub.txk", "pub.pgp"})
    {
        SCOPED_TRACE(name);
        const std::string kind = name;
        const bool ring = kind.ends_with(".pgp");
        const bool secret = kind.starts_with("sec");
        const char* password = secret ? "pw" : nullptr;
        const std::string certificate = V4Certificate(first_, password);
        const std::string path = Base(name, !ring ? TextSection("ivanov", first_, secret ? 1 : 0, certificate)
                                            : secret ? SecretRingKey(certificate, "ivanov")
                                                     : PublicRingKey(certificate, "ivanov"));
        const std::string before = dir_.Read(name);
        const std::string backup = dir_ / ("backup-" + kind);
        ASSERT_EQ(::link(path.c_str(), backup.c_str()), 0);
        MessageRecorder messages;
        EXPECT_EQ(PutSecond(path, password), V_OK);
        EXPECT_EQ(Get(path, "petrov", password), V_OK);
        EXPECT_EQ(Get(path, "ivanov", password), V_OK);
        EXPECT_EQ(testsupport::ReadFile(backup), before);
        EXPECT_EQ(Get(backup, "ivanov", password), V_OK);
        if (secret)
            ExpectWorkingSecretKey();
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& text = messages.Messages()[0].text;
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find("1 other name"), std::string::npos) << text;
        ASSERT_EQ(::unlink(backup.c_str()), 0);
    }

    // Removing a key rewrites the base the same way.
    const std::string path =
        Base("del.txk", TextSection("ivanov", first_, 0, V4Certificate(first_, nullptr)) +
                            TextSection("petrov", second_, 0, V4Certificate(second_, nullptr)));
    const std::string before = dir_.Read("del.txk");
    const std::string backup = dir_ / "backup-del.txk";
    ASSERT_EQ(::link(path.c_str(), backup.c_str()), 0);
    MessageRecorder messages;
    const char* petrov[] = {"petrov", nullptr};
    EXPECT_EQ(vDelUser(path.c_str(), petrov, nullptr, -1, 0), V_OK);
    EXPECT_EQ(Get(path, "petrov", nullptr), V_NOT_FOUND);
    EXPECT_EQ(testsupport::ReadFile(backup), before);
    EXPECT_EQ(Get(backup, "petrov", nullptr), V_OK);
    EXPECT_EQ(messages.Messages().size(), 1u);
}

// An old base that cannot be opened for writing, or whose overwrite fails, leaves the new base saved;
// the message names the base and the reason its old bytes stayed.
TEST_F(MordalKeyBases, AFailedOverwriteOfTheOldBaseIsReported)
{
    const struct
    {
        Platform::FileStep step;
        int after; // the runs of the step that pass first: the new base's one write
        int error;
        const char* reason;
    } cases[] = {
        {Platform::FileStep::OpenForWriting, 0, 13 /* EACCES */, "Permission denied"},
        {Platform::FileStep::Write, 1, 5 /* EIO */, "Input/output error"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        const std::string path =
            Base("pub.txk", TextSection("ivanov", first_, 0, V4Certificate(first_, nullptr)));
        const std::string before = dir_.Read("pub.txk");
        Held old(path);
        MessageRecorder messages;
        Platform::FailFileStep(c.step, c.error, 1, c.after);
        EXPECT_EQ(PutSecond(path), V_OK);
        Platform::ClearFileFaults();
        EXPECT_EQ(Get(path, "petrov", nullptr), V_OK);
        EXPECT_EQ(old.Bytes(), before);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_NE(messages.Messages()[0].text.find(path), std::string::npos) << messages.Messages()[0].text;
        EXPECT_NE(messages.Messages()[0].text.find(c.reason), std::string::npos)
            << messages.Messages()[0].text;
    }
}

// A text base gives back every user id it takes; one it could not give back is refused when written.
TEST_F(MordalKeyBases, TextBasesKeepTheUserIdsTheyTake)
{
    const std::string certificate = V4Certificate(first_, nullptr);
    struct Case
    {
        const char* userId;
        vResult written;
    } const cases[] = {
        {"ivanov & co (desk 2)", V_OK},
        {"br[ack", V_BAD_ARGUMENT},
        {"br]ack", V_BAD_ARGUMENT},
        {"two\r\nlines", V_BAD_ARGUMENT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.userId);
        const std::string path = dir_ / "ids.txk";
        ::unlink(path.c_str());
        vStream* stream = vTempMemStream();
        stream->write(stream, certificate.data(), static_cast<int>(certificate.size()));
        stream->rewind_read(stream);
        EXPECT_EQ(vPutUser(path.c_str(), c.userId, nullptr, -1, 0, 0, 0, stream,
                           static_cast<long>(certificate.size())),
                  c.written);
        stream->close(stream);
        if (c.written != V_OK)
            continue;
        vUser user;
        vIniUser(&user);
        EXPECT_EQ(vGetUser(path.c_str(), nullptr, 0, nullptr, &user, nullptr, nullptr, 0), V_OK);
        EXPECT_STREQ(user.name, c.userId);
        vBurnUser(&user);
    }
}

// No base kind takes a key without a user id: a text base would get a "[]" section its reader refuses,
// which as the first entry leaves the whole base unreadable. Nor one of blanks only, which any search for
// a name with a blank in it would find. The base stays as it was.
TEST_F(MordalKeyBases, AnEmptyOrBlankUserIdIsRefusedInEveryBaseKind)
{
    for (const char* name : {"sec.txk", "sec.pgp", "pub.txk", "pub.pgp", "new.txk", "new.pgp"})
        for (const char* userId : {"", " ", "\t", " \t "})
        {
            SCOPED_TRACE(std::string(name) + " '" + userId + "'");
            const std::string kind = name;
            const bool ring = kind.ends_with(".pgp");
            const bool fresh = kind.starts_with("new");
            const bool secret = kind.starts_with("sec");
            const char* password = secret ? "pw" : nullptr;
            const std::string certificate = V4Certificate(first_, password);
            const std::string path =
                fresh ? dir_ / name
                      : Base(name, !ring    ? TextSection("ivanov", first_, secret ? 1 : 0, certificate)
                                   : secret ? SecretRingKey(certificate, "ivanov")
                                            : PublicRingKey(certificate, "ivanov"));
            const std::string before = fresh ? "" : dir_.Read(name);
            EXPECT_EQ(PutSecond(path, password, userId), V_BAD_ARGUMENT);
            if (fresh)
            {
                EXPECT_FALSE(std::filesystem::exists(path));
                continue;
            }
            EXPECT_EQ(dir_.Read(name), before);
            EXPECT_EQ(Get(path, "ivanov", password), V_OK);
            EXPECT_EQ(Get(path, nullptr, password), V_OK);
            EXPECT_STREQ(user_.name, "ivanov");
        }
}

// Anyone who may change a public base may put another key under the server's name: a public base
// whose rights let the group or others write it is refused, as a secret base others may read is, with a
// message naming it. Read rights of others are what a public base is for.
TEST_F(MordalKeyBases, APublicBaseOthersMayChangeIsNotUsed)
{
    const std::string certificate = V4Certificate(first_, nullptr);
    for (const char* name : {"pub.txk", "pub.pgp"})
    {
        const bool ring = std::string(name).ends_with(".pgp");
        const std::string path = Base(name, ring ? PublicRingKey(certificate, "ivanov")
                                                 : TextSection("ivanov", first_, 0, certificate));
        const struct
        {
            mode_t mode;
            vResult result;
        } cases[] = {{0600, V_OK},
                     {0644, V_OK},
                     {0664, V_BAD_KEY_BASE},
                     {0646, V_BAD_KEY_BASE},
                     {0620, V_BAD_KEY_BASE}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.mode));
            // The rights are set here, whatever the umask of the process that made the file.
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
            MessageRecorder messages;
            EXPECT_EQ(Get(path, "ivanov", nullptr), c.result);
            if (c.result == V_OK)
            {
                EXPECT_TRUE(messages.Messages().empty());
                continue;
            }
            ASSERT_EQ(messages.Messages().size(), 1u);
            EXPECT_EQ(messages.Messages()[0].kind, 9);
            EXPECT_EQ(messages.Messages()[0].title, "Attention!");
            EXPECT_EQ(messages.Messages()[0].text,
                      "The public key base " + path + " may be changed by others; it is not used");
        }
    }

    // The library's own writer never leaves a public base that it would refuse, whatever the umask.
    const mode_t umask = ::umask(0);
    const std::string fresh = dir_ / "fresh.txk";
    EXPECT_EQ(PutSecond(fresh), V_OK);
    ::chmod((dir_ / "pub.txk").c_str(), 0666);
    EXPECT_EQ(PutSecond(dir_ / "pub.txk"), V_OK);
    ::umask(umask);
    for (const std::string& path : {fresh, dir_ / "pub.txk"})
    {
        struct stat status = {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 022, 0u) << path;
        EXPECT_EQ(Get(path, "petrov", nullptr), V_OK) << path;
    }
}
// Anyone who may write the folder of a base may rename a file of their own over it (another server key,
// say): a base whose folder the group or others may write is refused with a message naming the folder,
// unless the folder is sticky and the base is the process's user's own, which then only its owner may
// rename or remove.
TEST_F(MordalKeyBases, ABaseInAFolderOthersMayWriteIsNotUsed)
{
    const std::string folder = dir_ / "shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const uid_t me = ::geteuid();
    const uid_t stranger = 65534; // nobody
    const struct
    {
        mode_t mode;
        uid_t owner;
        vResult result;
    } cases[] = {
        {0755, me, V_OK},           {0777, me, V_BAD_KEY_BASE}, {0770, me, V_BAD_KEY_BASE},
        {0757, me, V_BAD_KEY_BASE}, {01777, me, V_OK},          {01777, stranger, V_BAD_KEY_BASE},
    };
    bool skipped = false;
    for (const char* name : {"sec.txk", "sec.pgp", "pub.txk", "pub.pgp"})
    {
        const std::string kind = name;
        const bool ring = kind.ends_with(".pgp");
        const bool secret = kind.starts_with("sec");
        const char* password = secret ? "pw" : nullptr;
        const std::string certificate = V4Certificate(first_, password);
        const std::string path =
            Base("shared/" + kind, !ring    ? TextSection("ivanov", first_, secret ? 1 : 0, certificate)
                                   : secret ? SecretRingKey(certificate, "ivanov")
                                            : PublicRingKey(certificate, "ivanov"));
        for (const auto& c : cases)
        {
            SCOPED_TRACE(kind + " " + std::to_string(c.mode) + (c.owner == me ? " own" : " another's"));
            if (c.owner != me && me != 0)
            {
                skipped = true; // giving a file to another user takes root
                continue;
            }
            ASSERT_EQ(::chown(path.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
            MessageRecorder messages;
            EXPECT_EQ(Get(path, "ivanov", password), c.result);
            if (c.result == V_OK)
            {
                EXPECT_TRUE(messages.Messages().empty());
                EXPECT_STREQ(user_.name, "ivanov");
                continue;
            }
            ASSERT_EQ(messages.Messages().size(), 1u);
            EXPECT_EQ(messages.Messages()[0].kind, 9);
            EXPECT_EQ(messages.Messages()[0].text, "The " + std::string(secret ? "secret" : "public") +
                                                       " key base " + path + " lies in the folder " + folder +
                                                       ", which others may write; it is not used");
        }
        ASSERT_EQ(::chown(path.c_str(), me, static_cast<gid_t>(-1)), 0);
    }
    ::chmod(folder.c_str(), 0700);
    if (skipped)
        GTEST_SKIP() << "the cases of a base owned by another user need root";
}
} // namespace
