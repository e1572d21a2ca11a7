// The file-backed registry: keys opened and created part by part, typed values written and read back,
// and every failure with its warning.

#include "shell/Registry.h"

#include "shell/EnvironmentSnapshot.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace
{
using namespace Library::Registry;

// Checks the file-backed registry through its public calls, each test against a temporary store
// folder of its own. The fixture points the registry at that folder before the test body runs,
// since opened keys and the environment snapshot both read whichever folder is set at the time.
// Tests write through one key, open the path again and compare return values, out parameters and
// the captured log text. The last test goes one layer up and follows a stored value into the
// snapshot's facts and its printed text.
class ShellRegistry : public ::testing::Test
{
protected:
    // Members are constructed before this body runs, so the folder's path is already known here.
    ShellRegistry() { SetStoreFolder(store.Path()); }
    // The body runs before `store` is destroyed, so the registry has let go of the path by the
    // time the folder object ends.
    ~ShellRegistry() override { SetStoreFolder(""); }

    testsupport::TempDir store{"registry"};
};

TEST_F(ShellRegistry, CreatedKeysKeepTheirValuesForTheNextOpen)
{
    const testsupport::LogWatch log;
    {
        // The two flags are create and write. The key lives only in this block, so the reads below
        // go through newly opened keys.
        const KeyPtr key =
            OpenKeyPath(RootKey::LocalMachine, "Software\\Vesk\\LocalDumps\\kestrin", true, true);
        ASSERT_TRUE(key);
        EXPECT_TRUE(WriteDword(*key, "DumpType", 2));
        EXPECT_TRUE(WriteDword(*key, "DumpCount", 7));
        EXPECT_TRUE(WriteDword(*key, "DumpCount", 10)); // replaces the former value
        // Tab and newline separate fields and records in the values file and a backslash begins an
        // escape there, so this text survives only if the writer escapes all three.
        EXPECT_TRUE(WriteExpandString(*key, "DumpFolder", "/opt/gw\ttab\\and\nline"));
    }
    // Opening the parent and then a relative path has to reach the same key as the single full
    // path above.
    const KeyPtr parent = OpenKeyPath(RootKey::LocalMachine, "Software\\Vesk", false, false);
    ASSERT_TRUE(parent);
    const KeyPtr key = OpenKeyPath(*parent, "LocalDumps\\kestrin", false, false);
    ASSERT_TRUE(key);
    // Starts at a value that was never written, so a read that leaves it alone cannot pass.
    uint32_t number = 99;
    EXPECT_TRUE(ReadDword(*key, "DumpType", number));
    EXPECT_EQ(number, 2u);
    EXPECT_TRUE(ReadDword(*key, "DumpCount", number));
    EXPECT_EQ(number, 10u);
    std::string text;
    EXPECT_TRUE(ReadString(*key, "DumpFolder", text));
    EXPECT_EQ(text, "/opt/gw\ttab\\and\nline");
    EXPECT_TRUE(OpenKeyPath(RootKey::LocalMachine, "", false, false)) << "an empty path opens the root";
    EXPECT_EQ(log.Text().find("Could not"), std::string::npos) << log.Text();
}

TEST_F(ShellRegistry, KeyPathFailuresPostWarningEighteen)
{
    // Only this much of the path exists: 'FTH' is then missing at the last part, while 'Other' is
    // missing one part earlier.
    ASSERT_TRUE(OpenKeyPath(RootKey::LocalMachine, "Software\\Microsoft", true, false));
    // A file where a key's folder would be: no key, and not an absent one either.
    testsupport::WriteFile(store.Path() + "/HKEY_LOCAL_MACHINE/Software/Microsoft/Blocked", "");
    struct Case
    {
        std::string path;
        bool create;
        Absent absent;
        // Looked up as a substring, so a case may give only the beginning of its line.
        std::string warning; // empty: none
    };
    // Quiet silences an absent key and nothing else. 'Blocked' has the same reason number, 2, as
    // the missing 'FTH' and still warns; the part names '..' and 'a/b' are refused with 22 whether
    // or not the key is to be created.
    const std::vector<Case> cases = {
        {"Software\\Microsoft\\FTH", false, Absent::Warn,
         "Could not open subkey 'FTH' of path 'Software\\Microsoft\\FTH' [Reason='(2):No such file or "
         "directory']"},
        {"Software\\Microsoft\\FTH", false, Absent::Quiet, ""},
        {"Software\\Other\\FTH", false, Absent::Quiet, ""},
        {"Software\\Microsoft\\Blocked", false, Absent::Quiet,
         "Could not open subkey 'Blocked' of path 'Software\\Microsoft\\Blocked' [Reason='(2):"},
        {"Software\\..\\..\\etc", true, Absent::Quiet,
         "Could not create unexisting subkey '..' of path 'Software\\..\\..\\etc' "
         "[Reason='(22):Invalid argument']"},
        {"Software\\a/b", false, Absent::Quiet,
         "Could not open subkey 'a/b' of path 'Software\\a/b' [Reason='(22):Invalid argument']"},
    };
    for (const Case& c : cases)
    {
        // A new watch for each case keeps one case's warning out of the next one's count.
        const testsupport::LogWatch log;
        EXPECT_FALSE(OpenKeyPath(RootKey::LocalMachine, c.path, c.create, false, c.absent)) << c.path;
        if (c.warning.empty())
        {
            EXPECT_EQ(log.Text().find("Could not"), std::string::npos) << c.path << "\n" << log.Text();
        }
        else
        {
            EXPECT_EQ(testsupport::CountOf(log.Text(), c.warning), 1) << c.path << "\n" << log.Text();
        }
    }
    // Taken as folders, 'Software\..\..\etc' would climb from Software to the root key's folder,
    // then to the store, and end at this path.
    EXPECT_FALSE(std::filesystem::exists(store.Path() + "/etc"));
}

TEST_F(ShellRegistry, ValueFailuresPostWarningsNineteenAndTwenty)
{
    {
        const KeyPtr key = OpenKeyPath(RootKey::CurrentUser, "Gateway", true, true);
        ASSERT_TRUE(key);
        ASSERT_TRUE(WriteDword(*key, "Count", 3));
        ASSERT_TRUE(WriteExpandString(*key, "Folder", "x"));
        // The two lengths enclose the limit on reading: 259 characters are read back, 260 are
        // written without complaint but fail when read.
        ASSERT_TRUE(WriteExpandString(*key, "Long", std::string(260, 'a')));
        ASSERT_TRUE(WriteExpandString(*key, "Fits", std::string(259, 'b')));
    }
    // Adds records that the calls above do not produce, in the form type, tab, name, tab, data.
    // 4294967296 is one more than a uint32_t can hold; the list holds two strings, each ended by
    // an escaped zero.
    store.Write("HKEY_CURRENT_USER/Gateway/.values",
                store.Read("HKEY_CURRENT_USER/Gateway/.values") +
                    "REG_DWORD\tHuge\t4294967296\nREG_MULTI_SZ\tList\tfirst\\0second\\0\n");
    const KeyPtr key = OpenKeyPath(RootKey::CurrentUser, "Gateway", false, false);
    ASSERT_TRUE(key);

    const testsupport::LogWatch log;
    // Both out parameters start with leftovers, so the checks for 0 and "" prove that a failed
    // read clears them.
    uint32_t number = 5;
    std::string text = "old";
    EXPECT_FALSE(ReadDword(*key, "Missing", number));
    EXPECT_EQ(number, 0u);
    EXPECT_FALSE(ReadDword(*key, "Folder", number));
    EXPECT_FALSE(ReadDword(*key, "Huge", number));
    EXPECT_FALSE(ReadString(*key, "Count", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(ReadString(*key, "Long", text));
    EXPECT_TRUE(ReadString(*key, "Fits", text));
    EXPECT_EQ(text.size(), 259u);
    // A multi-string value is read as a plain string by taking its first entry only.
    EXPECT_TRUE(ReadString(*key, "List", text));
    EXPECT_EQ(text, "first");
    EXPECT_FALSE(WriteDword(*key, "Count", 10)) << "the key was opened for reading";

    const std::string written = log.Text();
    // Six calls above fail and six warnings are listed; a count of exactly 1 also catches a
    // failure reported twice.
    for (const std::string& warning :
         {std::string(
              "Could not get value of registry key 'Missing' [Reason='(2):No such file or directory']"),
          std::string("Could not get value of registry key 'Folder' [Reason='Wrong data type - not dword']"),
          std::string("Could not get value of registry key 'Huge' [Reason='Wrong data size - not dword']"),
          std::string("Could not get value of registry key 'Count' [Reason='Wrong data type - not string']"),
          std::string("Could not get value of registry key 'Long' [Reason='(75):"),
          std::string("Could not set registry key value 'Count=10' [Reason='(13):Permission denied']")})
        EXPECT_EQ(testsupport::CountOf(written, warning), 1) << warning << "\n" << written;
}

TEST_F(ShellRegistry, TheSnapshotReadsTheFaultTolerantHeapSwitch)
{
    {
        const testsupport::LogWatch log;
        // An empty store, as on every first run: no line and no warning.
        EXPECT_FALSE(Library::Env::CollectSnapshotFacts().faultTolerantHeap.has_value());
        EXPECT_EQ(log.Text().find("Could not"), std::string::npos) << log.Text();
    }
    // The 0 pass comes second, replacing the stored 1, and shows that a stored 0 gives a present
    // fact that is false, unlike the empty store's missing fact.
    for (const uint32_t enabled : {1u, 0u})
    {
        const KeyPtr key = OpenKeyPath(RootKey::LocalMachine, "Software\\Microsoft\\FTH", true, true);
        ASSERT_TRUE(key);
        ASSERT_TRUE(WriteDword(*key, "Enabled", enabled));
        // The writing key is still open here, so a written value must be readable before its key
        // is closed.
        const Library::Env::SnapshotFacts facts = Library::Env::CollectSnapshotFacts();
        ASSERT_TRUE(facts.faultTolerantHeap.has_value());
        EXPECT_EQ(*facts.faultTolerantHeap, enabled != 0);
        const std::string text = Library::Env::BuildSysInfoText(facts);
        // The line breaks and the following 'UTC bias' label fix the line's place as well as its
        // wording.
        EXPECT_NE(text.find(std::string("\nFault Tolerant Heap: ") +
                            (enabled != 0 ? "Enabled." : "Disabled.") + "\nUTC bias: "),
                  std::string::npos)
            << text;
    }
}
} // namespace
