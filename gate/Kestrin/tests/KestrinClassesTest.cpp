/*
 * Checks how the gate turns its settings into class records. The fixture tests compose an ini
 * text, hand it to Make and run FillClassesDesc or a whole Load, then look at the class container,
 * the gate's code maps and the log. FillClassesDesc lists the classes, makes clones from the code
 * mapping and takes futures and options data from a second parameter file, the other argument of
 * Make. The tests at the end need no gate: they call the helpers for kind names, upper-casing,
 * parameter comparison and enumeration texts directly.
 */
#include "GateFixture.h"

#include "foundation/Utils/CodePage.h"

namespace
{
using gate_test::GateFixture;
using testsupport::CountOf;
using testsupport::IniText;
using TS::Data::CKestrinClass;

// Gives the Windows-1251 bytes of a UTF-8 literal, the form in which the gate's texts are compared
// here. ASCII text passes through unchanged.
std::string Cp(const char* utf8)
{
    return Library::Utils::Utf16ToCp1251(Library::Utils::Utf8ToUtf16(utf8));
}

class KestrinClasses : public GateFixture
{
protected:
    CKestrinClass* Find(const std::string& code)
    {
        // A class that is not found stays null through the cast, and a record of another type also
        // becomes null, so one null check covers both.
        return dynamic_cast<CKestrinClass*>(TS::Kestrin::GetClasses(Global())->FindClass(code));
    }
    std::vector<std::string> Codes()
    {
        // Collected from the head of the container onward, so the tests check the order of the
        // classes as well as their presence.
        std::vector<std::string> codes;
        for (auto* e = TS::Kestrin::GetClasses(Global())->GetHead(); e != nullptr; e = e->GetNext())
            codes.push_back(TS::CClassContainer::RecordOf(e)->GetClassCode());
        return codes;
    }
};

TEST_F(KestrinClasses, AMappedCodeMakesACloneThatSharesTheParentsSettings)
{
    // TQBR is mapped to another code and gets a clone, while SELF is mapped to itself and must not
    // get one. The tags are listed for TQBR alone, so those found on the clone can only come from
    // its parent.
    auto& gate = Make(IniText()
                          .Section("Classes")
                          .Key("TQBR", "desc/main.dsc")
                          .Key("SELF", "")
                          .Section("SecurityClassCodeMapping")
                          .Key("TQBR", "TQBX")
                          .Key("SELF", "SELF")
                          .Section("Tags")
                          .Key("TQBR", "EQTV|EQDP"));
    const testsupport::LogWatch log;
    gate.FillClassesDesc();

    // The clone stands directly behind its parent, ahead of the next class of the settings.
    EXPECT_EQ(Codes(), (std::vector<std::string>{"TQBR", "TQBX", "SELF"}));
    CKestrinClass* parent = Find("TQBR");
    CKestrinClass* clone = Find("TQBX");
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(parent->GetClone(), clone);
    EXPECT_EQ(clone->GetParent(), parent);
    // The clone is stored under TQBX but still answers the parent's code here; GetClassCode and
    // GetCode differ for a clone.
    EXPECT_EQ(clone->GetCode(), "TQBR");
    EXPECT_EQ(clone->GetTags(), (std::vector<std::string>{"EQTV", "EQDP"}));
    EXPECT_EQ(Find("SELF")->GetClone(), nullptr);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[INFO] Loading class [TQBR]."), 1);
    EXPECT_EQ(CountOf(text, "[INFO] Creating class [TQBX] as clone of [TQBR]."), 1);
    EXPECT_EQ(CountOf(text, "as clone of [SELF]"), 0);

    // A security of the parent goes to the clone.
    TS::CKestrinSecurity security;
    ASSERT_TRUE(security.SetClass(parent));
    EXPECT_EQ(security.GetClass(), clone);
    EXPECT_EQ(security.GetKestrinClass(), clone);
    // Null is refused and leaves the class set before in place.
    EXPECT_FALSE(security.SetClass(nullptr));
    EXPECT_EQ(security.GetClass(), clone);
}

TEST_F(KestrinClasses, AMissingParameterFileSkipsTheClassAndItsClone)
{
    // No file x.dsc is written. MISS is left out, MISC is not made for want of a parent, and the
    // loading goes on with TQBR.
    auto& gate = Make(IniText()
                          .Section("Classes")
                          .Key("MISS", "x.dsc")
                          .Key("TQBR", "desc/main.dsc")
                          .Section("SecurityClassCodeMapping")
                          .Key("MISS", "MISC"));
    const testsupport::LogWatch log;
    gate.FillClassesDesc();
    EXPECT_EQ(Codes(), (std::vector<std::string>{"TQBR"}));
    EXPECT_EQ(CountOf(log.Text(), "[ERROR] The file [x.dsc] does not exist. Skip class [MISS]."), 1)
        << log.Text();
}

TEST_F(KestrinClasses, AClonePlaceAlreadyTakenLeavesTheClassWithoutAClone)
{
    // TQBX is listed first, so the clone TQBR wants to make is refused and destroyed.
    auto& gate = Make(IniText()
                          .Section("Classes")
                          .Key("TQBX", "desc/main.dsc")
                          .Key("TQBR", "desc/main.dsc")
                          .Section("SecurityClassCodeMapping")
                          .Key("TQBR", "TQBX"));
    gate.FillClassesDesc();
    EXPECT_EQ(Codes(), (std::vector<std::string>{"TQBX", "TQBR"}));
    CKestrinClass* parent = Find("TQBR");
    ASSERT_NE(parent, nullptr);
    // The refused clone must leave no link behind in either direction, since it has been
    // destroyed: TQBR has no clone and the listed TQBX has no parent.
    EXPECT_EQ(parent->GetClone(), nullptr);
    EXPECT_EQ(Find("TQBX")->GetParent(), nullptr);
    TS::CKestrinSecurity security;
    ASSERT_TRUE(security.SetClass(parent));
    // With no clone to pass it on to, the security stays with the class it was given.
    EXPECT_EQ(security.GetClass(), parent);
}

TEST_F(KestrinClasses, TheFuturesOptionsFileMarksKindsAndFillsTheTypeCodesOnce)
{
    // The text mixes the cases on purpose: keys in lower and upper case, values that are not
    // numbers, one code given twice in different case, and a number above 16 bits.
    const std::string futOpt = IniText()
                                   .Section("FutOptClasses")
                                   .Key("spbfut", "0")
                                   .Key("SPBOPT", "1")
                                   .Key("ODD", "x")
                                   .Section("BaseClassCodeMapping")
                                   .Key("SPBOPT", "SPBFUT")
                                   .Section("BaseClassCodeMapping_SPBOPT")
                                   .Key("RI100", "RIFUT")
                                   .Section("OptionTypeCodes")
                                   .Key("call", "1")
                                   .Key("CALL", "3")
                                   .Key("put", "-2")
                                   .Key("odd", "two")
                                   .Section("FutLimitTypeCodes")
                                   .Key(Cp("денежные"), "1")
                                   .Key("Money", "70000")
                                   .Key("coll", "2")
                                   .Text();
    auto& gate =
        Make(IniText().Section("Classes").Key("SPBFUT", "").Key("SPBOPT", "").Key("ODD", "").Key("TQBR", ""),
             futOpt);
    const testsupport::LogWatch log;
    gate.FillClassesDesc();

    EXPECT_EQ(Find("SPBFUT")->GetKind(), TS::ClassKind::Futures); // the key matches without regard to case
    EXPECT_EQ(Find("SPBOPT")->GetKind(), TS::ClassKind::Options);
    // The value 'x' is no number and counts as 0, and 0 marks futures, so the class still gets a
    // kind besides the warning in the log.
    EXPECT_EQ(Find("ODD")->GetKind(), TS::ClassKind::Futures);
    EXPECT_EQ(Find("TQBR")->GetKind(), 0);
    EXPECT_TRUE(TS::Kestrin::IsFutOptClass(*Find("SPBOPT")));
    EXPECT_FALSE(TS::Kestrin::IsFutOptClass(*Find("TQBR")));
    // The class's own section [BaseClassCodeMapping_SPBOPT] is asked first and names RIFUT for
    // RI100. SI100 is not listed there, so the lookup falls back to SPBFUT, the base class of
    // SPBOPT.
    EXPECT_EQ(Find("SPBOPT")->FindFutOptEntry("RI100"), "RIFUT");
    EXPECT_EQ(Find("SPBOPT")->FindFutOptEntry("SI100"), "SPBFUT");
    // SPBFUT has neither entries of its own nor a base class, so the answer is an empty string.
    EXPECT_EQ(Find("SPBFUT")->FindFutOptEntry("SI100"), "");
    EXPECT_EQ(Find("TQBR")->FindFutOptEntry("SBER"), "");

    // Keys are upper-cased before they are stored, so call=1 and CALL=3 share one entry and the
    // later 3 stays. The four lines therefore give three entries; 'two' is no number and is stored
    // as 0.
    EXPECT_EQ(gate.GetOptionTypeCodes(),
              (std::map<std::string, int32_t>{{"CALL", 3}, {"PUT", -2}, {"ODD", 0}}));
    // Limit codes keep 16 bits: 70000 - 65536 = 4464. The Cyrillic key is upper-cased like the
    // Latin ones.
    EXPECT_EQ(gate.GetFutLimitTypeCodes(),
              (std::map<std::string, uint16_t>{{Cp("ДЕНЕЖНЫЕ"), 1}, {"COLL", 2}, {"MONEY", 4464}}));

    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[INFO] Class SPBFUT has been marked as FUT (BaseClass=)."), 1) << text;
    EXPECT_EQ(CountOf(text, "[INFO] Class SPBOPT has been marked as OPT (BaseClass=SPBFUT)."), 1);
    EXPECT_EQ(CountOf(text, "[FutOptClasses] ODD = 'x' is not a number"), 1);
    EXPECT_EQ(CountOf(text, "[OptionTypeCodes] odd = 'two' is not a number"), 1);
    EXPECT_EQ(CountOf(text,
                      "[FutLimitTypeCodes] Money = '70000' does not fit 16 bits; the limit type code is "
                      "4464"),
              1)
        << text;

    // A second load keeps the codes read by the first.
    gate.FillClassesDesc();
    EXPECT_EQ(gate.GetOptionTypeCodes().size(), 3u);
}

TEST_F(KestrinClasses, SettingsWithoutClassesAreReportedAndTheLoadGoesOn)
{
    // The settings have a [General] section but no [Classes]. That is reported in the log and does
    // not count as a failed load.
    auto& gate = Make(IniText().Section("General"));
    const testsupport::LogWatch log;
    EXPECT_EQ(gate.Load(), TS::Kestrin::LoadResult::Started);
    EXPECT_EQ(CountOf(log.Text(), settingsPath + ": section [Classes] lists no class"), 1) << log.Text();
    EXPECT_EQ(TS::Kestrin::GetClasses(Global())->GetCount(), 0u);
}

TEST(KestrinClassKinds, NamesOfTheKindsInMessages)
{
    // The table holds unnamed numbers too: 0, 6, 8 and 22 share the name UNK, so a number outside
    // the known kinds still gives a printable text.
    const std::pair<uint16_t, const char*> kinds[] = {{1, "SHR"},  {2, "BND"}, {3, "FUT"}, {4, "OPT"},
                                                      {5, "SPRD"}, {6, "UNK"}, {7, "CUR"}, {8, "UNK"},
                                                      {9, "IDX"},  {0, "UNK"}, {22, "UNK"}};
    for (const auto& [kind, name] : kinds)
        EXPECT_STREQ(TS::Kestrin::ClassKindName(kind), name) << kind;
}

TEST(KestrinUpperRu, CyrillicAndLatinLettersOfWindows1251AreUpperCased)
{
    // In Windows-1251 the letter ё lies outside the unbroken run from а to я, so shifting that run
    // alone would miss it. The digit, the spaces and the hyphen must come back unchanged.
    EXPECT_EQ(TS::Kestrin::CKestrinTS::ToUpperRu(Cp("абв ёж Limit-1 я")), Cp("АБВ ЁЖ LIMIT-1 Я"));
    EXPECT_EQ(TS::Kestrin::CKestrinTS::ToUpperRu(""), "");
}

TEST(KestrinClassRecord, SameParametersComparesTheDescriptionsInOrder)
{
    // The two classes have different codes on purpose: the comparison looks at the parameter
    // descriptions and not at the class.
    CKestrinClass a("A");
    CKestrinClass b("B");
    TS::Data::CParameter last("last");
    last.flags = 8;
    last.AddEnumValue(Library::Lang::English, "x");
    TS::Data::CParameter lot("lot");
    a.GetParDescs() = {last, lot};
    b.GetParDescs() = {last, lot};
    EXPECT_TRUE(a.SameParameters(b.GetParDescs()));
    b.GetParDescs() = {lot, last};
    EXPECT_FALSE(a.SameParameters(b.GetParDescs()));
    // Same name and flags as last, with one more enumeration value; that alone makes the
    // descriptions differ.
    TS::Data::CParameter otherValues = last;
    otherValues.AddEnumValue(Library::Lang::English, "y");
    b.GetParDescs() = {otherValues, lot};
    EXPECT_FALSE(a.SameParameters(b.GetParDescs()));
    // A list that is only the beginning of the other one does not count as equal.
    b.GetParDescs() = {last};
    EXPECT_FALSE(a.SameParameters(b.GetParDescs()));
}

TEST(KestrinClassRecord, EnumerationTextsSplitAtBars)
{
    TS::Data::CParameter parameter("status");
    // The values are filed under the language passed in, so the Russian list of the same parameter
    // stays empty.
    TS::Kestrin::CKestrinTS::ParseEnumValues(parameter, Library::Lang::English, "open|closed|auction");
    EXPECT_EQ(parameter.JoinedEnumValues(Library::Lang::English), "open|closed|auction");
    EXPECT_TRUE(parameter.EnumValues(Library::Lang::Russian).empty());
    // An empty value keeps its place: the positions of the values after it are their numbers.
    TS::Data::CParameter gap("phase");
    TS::Kestrin::CKestrinTS::ParseEnumValues(gap, Library::Lang::Russian, "open||closed");
    EXPECT_EQ(gap.EnumValues(Library::Lang::Russian), (std::vector<std::string>{"open", "", "closed"}));
}
} // namespace
