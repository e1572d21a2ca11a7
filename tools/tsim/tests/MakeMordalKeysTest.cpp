// tsim --make-mordal-keys, run as the demo runs it: the four key bases land in the folder it is given,
// and nothing else in the folder it was started in (no seed of the crypto library, no lock of it).

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "testsupport/Bounds.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/CurrentFolder.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempDir.h"

namespace
{
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(TsimMordalKeys, TheKeysGoIntoTheFolderAndNothingIntoTheStartFolder)
{
    testsupport::TempDir start("tsim-start");
    testsupport::TempDir keys("tsim-keys");
    // The crypto library's own folder, named by its setting, so that the run leaves the build tree alone.
    testsupport::TempDir library("tsim-mordal-library");
    const testsupport::ScopedEnvironment bits("MORDAL_KEY_BITS", "256");
    const testsupport::ScopedEnvironment password("TSIM_MORDAL_PASSWORD", "pw");
    const testsupport::ScopedEnvironment libraryFolder("MORDLPATH", library.Path());
    for (const std::string& folder : {keys.Path(), std::string(".")})
    {
        SCOPED_TRACE(folder);
        const std::string into = folder == "." ? start.Path() : folder;
        {
            const testsupport::CurrentFolder here(start.Path());
            testsupport::ChildProcess tsim({TSIM_PROGRAM, "--make-mordal-keys", folder});
            ASSERT_TRUE(tsim.Started());
            EXPECT_TRUE(testsupport::PollUntil([&] { return !tsim.Running(); }, testsupport::EventBound));
        }
        EXPECT_EQ(Names(into), (std::set<std::string>{"gate-pub.txk", "gate-sec.txk", "server-pub.txk",
                                                      "server-sec.txk"}));
        if (into != start.Path())
        {
            EXPECT_TRUE(std::filesystem::is_empty(start.Path()));
        }
        EXPECT_TRUE(std::filesystem::exists(library / "randseed.bin"));
    }
}
} // namespace
