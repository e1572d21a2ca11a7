// The reader's C interface as the gate calls it, through a freshly loaded libnyreader.so: the last
// error, the guards and their order, the walks over classes and securities with their callback
// answers, and file names from settings resolved against the program's folder.

#include "LoadedReader.h"
#include "NyFixtures.h"
#include "nygen/FuturesFiles.h"
#include "nyreader/NyReader.h"
#include "platform/Program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Walk callbacks take no user argument, so they work through two globals: g_seen collects what
// every visit saw, and g_answer is what every callback returns to the walk. The usual path of a
// test is to write fixture files into the library's folder, load them with an init call, run a
// walk and compare g_seen. The fixture holds a library copy of its own for each test, so storages
// and last error start empty, while the globals live in the test program and have to be reset
// between tests.
std::vector<std::string> g_seen;
// 1 asks the walk to go on. The other answers tried below end it at the first record.
int32_t g_answer = 1;

int32_t OnClass(const void* record)
{
    // Called by its linked name, not through NY_FN, since a callback has no reader at hand; the
    // program and the loaded library must therefore agree on the record's layout. The text is
    // copied into a string, so it stays valid after the walk.
    g_seen.push_back(get_sClassParUnitedDesc_class_code(static_cast<const sClassParUnitedDesc*>(record)));
    return g_answer;
}

int32_t OnSecurity(const sClassParUnitedDesc*, const sSecurityDesc* security)
{
    g_seen.push_back(get_sSecurityDesc_sec_code(security));
    return g_answer;
}

// Leaves the record unread, so it fits walks over different record types; the number of entries in
// g_seen is the number of visits.
int32_t OnRecord(const void*)
{
    g_seen.push_back("record");
    return g_answer;
}

// Changes the current directory for the scope.
class CurrentDirectory
{
public:
    // The old directory is taken before the change, so a path that cannot be entered throws with
    // the current directory as it was. The setting belongs to the whole process, so relative names
    // in other code are affected too while the object lives.
    explicit CurrentDirectory(const std::string& path) : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~CurrentDirectory() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

class NyReaderApi : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both globals outlive a test, and one that ended early may have left names or a stopping
        // answer behind.
        g_seen.clear();
        g_answer = 1;
    }
    // Settings of the section "Export" with the keys given, in the library's folder.
    std::string Ini(const std::vector<std::pair<std::string, std::string>>& keys)
    {
        return reader.Settings(keys);
    }
    std::string ClassFile()
    {
        // Gives the securities A1, A2, B1, B2 and B3. The sec_id restarts at 1 in each class, so
        // only the code tells A1 from B1.
        return nytest::WriteClassFile(reader.Dir(), {nytest::Class(1, "A", 2), nytest::Class(2, "B", 3)});
    }
    std::string LimitsFile(std::size_t count)
    {
        // Default records, as the tests only count them; a count of 0 gives a file without
        // records.
        return reader.Dir().Write("flimit.ny",
                                  nygen::FutLimitsBytes(std::vector<nygen::FutLimitPlan>(count)));
    }

    nytest::LoadedReader reader;
};

TEST_F(NyReaderApi, TheLastErrorIsUnknownUntilAFailureAndOutlivesLaterSuccesses)
{
    EXPECT_EQ(reader.Error(), "Unknown error");
    EXPECT_EQ(NY_FN(reader, for_each_class)(OnClass), 0);
    EXPECT_EQ(reader.Error(), "classes storage is not initialized");
    LimitsFile(1);
    // A successful init and walk follow the failure, and the text must still be the one from the
    // failed class walk.
    EXPECT_EQ(NY_FN(reader, init_nyreader_futlimits)(Ini({{"flimits", reader.Dir() / "flimit.ny"}}).c_str(),
                                                     "Export"),
              1);
    EXPECT_EQ(NY_FN(reader, for_each_futlimit)(OnRecord), 1);
    EXPECT_EQ(reader.Error(), "classes storage is not initialized");
}

