// The firm's text form at each data-log level, its status bits and class set, and the kinds it serves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Containers/Firm.h"
#include "DataLogLevelScope.h"
#include "WireRecordLists.h"

namespace
{
// A wire record whose making can be refused, counting what is made and deleted.
struct CountedRecord
{
    int value = 0;
};
// These counters are static and never reset, so the test that reads them expects absolute numbers;
// another test using CountedRecord would shift them.
struct CountedRecords
{
    static inline bool refuse = false;
    static inline int made = 0;
    static inline int deleted = 0;
};
} // namespace

// The specialisation must stand before the first use of the list template with CountedRecord, and
// outside the unnamed namespace, which is closed above for that reason.
template <> struct TS::ZelRecordOps<CountedRecord>
{
    static CountedRecord* New()
    {
        if (CountedRecords::refuse)
            return nullptr;
        ++CountedRecords::made;
        // The record starts at 7 and not at 0, so finding 0 later proves that the list cleared it.
        return new CountedRecord{7};
    }
    static void Zero(CountedRecord* record) { record->value = 0; }
    static void Delete(CountedRecord* record)
    {
        ++CountedRecords::deleted;
        delete record;
    }
};

namespace
{
using TS::CFirm;
using TS::Testing::DataLogLevelScope;

// A connection handle that names no open connection: every send through it fails.
constexpr uint32_t NoConnection = 1023;

// The classes are given unsorted on purpose for the checks: the text form lists them as EQOB,
// SPBFUT, TQBR.
CFirm SampleFirm()
{
    CFirm firm;
    firm.SetFirmId("MC0001");
    firm.SetName("Broker Ltd");
    firm.SetExchange("MOEX");
    firm.SetFCF(true);
    firm.SetClasses({"TQBR", "SPBFUT", "EQOB"});
    return firm;
}

TEST(Firm, TextFormAtEachDataLogLevel)
{
    struct Case
    {
        uint16_t level;
        CFirm firm;
        std::string text;
    };
    // Level 0 writes five fields, levels 1 and 2 only the firm id and the classes. The empty firm
    // shows that OA is already set on a new object.
    const std::vector<Case> cases = {
        {0, CFirm(), "Firm: [][][][OA][]"},
        {1, CFirm(), "Firm: [][]"},
        {2, CFirm(), "Firm: [][]"},
        {0, SampleFirm(), "Firm: [MC0001][EQOB|SPBFUT|TQBR][Broker Ltd][OA|FCF][MOEX]"},
        {1, SampleFirm(), "Firm: [MC0001][EQOB|SPBFUT|TQBR]"},
        {2, SampleFirm(), "Firm: [MC0001][EQOB|SPBFUT|TQBR]"},
    };
    for (const Case& c : cases)
    {
        DataLogLevelScope level(c.level);
        std::string text;
        c.firm.ToDataLog(text);
        EXPECT_EQ(text, c.text) << "level " << c.level;
    }
}

// The title is written only into an empty string; text already present is kept and the fields
// follow it directly.
TEST(Firm, TextFormAppendsWithoutTitleToTextAlreadyWritten)
{
    DataLogLevelScope level(2);
    std::string text = "MAIN: ";
    SampleFirm().ToDataLog(text);
    EXPECT_EQ(text, "MAIN: [MC0001][EQOB|SPBFUT|TQBR]");
}

TEST(Firm, StatusBitTwoAloneHasNoName)
{
    DataLogLevelScope level(0);
    CFirm firm;
    // OA is on by default and has to be switched off first, so that bit 2, value 4, is the only
    // one left.
    firm.SetOA(false);
    firm.SetStatusBit2(true);
    EXPECT_EQ(firm.GetStatus(), 4);
    EXPECT_FALSE(firm.IsOA());
    std::string text;
    firm.ToDataLog(text);
    EXPECT_EQ(text, "Firm: [][][][][]");
}

TEST(Firm, CodesAndNameAreCutToTheirFields)
{
    CFirm firm;
    firm.SetFirmId("ABCDEFGHIJKLMNO");
    firm.SetExchange("EXCHANGE-CODE-1");
    firm.SetName(std::string(130, 'n'));
    EXPECT_EQ(firm.GetFirmId(), "ABCDEFGHIJKL");
    EXPECT_EQ(firm.GetExchange(), "EXCHANGE-COD");
    EXPECT_EQ(firm.GetName(), std::string(128, 'n'));
}

TEST(Firm, ClassSetIsCaseSensitiveAndSelfAssignmentKeepsIt)
{
    CFirm firm = SampleFirm();
    EXPECT_TRUE(firm.HasClass("TQBR"));
    EXPECT_FALSE(firm.HasClass("tqbr"));
    firm.SetClasses(firm.GetClasses());
    EXPECT_EQ(firm.GetClasses().size(), 3u);
}

TEST(Firm, ServesFullAndChangeKindsOnly)
{
    struct Case
    {
        uint16_t kind;
        bool fills;
    };
    // Filling and sending are expected to give opposite answers: a filled kind fails on the
    // missing connection, and one that was not filled has nothing to send and succeeds.
    for (const Case c :
         std::vector<Case>{{1, true}, {2, true}, {4, true}, {8, true}, {16, false}, {0, false}})
    {
        CFirm firm = SampleFirm();
        EXPECT_EQ(firm.FillRecord(3, c.kind), c.fills) << "kind " << c.kind;
        // A kind the firm serves tries to send (and fails on the closed handle); another sends nothing.
        EXPECT_EQ(firm.SendRecord(3, NoConnection, c.kind), !c.fills) << "kind " << c.kind;
    }
}

// Kind 2 is filled for reader 3 in the test above, so here the reader index alone makes the
// difference.
TEST(Firm, ReaderBeyondTheSlotsIsNeitherFilledNorSent)
{
    CFirm firm = SampleFirm();
    EXPECT_FALSE(firm.FillRecord(20, 2));
    EXPECT_TRUE(firm.SendRecord(20, NoConnection, 2));
}

TEST(FirmWireRecordLists, ARecordTheLibraryCannotMakeIsNotListed)
{
    {
        // The inner scope destroys the lists before the final counts are read, so records still
        // listed at that point are counted as deleted.
        TS::CWireRecordLists<CountedRecord, 2> lists;
        auto& list = lists.Rebuild(1);
        CountedRecord* first = list.Add();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->value, 0) << "cleared when made";
        CountedRecords::refuse = true;
        EXPECT_EQ(list.Add(), nullptr);
        // Refusal must be lifted again, or the Add after the second rebuild would make nothing.
        CountedRecords::refuse = false;
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(*list.begin(), first);
        // Rebuilding a slot deletes what it held, here the first record. The next line adds a
        // second one, which the destructor removes, so both totals end at 2; the refused attempt
        // counts in neither.
        lists.Rebuild(1);
        EXPECT_EQ(CountedRecords::deleted, 1);
        lists.Rebuild(1).Add();
    }
    EXPECT_EQ(CountedRecords::made, 2);
    EXPECT_EQ(CountedRecords::deleted, 2) << "every record made is deleted once";
}
} // namespace
