// A reader's current-parameters record after a series of fills read only at its end (a fill then clears
// only the slots that earlier fills may have used) is, byte for byte, the record of a reader whose record
// was read, and so cleared whole, before each fill.

#include "Containers/Class.h"
#include "Containers/ParMask.h"
#include "Containers/Security.h"
#include "Containers/SecurityContainer.h"

#include "zel/WireRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
using TS::CSecurity;
using TS::PackType::ChangeKind1;
using TS::PackType::FullKind1;

class SecurityValuesRecord : public ::testing::TestWithParam<bool>
{
protected:
    SecurityValuesRecord()
    {
        cls.SetClassCode("TQBR");
        cls.SetKind(1);
        for (const char* name : {"lotsize", "strike", "settledate", "listlevel"})
        {
            TS::Data::CParameter p(name);
            p.flags = std::string(name) == "strike" ? 1 : 0;
            cls.GetParDescs().push_back(p);
        }
        if (GetParam())
            container.SetChangesMarked();
        auto made = std::make_unique<CSecurity>();
        security = made.get();
        security->SetClass(&cls);
        security->SetSecCode("SBER");
        security->SetScale(2);
        Set(10, 1.5, 20250307, 2);
        id = container.AddSecurity(made)->GetId();
        tested = container.RegisterReader();
        reference = container.RegisterReader();
        // The records are the process's, per reader slot: earlier fills of other securities left theirs.
        // Both start zero, as the gate's writer clears one through the handed-out record.
        for (uint32_t reader : {tested, reference})
            std::memset(const_cast<sCurrentParams*>(CSecurity::GetCurrentParams(reader)), 0,
                        sizeof(sCurrentParams));
    }
    // The same fill for both readers; the reference's record is read after it.
    void Fill(uint16_t packType)
    {
        security->FillRecord(tested, packType);
        security->FillRecord(reference, packType);
        (void)CSecurity::GetCurrentParams(reference);
    }
    static sCurrentParams Image(uint32_t reader)
    {
        sCurrentParams record = *CSecurity::GetCurrentParams(reader);
        record.server_time = 0;
        return record;
    }
    void Set(int lots, double strike, uint32_t settle, int level)
    {
        security->SetLotSize(lots);
        security->SetStrike(strike);
        security->SetSettleDate(settle);
        security->SetListLevel(level);
    }
    void Mark() { container.MarkChanged(id); }

    TS::CClass cls;
    TS::CSecurityContainer container{0};
    CSecurity* security = nullptr;
    uint64_t id = 0;
    uint32_t tested = 0;
    uint32_t reference = 0;
};

TEST_P(SecurityValuesRecord, IsTheRecordOfAReaderReadAfterEveryFill)
{
    const struct
    {
        const char* what;
        std::function<void()> steps; // fills, the tested reader's record never read between them
    } cases[] = {
        {"description and values", [&] { Fill(FullKind1); }},
        {"values", [&] { Fill(ChangeKind1); }},
        {"one change after all",
         [&]
         {
             Fill(ChangeKind1);
             Set(11, 1.5, 20250307, 2);
             Mark();
             Fill(ChangeKind1);
         }},
        {"nothing after two changes",
         [&]
         {
             Set(12, 2.5, 20250307, 2);
             Mark();
             Fill(ChangeKind1);
             Fill(ChangeKind1);
         }},
        {"a change after an empty fill",
         [&]
         {
             Set(12, 2.5, 20250308, 2);
             Mark();
             Fill(ChangeKind1);
         }},
        {"the description again",
         [&]
         {
             Set(0, 0.0, 0, 3);
             Mark();
             Fill(FullKind1);
         }},
        {"values after the description", [&] { Fill(ChangeKind1); }},
        {"the last then the first changed",
         [&]
         {
             Set(0, 0.0, 0, 4);
             Mark();
             Fill(ChangeKind1);
             Set(5, 0.0, 0, 4);
             Mark();
             Fill(ChangeKind1);
         }},
    };
    ASSERT_NE(tested, reference);
    std::size_t carried = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.steps();
        const sCurrentParams record = Image(tested);
        const sCurrentParams expected = Image(reference);
        EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
        for (int p = 0; p < 128; ++p)
            carried += (record.mask[p / 8] >> (p % 8)) & 1u;
    }
    EXPECT_GE(carried, 4u) << "the fills carried values";
}

