// The general alert record: addressing and permission words, the portal and class-filter tests, the
// wire record it fills per reader, the body hash and its text form.

#include "Containers/Alert.h"

#include "AlertBodyDecoder.h"
#include "DataLogLevelScope.h"

#include "foundation/Utils/Filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using TS::CAlert;

// Called with at least one code. A filter without values is made by default construction in the
// class-filter test instead.
Library::Utils::CFilter<std::string> Including(const std::string& codes)
{
    Library::Utils::CFilter<std::string> filter;
    filter.SetInclude(codes, ',');
    return filter;
}

// The count tells how many words are in use, not how many are non-zero: setting word 1 alone gives
// 2 with word 0 still zero, and a later change to word 0 does not lower it. Adding merges bits
// instead of summing, so "pp" leaves 0x1, while "Pp" joins 0x10 and 0x1 to 0x11.
TEST(Alert, PermissionWordsFollowTheirCount)
{
    struct Case
    {
        std::string steps;
        uint16_t count;
        uint32_t word0, word1;
    };
    // Each step: P set word 0 to 0x10, p add 0x1, E set word 1 to 0x4000000, e add 0x2 to word 1.
    const std::vector<Case> cases = {
        {"", 0, 0, 0},
        {"E", 2, 0, 0x4000000},
        {"P", 1, 0x10, 0},
        {"pp", 1, 0x1, 0},
        {"Pp", 1, 0x11, 0},
        {"e", 2, 0, 0x2},
        {"Ee", 2, 0, 0x4000002},
        // Word 1 given first: a later word 0 keeps the count at 2.
        {"EP", 2, 0x10, 0x4000000},
        {"Ep", 2, 0x1, 0x4000000},
        {"pe", 2, 0x1, 0x2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.steps);
        CAlert alert;
        // Any letter other than P, p and E ends up in the last branch, so a new kind of step needs
        // its own test before it.
        for (char step : c.steps)
        {
            if (step == 'P')
                alert.SetPermissions(0x10);
            else if (step == 'p')
                alert.AddPermissions(0x1);
            else if (step == 'E')
                alert.SetExtPermissions(0x4000000);
            else
                alert.AddExtPermissions(0x2);
        }
        EXPECT_EQ(alert.GetPermissionCount(), c.count);
        EXPECT_EQ(alert.GetPermissions(), c.count >= 1 ? c.word0 : 0u);
        EXPECT_EQ(alert.GetExtPermissions(), c.word1);
    }
    // The four calls must build on each other without clearing earlier bits: 0x100, 0x800, 0x1 and
    // 0x10000 together make 0x10901.
    CAlert fixedBits;
    fixedBits.AddPermission0x100();
    fixedBits.AddPermission0x800();
    fixedBits.AddPermission0x1();
    fixedBits.AddPermission0x10000();
    EXPECT_EQ(fixedBits.GetPermissions(), 0x10901u);
}

// The inputs are longer than their fields on purpose: 50 characters are cut to 38 for the data id,
// 14 to 12 for the firm and 40 to 32 for the client code. The client code gets shorter still on
// the wire, where AlertsWireTest expects 12 characters.
TEST(Alert, TextsAreCutToTheirFieldsAndUserIdsBelowOneAreDropped)
{
    CAlert alert(971);
    alert.SetDataId(std::string(50, 'D'));
    alert.SetFirmId("FIRM5678901234");
    alert.SetClientCode(std::string(40, 'C'));
    EXPECT_EQ(alert.GetDataId(), std::string(38, 'D'));
    EXPECT_EQ(alert.GetFirmId(), "FIRM56789012");
    EXPECT_EQ(alert.GetClientCode(), std::string(32, 'C'));
    // 0 and -3 are dropped, the second 5 is merged with the first, and the largest int32_t value
    // is still accepted.
    for (int32_t id : {5, 0, -3, 2, 5, 2147483647})
        alert.AddUserId(id);
    EXPECT_EQ(alert.GetUserIds(), (std::set<int32_t>{2, 5, 2147483647}));
    // The set replaces the ids added before, so 2, 5 and 2147483647 must be gone.
    alert.SetUserIds({-1, 0});
    EXPECT_EQ(alert.GetUserIds(), (std::set<int32_t>{-1, 0})) << "a whole set is taken unchecked";
    alert.AddClass("B");
    alert.AddClass("A");
    alert.AddClass("B");
    // The codes come out sorted and without the duplicate, whatever the order they were added in.
    EXPECT_EQ(alert.GetClassesText(','), "A,B");
    EXPECT_TRUE(alert.HasClass("A"));
    alert.ClearClasses();
    EXPECT_EQ(alert.GetClassesText(','), "");
}