TEST_F(NyReaderApi, EveryCallThatNeedsTheClassesRefusesBeforeTheirInit)
{
    // The section has no keys, so the expected text also shows that the classes are checked before
    // a missing file name is reported.
    const std::string ini = Ini({});
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"for_each_class", [&] { return NY_FN(reader, for_each_class)(OnClass); }},
        {"for_each_security", [&] { return NY_FN(reader, for_each_security)(OnSecurity); }},
        {"for_each_security_in_class",
         [&] { return NY_FN(reader, for_each_security_in_class)("A", OnSecurity); }},
        {"init_nyreader_dyn_params",
         [&] { return NY_FN(reader, init_nyreader_dyn_params)(ini.c_str(), "Export"); }},
        {"init_nyreader_dyn_params_file",
         [&] { return NY_FN(reader, init_nyreader_dyn_params_file)("data.ny"); }},
        {"init_nyreader_alerts", [&] { return NY_FN(reader, init_nyreader_alerts)(ini.c_str(), "Export"); }},
        {"for_each_dynamic_params", [&] { return NY_FN(reader, for_each_dynamic_params)(OnRecord); }},
        {"get_sSecurityDesc_last_dynamic_params",
         [&]
         {
             // The null security is never reached: the check of the classes comes first.
             unsigned char buffer[1552] = {};
             return NY_FN(reader, get_sSecurityDesc_last_dynamic_params)(nullptr, buffer);
         }},
    };
    for (const auto& [name, call] : calls)
    {
        SCOPED_TRACE(name);
        // This fails on purpose and puts another text into the last error. Without it, a call that
        // returned 0 but set no error would pass on the text left by the call before it.
        NY_FN(reader, init_nyreader_classes_file)("");
        EXPECT_EQ(call(), 0);
        EXPECT_EQ(reader.Error(), "classes storage is not initialized");
    }
    // The futures files do not need the classes.
    LimitsFile(0);
    // A positions file of zero bytes is accepted as one with no records.
    reader.Dir().Write("fclipos.ny", "");
    const std::string futures =
        Ini({{"flimits", reader.Dir() / "flimit.ny"}, {"fclipos", reader.Dir() / "fclipos.ny"}});
    EXPECT_EQ(NY_FN(reader, init_nyreader_futlimits)(futures.c_str(), "Export"), 1);
    EXPECT_EQ(NY_FN(reader, init_nyreader_futpositions)(futures.c_str(), "Export"), 1);
}

TEST_F(NyReaderApi, InvalidArgumentsAreRefusedBeforeTheClassesAreLookedAt)
{
    const auto inClass = NY_FN(reader, for_each_security_in_class);
    const std::vector<std::pair<std::function<int()>, std::string>> cases = {
        {[&] { return NY_FN(reader, for_each_security)(nullptr); }, "Invalid argument: for_each_security"},
        {[&] { return inClass(nullptr, OnSecurity); }, "Invalid argument: for_each_security_in_class"},
        {[&] { return inClass("", OnSecurity); }, "Invalid argument: for_each_security_in_class"},
        {[&] { return inClass("A", nullptr); }, "Invalid argument: for_each_security_in_class"},
        {[&] { return NY_FN(reader, init_nyreader_classes_file)(nullptr); },
         "provided classes file name is empty"},
        {[&] { return NY_FN(reader, init_nyreader_classes_file)(""); },
         "provided classes file name is empty"},
    };
    // The same texts are expected in both rounds. In the first, a null callback must give "Invalid
    // argument" although no classes are loaded, which proves the order of the two checks.
    for (const bool loaded : {false, true})
    {
        if (loaded)
        {
            ASSERT_EQ(NY_FN(reader, init_nyreader_classes_file)(ClassFile().c_str()), 1) << reader.Error();
        }
        for (const auto& [call, text] : cases)
        {
            SCOPED_TRACE(text);
            EXPECT_EQ(call(), 0);
            EXPECT_EQ(reader.Error(), text);
        }
    }
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(NyReaderApi, TheClassWalksVisitClassesAndSecuritiesInLoadOrder)
{
    ASSERT_EQ(NY_FN(reader, init_nyreader_classes_file)(ClassFile().c_str()), 1) << reader.Error();
    EXPECT_EQ(NY_FN(reader, for_each_class)(OnClass), 1);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"A", "B"}));
    g_seen.clear();
    EXPECT_EQ(NY_FN(reader, for_each_security)(OnSecurity), 1);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"A1", "A2", "B1", "B2", "B3"}));
    g_seen.clear();
    EXPECT_EQ(NY_FN(reader, for_each_security_in_class)("B", OnSecurity), 1);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"B1", "B2", "B3"}));
    g_seen.clear();
    // Class codes compare exactly: no other case, no prefix.
    for (const char* code : {"b", "C", "B "})
        EXPECT_EQ(NY_FN(reader, for_each_security_in_class)(code, OnSecurity), 1) << code;
    // An unknown class code is no failure: the walk returns 1 and visits nothing.
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(NyReaderApi, OnlyTheRecordFileWalksTakeTheAnswerTwoAsSuccess)
{
    ASSERT_EQ(NY_FN(reader, init_nyreader_classes_file)(ClassFile().c_str()), 1) << reader.Error();
    LimitsFile(3);
    ASSERT_EQ(NY_FN(reader, init_nyreader_futlimits)(Ini({{"flimits", reader.Dir() / "flimit.ny"}}).c_str(),
                                                     "Export"),
              1);
    const std::function<int()> classes = [&] { return NY_FN(reader, for_each_class)(OnClass); };
    const std::function<int()> securities = [&] { return NY_FN(reader, for_each_security)(OnSecurity); };
    const std::function<int()> limits = [&] { return NY_FN(reader, for_each_futlimit)(OnRecord); };
    const struct
    {
        const char* walk;
        // A reference, so the function objects above must outlive the table.
        const std::function<int()>& call;
        int32_t answer;
        int result;
    } cases[] = {
        {"classes", classes, 2, 0},       {"classes", classes, 0, 0}, {"classes", classes, 7, 0},
        {"securities", securities, 2, 0}, {"limits", limits, 2, 1},   {"limits", limits, 0, 0},
        {"limits", limits, -1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.walk) + " answering " + std::to_string(c.answer));
        g_seen.clear();
        g_answer = c.answer;
        EXPECT_EQ(c.call(), c.result);
        // Every answer in the table stops the walk at once, though two classes, five securities
        // and three limits are loaded. For limits, 2 means stop with result 1, while 0 and -1 stop
        // with result 0; the class and security walks return 0 for 2 as well.
        EXPECT_EQ(g_seen.size(), 1u);
    }
}

