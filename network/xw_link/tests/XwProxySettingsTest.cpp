// The [proxy] section: migration of the old password-mode key, the sealed password and its key file.
#include "ProxySecret.h"
#include "ProxySettingsFile.h"
#include "XwProxySources.h"

#include "shlib/Profile.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace xw_link;

namespace
{
// Gives each test its own temporary folder holding one ini file. Reads go through the real ini
// layer, while the raw text is checked separately, so a test can tell what the reader returns from
// what the file itself holds.
class XwProxySettingsTest : public ::testing::Test
{
protected:
    // The key folder is state of the whole program and outlasts a fixture, so a folder set by one
    // test must not reach the next.
    void SetUp() override { SetProxyKeyFolder(""); }

    void Write(const std::string& text) { testsupport::WriteFile(m_file, text); }
    std::string Value(const char* key)
    {
        char buffer[512];
        shlib::ProfileGetString("proxy", key, "<none>", buffer, sizeof(buffer), m_file.c_str());
        return buffer;
    }
    std::string FileText() { return testsupport::ReadFile(m_file); }
    // Everything but the version starts at zero. The version must be set before the call, since
    // the reader refuses a record whose version it does not know.
    static xw_proxy_settings Record(int version = XW_PROXY_VERSION_29)
    {
        xw_proxy_settings record = {};
        record.version = version;
        return record;
    }

    // Declared first because the two paths below are built from it, and members are initialised in
    // order of declaration.
    const testsupport::TempDir m_dir{"xwproxy"};
    const std::string m_folder = m_dir.Path();
    const std::string m_file = m_dir / "link.ini";
};
} // namespace

// Reading also changes the file: the old key's value moves to get-password-mode and the old key is
// deleted.
TEST_F(XwProxySettingsTest, OldPasswordModeKeyIsMigrated)
{
    // The server here is a name, not a dotted address, so it lands in host_name and the numeric
    // address stays 0.
    Write("[proxy]\nuse-proxy=1\nproxy-protocol=3\nproxy-port=1080\nproxy-server-ip-address=proxy.local\n"
          "take-name-password-from-ini-file=1\nproxy-user-name=alice\n");
    xw_proxy_settings record = Record();
    EXPECT_TRUE(ReadProxySection(m_file, record));
    EXPECT_EQ(record.password_mode, 1);
    EXPECT_EQ(Value("take-name-password-from-ini-file"), "<none>");
    EXPECT_EQ(Value("get-password-mode"), "1");
    EXPECT_EQ(record.use, 1);
    EXPECT_EQ(record.kind, 3);
    EXPECT_EQ(record.port, 1080);
    EXPECT_STREQ(record.host_name, "proxy.local");
    EXPECT_EQ(record.address, 0u);
    EXPECT_STREQ(record.user_name, "alice");
}

TEST_F(XwProxySettingsTest, DefaultsAndDottedAddress)
{
    Write("[proxy]\nproxy-server-ip-address=10.1.2.3\nproxy-port=x\nip-version=IPv6\n");
    xw_proxy_settings record = Record(XW_PROXY_VERSION_1);
    EXPECT_TRUE(ReadProxySection(m_file, record));
    EXPECT_EQ(record.use, 0);
    EXPECT_EQ(record.kind, 2);
    EXPECT_EQ(record.port, 0);
    EXPECT_EQ(record.password_mode, 0);
    EXPECT_EQ(record.address, htonl(0x0A010203));
    // 23 is the Windows number for AF_INET6; Linux uses 10, so the field cannot be passed to a
    // socket call unchanged.
    EXPECT_EQ(record.address_family, 23);
    // The same file was read a moment ago, so only the version can cause this refusal.
    xw_proxy_settings bad = Record(7);
    EXPECT_FALSE(ReadProxySection(m_file, bad));
}

