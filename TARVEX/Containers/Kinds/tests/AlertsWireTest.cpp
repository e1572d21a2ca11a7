// What the general alert and the two price-range alerts put on the wire: each is filled and sent through
// the real libzel.so to the trading-server simulator, which decodes the header, the lists and the body.

#include "Containers/Alert.h"
#include "Containers/PriceRangeAlerts.h"
#include "Containers/PriceRangeAlertsEx.h"

#include "AlertBodyDecoder.h"
#include "AlertLoopback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using alert_test::ArrivedAlert;
using alert_test::DecodeBody;
using Library::Utils::CDecimal32;
using Library::Utils::CDecimal64;

// Sends through the real library and reads back what the simulator got. The tests use different
// reader slots, 0 to 3, so none depends on a record that another one filled.
class AlertsOnTheWire : public alert_test::AlertLoopback
{
protected:
    // Fills the record for `reader` and sends it on the fixture's connection with `kind`.
    ArrivedAlert Publish(TS::CData& record, uint32_t reader, uint16_t kind)
    {
        // These are EXPECT checks because the fatal ASSERT forms need a function that returns
        // void. After a failure NextAlert still runs, waits for its time-out and returns an empty
        // alert, so the caller's checks fail as well.
        EXPECT_TRUE(record.FillRecord(reader, kind));
        EXPECT_TRUE(record.SendRecord(reader, handle, kind));
        return NextAlert();
    }

    // Hashes the joined body as it arrived, so a match with the header also shows that the pieces
    // were put together completely and in order.
    static uint64_t HashOf(const std::vector<uint8_t>& body)
    {
        return Library::Utils::AlertBodyHash(body.data(), body.size());
    }
};

// Runs once with the body hash and once without, with a different language each time. Ids and
// classes are added out of order to show that they arrive sorted: 30, 10, 20 come back as 10, 20,
// 30.
TEST_F(AlertsOnTheWire, GeneralAlertCarriesItsAddressingAndBody)
{
    struct Case
    {
        bool bodyHash;
        uint8_t lang;
    };
    for (const Case& c : std::vector<Case>{{true, 25}, {false, 9}})
    {
        SCOPED_TRACE(c.bodyHash);
        TS::CAlert alert(971);
        alert.SetSendType(2);
        alert.SetFlags(3);
        alert.SetExtPermissions(0x4000000);
        alert.AddClass("CLS2");
        alert.AddClass("CLS1");
        for (int32_t id : {30, 10, 20})
            alert.AddUserId(id);
        alert.SetFirmId("FIRM1");
        alert.SetClientCode("CLIENT7890123456");
        alert.SetDataId("SBER|EQBR");
        alert.SetLangId(c.lang);
        alert.AddPermittedTag({5, {1, 2}});
        if (!c.bodyHash)
            alert.DisableBodyHash();
        Library::Utils::CAlertFieldContainerEx body;
        body.AddString("EQBR");
        body.AddInt64(int64_t{-5});
        alert.SetBody(std::move(body));

        const ArrivedAlert arrived = Publish(alert, 0, 2);
        EXPECT_EQ(arrived.header.type, 971u);
        EXPECT_EQ(arrived.header.send_type, 2u);
        EXPECT_EQ(arrived.header.flags, 3u);
        // Word 0 was never set but still travels as 0, because using word 1 makes the count 2.
        EXPECT_EQ(arrived.Perms(), (std::vector<uint32_t>{0, 0x4000000}));
        EXPECT_EQ(arrived.DataId(), "SBER|EQBR");
        EXPECT_EQ(std::string(arrived.header.firm_id), "FIRM1");
        // The 16 characters given are cut to 12 in the header, although the alert itself keeps up
        // to 32.
        EXPECT_EQ(std::string(arrived.header.client_code), "CLIENT789012");
        EXPECT_EQ(arrived.header.lang_id, c.lang);
        EXPECT_EQ(arrived.classes, (std::vector<std::string>{"CLS1", "CLS2"}));
        // The loopback takes the id in the header first and then appends those of the list
        // records, so this order covers both places.
        EXPECT_EQ(arrived.userIds, (std::vector<int32_t>{10, 20, 30}));
        EXPECT_EQ(DecodeBody(arrived.body.data(), arrived.body.size()),
                  (std::vector<std::string>{"6:EQBR", "4:-5"}));
        // With the hash disabled the header carries 0, while the body still arrives in full.
        EXPECT_EQ(arrived.header.body_hash, c.bodyHash ? HashOf(arrived.body) : 0u);
    }
}

