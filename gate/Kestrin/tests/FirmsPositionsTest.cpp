#include "GateFixture.h"

namespace
{
using gate_test::GateFixture;
using gate_test::SecuritySpec;
using testsupport::CountOf;
using testsupport::IniText;

class FirmsPositions : public GateFixture
{
protected:
    std::vector<std::string> Accounts()
    {
        std::vector<std::string> out;
        auto* trdAccs = TS::Kestrin::GetTrdAccs(Global());
        for (auto* e = trdAccs->GetHead(); e != nullptr; e = e->GetNext())
        {
            const auto* a = TS::CTrdAccContainer::RecordOf(e);
            std::string classes;
            for (const std::string& c : a->GetClasses())
                classes += "<" + c + ">";
            out.push_back(a->GetFirmId() + "/" + a->GetTrdAccId() + classes);
        }
        return out;
    }
    std::vector<std::string> Positions()
    {
        std::vector<std::string> out;
        auto* positions = TS::Kestrin::GetPositions(Global());
        for (auto* e = positions->GetHead(); e != nullptr; e = e->GetNext())
        {
            const auto* p = TS::CPositionContainer::RecordOf(e);
            out.push_back(p->GetFirmId() + "/" + p->GetTag() + "/" + p->GetCurrCode() + "/" +
                          p->GetBankAccId());
        }
        return out;
    }
};

TEST_F(FirmsPositions, FirmsAndTheirAccountsComeFromTheSettings)
{
    auto& gate = Make(IniText()
                          .Section("Firms")
                          .Key("F1", "CLA|CLB")
                          .Key("F2", "CLB")
                          .Key("F1", "CLC")
                          .Section("F1")
                          .Key("FirmName", "Alpha")
                          .Key("ACC1", "CLA")
                          .Key("ACC2", "CLA|CLB")
                          .Key("firmname", "CLB")
                          .Key("ACC1", "CLB")
                          .Section("F2")
                          .Key("ACC1", "CLB"));
    ASSERT_TRUE(gate.LoadFirmsAndTrdAccs());

    auto* firms = TS::Kestrin::GetFirms(Global());
    ASSERT_EQ(firms->GetCount(), 2u);
    const TS::CFirm* f1 = firms->FindFirm("F1");
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1->GetName(), "Alpha");
    EXPECT_EQ(f1->GetClasses(), (std::set<std::string>{"CLA", "CLB"})); // the first pair of F1 only
    EXPECT_EQ(firms->FindFirm("F2")->GetName(), "");
    EXPECT_EQ(Accounts(), (std::vector<std::string>{"F1/ACC1<CLA>", "F1/ACC2<CLA|CLB>", "F1/firmname<CLB>",
                                                    "F2/ACC1<CLB>"}));
}

TEST_F(FirmsPositions, BarsAtTheEndsOrInRunsOfAListNameNoClassOrTag)
{
    securities = {{"CLA", "S1", "RUB", "RUB"}};
    auto& gate = Make(IniText()
                          .Section("Classes")
                          .Key("CLA", "")
                          .Section("Tags")
                          .Key("CLA", "|T1||T2|")
                          .Section("Firms")
                          .Key("F1", "CLA|")
                          .Key("F2", "|CLA||CLB|"));
    ASSERT_EQ(gate.Load(), TS::Kestrin::LoadResult::Started);

    auto* firms = TS::Kestrin::GetFirms(Global());
    EXPECT_EQ(firms->FindFirm("F1")->GetClasses(), (std::set<std::string>{"CLA"}));
    EXPECT_EQ(firms->FindFirm("F2")->GetClasses(), (std::set<std::string>{"CLA", "CLB"}));
    EXPECT_EQ(Positions(),
              (std::vector<std::string>{"F1/T1/RUB/", "F1/T2/RUB/", "F2/T1/RUB/", "F2/T2/RUB/"}));
    gate.AddAutoTrdAcc(*firms->FindFirm("F2"), "AUTO");
    EXPECT_EQ(Accounts(), (std::vector<std::string>{"F2/AUTO<CLA><CLB>"}));
}

TEST_F(FirmsPositions, OnePositionPerTagAndCurrencyOfEachListedClass)
{
    securities = {{"CLA", "S1", "USD", "RUB"},
                  {"CLA", "S2", "RUB", "RUB"},
                  {"CLB", "S3", "EUR", "EUR"},
                  {"NOTAG", "S4", "RUB", "RUB"},
                  {"NOCUR", "S5", "", ""}};
    auto& gate = Make(IniText()
                          .Section("Classes")
                          .Key("CLA", "")
                          .Key("CLB", "")
                          .Key("NOTAG", "")
                          .Key("NOCUR", "")
                          .Section("Tags")
                          .Key("CLA", "T1|T2")
                          .Key("CLB", "LONGTAG")
                          .Key("NOCUR", "TN")
                          .Section("Firms")
                          .Key("F1", "CLA|NOTAG|NOCUR")
                          .Key("F2", "CLB|CLA"));
    const testsupport::LogWatch log;
    ASSERT_EQ(gate.Load(), TS::Kestrin::LoadResult::Started);

    EXPECT_EQ(Positions(), (std::vector<std::string>{"F1/T1/RUB/", "F1/T1/USD/", "F1/T2/RUB/", "F1/T2/USD/",
                                                     "F1/TN//", "F2/T1/RUB/", "F2/T1/USD/", "F2/T2/RUB/",
                                                     "F2/T2/USD/", "F2/LONG/EUR/"}));
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[INFO] Generated position [F1][RUB][T1]."), 1) << text;
    EXPECT_EQ(CountOf(text, "[INFO] Generated position [F2][EUR][LONGTAG]."), 1);
    EXPECT_EQ(CountOf(text, "[INFO] Generated position"), 10);

    // Generating again adds nothing.
    ASSERT_TRUE(gate.GeneratePositions());
    EXPECT_EQ(Positions().size(), 10u);
}

TEST_F(FirmsPositions, AutoGeneratedAccountsTakeTheFirmsClassesOnce)
{
    auto& gate = Make(IniText().Section("Firms").Key("F1", "CLA|CLB").Section("F1").Key("ACC1", "CLA"));
    ASSERT_TRUE(gate.LoadFirmsAndTrdAccs());
    const TS::CFirm& firm = *TS::Kestrin::GetFirms(Global())->FindFirm("F1");
    const testsupport::LogWatch log;

    gate.AddAutoTrdAcc(firm, "ACC1");
    gate.AddAutoTrdAcc(firm, "AUTO");
    gate.AddAutoTrdAcc(firm, "AUTO");

    EXPECT_EQ(Accounts(), (std::vector<std::string>{"F1/ACC1<CLA>", "F1/AUTO<CLA><CLB>"}));
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[INFO] Add auto-generated TrdAcc: [F1][AUTO]."), 1) << text;
    EXPECT_EQ(CountOf(text, "Add auto-generated TrdAcc: [F1][ACC1]"), 0);
}
} // namespace
