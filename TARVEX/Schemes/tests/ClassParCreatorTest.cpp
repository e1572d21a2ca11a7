// The class parameter creator: classes get their descriptions from their ".dsc" files, the built-in
// scheme and the client-specific scheme; failures are reported as Error 16 and Error 25.
#include "Schemes/ClassParCreator.h"
#include "Containers/Class.h"
#include "Containers/Container.h"
#include "Containers/GlobalData.h"
#include "foundation/Files/FileUtils.h"
#include "testsupport/IniText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The initializer registers the environment before the tests start, and GoogleTest takes ownership
// of the object; the pointer is there to give the call a place at namespace scope.
const auto* const globalLog = ::testing::AddGlobalTestEnvironment(new testsupport::LogCapture::Environment);

// A class whose own list of extra parameter names is given.
class ExtraNamesClass : public TS::CClass
{
public:
    explicit ExtraNamesClass(std::vector<std::string> extra) : m_extra(std::move(extra)) {}
    std::vector<std::string> GetExtraParNames() const override { return m_extra; }

private:
    std::vector<std::string> m_extra;
};

// Returns the class through its base type with its code set. The extra names reach the creator
// through the GetExtraParNames override.
std::unique_ptr<TS::CClass> MakeClass(const std::string& code, std::vector<std::string> extra = {})
{
    auto cls = std::make_unique<ExtraNamesClass>(std::move(extra));
    cls->SetClassCode(code);
    return cls;
}

// Writes the names as keys without values, since the key itself is the parameter name. The "Other"
// section comes first, so a reader that ignored section headings would pick up "ignored" and fail
// the tests.
std::string Dsc(const std::vector<std::string>& names)
{
    testsupport::IniText text;
    text.Section("Other").Key("ignored", "");
    text.Section("Security Dynamic Parameters");
    for (const std::string& name : names)
        text.Key(name, "");
    return text.Text();
}

std::vector<std::string> DbNames(const TS::CClass& cls)
{
    std::vector<std::string> names;
    for (const auto& element : cls.GetParDescs())
        names.push_back(element.db_name);
    return names;
}

// Relative names resolve against the program's folder, here a fresh folder of the test.
class ClassParCreator : public ::testing::Test
{
protected:
    // The override is set outside the fixture object and would last beyond it, so TearDown resets
    // it before another test resolves relative names.
    void SetUp() override { Library::FileUtils::SetModuleDirectoryOverride(dir.Path()); }
    void TearDown() override { Library::FileUtils::SetModuleDirectoryOverride(""); }

    std::string Settings(const testsupport::IniText& text) { return text.WriteTo(dir, "gateway.ini"); }

    testsupport::TempDir dir{"creator"};
};

TEST_F(ClassParCreator, FillsClassesInFileOrderWithIdentifiersFromA)
{
    dir.Write("TQBR.dsc", Dsc({"lot", "Last", "tradingstatus"}));
    const std::string settings =
        Settings(testsupport::IniText().Section("Classes").Key("TQBR", "TQBR.dsc").Key("EMPTY", ""));
    // The extra name has to follow the names from the file: "yield" becomes the fourth element
    // below.
    auto withFile = MakeClass("TQBR", {"yield"});
    // SPBFUT has no entry in the settings and EMPTY has one without a file name. Neither is an
    // error; both classes end with no descriptions.
    auto without = MakeClass("SPBFUT");
    auto emptyEntry = MakeClass("EMPTY");
    TS::CClassParCreator creator(nullptr);
    ASSERT_TRUE(creator.CreateAll({withFile.get(), without.get(), emptyEntry.get()}, settings));

    EXPECT_EQ(DbNames(*withFile), (std::vector<std::string>{"lot", "Last", "tradingstatus", "yield"}));
    const auto& descs = withFile->GetParDescs();
    // Identifiers count up from 97, the code of 'a', so the four elements get 97 to 100.
    for (std::size_t i = 0; i < descs.size(); ++i)
        EXPECT_EQ(descs[i].par_id, 97 + i);
    EXPECT_EQ(descs[0].par_info, 80u);
    EXPECT_EQ(descs[1].par_info, 69u); // "Last" keeps its spelling with the description of "last"
    // "last" is listed as PAR_F_DOUBLE|PAR_F_SCALE. 0x10 is the bit it shares with "lowoffer"
    // (0x8030), which also has the scale flag.
    EXPECT_EQ(descs[1].flags, 0x11);
    EXPECT_EQ(descs[2].JoinedEnumValues(Library::Lang::English),
              "closed|opened|closing|opening|auction|PCA|discrete auction|suspended");
    EXPECT_TRUE(without->GetParDescs().empty());
    EXPECT_TRUE(emptyEntry->GetParDescs().empty());
}