// A proxy port is a 16-bit number: outside 0..65535 it is not cut (70000 would be 4464, 65537 would be 1
// and name another proxy), the record holds no port, and the reader names the file, key and range.
TEST_F(XwProxySettingsTest, AProxyPortOutOfRangeIsNotCutTo16Bits)
{
    struct Case
    {
        const char* value;
        int32_t port;
        const char* refusal; // the end of the refusal's text, empty when the value is taken
    };
    const Case cases[] = {
        {"1080", 1080, ""},
        {"65535", 65535, ""},
        {"", 0, ""},
        {"65537", 0, ": [proxy] proxy-port=65537 is outside 0..65535"},
        {"70000", 0, ": [proxy] proxy-port=70000 is outside 0..65535"},
        {"-1", 0, ": [proxy] proxy-port=-1 is outside 0..65535"},
        {"8o80", 0, ": [proxy] proxy-port=8o80 is not a number in 0..65535"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        Write(std::string("[proxy]\nproxy-port=") + c.value + "\n");
        xw_proxy_settings record = Record();
        // A refused port does not fail the section: the read still succeeds, with port 0.
        EXPECT_TRUE(ReadProxySection(m_file, record));
        EXPECT_EQ(record.port, c.port);
        // Starts at a value that no case expects, which shows that the port is written on refusal
        // too.
        int32_t port = -1;
        std::string error;
        EXPECT_EQ(ReadProxyPort(m_file, port, error), c.refusal[0] == '\0');
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(error, c.refusal[0] == '\0' ? std::string() : m_file + c.refusal);
    }
}

TEST_F(XwProxySettingsTest, ClearPasswordIsReadAndRewrittenSealed)
{
    Write("[proxy]\nproxy-user-password=old secret\n");
    xw_proxy_settings record = Record();
    EXPECT_TRUE(ReadProxySection(m_file, record));
    EXPECT_STREQ(record.password, "old secret");
    EXPECT_EQ(FileText().find("old secret"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(Value("proxy-user-password").rfind(SEALED_PREFIX, 0), 0u);

    struct stat st = {};
    ASSERT_EQ(stat((m_folder + "/proxy.key").c_str(), &st), 0);
    // The mask drops the file type bits. Sealing created the key beside the ini file, readable and
    // writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The first read took the password from clear text; only this second one has to open the
    // sealed form with the stored key.
    xw_proxy_settings again = Record();
    EXPECT_TRUE(ReadProxySection(m_file, again));
    EXPECT_STREQ(again.password, "old secret");
}

TEST_F(XwProxySettingsTest, WriteSealsAndRoundTrips)
{
    xw_proxy_settings record = Record();
    record.use = 1;
    record.kind = 4;
    record.port = 3128;
    record.password_mode = 1;
    std::strcpy(record.host_name, "proxy.local");
    std::strcpy(record.user_name, "bob");
    std::strcpy(record.password, "p@ss:word");
    std::string error;
    ASSERT_TRUE(WriteProxySection(m_file, record, error)) << error;
    const std::string text = FileText();
    EXPECT_EQ(text.find("p@ss:word"), std::string::npos);
    EXPECT_NE(text.find("proxy-protocol=4"), std::string::npos);
    EXPECT_NE(text.find("proxy-server-ip-address=proxy.local"), std::string::npos);

    xw_proxy_settings back = Record();
    EXPECT_TRUE(ReadProxySection(m_file, back));
    EXPECT_STREQ(back.password, "p@ss:word");
    EXPECT_STREQ(back.user_name, "bob");
    EXPECT_EQ(back.port, 3128);

    // Another key cannot open it: the password is then empty, never garbage.
    std::filesystem::remove(m_folder + "/proxy.key");
    xw_proxy_settings lost = Record();
    // Unlike a bad port, a password that cannot be opened makes the whole read return false.
    EXPECT_FALSE(ReadProxySection(m_file, lost));
    EXPECT_STREQ(lost.password, "");
}

TEST_F(XwProxySettingsTest, UnsafeKeyFileIsRefusedAndNothingStoredInClear)
{
    const std::string keys = m_folder + "/keys";
    std::filesystem::create_directory(keys);
    std::ofstream(keys + "/proxy.key") << std::string(32, 'k');
    // The mode is set explicitly because the one the stream creates depends on the umask. The
    // temporary stream has already closed the file by now.
    chmod((keys + "/proxy.key").c_str(), 0644);
    SetProxyKeyFolder(keys);
    xw_proxy_settings record = Record();
    std::strcpy(record.password, "topsecret");
    std::string error;
    EXPECT_FALSE(WriteProxySection(m_file, record, error));
    EXPECT_NE(error.find("mode 0600"), std::string::npos) << error;
    EXPECT_EQ(error.find("topsecret"), std::string::npos);
    EXPECT_EQ(FileText().find("topsecret"), std::string::npos);
    EXPECT_EQ(Value("proxy-user-password"), "");
    SetProxyKeyFolder("");
}

TEST_F(XwProxySettingsTest, TamperedSealedValueIsNotOpened)
{
    std::string sealed, error;
    ASSERT_TRUE(SealProxyPassword(m_file, "pw", sealed, error));
    std::string password;
    bool wasSealed = false;
    EXPECT_TRUE(OpenProxyPassword(m_file, sealed, password, wasSealed));
    EXPECT_TRUE(wasSealed);
    EXPECT_EQ(password, "pw");
    std::string damaged = sealed;
    const size_t at = std::strlen(SEALED_PREFIX) + 24; // inside the cipher text
    // Swapping A and B guarantees a real change that stays within the base64 alphabet, so it is
    // the seal that refuses the value and not the decoder.
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(OpenProxyPassword(m_file, damaged, password, wasSealed));
    // The string still held "pw" from the successful call, so a failed open must clear its output.
    EXPECT_EQ(password, "");
    // A clear value that merely starts like a sealed one is taken as it is.
    EXPECT_TRUE(OpenProxyPassword(m_file, "sealed1:not base64!", password, wasSealed));
    EXPECT_FALSE(wasSealed);
    EXPECT_EQ(password, "sealed1:not base64!");
}