// This record goes out on kind 8 as well as 2, unlike the general alert, which refuses 8.
TEST_F(AlertsOnTheWire, PriceRangeAlertSendsItsTwentyFieldsOnKindsTwoAndEight)
{
    for (uint16_t kind : {2, 8})
    {
        SCOPED_TRACE(kind);
        TS::CAlertRmPriceRangeFond alert("EQBR", "ABC", 300, 2);
        alert.SetQtyBegin(10.0);
        alert.SetQtyEnd(20.5);
        alert.SetRtlRub(CDecimal64(125, 3));
        alert.SetRthRub(CDecimal64(12, 2));
        alert.SetQtyBeginRub(CDecimal64(125, 3));
        alert.SetQtyEndRub(CDecimal64(5, 1));
        alert.SetDiscount(CDecimal32(125, 2));
        alert.SetDiscountL(CDecimal32(5, 1));
        alert.SetDiscountH(CDecimal32(175, 2));
        alert.SetRcRub(0.5);
        alert.SetChangeTime(101500);
        alert.SetCurrCode("SUR");

        const ArrivedAlert arrived = Publish(alert, 1, kind);
        EXPECT_EQ(arrived.header.type, 806u);
        EXPECT_EQ(arrived.header.send_type, 2u);
        EXPECT_EQ(arrived.header.flags, 3u);
        EXPECT_EQ(arrived.Perms(), (std::vector<uint32_t>{256}));
        // The name is padded on the left to 12 characters and the number follows in full, here
        // 300.
        EXPECT_EQ(arrived.DataId(), "         ABC300");
        EXPECT_EQ(arrived.classes, (std::vector<std::string>{"EQBR"}));
        // Empty means that the header's user id was 0 and no id list came behind it.
        EXPECT_TRUE(arrived.userIds.empty());
        EXPECT_EQ(std::string(arrived.header.firm_id), "");
        EXPECT_EQ(arrived.header.lang_id, 0);
        // The 300 goes into an 8-bit field of the body and wraps to 44 (300 - 256). The end
        // quantity 20.5 appears twice, as the whole number 20 and as 2050@2, which keeps the
        // fraction. Type 10 marks the 32-bit scaled decimals and type 11 the 64-bit ones.
        const std::vector<std::string> expected = {
            "6:EQBR",   "6:ABC",  "1:44",     "4:10",      "4:20",      "3:12",  "4:130",
            "4:12",     "4:130",  "4:5",      "3:12",      "3:0",       "3:0",   "5:0.5",
            "3:101500", "10:5@1", "10:175@2", "11:1000@2", "11:2050@2", "6:SUR",
        };
        EXPECT_EQ(DecodeBody(arrived.body.data(), arrived.body.size()), expected);
        EXPECT_EQ(arrived.header.body_hash, HashOf(arrived.body));
    }
}

TEST_F(AlertsOnTheWire, ExtendedPriceRangeAlertSendsItsFifteenFields)
{
    TS::CAlertPriceRangeFondEx alert("EQBR", "ABC", "RUB", 7);
    alert.SetRtlRub(CDecimal64(12345, 4));
    alert.SetRthRub(CDecimal64(2, 0));
    alert.SetQtyBeginRub(CDecimal64(125, 3));
    alert.SetQtyEndRub(CDecimal64(5, 1));
    alert.SetDiscountL(CDecimal64(5, 1));
    alert.SetDiscountH(CDecimal64(50, 2));
    alert.SetRcRub(CDecimal64(1, 4));
    alert.SetChangeTime(99);
    alert.SetQtyBegin(1.0);
    alert.SetQtyEnd(CDecimal64(7, 0));

    const ArrivedAlert arrived = Publish(alert, 2, 2);
    EXPECT_EQ(arrived.header.type, 1401u);
    EXPECT_EQ(arrived.header.send_type, 2u);
    EXPECT_EQ(arrived.header.flags, 3u);
    EXPECT_EQ(arrived.Perms(), (std::vector<uint32_t>{256}));
    // Built like the other price-range id, with the name padded to 12 characters and then the
    // number, followed by a space and the currency.
    EXPECT_EQ(arrived.DataId(), "         ABC7 RUB");
    EXPECT_EQ(arrived.classes, (std::vector<std::string>{"EQBR"}));
    // Decimals keep the mantissa and scale they were given, so 50@2 is not reduced to 5@1. The
    // begin quantity was set as the double 1.0 and arrives as 100@2, whereas the end quantity, set
    // as a decimal, stays 7@0.
    const std::vector<std::string> expected = {
        "6:EQBR", "6:ABC",  "3:7",  "6:RUB",  "11:12345@4", "11:2@0",   "11:125@3", "11:5@1",
        "11:5@1", "11:1@4", "3:99", "11:5@1", "11:50@2",    "11:100@2", "11:7@0",
    };
    EXPECT_EQ(DecodeBody(arrived.body.data(), arrived.body.size()), expected);
    EXPECT_EQ(arrived.header.body_hash, HashOf(arrived.body));
}

// Filling needs no connection, so it must succeed; the failure has to come from the send on 1023.
// The three alert types are driven through their common base, and the vector holds plain pointers
// to the locals above, which outlive it.
TEST_F(AlertsOnTheWire, SendOnAConnectionThatIsNotOpenAnswersFalse)
{
    TS::CAlert alert(990);
    TS::CAlertRmPriceRangeFond range("EQBR", "ABC", 1, 2);
    TS::CAlertPriceRangeFondEx rangeEx("EQBR", "ABC", "RUB", 1);
    for (TS::CData* record : std::vector<TS::CData*>{&alert, &range, &rangeEx})
    {
        ASSERT_TRUE(record->FillRecord(3, 2));
        EXPECT_FALSE(record->SendRecord(3, 1023, 2));
    }
}

} // namespace