TEST_F(ClassParCreator, AFailingClassStopsTheFillWithError16And25)
{
    // The two names differ just in case, so the second counts as a duplicate of the first. In both
    // files "lot" is appended before the failure, which is why those cases keep 1 element.
    dir.Write("dup.dsc", Dsc({"lot", "LOT"}));
    dir.Write("unknown.dsc", Dsc({"lot", "nosuchpar"}));
    const std::string settings = Settings(testsupport::IniText()
                                              .Section("Classes")
                                              .Key("MISSING", "desc/none.dsc")
                                              .Key("DUP", "dup.dsc")
                                              .Key("UNKNOWN", "unknown.dsc"));
    const struct
    {
        const char* code;
        std::string cause;
        std::size_t kept; // elements appended before the failure stay
    } cases[] = {
        {"MISSING",
         "Unable to load current parameters description from file '" + dir.Path() + "/desc/none.dsc'.", 0},
        {"DUP", "[WARNING] The parameter 'LOT' is duplicated.", 1},
        {"UNKNOWN", "[WARNING] Could not find parameter 'nosuchpar' in scheme description for class UNKNOWN",
         1},
    };
    for (const auto& c : cases)
    {
        auto failing = MakeClass(c.code);
        // This class could be filled from its extra name alone, so finding it empty at the end
        // proves that the creator stopped at the failing class.
        auto after = MakeClass("AFTER", {"lot"});
        TS::CClassParCreator creator(nullptr);
        // The watch is made anew for each case, so the counts of 1 below refer to this run.
        const testsupport::LogWatch log;
        EXPECT_FALSE(creator.CreateAll({failing.get(), after.get()}, settings)) << c.code;
        const std::string text = log.Text();
        // The cause is logged once, followed by a separate message that names the class.
        EXPECT_EQ(
            testsupport::CountOf(text, "Unable to fill class parameter creator by cause: '" + c.cause + "'."),
            1)
            << text;
        EXPECT_EQ(testsupport::CountOf(text, "[CRITICAL] Loading parameters for class " +
                                                 std::string(c.code) +
                                                 " failed. Initialization stopped [err_desc=]"),
                  1)
            << text;
        EXPECT_EQ(failing->GetParDescs().size(), c.kept) << c.code;
        EXPECT_TRUE(after->GetParDescs().empty()) << c.code;
    }
}

TEST_F(ClassParCreator, ClientSchemeFromTheDefaultPathAdjustsTheAdvancedBit)
{
    const std::string settings = Settings(testsupport::IniText().Section("Classes").Key("C", "c.dsc"));
    dir.Write("c.dsc", Dsc({"last", "lot", "lowoffer"}));
    // The first entry finds its parameter by number, 69 being the Info of "last", and the second
    // by db_name. The settings name no client file, so this default path is used.
    dir.Write("desc/clientspecific.xml", "<Parameters><ParDesc Id=\"69\" Advanced=\"Y\"/>"
                                         "<ParDesc db_name=\"lowoffer\" Advanced=\"N\"/></Parameters>");
    auto cls = MakeClass("C");
    TS::CClassParCreator creator(nullptr);
    ASSERT_TRUE(creator.CreateAll({cls.get()}, settings));
    ASSERT_NE(creator.ClientScheme(), nullptr);
    const auto& descs = cls->GetParDescs();
    ASSERT_EQ(descs.size(), 3u);
    // Advanced "Y" sets 0x8000 on top of the built-in 0x11, giving 0x8011, and "N" clears it from
    // 0x8030, leaving 0x0030. A parameter without an entry keeps its flags.
    EXPECT_EQ(descs[0].flags, 0x8011); // last: Info 69
    EXPECT_EQ(descs[1].flags, 0x0000); // lot: no entry
    EXPECT_EQ(descs[2].flags, 0x0030); // lowoffer: PAR_F_LIMIT cleared
}