// Send types 0, 1 and 5 lack bit 2, so they pass even when their class is not in the filter. With
// the bit set, one matching code is enough: classes A and B pass a filter on B. An alert with no
// classes is held back even by a filter without values, whereas one with class A passes that
// filter.
TEST(Alert, ClassFilterHoldsBackOnlyAlertsWithSendTypeBitTwo)
{
    struct Case
    {
        uint32_t sendType;
        std::vector<std::string> classes;
        std::string filter; // included codes; empty: a filter without values passes everything
        bool filteredOut;
    };
    const std::vector<Case> cases = {
        {0, {}, "X", false}, {1, {"A"}, "X", false},      {5, {"A"}, "X", false},     {2, {}, "", true},
        {2, {}, "A", true},  {3, {"A", "B"}, "B", false}, {2, {"A", "B"}, "C", true}, {2, {"A"}, "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.sendType) + " filter " + c.filter);
        CAlert alert;
        alert.SetSendType(c.sendType);
        for (const std::string& code : c.classes)
            alert.AddClass(code);
        const auto filter = c.filter.empty() ? Library::Utils::CFilter<std::string>() : Including(c.filter);
        EXPECT_EQ(alert.IsFilteredOut(filter), c.filteredOut);
    }
}

// An alert restricted to one portal, as a producer that targets a portal makes it.
class TargetedAlert : public CAlert
{
public:
    explicit TargetedAlert(std::string portal) { SetTargetPortal(std::move(portal)); }
};

// An alert without a target passes for the portal tried here. The refused names show that letter
// case counts, that a longer name with the same start is no match, and that an empty portal name
// is not a wildcard.
TEST(Alert, TargetPortalMustMatchByteForByte)
{
    EXPECT_TRUE(CAlert().IsSendable(0, nullptr, "MAIN"));
    EXPECT_TRUE(TargetedAlert("MAIN").IsSendable(3, nullptr, "MAIN"));
    EXPECT_FALSE(TargetedAlert("MAIN").IsSendable(3, nullptr, "main"));
    EXPECT_FALSE(TargetedAlert("MAIN").IsSendable(3, nullptr, "MAIN2"));
    EXPECT_FALSE(TargetedAlert("MAIN").IsSendable(3, nullptr, ""));
}

TEST(Alert, BodyHashIsTheHashOfTheBodyBytesUnlessDisabled)
{
    Library::Utils::CAlertFieldContainerEx fields;
    fields.AddString("CLS1");
    fields.AddInt32(int32_t{7});
    // Taken before SetBody, because the move hands the container over and it can't serve for the
    // comparison afterwards.
    const Library::Buffer copy = fields.GetBuffer();
    CAlert alert;
    alert.SetBody(std::move(fields));
    EXPECT_EQ(alert.GetBody().Size(), copy.Size());
    // The number before the colon is the field type: 6 for the string, 3 for the 32-bit integer.
    EXPECT_EQ(alert_test::DecodeBody(alert.GetBody()), (std::vector<std::string>{"6:CLS1", "3:7"}));
    EXPECT_EQ(alert.GetBodyHash(), Library::Utils::AlertBodyHash(copy.Data(), copy.Size()));
    // An empty body still has the hash of zero bytes.
    EXPECT_EQ(CAlert().GetBodyHash(), Library::Utils::AlertBodyHash(nullptr, 0));

    // Whether the hash goes out, or 0 after DisableBodyHash, is read on the wire (AlertsWireTest).
}

// Wire records belong to reader slots, not to alert objects. Alert 11 fills slot 4, the refused
// fills of alert 22 must leave it as it is, and alert 33 then overwrites it at the same address.
TEST(Alert, KindsOtherThanTwoNeitherFillNorSend)
{
    CAlert filled(11);
    ASSERT_TRUE(filled.FillRecord(4, 2));
    const sAlertEx6* record = CAlert::WireRecord(4);
    ASSERT_NE(record, nullptr);
    for (uint16_t kind : {1, 4, 8, 16})
    {
        SCOPED_TRACE(kind);
        CAlert other(22);
        EXPECT_FALSE(other.FillRecord(4, kind));
        // AlertsWireTest shows that a real send on connection 1023 answers false, so true here
        // means the send was never tried.
        EXPECT_TRUE(other.SendRecord(4, 1023, kind)) << "answered true without sending";
    }
    EXPECT_EQ(get_sAlertEx6_type(record), 11u) << "the wire record was left untouched";
    // Later fills reuse the reader's record.
    ASSERT_TRUE(CAlert(33).FillRecord(4, 2));
    EXPECT_EQ(CAlert::WireRecord(4), record);
    EXPECT_EQ(get_sAlertEx6_type(record), 33u);
    // Slot 20 is outside the table; a slot never filled has nothing to send.
    EXPECT_FALSE(filled.FillRecord(20, 2));
    // Slot 17 lies inside the table and must stay unfilled by other tests of this program, since a
    // record left in it would change what is checked next.
    EXPECT_FALSE(filled.SendRecord(20, 0, 2));
    EXPECT_FALSE(filled.SendRecord(17, 0, 2));
}

// Levels 2 and 1 print the same fields, and level 0 adds the rest. Text shows at level 0 alone,
// and then only if it is not empty. Languages 9 and 25 print as ENG and RUS, while 0 leaves the
// brackets empty.
TEST(Alert, TextFormPerLevel)
{
    const auto make = []
    {
        auto alert = std::make_unique<CAlert>(971);
        alert->SetSendType(2);
        // Flags 1 and 2 merge to the 3 in the expected line.
        alert->SetFlags(1);
        alert->AddFlags(2);
        alert->SetDataId("ABC");
        alert->AddClass("CLS1");
        alert->SetExtPermissions(0x4000000);
        Library::Utils::CAlertFieldContainerEx body;
        body.AddInt8(1);
        alert->SetBody(std::move(body));
        return alert;
    };
    struct Case
    {
        uint16_t level;
        uint8_t lang;
        std::vector<int32_t> users;
        std::string text;
        std::string expected;
    };
    const std::string high = "Alert: [971][][2][3][ABC][][CLS1]";
    const std::vector<Case> cases = {
        {2, 9, {}, "", high + "[]"},
        {2, 9, {7, 3}, "note", high + "[3|7]"},
        {1, 25, {7}, "note", high + "[7]"},
        {0, 9, {}, "", high + "[][][ENG][2][datasize:7]"},
        {0, 25, {1, 2}, "free text", high + "[1|2][][RUS][2][datasize:7][free text]"},
        {0, 0, {}, "", high + "[][][][2][datasize:7]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        const auto alert = make();
        alert->SetLangId(c.lang);
        for (int32_t id : c.users)
            alert->AddUserId(id);
        // SetText takes the string over, so it gets a copy of the case's text; the check after the
        // call expects that copy to be left empty.
        std::string text = c.text;
        alert->SetText(std::move(text));
        EXPECT_TRUE(text.empty());
        // Has to be alive while ToDataLog runs, and it goes at the end of the iteration, before
        // the next case sets its own level.
        TS::Testing::DataLogLevelScope level(c.level);
        std::string line;
        alert->ToDataLog(line);
        EXPECT_EQ(line, c.expected);
    }
}

} // namespace
