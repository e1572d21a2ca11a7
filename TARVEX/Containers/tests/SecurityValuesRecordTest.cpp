// A reader's current-parameters record after a series of fills read only at its end (a fill then clears
// only the slots that earlier fills may have used) is, byte for byte, the record of a reader whose record
// was read, and so cleared whole, before each fill.

#include "Containers/Class.h"
#include "Containers/Security.h"
#include "Containers/SecurityContainer.h"

#include "zel/WireRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

INSTANTIATE_TEST_SUITE_P(Values, SecurityValuesRecord, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "ChangesMarked" : "ChangesCompared"; });
} // namespace
