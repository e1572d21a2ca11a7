#include "MordalTesting.h"

#include "platform/Program.h"
#include "testsupport/CurrentFolder.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

using mordal_testing::MessageRecorder;

namespace
{
// A clean settings record whose work and library folders are fresh temporary folders.
class MordalSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mordal_testing::ClearSettings();
        mordal::ReplaceText(&vSettings->work_dir, work.Path().c_str());
        mordal::ReplaceText(&vSettings->lib_dir, lib.Path().c_str());
        for (const char* name : {"PUBRING", "SECRING", "MYNAME"})
            ::unsetenv(name);
    }
    void TearDown() override { mordal_testing::ClearSettings(); }

    std::string Text(const char* text) const { return text != nullptr ? text : "<null>"; }

    testsupport::TempDir work{"mordal-work"};
    testsupport::TempDir lib{"mordal-lib"};
    // Given back their values at the end; SetUp removes them.
    testsupport::ScopedEnvironment pubring{"PUBRING", ""};
    testsupport::ScopedEnvironment secring{"SECRING", ""};
    testsupport::ScopedEnvironment myname{"MYNAME", ""};
};
} // namespace

TEST_F(MordalSettings, WithoutConfigurationTheDefaultsApply)
{
    EXPECT_EQ(vInit(nullptr, nullptr), V_OK);
    EXPECT_EQ(Text(vSettings->pubring), "a:\\pubring.txk");
    EXPECT_EQ(Text(vSettings->secring), "a:\\secring.txk");
    EXPECT_EQ(Text(vSettings->cfg_file), work / "mordal.cfg");
    // No configuration places the seed: it goes into the library folder the settings name.
    EXPECT_EQ(Text(vSettings->seed_file), lib / "randseed.bin");
    EXPECT_EQ(vIsContextInitialized(), V_OK);
}

// With no configuration in use, the seed (and its lock) stays out of the folder the process was started
// in, which is the work folder unless a setting names another: it goes into the folder MORDLPATH names,
// or, with none named, into the folder of the library's own file; a seed an earlier run left in the start
// folder is not taken up again. Key generation leaves nothing there.
TEST_F(MordalSettings, WithoutConfigurationTheSeedStaysOutOfTheStartFolder)
{
    testsupport::TempDir start("mordal-start");
    testsupport::TempDir named("mordal-named");
    const testsupport::CurrentFolder here(start.Path());
    const std::string leftOver = start.Write("randseed.bin", std::string(24, 'o'));
    ::chmod(leftOver.c_str(), 0600);
    const testsupport::ScopedEnvironment bits("MORDAL_KEY_BITS", "128");
    {
        mordal_testing::ClearSettings();
        const testsupport::ScopedEnvironment path("MORDLPATH", named.Path());
        ASSERT_EQ(vInit(nullptr, nullptr), V_OK);
        EXPECT_EQ(Text(vSettings->work_dir), start.Path());
        EXPECT_EQ(Text(vSettings->seed_file), named / "randseed.bin");
        vStream* secret = vTempMemStream();
        vStream* pub = vTempMemStream();
        unsigned char id[8] = {};
        EXPECT_EQ(vGenKey(id, nullptr, nullptr, secret, pub, "pw", nullptr), V_OK);
        secret->close(secret);
        pub->close(pub);
        ASSERT_EQ(vWriteRandomSeed(vSettings->seed_file, 24, 0), V_OK);
        EXPECT_EQ(named.Read("randseed.bin").size(), 24u);
        EXPECT_FALSE(std::filesystem::exists(named / "randseed.bin.lock"));
        EXPECT_EQ(start.Read("randseed.bin"), std::string(24, 'o'));
        ASSERT_EQ(::unlink(leftOver.c_str()), 0);
        EXPECT_TRUE(std::filesystem::is_empty(start.Path()));
    }
    {
        mordal_testing::ClearSettings();
        const testsupport::ScopedEnvironment path("MORDLPATH", "");
        ::unsetenv("MORDLPATH");
        ASSERT_EQ(vInit(nullptr, nullptr), V_OK);
        const std::string own = Platform::ModuleDirectoryOf(reinterpret_cast<const void*>(&vInit));
        ASSERT_FALSE(own.empty());
        EXPECT_EQ(Text(vSettings->seed_file), own + "/randseed.bin");
        EXPECT_NE(own, start.Path());
    }
    mordal_testing::ClearSettings();
    EXPECT_TRUE(std::filesystem::is_empty(start.Path()));
}

TEST_F(MordalSettings, TheFileIsFoundInTheLibraryFolderWhenTheWorkFolderLacksIt)
{
    lib.Write("mordal.cfg", "SECRING=s.txk\n");
    lib.Write("randseed.bin", std::string(24, 'x'));
    EXPECT_EQ(vInit(nullptr, nullptr), V_OK);
    EXPECT_EQ(Text(vSettings->cfg_file), lib / "mordal.cfg");
    EXPECT_EQ(Text(vSettings->secring), "s.txk");
    EXPECT_EQ(Text(vSettings->seed_file), lib / "randseed.bin");
}

