// Descriptions of libzel.so end to end at the simulator: a security description with its names, a class
// description with its parameters' names per language, and a description pack of several kinds with
// current parameters packed by the class's kinds, each arriving in order and byte for byte.

#include "testsupport/Bounds.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "testsupport/ZelRecordLoopback.h"
#include "zel/RecordApi.h"

namespace
{
using namespace std::chrono_literals;
using Record = tsim::ProtocolPeer::Record;
// Builds descriptions through the library's C-style builders, sends them on one connection and
// compares the ids and bytes of the records the simulator decoded. The tests share one path:
// create and zero an object, fill it, send it, wait for the expected number of records, then check
// the id sequence before looking at single records. That order matters, because later checks
// address records by position. The pack test first sends a class, since the current parameters are
// packed by the kinds that class declares.
constexpr auto TIMEOUT = testsupport::EventBound;

class ZelDescriptionsLoopback : public zel_loopback::RecordApiLoopback
{
protected:
    // Compares the leading bytes of the record with the image, so a longer record still passes and
    // a shorter one fails before memcmp could read past its end. Unset fields and text tails count
    // too, which is why images start out zeroed.
    template <typename T> static bool Same(const Record& r, const T& image)
    {
        return r.record.size() >= sizeof image && std::memcmp(r.record.data(), &image, sizeof image) == 0;
    }
};

TEST_F(ZelDescriptionsLoopback, ADescriptionArrivesWithItsNamesInsideTheListBracket)
{
    sSecDescEx7* d = new_sSecDescEx7();
    zero_sSecDescEx7(d);
    set_sSecDescEx7_class_code(d, "TQBR");
    set_sSecDescEx7_sec_code(d, "SBER");
    set_sSecDescEx7_ISIN(d, "RU0009029540");
    set_sSecDescEx7_face_value(d, 3.0);
    set_sSecDescEx7_lot_size(d, 10);
    set_sSecDescEx7_qty_multiplier(d, -5);
    set_sSecDescEx7_tick_size_table_id(d, "T1");
    push_sSecDescEx7_name(d, 9, "Sberbank", "Sberbank of Russia");
    // Names in language 25 are bytes above 0x7F and have to come out unchanged, without any
    // conversion on the way.
    push_sSecDescEx7_name(d, 25, "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA",
                          "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA \xD0\xEE\xF1\xF1\xE8\xE8");
    ASSERT_EQ(send_sSecDescEx7(handle, d), 0u);

    const auto records = Arrived(5);
    // 1 and 2 are the bracket around the list, 201 is the description and each 145 carries one
    // name, in the order pushed.
    ASSERT_EQ(Ids(records), (std::vector<uint16_t>{1, 201, 145, 145, 2}));
    EXPECT_TRUE(Same(records[1], d->desc));
    EXPECT_TRUE(Same(records[2], d->names[0]));
    EXPECT_TRUE(Same(records[3], d->names[1]));
    EXPECT_TRUE(peer->Snapshot().faults.empty());
    // Deleted after the comparisons, because they read the description and its names from this
    // object.
    delete_sSecDescEx7(d);
}

TEST_F(ZelDescriptionsLoopback, AClassArrivesWithItsParametersNamesPerLanguage)
{
    sClassParUnitedDescEx* cls = new_sClassParUnitedDescEx();
    zero_sClassParUnitedDescEx(cls);
    set_sClassParUnitedDescEx_class_code(cls, "TQBR");
    set_sClassParUnitedDescEx_market_id(cls, 1);
    sParDescEx* last = push_sClassParUnitedDescEx_par_desc(cls, 1, 1, "LAST", 2, 10, 20);
    // Language 25 is pushed before 9 on purpose: the arrival order checked below then shows
    // sorting by language, not push order.
    push_sClassParUnitedDescEx_par_desc_names(last, 25, "\xCF\xEE\xF1\xEB",
                                              "\xCF\xEE\xF1\xEB\xE5\xE4\xED\xFF\xFF", "");
    push_sClassParUnitedDescEx_par_desc_names(last, 9, "Last", "Last price", "");
    // This parameter gets no names, so its 133 is followed directly by the closing 9.
    push_sClassParUnitedDescEx_par_desc(cls, 2, 0, "STATUS", 0, 0, 0);
    ASSERT_EQ(send_sClassParUnitedDescEx(handle, cls), 0u);
    delete_sClassParUnitedDescEx(cls);

    // The head 198, then 133 for LAST with six 144 (two languages times three texts, the empty
    // third text included), 133 for STATUS and 9 as the end.
    const std::vector<uint16_t> expected = {198, 133, 144, 144, 144, 144, 144, 144, 133, 9};
    const auto records = Arrived(expected.size());
    ASSERT_EQ(Ids(records), expected);
    ZELF_CLASS_DESC_EX head{};
    std::snprintf(head.class_code, sizeof head.class_code, "TQBR");
    head.market_id = 1;
    EXPECT_TRUE(Same(records[0], head));
    ZELF_PAR_DESC_EX par{};
    par.par_id = 1;
    par.flags = 1;
    par.scale = 2;
    std::snprintf(par.db_name, sizeof par.db_name, "LAST");
    par.par_info = 10;
    par.par_info_ex = 20;
    EXPECT_TRUE(Same(records[1], par));
    // Language 9 before 25, and within each the short name, the long name, the enumeration description.
    const int langs[] = {9, 9, 9, 25, 25, 25};
    for (int i = 0; i < 6; ++i)
    {
        ZELF_PAR_DESC_EX_LANG_FIELD field;
        std::memcpy(&field, records[2 + i].record.data(), sizeof field);
        // The type cycles 1, 2, 3 within a language: i = 4 gives type 2 in language 25.
        EXPECT_EQ(field.type, 1 + i % 3) << i;
        EXPECT_EQ(field.lang_id, langs[i]) << i;
    }
    ZELF_PAR_DESC_EX_LANG_FIELD longName;
    // Index 3 is the second text record, so type 2 in language 9: the long name.
    std::memcpy(&longName, records[3].record.data(), sizeof longName);
    EXPECT_STREQ(longName.text, "Last price");
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

TEST_F(ZelDescriptionsLoopback, APackArrivesAsOneBracketOfDescriptionsThenItsParameters)
{
    sClassParUnitedDescEx* cls = new_sClassParUnitedDescEx();
    zero_sClassParUnitedDescEx(cls);
    set_sClassParUnitedDescEx_class_code(cls, "SPBFUT");
    // The third argument is the flag that selects the kind: 1 makes a double, 0 an integer. The
    // packing of the parameters below depends on it.
    push_sClassParUnitedDescEx_par_desc(cls, 1, 1, "LAST", 2, 0, 0);   // double
    push_sClassParUnitedDescEx_par_desc(cls, 2, 0, "STATUS", 0, 0, 0); // integer
    push_sClassParUnitedDescEx_par_desc(cls, 3, 1, "BID", 2, 0, 0);    // double
    ASSERT_EQ(send_sClassParUnitedDescEx(handle, cls), 0u);
    delete_sClassParUnitedDescEx(cls);

    // The pack is tied to the connection here, so the later send takes just the pack.
    sSecDescPack* pack = new_sSecDescPack(handle);
    sSecDescEx7* share = new_sSecDescEx7();
    zero_sSecDescEx7(share);
    set_sSecDescEx7_sec_code(share, "SBER");
    push_sSecDescEx7_name(share, 9, "Sber", "Sberbank");
    sFutOptSecDescEx6* future = new_sFutOptSecDescEx6();
    zero_sFutOptSecDescEx6(future);
    set_sFutOptSecDescEx6_sec_code(future, "SiZ6");
    set_sFutOptSecDescEx6_option_strike(future, 100000);
    sMultilegSecDescEx3* spread = new_sMultilegSecDescEx3();
    zero_sMultilegSecDescEx3(spread);
    set_sMultilegSecDescEx3_sec_code(spread, "SiZ6SiH7");
    push_back_sMultilegSecDescEx3_leg(spread, "SPBFUT", "SiZ6", "FFXXXX", 1, 1, 20261218);
    push_back_sMultilegSecDescEx3_leg(spread, "SPBFUT", "SiH7", "FFXXXX", -1, 2, 20270318);
    sSecDescEx4* old = new_sSecDescEx4();
    zero_sSecDescEx4(old);
    set_sSecDescEx4_sec_code(old, "OLD");

    // The push order differs deliberately from the arrival order. Records come grouped by kind,
    // 152, 201, 209 and then 208, while the two shares keep their order within their kind.
    push_back_sFutOptSecDescEx6(pack, future);
    push_back_sSecDescEx7(pack, share);
    push_back_sMultilegSecDescEx3(pack, spread);
    set_sSecDescEx7_sec_code(share, "GAZP"); // the pack holds the copy made at the push
    push_back_sSecDescEx7(pack, share);
    push_back_sSecDescEx4(pack, old);
    sCurrentParams params{};
    std::snprintf(params.class_code, sizeof params.class_code, "SPBFUT");
    std::snprintf(params.sec_code, sizeof params.sec_code, "SiZ6");
    params.server_time = 42;
    // Both value arrays are indexed by the parameter's position in the class, so slot 1 is filled
    // in ldata and slots 0 and 2 in ddata.
    params.ddata[0] = 101.25;
    params.ldata[1] = 7;
    params.ddata[2] = 99.5;
    for (uint8_t bit : {0, 1, 2})
        set_current_params_mask_bit(&params, bit);
    push_back_sCurrentParams(pack, &params);
    ASSERT_EQ(send_sSecDescPack(pack), 0u);

    // Indices used below: 0 to 4 the class, 5 the opening 1, 6 the old description, 7 and 9 the
    // shares with a name after each, 11 the spread, 12 and 13 its legs, 14 the future, 15 the
    // closing 2, 16 the parameters.
    const std::vector<uint16_t> expected = {198, 133, 133, 133, 9, // the class
                                            1,   152, 201, 145, 201, 145, 209, 146, 146, 208, 2, 212};
    const auto records = Arrived(expected.size());
    ASSERT_EQ(Ids(records), expected);
    EXPECT_TRUE(Same(records[6], old->desc));
    ZELF_SEC_DESC_EX7 first;
    std::memcpy(&first, records[7].record.data(), sizeof first);
    EXPECT_STREQ(first.sec_code, "SBER");
    // By now share holds GAZP, so this matches the second push, while index 7 still shows SBER.
    EXPECT_TRUE(Same(records[9], share->desc));
    EXPECT_TRUE(Same(records[11], spread->desc));
    EXPECT_TRUE(Same(records[13], spread->legs[1]));
    EXPECT_TRUE(Same(records[14], future->desc));
    ZELF_CURRENT_PARAMS_EX packed;
    std::memcpy(&packed, records[16].record.data(), sizeof packed);
    EXPECT_STREQ(packed.sec_code, "SiZ6");
    EXPECT_EQ(packed.server_time, 42u);
    ASSERT_EQ(packed.mask_count, 1);
    // Bits 0, 1 and 2 give 1 + 2 + 4 = 7.
    EXPECT_EQ(packed.mask[0], 7);
    ASSERT_EQ(packed.ldata_count, 1);
    EXPECT_EQ(packed.ldata[0], 7u);
    // Values are packed without gaps: ddata slots 0 and 2 arrive as positions 0 and 1, and the
    // integer from slot 1 becomes ldata position 0.
    ASSERT_EQ(packed.ddata_count, 2);
    EXPECT_EQ(packed.ddata[0], 101.25);
    EXPECT_EQ(packed.ddata[1], 99.5);
    EXPECT_TRUE(peer->Snapshot().faults.empty());

    // The pack and the source objects are freed separately, since pushing copied them and sending
    // did not consume the pack.
    delete_sSecDescPack(pack);
    delete_sSecDescEx7(share);
    delete_sFutOptSecDescEx6(future);
    delete_sMultilegSecDescEx3(spread);
    delete_sSecDescEx4(old);
}
} // namespace