TEST_F(ClassParCreator, ClientSchemeFileNamedInTheSettingsWithBackslashes)
{
    // The file is written with a forward slash and named in the settings with a backslash, so the
    // load works just if the separators are converted.
    dir.Write("cfg/my.xml", "<Parameters><ParDesc db_name=\"lot\" Advanced=\"Y\"/></Parameters>");
    const std::string settings = Settings(testsupport::IniText()
                                              .Section("Files")
                                              .Key("ClientParSchemeFileName", "cfg\\my.xml")
                                              .Section("Classes")
                                              .Key("C", "c.dsc"));
    dir.Write("c.dsc", Dsc({"lot"}));
    auto cls = MakeClass("C");
    TS::CClassParCreator creator(nullptr);
    ASSERT_TRUE(creator.CreateAll({cls.get()}, settings));
    // The built-in flags of "lot" are 0, so the value seen is the bit set by the client scheme
    // alone.
    EXPECT_EQ(cls->GetParDescs().at(0).flags, 0x8000);
}

TEST_F(ClassParCreator, WithoutClientSchemeFileTheBuiltInFlagsStay)
{
    const std::string settings = Settings(testsupport::IniText().Section("Classes").Key("C", "c.dsc"));
    dir.Write("c.dsc", Dsc({"lowoffer"}));
    auto cls = MakeClass("C");
    TS::CClassParCreator creator(nullptr);
    ASSERT_TRUE(creator.CreateAll({cls.get()}, settings));
    // A missing client file is no failure: the creator reports no client scheme and "lowoffer"
    // keeps 0x8030, including the 0x8000 bit that a client entry could clear.
    EXPECT_EQ(creator.ClientScheme(), nullptr);
    EXPECT_EQ(cls->GetParDescs().at(0).flags, 0x8030);
}

TEST_F(ClassParCreator, MalformedClientSchemeFailsBeforeAnyClass)
{
    // The root element is never closed, so the file is found but fails to parse.
    dir.Write("desc/clientspecific.xml", "<Parameters>");
    const std::string settings = Settings(testsupport::IniText().Section("Classes").Key("C", "c.dsc"));
    dir.Write("c.dsc", Dsc({"lot"}));
    auto cls = MakeClass("C");
    TS::CClassParCreator creator(nullptr);
    const testsupport::LogWatch log;
    EXPECT_FALSE(creator.CreateAll({cls.get()}, settings));
    const std::string text = log.Text();
    EXPECT_EQ(
        testsupport::CountOf(text, "Unable to fill class parameter creator by cause: 'Error while loading "
                                   "client's specific scheme. . Loading scheme error. There are some xml "
                                   "errors! Invalid syntax in file '" +
                                       dir.Path() + "/desc/clientspecific.xml'"),
        1)
        << text;
    // No message about a class may appear, because the failure comes before the first class is
    // handled.
    EXPECT_EQ(testsupport::CountOf(text, "Loading parameters for class"), 0);
    EXPECT_TRUE(cls->GetParDescs().empty());
    // The failed load is not kept: the same creator fails again instead of filling without the scheme.
    EXPECT_FALSE(creator.CreateAll({cls.get()}, settings));
    // The built-in scheme is not kept either. Keeping it would make the creator look loaded and
    // let a later call fill classes without the client's changes.
    EXPECT_EQ(creator.BuiltInScheme(), nullptr);
    EXPECT_TRUE(cls->GetParDescs().empty());
}

TEST_F(ClassParCreator, SchemesAreLoadedOncePerCreator)
{
    const std::string settings = Settings(testsupport::IniText());
    TS::CClassParCreator creator(nullptr);
    // An empty class list still loads the schemes, which makes the load visible without any class
    // to fill.
    ASSERT_TRUE(creator.CreateAll({}, settings));
    const TS::CXmlParScheme* first = creator.BuiltInScheme();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Size(), 181u);
    // A client scheme that appears later is not read: nothing is loaded again.
    dir.Write("desc/clientspecific.xml", "<Parameters/>");
    ASSERT_TRUE(creator.CreateAll({}, settings));
    // The same address shows that the second call reused the scheme object instead of building an
    // equal one.
    EXPECT_EQ(creator.BuiltInScheme(), first);
    EXPECT_EQ(creator.ClientScheme(), nullptr);
}