// A program whose configuration lies in its own folder keeps its seed (and the seed's lock) out of the
// folder it was started in, which may be the root folder of a service: the seed goes beside the
// configuration file, and the lock file is made only in the work folder.
TEST_F(MordalSettings, TheSeedGoesBesideTheConfigurationAndNothingIntoTheStartFolder)
{
    lib.Write("mordal.cfg", "SECRING=s.txk\n");
    ASSERT_EQ(vInit(nullptr, nullptr), V_OK);
    EXPECT_EQ(Text(vSettings->cfg_file), lib / "mordal.cfg");
    EXPECT_EQ(Text(vSettings->seed_file), lib / "randseed.bin");
    ASSERT_EQ(vWriteRandomSeed(vSettings->seed_file, 24, 0), V_OK);
    EXPECT_EQ(lib.Read("randseed.bin").size(), 24u);
    EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
    EXPECT_FALSE(std::filesystem::exists(lib / "randseed.bin.lock"));
    // A seed in the work folder has its lock beside it.
    ASSERT_EQ(vWriteRandomSeed((work / "randseed.bin").c_str(), 24, 0), V_OK);
    EXPECT_TRUE(std::filesystem::exists(work / "randseed.bin.lock"));
}

TEST_F(MordalSettings, FileAndEnvironmentTakeTurns)
{
    work.Write("mordal.cfg",
               "PUBRING=x.txk\nMYNAME=file-name\nDB_USERNAME=db\nDB_USERPASSWORD=secret\nCOMPRESS=ON\n"
               "ARMOR=on\n");
    testsupport::ScopedEnvironment pub("PUBRING", "y.txk");
    testsupport::ScopedEnvironment name("MYNAME", "env-name");
    EXPECT_EQ(vInit(nullptr, nullptr), V_OK);
    EXPECT_EQ(Text(vSettings->pubring), "x.txk");   // the file wins
    EXPECT_EQ(Text(vSettings->myname), "env-name"); // the environment wins
    EXPECT_EQ(Text(vSettings->db_username), "db");
    EXPECT_EQ(Text(vSettings->db_userpassword), "secret");
    EXPECT_EQ(vSettings->flags, V_FLAG_COMPRESS | V_FLAG_ARMOR);

    work.Write("mordal.cfg", "compress = off\n");
    EXPECT_EQ(vInit(nullptr, nullptr), V_OK);
    EXPECT_EQ(vSettings->flags, V_FLAG_ARMOR);
}

TEST_F(MordalSettings, EntriesAfterAHeadingAreNotRead)
{
    work.Write("mordal.cfg", "SECRING=before.txk\n[Section]\nPUBRING=after.txk\n");
    EXPECT_EQ(vInit(nullptr, nullptr), V_OK);
    EXPECT_EQ(Text(vSettings->secring), "before.txk");
    EXPECT_EQ(Text(vSettings->pubring), "a:\\pubring.txk");
}

TEST_F(MordalSettings, QuotedValueLosesItsQuotesAndComment)
{
    work.Write("mordal.cfg", "PUBRING = 'c:\\keys\\pub.txk'   # the public keys\r\n");
    EXPECT_EQ(vInit(nullptr, nullptr), V_OK);
    EXPECT_EQ(Text(vSettings->pubring), "c:\\keys\\pub.txk");
}

TEST_F(MordalSettings, BadValuesShowTheMessageAndKeepTheDefaultsAway)
{
    const struct
    {
        const char* file;
    } cases[] = {{"ARMOR = yes\n"}, {"ARMOR=\nCOMPRESS=ON\n"}};
    for (const auto& c : cases)
    {
        mordal_testing::ClearSettings();
        mordal::ReplaceText(&vSettings->work_dir, work.Path().c_str());
        work.Write("mordal.cfg", c.file);
        MessageRecorder messages;
        EXPECT_EQ(vInit(nullptr, nullptr), V_BAD_ARGUMENT) << c.file;
        ASSERT_EQ(messages.Messages().size(), 1u) << c.file;
        EXPECT_EQ(messages.Messages()[0].kind, 1);
        EXPECT_EQ(messages.Messages()[0].title, "Error");
        EXPECT_EQ(messages.Messages()[0].text, "Wrong configuration file " + work / "mordal.cfg");
        EXPECT_EQ(vSettings->pubring, nullptr) << c.file;
        EXPECT_EQ(vSettings->seed_file, nullptr) << c.file;
    }
}

TEST_F(MordalSettings, AFailingMessageBoxGivesItsOwnResult)
{
    work.Write("mordal.cfg", "COMPRESS=maybe\n");
    MessageRecorder messages(V_ABORTED);
    EXPECT_EQ(vInit(nullptr, nullptr), V_ABORTED);
}
