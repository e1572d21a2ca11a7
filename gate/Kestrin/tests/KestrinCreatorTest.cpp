/*
 * Checks the factory that makes the gate's objects and the containers those objects bring along.
 * CreateGlobalData comes first, because CreateKernel and CreateScheduleController work on its
 * result; the accessors such as GetSecurities then find the containers in it. The container tests
 * let Make build the gate and add records by hand to see which duplicates are refused. The last
 * test runs the class parameter creator, which loads its schemes from the settings before it fills
 * a class.
 */
#include "Kestrin/KestrinCreator.h"
#include "Kestrin/KestrinClassParCreator.h"
#include "Loaders/FileLoaders.h"

#include "Containers/PriceRangeContainers.h"
#include "GateFixture.h"
#include "Kernel/ScheduleControl.h"
#include "Kernel/ScheduleController.h"

namespace
{
using gate_test::GateFixture;
using testsupport::CountOf;
using testsupport::IniText;
using TS::Kestrin::CKestrinCreator;

TEST(KestrinCreator, UserCommandsAreWerParseAndUpdateInAnyCase)
{
    // One matching argument at any position is enough, and case does not matter. The whole
    // argument has to match: "updater" and " wer" with its leading blank are no commands, nor is
    // an empty list.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"UPDATE"}, true}, {{"x", "wer"}, true}, {{"Parse"}, true}, {{"fromversion", "update"}, true},
        {{"debug"}, false}, {{"updater"}, false}, {{}, false},       {{" wer"}, false},
    };
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(CKestrinCreator::IsUserCommand(arguments), expected) << testing::PrintToString(arguments);
}

class KestrinFactory : public GateFixture
{
};

TEST_F(KestrinFactory, TheGlobalDataRegistersTheFourGateContainersAfterTheKernelOnes)
{
    IniText().Section("General").WriteTo(dir, "kestrin.ini");
    CKestrinCreator creator(TS::Kestrin::DefaultFileLoaders());
    std::unique_ptr<TS::CGlobalData> made =
        creator.CreateGlobalData(dir / "kestrin.ini", dir / "trans.mte", dir / "data.mte", true, {});
    ASSERT_NE(made, nullptr);
    const std::vector<std::string>& names = made->GetContainerNames();
    // Four steps are taken back from the end below, so the list must be known to be long enough.
    // Counting from the end leaves the names of the kernel's own containers open.
    ASSERT_GE(names.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
              (std::vector<std::string>{"PriceRanges", "PriceRangesEx", "FutPos", "FutLim"}));
    EXPECT_NE(TS::Kestrin::GetSecurities(*made), nullptr) << "the gate's security container";
    EXPECT_NE(TS::Kestrin::GetClasses(*made), nullptr);
    EXPECT_NE(TS::Kestrin::GetFirms(*made), nullptr);
    EXPECT_NE(TS::Kestrin::GetTrdAccs(*made), nullptr);
    EXPECT_NE(TS::Kestrin::GetPositions(*made), nullptr);
    EXPECT_NE(TS::Kestrin::GetPriceRanges(*made), nullptr);
    EXPECT_NE(TS::Kestrin::GetPriceRangesEx(*made), nullptr);
    EXPECT_NE(TS::Kestrin::GetFutPos(*made), nullptr);
    EXPECT_NE(TS::Kestrin::GetFutLim(*made), nullptr);
    EXPECT_EQ(TS::Kestrin::GetFutLim(*made)->GetPublishFlag(), 1);

    std::unique_ptr<TS::Kernel::CKernelTS> kernel = creator.CreateKernel(*made);
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kernel->GetMarketId("MAIN"), 6u);
    // The kernel refers to this very object and does not own it. It is declared after the global
    // data and so is destroyed before it.
    EXPECT_EQ(kernel->GetGlobalData(), made.get());
    // The gate's schedule controller: no timed actions of its own.
    std::unique_ptr<TS::Kernel::IScheduleController> controller = creator.CreateScheduleController(*made);
    ASSERT_NE(controller, nullptr);
    EXPECT_NE(dynamic_cast<TS::Schedule::CKestrinSchedule*>(controller.get()), nullptr);
}

TEST_F(KestrinFactory, AKernelIsMadeOnlyOverTheGatesGlobalData)
{
    // A plain CGlobalData is not the type the gate's kernel works on, and the creator answers null
    // instead of a kernel.
    TS::CGlobalData plain;
    CKestrinCreator creator(TS::Kestrin::DefaultFileLoaders());
    EXPECT_EQ(creator.CreateKernel(plain), nullptr);
    // The accessors answer null for a registry without the gate's containers.
    EXPECT_EQ(TS::Kestrin::GetSecurities(plain), nullptr);
    EXPECT_EQ(TS::Kestrin::GetFutLim(plain), nullptr);
}