TEST_F(ClassParCreator, IdentifiersAreEightBitsAndWrapPast159Names)
{
    TS::CClassParCreator creator(nullptr);
    // FillClass is called directly further down, so the schemes have to be loaded explicitly;
    // CreateAll is not there to do it.
    creator.LoadSchemes(Library::Ini::CIniFile(Settings(testsupport::IniText())));
    std::vector<std::string> names;
    creator.BuiltInScheme()->ForEach([&](const TS::CXmlParDesc& desc) { names.push_back(desc.dbName); });
    // Cuts the 181 distinct names to 161, two more than the 159 identifiers from 97 to 255.
    names.resize(161);
    auto cls = MakeClass("BIG");
    const testsupport::LogWatch log;
    creator.FillClass(*cls, names);
    const auto& descs = cls->GetParDescs();
    ASSERT_EQ(descs.size(), 161u);
    // Index 158 gives 97 + 158 = 255, the last value that fits; 97 + 159 = 256 wraps to 0 and 97 +
    // 160 = 257 to 1. The elements are still appended, and one warning is logged.
    EXPECT_EQ(descs[158].par_id, 255);
    EXPECT_EQ(descs[159].par_id, 0);
    EXPECT_EQ(descs[160].par_id, 1);
    EXPECT_EQ(testsupport::CountOf(log.Text(), "[WARNING] Class BIG lists 161 parameters"), 1);
}

TEST_F(ClassParCreator, CreateForClassRefusesANullClassAndReadDscFileAnEmptyName)
{
    TS::CClassParCreator creator(nullptr);
    const Library::Ini::CIniFile settings(Settings(testsupport::IniText()));
    try
    {
        // Called directly, the method throws for a null class, so the test has to fail if the next
        // line is reached.
        creator.CreateForClass(nullptr, settings);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::exception& error)
    {
        EXPECT_STREQ(error.what(), "Pointer on Class is null");
    }
    // An empty file name yields an empty list, not an error.
    EXPECT_TRUE(creator.ReadDscFile("").empty());
    // The entry without a key is skipped, and the value of "lot" plays no part in the result.
    dir.Write("blank.dsc", "[Security Dynamic Parameters]\n=x\nlot=any value\n");
    EXPECT_EQ(creator.ReadDscFile("blank.dsc"), std::vector<std::string>{"lot"});
}

TEST_F(ClassParCreator, RegistryWithoutClassesAnswersFalseAndTheClassesContainerIsWalked)
{
    TS::CGlobalData empty;
    TS::CClassParCreator withoutClasses(&empty);
    const testsupport::LogWatch log;
    // A registry without a "Classes" container makes CreateAll return false without the usual
    // failure message; a creator with no registry also returns false.
    EXPECT_FALSE(withoutClasses.CreateAll());
    EXPECT_EQ(testsupport::CountOf(log.Text(), "Unable to fill class parameter creator"), 0);
    EXPECT_FALSE(TS::CClassParCreator(nullptr).CreateAll());

    TS::CGlobalData registry;
    auto container = std::make_unique<TS::CContainer>(0, 0, 0);
    // The raw pointer is taken before ownership of the container moves to the registry, so that
    // classes can still be added to it.
    TS::CContainer* classes = container.get();
    ASSERT_TRUE(registry.RegisterContainer("Classes", std::move(container)));
    // The container takes over the class, so the pointer is fetched back from the new element for
    // the checks below.
    TS::CClass* first = static_cast<TS::CClass*>(classes->AddElement(MakeClass("A", {"lot"}))->GetData());
    TS::CClass* second =
        static_cast<TS::CClass*>(classes->AddElement(MakeClass("B", {"last", "bid"}))->GetData());
    TS::CClassParCreator creator(&registry);
    // This test writes no settings file, so the names come from the classes' own extra lists. Both
    // classes being filled shows that the walk goes past the first element.
    ASSERT_TRUE(creator.CreateAll());
    EXPECT_EQ(DbNames(*first), std::vector<std::string>{"lot"});
    EXPECT_EQ(DbNames(*second), (std::vector<std::string>{"last", "bid"}));
}
} // namespace
