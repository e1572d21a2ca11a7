// Saving the settings dialog's key bases: the checks in their order with the field each concerns, then
// both keys written into the library's configuration file and read back by the library.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KeyBaseSettings.h"
#include "ProviderResources.h"
#include "mordal32/Mordal32.h"
#include "shlib/Module.h"
#include "testsupport/TempDir.h"

namespace
{

using mordal32_pr::KeyBaseField;

// Allocated with vMalloc, including the closing zero, because the copies stand in the library's
// own settings and are released with vFree.
char* LibraryCopy(const std::string& text)
{
    char* copy = static_cast<char*>(vMalloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The library's work directory and configuration file pointed at a test folder for the test's life.
class MordalKeyBaseSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shlib::ThisModule().Attach(mordal32_pr::Resources(), shlib::ModuleProfile{});
        ASSERT_EQ(vInit(nullptr, nullptr), V_OK);
        // The original pointers are kept, not freed, so that TearDown can put them back.
        workDir_ = vSettings->work_dir;
        cfgFile_ = vSettings->cfg_file;
        vSettings->work_dir = LibraryCopy(dir_.Path());
        vSettings->cfg_file = LibraryCopy(dir_ / "mordal.cfg");
        // A comment and an old PUBRING line let the tests tell an untouched file from one edited
        // in place.
        dir_.Write("mordal.cfg", "# keys\r\nPUBRING=old.txk\r\n");
        dir_.Write("pub.txk", "");
        dir_.Write("sec.txk", "");
    }
    void TearDown() override
    {
        // The test's strings are freed before the saved pointers overwrite them; in the other
        // order the library's own strings would be freed.
        vFree(vSettings->work_dir);
        vFree(vSettings->cfg_file);
        vSettings->work_dir = workDir_;
        vSettings->cfg_file = cfgFile_;
    }

    testsupport::TempDir dir_{"mordal-keybases"};
    char* workDir_ = nullptr;
    char* cfgFile_ = nullptr;
};

TEST_F(MordalKeyBaseSettings, RefusalsInTheDialogsOrder)
{
    struct Case
    {
        const char* secret;
        const char* publicKeys;
        KeyBaseField field;
        const char* text;
    };
    // With both names empty the complaint is about the public keys, so that check comes first. The
    // later rows name an existing public file to reach the checks on the secret one.
    const std::vector<Case> cases = {
        {"", "", KeyBaseField::PublicKeys, "File with public keys not selected"},
        {"", "none.txk", KeyBaseField::PublicKeys, "Selected file with public keys not exist"},
        {"", "pub.txk", KeyBaseField::SecretKeys, "File with secret keys not selected"},
        {"none.txk", "pub.txk", KeyBaseField::SecretKeys, "Selected file with secret keys not exist"},
    };
    for (const Case& c : cases)
    {
        const mordal32_pr::KeyBaseSaving saving =
            mordal32_pr::SaveKeyBaseSettings(c.secret, c.publicKeys, {});
        EXPECT_FALSE(saving.saved);
        EXPECT_EQ(saving.field, c.field) << c.text;
        EXPECT_EQ(saving.text, c.text);
    }
    // After four refusals the configuration is still byte for byte what SetUp wrote.
    EXPECT_EQ(dir_.Read("mordal.cfg"), "# keys\r\nPUBRING=old.txk\r\n");
}

TEST_F(MordalKeyBaseSettings, BothKeysWrittenAsTypedAndReadAgain)
{
    const mordal32_pr::KeyBaseSaving saving =
        mordal32_pr::SaveKeyBaseSettings("sec.txk", dir_ / "pub.txk", {});
    ASSERT_TRUE(saving.saved) << saving.text;
    // PUBRING is replaced on its own line and the comment survives, while SECRING, which had no
    // line, goes to the top. One name is bare and the other a full path, and both are stored as
    // given.
    EXPECT_EQ(dir_.Read("mordal.cfg"), "SECRING=sec.txk\r\n# keys\r\nPUBRING=" + (dir_ / "pub.txk") + "\r\n");
    ASSERT_NE(vSettings->pubring, nullptr);
    // Looks for the file name within the setting, so the test does not depend on how the library
    // writes the folder.
    EXPECT_NE(std::string(vSettings->pubring).find("pub.txk"), std::string::npos) << vSettings->pubring;
}

} // namespace
