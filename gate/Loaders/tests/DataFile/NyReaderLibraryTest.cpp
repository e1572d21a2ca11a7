// The reader library as the gate loads it: libnyreader.so through the module loader, its walks calling
// the gate's callbacks and its records read through the accessor table it gave.

#include "Loaders/DataFile/NyReaderLibrary.h"
#include "NyReaderFiles.h"
#include "testsupport/IniText.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using TS::Kestrin::INyReader;
using TS::Kestrin::INyReaderLibrary;

// Callbacks that do what the test asks; the ones a test does not set stop the walk.
class CScriptedCallbacks : public INyReader
{
public:
    // Each takes the records the walk hands over and gives the walk's answer: nonzero goes on to
    // the next record, 0 ends it. They can be replaced between walks of one test.
    std::function<int(const sClassParUnitedDesc*)> onClass;
    std::function<int(const sClassParUnitedDesc*, const sSecurityDesc*)> onSecurity;

    // The test for an empty function matters: calling an unset std::function would throw
    // std::bad_function_call out of the walk instead of answering 0.
    int OnClass(const sClassParUnitedDesc* record) override { return onClass ? onClass(record) : 0; }
    int OnSecurity(const sClassParUnitedDesc* cls, const sSecurityDesc* record) override
    {
        return onSecurity ? onSecurity(cls, record) : 0;
    }
    int OnAlert(const sAlertDesc*) override { return 0; }
    int OnFutLimit(const sFutLimit*) override { return 0; }
    int OnFutPosition(const sFutPosition*) override { return 0; }
    // Fixed date and time keep the tests independent of the clock.
    uint32_t GetCurrentDate(bool) override { return 20261217; }
    uint32_t GetCurrentTime() override { return 120000; }
};

class NyReaderBinding : public ::testing::Test
{
protected:
    // The order counts: the data files and the settings naming them must be on disk before
    // InitClasses reads them.
    void SetUp() override
    {
        // Two classes of different shape: TQBR has a parameter and two securities, SPBFUT has one
        // security and no parameter.
        gate_test::WriteDataFiles(dir, "class 1 TQBR\n"
                                       "param 1 last flags=1 name.9=Last|L\n"
                                       "security 1 SBER\n"
                                       "security 2 GAZP\n"
                                       "class 2 SPBFUT\n"
                                       "security 3 RIH7\n"
                                       "element 1 1\n");
        settings = testsupport::IniText()
                       .Section("Export")
                       .Key("classes", dir / "class.ny")
                       .Key("dynparams", dir / "data.ny")
                       .WriteTo(dir, "gate.ini");
        library = gate_test::LoadReaderCopy(dir);
        // A fatal assertion here keeps the test body from running on a library without classes,
        // and prints the reader's own error text.
        ASSERT_TRUE(library->InitClasses(settings, "Export")) << library->GetLastError();
    }

    // Declared first so that it is destroyed last, after the library loaded from this folder has
    // been released.
    testsupport::TempDir dir{"nybinding"};
    std::string settings;
    std::shared_ptr<INyReaderLibrary> library;
    CScriptedCallbacks callbacks;
};

