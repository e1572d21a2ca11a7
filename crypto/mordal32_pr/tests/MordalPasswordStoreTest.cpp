// The password fetch from the outside store (librz.so) beside the program: the values it gives from
// the environment or an owner-only file, its refusals, and a store that is not there.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "PasswordStorage.h"
#include "testsupport/CurrentFolder.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/SecretTraces.h"
#include "testsupport/TempDir.h"

namespace
{

namespace fs = std::filesystem;
using mordal32_pr::PasswordStorage;

// A folder standing for the program's folder, with the store in it.
class MordalPasswordStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::copy_file(RZ_MODULE, dir_ / "librz.so");
        store_ =
            dir_.Write("rz.store", "# passwords\nconnect.user-name=ignored\nconnect.user-password=s3cret\n");
        fs::permissions(store_, fs::perms::owner_read | fs::perms::owner_write);
    }

    std::string Fetch(const std::string& folder)
    {
        char password[16] = "unchanged";
        const PasswordStorage fetch("kestrin.ini", "connect", "user-password", password, sizeof password,
                                    folder);
        return password;
    }

    testsupport::TempDir dir_{"mordal-rz"};
    testsupport::ScopedEnvironment file_{"KESTRIN_RZ_FILE", dir_ / "rz.store"};
    std::string store_;
};

TEST_F(MordalPasswordStore, ValueFromTheEnvironmentBeforeTheOwnerOnlyFile)
{
    EXPECT_EQ(Fetch(dir_.Path()), "s3cret");
    {
        testsupport::ScopedEnvironment variable("KESTRIN_RZ_CONNECT_USER_PASSWORD", "from-env");
        EXPECT_EQ(Fetch(dir_.Path()), "from-env");
    }
    // Cut to the caller's buffer.
    testsupport::ScopedEnvironment variable("KESTRIN_RZ_CONNECT_USER_PASSWORD", "0123456789abcdefghij");
    EXPECT_EQ(Fetch(dir_.Path()), "0123456789abcde");
}

// A fetch through the store beside the program leaves no password of its file behind in the memory it
// used: not the one fetched (which only the caller's buffer holds), not the other.
TEST_F(MordalPasswordStore, AFetchLeavesNoPasswordOfTheStoreInTheMemoryItUsed)
{
    std::random_device source;
    const std::string asked = "asked-" + std::to_string(source()) + "-" + std::to_string(source());
    const std::string other = "other-" + std::to_string(source()) + "-" + std::to_string(source());
    dir_.Write("rz.store", "connect.user-password=" + asked + "\nbackup.user-password=" + other + "\n");
    static char password[64];
    testsupport::WatchedStack stack;
    {
        const testsupport::FreedBlockWatch freed({asked, other});
        stack.Run(
            [&]
            {
                const PasswordStorage fetch("kestrin.ini", "connect", "user-password", password,
                                            sizeof password, dir_.Path());
            });
        EXPECT_TRUE(freed.Found().empty()) << "a freed block held a password of the store";
    }
    EXPECT_EQ(password, asked);
    EXPECT_FALSE(stack.Holds(asked)) << "the stack held the password fetched";
    EXPECT_FALSE(stack.Holds(other)) << "the stack held the password nobody asked for";
    if (!testsupport::FreedBlockWatch::Available())
        GTEST_SKIP() << "this allocator lets no freed block be searched (the sanitizers' do)";
}

TEST_F(MordalPasswordStore, NoValueLeavesThePasswordUnchangedWithoutError)
{
    dir_.Write("rz.store", "connect.other=x\n");
    EXPECT_EQ(Fetch(dir_.Path()), "unchanged");
}

// A store file that is not there is named as missing, not taken for a store without the value.
TEST_F(MordalPasswordStore, AMissingStoreFileIsNamed)
{
    const testsupport::ScopedEnvironment missing("KESTRIN_RZ_FILE", dir_ / "none.store");
    try
    {
        Fetch(dir_.Path());
        FAIL() << "no refusal";
    }
    catch (const PasswordStorage::PasswordException& e)
    {
        EXPECT_EQ(
            std::string(e.what()),
            "Could not get value of setting [connect.user-password] from RZ <ec=2><ext_ec=2><desc=The store "
            "file " +
                dir_ / "none.store" + " is missing>");
    }
}

TEST_F(MordalPasswordStore, StoreFileOthersMayReadIsRefused)
{
    fs::permissions(store_, fs::perms::group_read, fs::perm_options::add);
    try
    {
        Fetch(dir_.Path());
        FAIL() << "no refusal";
    }
    catch (const PasswordStorage::PasswordException& e)
    {
        const std::string text = e.what();
        EXPECT_EQ(
            text.rfind(
                "Could not get value of setting [connect.user-password] from RZ <ec=3><ext_ec=13><desc=", 0),
            0u)
            << text;
        EXPECT_EQ(text.find("s3cret"), std::string::npos);
    }
}

TEST_F(MordalPasswordStore, StoreIsLookedForBesideTheProgramNotInTheCurrentFolder)
{
    testsupport::TempDir empty("mordal-rz-none");
    const testsupport::CurrentFolder here(dir_.Path());
    try
    {
        Fetch(empty.Path());
        FAIL() << "the store was found";
    }
    catch (const PasswordStorage::LoadLibraryException& e)
    {
        EXPECT_NE(std::string(e.what()).find(empty / "librz.so"), std::string::npos) << e.what();
    }
}

TEST(MordalStoreModulePath, AbsoluteNamesStayOthersJoinTheFolder)
{
    EXPECT_EQ(mordal32_pr::StoreModulePath("RZ.dll", "/opt/k"), "/opt/k/RZ.dll");
    EXPECT_EQ(mordal32_pr::StoreModulePath("/lib/RZ.dll", "/opt/k"), "/lib/RZ.dll");
    EXPECT_EQ(mordal32_pr::StoreModulePath("\\\\srv\\RZ.dll", "/opt/k"), "\\\\srv\\RZ.dll");
    EXPECT_EQ(mordal32_pr::StoreModulePath("C:RZ.dll", "/opt/k"), "C:RZ.dll");
}

} // namespace