TEST_F(NyReaderApi, AFailedClassesReloadLeavesNoClasses)
{
    ASSERT_EQ(NY_FN(reader, init_nyreader_classes_file)(ClassFile().c_str()), 1) << reader.Error();
    EXPECT_EQ(NY_FN(reader, init_nyreader_classes_file)((reader.Dir() / "missing.ny").c_str()), 0);
    // The classes loaded first are gone too: A and B are not served after the failed load.
    EXPECT_EQ(NY_FN(reader, for_each_class)(OnClass), 0);
    EXPECT_EQ(reader.Error(), "classes storage is not initialized");
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(NyReaderApi, RelativeNamesResolveBesideTheProgramWhateverTheCurrentDirectory)
{
    ClassFile();
    LimitsFile(2);
    const testsupport::TempDir elsewhere("nyapi-cwd");
    // Files of the same names in the current directory must not be the ones read.
    elsewhere.Write(reader.Sub() + "/flimit.ny", nygen::FutLimitsBytes(std::vector<nygen::FutLimitPlan>(5)));
    const std::string ini =
        Ini({{"classes", reader.Sub() + "/class.ny"}, {"flimits", reader.Sub() + "/flimit.ny"}});
    // Declared after the temporary folder, so it is destroyed first and the process has left the
    // folder before that goes away.
    const CurrentDirectory cwd(elsewhere.Path());
    ASSERT_EQ(NY_FN(reader, init_nyreader_classes)(ini.c_str(), "Export"), 1) << reader.Error();
    ASSERT_EQ(NY_FN(reader, init_nyreader_futlimits)(ini.c_str(), "Export"), 1) << reader.Error();
    EXPECT_EQ(NY_FN(reader, for_each_futlimit)(OnRecord), 1);
    EXPECT_EQ(g_seen.size(), 2u);
    // A failed check names the resolved file.
    const std::string missing = Ini({{"flimits", reader.Sub() + "/none.ny"}});
    EXPECT_EQ(NY_FN(reader, init_nyreader_futlimits)(missing.c_str(), "Export"), 0);
    EXPECT_EQ(reader.Error(), "flimits file " + (reader.Dir() / "none.ny") + " can not be opened");
}

TEST_F(NyReaderApi, AnEmptyClassesKeyLoadsClassNyBesideTheProgram)
{
    // The default name lies in the program's folder itself; this is the only test that writes there.
    const std::string beside = Platform::ProgramDirectory() + "/class.ny";
    testsupport::WriteFile(beside, nygen::ClassFileBytes({nytest::Class(9, "DEFAULT", 1)}));
    const testsupport::TempDir elsewhere("nyapi-cwd");
    const CurrentDirectory cwd(elsewhere.Path());
    // The result is kept and checked only after the file is removed, because a failing ASSERT
    // leaves the test at once and would leave class.ny in the program's folder.
    const int loaded = NY_FN(reader, init_nyreader_classes)(Ini({{"classes", ""}}).c_str(), "Export");
    std::filesystem::remove(beside);
    ASSERT_EQ(loaded, 1) << reader.Error();
    // The file is already deleted here, so the walk runs on what the init loaded.
    EXPECT_EQ(NY_FN(reader, for_each_class)(OnClass), 1);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"DEFAULT"}));
}

} // namespace