TEST_F(NyReaderBinding, WalksReachTheCallbacksAndTheAccessorsReadTheirRecords)
{
    const TS::Kestrin::NyRecordAccessors& read = library->Accessors();
    std::vector<std::string> seen;
    callbacks.onClass = [&](const sClassParUnitedDesc* cls)
    {
        seen.push_back(read.get_sClassParUnitedDesc_class_code(cls));
        const sParDesc* param = read.get_sClassParUnitedDesc_par_desc(cls);
        // A class without parameters gives null here. So TQBR adds its code and "last", SPBFUT
        // only its code, which makes three entries from two classes.
        if (param != nullptr)
            seen.push_back(read.get_sParDesc_db_name(param));
        return 1;
    };
    EXPECT_TRUE(library->ForEachClass(callbacks));
    EXPECT_EQ(seen, (std::vector<std::string>{"TQBR", "last", "SPBFUT"}));

    seen.clear();
    callbacks.onSecurity = [&](const sClassParUnitedDesc* cls, const sSecurityDesc* security)
    {
        // The std::string around the first part makes the following + join text.
        seen.push_back(std::string(read.get_sClassParUnitedDesc_class_code(cls)) + "/" +
                       read.get_sSecurityDesc_sec_code(security));
        return 1;
    };
    // onClass is still set from the first walk, but the expected list holds only onSecurity's
    // entries. RIH7 is left out because it belongs to SPBFUT.
    EXPECT_TRUE(library->ForEachSecurityInClass("TQBR", callbacks));
    EXPECT_EQ(seen, (std::vector<std::string>{"TQBR/SBER", "TQBR/GAZP"}));

    // A callback answering 0 stops the walk, which then fails.
    seen.clear();
    callbacks.onClass = [&](const sClassParUnitedDesc* cls)
    {
        seen.push_back(read.get_sClassParUnitedDesc_class_code(cls));
        return 0;
    };
    EXPECT_FALSE(library->ForEachClass(callbacks));
    EXPECT_EQ(seen, std::vector<std::string>{"TQBR"});
}

TEST_F(NyReaderBinding, AnExceptionOfACallbackLeavesTheWalkAndTheLibraryStaysUsable)
{
    int calls = 0;
    // The return type must be written out: the body only throws, so it would be deduced as void
    // and not fit a function returning int.
    callbacks.onClass = [&](const sClassParUnitedDesc*) -> int
    {
        ++calls;
        throw std::runtime_error("callback fault");
    };
    try
    {
        library->ForEachClass(callbacks);
        // Reached only if the walk returns normally, so a swallowed exception fails the test.
        ADD_FAILURE() << "the callback's exception did not leave the walk";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "callback fault");
    }
    EXPECT_EQ(calls, 1); // the walk stopped at the first record

    callbacks.onClass = [&](const sClassParUnitedDesc*) { return ++calls, 1; };
    EXPECT_TRUE(library->ForEachClass(callbacks));
    // One call from the broken walk plus two from this one, for TQBR and SPBFUT. A walk resuming
    // after the failed record would give 2.
    EXPECT_EQ(calls, 3);
}

TEST_F(NyReaderBinding, AFailedInitialisationAnswersFalseWithTheReadersText)
{
    // The "absent" folder is never created, so the class file cannot be opened. The library itself
    // already initialised well in SetUp.
    const std::string missing = testsupport::IniText()
                                    .Section("Export")
                                    .Key("classes", dir / "absent/class.ny")
                                    .WriteTo(dir, "missing.ini");
    EXPECT_FALSE(library->InitClasses(missing, "Export"));
    EXPECT_EQ(library->GetLastError(), "reader for classes can not be initialized");
}

TEST(NyReaderLoading, ALibraryThatCannotBeUsedGivesTheAbsentOneNamingTheCause)
{
    testsupport::TempDir dir("nyload");
    const struct
    {
        std::string path;
        std::string error;
    } cases[] = {
        {dir / "libnowhere.so",
         "the data-file reader library is not available: no file " + (dir / "libnowhere.so")},
        // A library without the reader's exports: the first entry point it lacks is named.
        {INERTO_MODULE, std::string("the data-file reader library is not available: ") + INERTO_MODULE +
                            " does not export init_nyreader_classes"},
    };
    for (const auto& c : cases)
    {
        // Loading neither throws nor gives null for an unusable file: the result can be called,
        // and its walks and initialisation answer false.
        const std::shared_ptr<INyReaderLibrary> library = TS::Kestrin::LoadNyReaderLibrary(c.path);
        // Read before any other call, so the text comes from the loading itself.
        EXPECT_EQ(library->GetLastError(), c.error);
        EXPECT_FALSE(library->InitClasses(dir / "gate.ini", "Export"));
        CScriptedCallbacks callbacks;
        EXPECT_FALSE(library->ForEachClass(callbacks));
    }
}
} // namespace