TEST_F(KestrinFactory, SecuritiesAreFoundByCodeAsFirstAdded)
{
    auto& gate = Make(IniText().Section("Classes").Key("TQBR", "").Key("SMAL", ""));
    gate.FillClassesDesc();
    // The key of a security is its class and code together: SBER fits into TQBR and SMAL, while a
    // second SBER in TQBR is refused even with another currency.
    ASSERT_TRUE(gate_test::AddSecurity(gate.GetKestrinGlobal(), {"TQBR", "SBER", "RUB", "RUB"}));
    ASSERT_TRUE(gate_test::AddSecurity(gate.GetKestrinGlobal(), {"SMAL", "SBER", "USD", "USD"}));
    EXPECT_FALSE(gate_test::AddSecurity(gate.GetKestrinGlobal(), {"TQBR", "SBER", "EUR", "EUR"}))
        << "the same key twice";
    auto* securities = TS::Kestrin::GetSecurities(Global());
    EXPECT_EQ(securities->GetCount(), 2u);
    const TS::CKestrinSecurity* first = securities->FindBySecCode("SBER");
    ASSERT_NE(first, nullptr);
    // Two classes hold a SBER. A search by code alone gives the one added first.
    EXPECT_EQ(first->GetClass()->GetClassCode(), "TQBR");
    EXPECT_EQ(securities->FindBySecCode("GAZP"), nullptr);
    EXPECT_EQ(securities->FindBySecCode("SBE"), nullptr);
    // This string has five characters, the last one a zero byte. It must not match SBER, so the
    // full length counts and not the text up to the zero.
    EXPECT_EQ(securities->FindBySecCode(std::string("SBER\0", 5)), nullptr);
    EXPECT_NE(dynamic_cast<TS::CKestrinSecurity*>(securities->CreateSecurity().get()), nullptr);

    // The lookup by code has to be emptied together with the records, otherwise it would still
    // answer for a security that is gone.
    securities->Clear();
    EXPECT_EQ(securities->FindBySecCode("SBER"), nullptr);
}

TEST_F(KestrinFactory, ExtendedPriceRangesKeepTheFirstAlertOfADataId)
{
    Make(IniText());
    auto* ranges = TS::Kestrin::GetPriceRangesEx(Global());
    auto first = std::make_unique<TS::CAlertPriceRangeFondEx>("TQBR", "SBER", "RUB", 1);
    // Read before the move below, after which first is empty.
    const std::string dataId = first->GetDataId();
    const auto added = ranges->AddAlert(std::move(first));
    ASSERT_NE(added.first, nullptr);
    // Only the class differs from the first alert and the data id is still the same, so the second
    // one is refused with a null and the stored alert stays.
    const auto refused =
        ranges->AddAlert(std::make_unique<TS::CAlertPriceRangeFondEx>("SMAL", "SBER", "RUB", 1));
    EXPECT_EQ(refused.first, nullptr);
    EXPECT_EQ(ranges->GetCount(), 1u);
    EXPECT_EQ(ranges->FindAlert(dataId), added.second);
}

TEST_F(KestrinFactory, TheClassParameterCreatorFillsOnlyGateClassesAndReportsAFailure)
{
    dir.Write("desc/bad.dsc", gate_test::Dsc({"nosuchparameter"}));
    Make(IniText().Section("Classes").Key("BAD", "desc/bad.dsc").Key("TQBR", "desc/main.dsc"));
    TS::Kestrin::CKestrinClassParCreator creator(&Global());
    const Library::Ini::CIniFile settings(settingsPath);
    // The schemes come from the same settings file and are loaded before a class is filled.
    creator.LoadSchemes(settings);

    // The code TQBR is listed in the settings, so the refusal is due only to the type: this is no
    // CKestrinClass.
    TS::CClass plain;
    plain.SetClassCode("TQBR");
    EXPECT_FALSE(creator.CreateClassParams(&plain, settings));

    TS::Data::CKestrinClass good("TQBR");
    good.GetParDescs() = {TS::Data::CParameter("stale")};
    EXPECT_TRUE(creator.CreateClassParams(&good, settings));
    // A fatal check, because the next line reads the first element.
    ASSERT_EQ(good.GetParDescs().size(), 2u) << "the old descriptions are replaced";
    EXPECT_EQ(good.GetParDescs()[0].db_name, "last");

    const testsupport::LogWatch log;
    TS::Data::CKestrinClass bad("BAD");
    // The unknown parameter name ends in a false answer and one logged cause; no exception reaches
    // the caller.
    EXPECT_FALSE(creator.CreateClassParams(&bad, settings));
    EXPECT_EQ(CountOf(log.Text(), "Unable to fill class parameter creator by cause: '"), 1) << log.Text();
}
} // namespace
