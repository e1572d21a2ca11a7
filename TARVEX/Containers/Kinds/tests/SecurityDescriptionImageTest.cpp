// The generic description record as the fill writes it into the reader's buffer, byte for byte against
// the record the client library's own setters make from the same security: over short, full and
// over-long texts, the rare texts, every names rule, the numbers at their fields' edges and a buffer
// filled again for a security with fewer names.

#include "Containers/Class.h"
#include "Containers/Security.h"
#include "SecurityWireBuffers.h"

#include "zel/RecordApi.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace
{
using Library::Lang;
using TS::CSecurity;

// Both the fills and the lookup of the filled buffer go by this number, so they must share it. The
// reuse test also relies on it to have two fills land in one buffer.
constexpr uint32_t ImageReader = 7;

// The record through the library's setters, in the order and with the values the fill gives them.
std::unique_ptr<sSecDescEx7, void (*)(sSecDescEx7*)> ThroughSetters(const CSecurity& s)
{
    // The library's own delete function is the deleter, so the record is released by the
    // counterpart of the call that made it, also when a failed assertion leaves the caller early.
    std::unique_ptr<sSecDescEx7, void (*)(sSecDescEx7*)> record(new_sSecDescEx7(), &delete_sSecDescEx7);
    sSecDescEx7* d = record.get();
    // The records are compared over their whole size, so bytes that no setter writes, such as
    // padding, must start from a known value.
    zero_sSecDescEx7(d);
    set_sSecDescEx7_class_code(d, s.GetClass() == nullptr ? "" : s.GetClass()->GetKey().c_str());
    set_sSecDescEx7_sec_code(d, s.GetSecCode().c_str());
    set_sSecDescEx7_regnumber(d, s.GetRegNumber().c_str());
    set_sSecDescEx7_ISIN(d, s.GetIsin().c_str());
    set_sSecDescEx7_CFI(d, s.GetCfi().c_str());
    set_sSecDescEx7_cusip_code(d, s.GetCusipCode().c_str());
    set_sSecDescEx7_sedol_code(d, s.GetSedolCode().c_str());
    set_sSecDescEx7_ric_code(d, s.GetRicCode().c_str());
    set_sSecDescEx7_bsid(d, s.GetBsid().c_str());
    set_sSecDescEx7_stock_code(d, s.GetStockCode().c_str());
    TS::EmitSecurityNames(s.GetNames(), &push_sSecDescEx7_name, d);
    set_sSecDescEx7_face_unit(d, s.GetFaceUnit().c_str());
    // An empty trade currency falls back to the face unit: with face unit SUR and none set, both
    // fields carry SUR, while a trade currency of USD stays USD.
    const std::string trade = s.GetTradeCurrency().empty() ? s.GetFaceUnit() : s.GetTradeCurrency();
    set_sSecDescEx7_trade_currency(d, trade.c_str());
    set_sSecDescEx7_scale(d, s.GetScale());
    set_sSecDescEx7_qty_scale(d, s.GetQtyScale());
    set_sSecDescEx7_qty_multiplier(d, s.GetQtyMultiplier());
    set_sSecDescEx7_mat_date(d, s.GetMatDate());
    set_sSecDescEx7_min_step(d, s.GetMinStepValue());
    set_sSecDescEx7_face_value(d, s.GetFaceValueDouble());
    set_sSecDescEx7_lot_size(d, s.GetLotSize());
    set_sSecDescEx7_settle_date(d, s.GetSettleDate());
    set_sSecDescEx7_settle_code(d, s.GetSettleCode().c_str());
    set_sSecDescEx7_tick_size_table_id(d, s.GetTickSizeTableId().c_str());
    // The cast keeps the low 16 bits, so the list level 70000 of the edge case goes in as 70000 -
    // 65536 = 4464.
    set_sSecDescEx7_list_level(d, static_cast<uint16_t>(s.GetListLevel()));
    set_sSecDescEx7_sectype(d, s.GetSecType());
    set_sSecDescEx7_sec_subtype(d, s.GetSecSubtype());
    set_sSecDescEx7_specific_flags(d, s.GetSpecificFlags());
    set_sSecDescEx7_benchmark(d, s.GetBenchmark().c_str());
    return record;
}

const std::string TooLong(200, 'X');

// One way to dress a security, applied on top of what the test has already given it.
struct ImageCase
{
    // Also the source of the test's name suffix, so names must still differ once everything but
    // letters and digits is dropped.
    const char* name;
    std::function<void(CSecurity&)> set;
};

// The reuse test takes the entry with the over-long texts by its index 1, so a new case must not
// be put before it.
const ImageCase DescriptionImageCases[] = {
    {"codes only", [](CSecurity&) {}},
    {"every text at or past its room",
     [](CSecurity& s)
     {
         s.SetSecCode(TooLong);
         s.SetIsin(TooLong);
         s.SetRegNumber(TooLong);
         s.SetCfi(TooLong);
         s.SetFaceUnit(TooLong);
         s.SetTradeCurrency(TooLong);
         s.SetSettleCode(TooLong);
         s.SetCusipCode(TooLong);
         s.SetSedolCode(TooLong);
         s.SetRicCode(TooLong);
         s.SetBsid(TooLong);
         s.SetStockCode(TooLong);
         s.SetTickSizeTableId(TooLong.c_str());
         s.SetBenchmark(TooLong);
         s.SetName(TooLong, TooLong, Lang::Russian);
         s.SetName(TooLong, TooLong, Lang::English);
     }},
    {"rare texts of their own widths",
     [](CSecurity& s)
     {
         s.SetCusipCode("CUSIP0001");
         s.SetSedolCode("B0YBKJ7");
         s.SetRicCode("SBER.MM");
         s.SetBsid("BBG000000001");
         s.SetStockCode("SBER");
         s.SetTickSizeTableId("T1");
         s.SetBenchmark("RGBI");
     }},
    {"a rare text of another field only", [](CSecurity& s) { s.SetStockName("only the stock name"); }},
    {"Russian names, transliterated",
     [](CSecurity& s) { s.SetName("\xD1\xE1\xE5\xF0", "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA", Lang::Russian); }},
    {"English names only", [](CSecurity& s) { s.SetName("Sber", "Sberbank", Lang::English); }},
    {"both languages",
     [](CSecurity& s)
     {
         s.SetName("\xD1\xE1\xE5\xF0", "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA", Lang::Russian);
         s.SetName("Sber", "Sberbank", Lang::English);
     }},
    {"names without a language", [](CSecurity& s) { s.SetName("\xD1\xE1", "\xD1\xE1\xE5", Lang::None); }},
    {"a name with a zero byte inside",
     [](CSecurity& s) { s.SetName(std::string("ab\0cd", 5), std::string("full\0rest", 9), Lang::English); }},
    {"numbers at their fields' edges",
     [](CSecurity& s)
     {
         s.SetFaceUnit("SUR");
         s.SetScale(65535);
         // Above 32767: a signed 16-bit reading would turn it into 40000 - 65536 = -25536.
         s.SetQtyScale(40000);
         s.SetQtyMultiplier(-5);
         s.SetMatDate(20301231);
         // Above 2147483647, so passing through a signed 32-bit number on the way would change its
         // sign.
         s.SetMinStep(4000000000u);
         // Equal to 0.0 under ==, but with another sign bit, which a byte comparison tells apart.
         s.SetFaceValue(-0.0);
         s.SetLotSize(-7);
         s.SetSettleDate(4000000000u);
         s.SetListLevel(70000);
         s.SetSecType(0);
         s.SetSecSubtype(0);
         s.SetSpecificFlags(0xFFFFFFFFu);
     }},
    {"a trade currency of its own",
     [](CSecurity& s)
     {
         // The two currencies differ, so a record that took the face unit for both would not
         // match.
         s.SetFaceUnit("SUR");
         s.SetTradeCurrency("USD");
         s.SetSecSubtype(3);
         s.SetSecType(8);
     }},
};

// Each test gets a fresh class and security, but the buffer is reached through a static call by
// reader number and is not part of the fixture.
class SecurityDescriptionImage : public ::testing::TestWithParam<ImageCase>
{
protected:
    SecurityDescriptionImage()
    {
        cls.SetClassCode("TQBR");
        cls.SetKind(1);
        security.SetClass(&cls);
        security.SetSecCode("SBER");
    }
    // Call it after the case has been applied: it fills the reader's buffer from the security as
    // it stands, then builds the expected record from the same getters. A failed assertion returns
    // from this function only, so tests call it last.
    void ExpectSameImage()
    {
        ASSERT_TRUE(security.FillRecord(ImageReader, TS::PackType::FullKind1));
        const sSecDescEx7* filled = TS::SecurityWire::SecDescEx7Buffers::Get(ImageReader);
        ASSERT_NE(filled, nullptr);
        const auto expected = ThroughSetters(security);
        // Bytes behind a text's end and between fields count too, which is how a leftover of an
        // earlier fill shows up.
        EXPECT_EQ(std::memcmp(filled, expected.get(), sizeof(sSecDescEx7)), 0);
    }
    // Declared before the security, which is given its address, so it is destroyed after it.
    TS::CClass cls;
    CSecurity security;
};

TEST_P(SecurityDescriptionImage, IsTheRecordOfTheLibrarysSetters)
{
    GetParam().set(security);
    ExpectSameImage();
}

TEST_P(SecurityDescriptionImage, AReusedBufferHoldsNothingOfTheLastFill)
{
    // Leaves long texts in the buffer first. With the codes-only case, the second fill then writes
    // SBER where a run of X stood, and an X left behind it would fail the comparison.
    CSecurity full;
    full.SetClass(&cls);
    DescriptionImageCases[1].set(full);
    ASSERT_TRUE(full.FillRecord(ImageReader, TS::PackType::FullKind1));
    GetParam().set(security);
    ExpectSameImage();
}

// GoogleTest accepts only letters, digits and underscores in these names, so "codes only" becomes
// "codesonly".
INSTANTIATE_TEST_SUITE_P(Cases, SecurityDescriptionImage, ::testing::ValuesIn(DescriptionImageCases),
                         [](const ::testing::TestParamInfo<ImageCase>& info)
                         {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });
} // namespace
