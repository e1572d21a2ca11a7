// A firm's records on the wire are those the client library's setters make of its fields and of the chunks
// JoinInChunks makes of its class codes: both sent through the real libzel.so to the simulator and
// compared as it decoded them, for the class sets whose chunks end at the edges of a record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Containers/Firm.h"
#include "NameTables/KernelStrings.h"
#include "testsupport/ZelRecordLoopback.h"
#include "zel/RecordApi.h"

namespace
{
using TS::CFirm;

// "C0000|C0001|..." codes of five characters.
CFirm::ClassCodes FiveCharacterCodes(int count)
{
    CFirm::ClassCodes codes;
    for (int i = 0; i < count; ++i)
        codes.insert("C" + std::to_string(10000 + i).substr(1));
    return codes;
}

class FirmWire : public zel_loopback::RecordApiLoopback
{
protected:
    // The records the setters make of the firm's fields, one per chunk, sent; false when a send failed.
    bool SendBySetters(const CFirm& firm)
    {
        for (const std::string& chunk : TS::JoinInChunks(firm.GetClasses(), 900, '|'))
        {
            sFirmDescEx2* record = new_sFirmDescEx2();
            zero_sFirmDescEx2(record);
            set_sFirmDescEx2_status(record, firm.GetStatus());
            set_sFirmDescEx2_firmid(record, firm.GetFirmId().c_str());
            set_sFirmDescEx2_firm_name(record, firm.GetName().c_str());
            set_sFirmDescEx2_exchange(record, firm.GetExchange().c_str());
            set_sFirmDescEx2_class_code(record, chunk.c_str());
            const uint32_t result = send_firm_desc_ex2(handle, record);
            delete_sFirmDescEx2(record);
            if (result != 0)
                return false;
        }
        return true;
    }
};

TEST_F(FirmWire, RecordsAreThoseOfTheSettersForEachChunking)
{
    struct Case
    {
        std::string name;
        CFirm::ClassCodes codes;
    };
    const std::string nul("A\0B", 3);
    const std::vector<Case> cases = {
        {"no codes", {}},
        {"one code", {"TQBR"}},
        {"an empty code among others", {"", "EQOB", "TQBR"}},
        {"only an empty code", {""}},
        {"a code with a zero byte", {nul, "TQBR"}},
        {"one code of 899 characters", {std::string(899, 'x')}},
        {"one code of 900 characters", {std::string(900, 'x')}},
        {"a code longer than a record", {std::string(1000, 'x'), "TQBR"}},
        {"codes filling a record exactly", FiveCharacterCodes(150)},
        {"codes one past a record", FiveCharacterCodes(151)},
        {"codes of three records", FiveCharacterCodes(301)},
    };
    // A firm with more codes before each case: a refill carries nothing of the reader's last records.
    CFirm before;
    before.SetClasses(FiveCharacterCodes(200));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(before.FillRecord(0, 1));
        CFirm firm;
        firm.SetFirmId("FIRM-WITH-LONG-CODE");
        firm.SetName("Broker");
        firm.SetExchange("MOEX");
        firm.SetFCF(true);
        firm.SetClasses(c.codes);
        const std::size_t chunks = TS::JoinInChunks(c.codes, 900, '|').size();
        ASSERT_TRUE(firm.FillRecord(0, 1));
        ASSERT_TRUE(firm.SendRecord(0, handle, 1));
        const auto filled = Next(chunks);
        ASSERT_TRUE(SendBySetters(firm));
        const auto expected = Next(chunks);
        ASSERT_EQ(filled.size(), expected.size());
        for (std::size_t i = 0; i < filled.size(); ++i)
        {
            EXPECT_EQ(filled[i].id, expected[i].id) << "record " << i;
            EXPECT_EQ(filled[i].record, expected[i].record) << "record " << i;
        }
    }
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}
} // namespace