// A security with further integer values registered after its own, "extra0", "extra1", ...
class WideSecurity : public CSecurity
{
public:
    explicit WideSecurity(std::size_t extras) : CSecurity(extras, 0)
    {
        for (std::size_t i = 0; i < extras; ++i)
        {
            m_extras.push_back(std::make_unique<TS::CIntParValue>("extra" + std::to_string(i)));
            GetParContainer()->AddIntParameter(m_extras.back().get());
        }
    }
    void SetExtra(std::size_t i, int value) { m_extras[i]->SetValue(value); }

private:
    std::vector<std::unique_ptr<TS::CIntParValue>> m_extras;
};

// The same over a record whose fills reach several groups of eight positions (up to all sixteen): the
// slots of the groups an earlier fill used are cleared, whichever groups the next fill carries.
TEST(SecurityValuesRecordWide, IsTheRecordOfAReaderReadAfterEveryFill)
{
    // Positions 1 .. extras after the lot size.
    for (const std::size_t extras : {std::size_t{35}, std::size_t{TS::CParMask::Positions - 1}})
    {
        SCOPED_TRACE(std::to_string(extras) + " further values");
        TS::CClass cls;
        cls.SetClassCode("TQBR");
        cls.GetParDescs().emplace_back("lotsize");
        for (std::size_t i = 0; i < extras; ++i)
            cls.GetParDescs().emplace_back("extra" + std::to_string(i));
        TS::CSecurityContainer container{0};
        auto made = std::make_unique<WideSecurity>(extras);
        WideSecurity& security = *made;
        security.SetClass(&cls);
        security.SetSecCode("WIDE");
        for (std::size_t i = 0; i < extras; ++i)
            security.SetExtra(i, static_cast<int>(100 + i));
        std::unique_ptr<CSecurity> owned = std::move(made);
        container.AddSecurity(owned);
        const uint32_t tested = container.RegisterReader();
        const uint32_t reference = container.RegisterReader();
        for (uint32_t reader : {tested, reference})
            std::memset(const_cast<sCurrentParams*>(CSecurity::GetCurrentParams(reader)), 0,
                        sizeof(sCurrentParams));
        // The tested reader's record is looked at through the pointer handed out before its first fill,
        // so that no later fill clears it whole; the reference's is handed out again after every fill.
        const sCurrentParams* const testedRecord = CSecurity::GetCurrentParams(tested);
        auto image = [](const sCurrentParams& filled)
        {
            sCurrentParams record = filled;
            record.server_time = 0;
            return record;
        };
        const struct
        {
            const char* what;
            uint16_t packType;
            std::function<void()> change;
        } steps[] = {
            {"description", FullKind1, [] {}},
            {"all values", ChangeKind1, [] {}},
            {"the last position alone", ChangeKind1, [&] { security.SetExtra(extras - 1, 7); }},
            {"the first position alone", ChangeKind1, [&] { security.SetLotSize(3); }},
            {"two positions of the middle groups", ChangeKind1,
             [&]
             {
                 security.SetExtra(5, 8);
                 security.SetExtra(20, 9);
             }},
            {"positions of the first and last groups", ChangeKind1,
             [&]
             {
                 security.SetLotSize(4);
                 security.SetExtra(extras - 2, 10);
             }},
            {"nothing", ChangeKind1, [] {}},
            {"a position of the second group", ChangeKind1, [&] { security.SetExtra(9, 11); }},
        };
        std::size_t carried = 0;
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.what);
            step.change();
            security.FillRecord(tested, step.packType);
            security.FillRecord(reference, step.packType);
            const sCurrentParams record = image(*testedRecord);
            const sCurrentParams expected = image(*CSecurity::GetCurrentParams(reference));
            EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
            carried += std::any_of(std::begin(record.mask), std::end(record.mask),
                                   [](uint8_t byte) { return byte != 0; })
                           ? 1
                           : 0;
        }
        EXPECT_GE(carried, 5u) << "the fills carried values";
    }
}

INSTANTIATE_TEST_SUITE_P(Values, SecurityValuesRecord, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "ChangesMarked" : "ChangesCompared"; });
} // namespace
