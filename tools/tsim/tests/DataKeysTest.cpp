// Keys of decoded records: integers of every width and sign in decimal, texts up to their NUL or their
// capacity, fields the image does not reach left empty, and the key of a record prefixed by the key of
// the record it belongs to.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tsim/DataKeys.h"
#include "zel/Catalog.h"

namespace
{
using tsim::data::KeyTracker;

struct KeyCase
{
    const char* what;
    uint16_t id;
    std::vector<uint8_t> image;
    std::string key;
};

template <typename T> std::vector<uint8_t> Image(const T& record, size_t size = sizeof(T))
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(bytes, bytes + size);
}

TEST(DataKeys, OwnKeysReadTheTableFieldsOfTheImage)
{
    ZELF_ORDER_EX12 order{};
    order.ordernum = 18446744073709551615ULL;
    ZELF_FCLIENT_LIMIT_EX5 limit{};
    std::snprintf(limit.firmid, sizeof limit.firmid, "SPBFUT000");
    std::snprintf(limit.trdaccid, sizeof limit.trdaccid, "A1");
    limit.limit_type = 65535;
    std::snprintf(limit.currency, sizeof limit.currency, "SUR");
    ZELF_MARKET_EX market{-6, 20261217};
    ZELF_FIRM_DESC_EX firm{};
    std::memset(firm.firmid, 'F', sizeof firm.firmid); // no NUL: the text ends at its capacity
    ZELF_SEC_DESC_EX7 share{};
    std::snprintf(share.class_code, sizeof share.class_code, "TQBR");
    std::snprintf(share.sec_code, sizeof share.sec_code, "SBER");

    const std::vector<KeyCase> cases = {
        {"the largest unsigned 64-bit number", N_ZELF_ORDER_EX12, Image(order), "18446744073709551615"},
        {"texts and a 16-bit number", N_ZELF_FCLIENT_LIMIT_EX5, Image(limit), "SPBFUT000|A1|65535|SUR"},
        {"a negative number", N_ZELF_MARKET_EX, Image(market), "-6"},
        {"a text without its NUL", N_ZELF_FIRM_MAGIC_EX, Image(firm), std::string(sizeof firm.firmid, 'F')},
        {"an image that ends inside the second field", N_ZELF_SEC_DESC_EX7,
         Image(share, offsetof(ZELF_SEC_DESC_EX7, sec_code) + 2), "TQBR|SB"},
        {"an image that ends before the integer", N_ZELF_MARKET_EX, Image(market, 3), ""},
        {"an empty image", N_ZELF_SEC_DESC_EX7, {}, "|"},
    };
    for (const KeyCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const tsim::data::MessageRow* row = tsim::data::Find(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(tsim::data::OwnKey(*row, c.image.data(), c.image.size()), c.key);
    }
}

TEST(DataKeys, ARecordOfALevelBelowTakesTheKeyOfTheRecordAboveIt)
{
    ZELF_CLASS_DESC_EX cls{};
    std::snprintf(cls.class_code, sizeof cls.class_code, "TQBR");
    ZELF_PAR_DESC_EX par{};
    par.par_id = 7;
    ZELF_PAR_DESC_EX_LANG_FIELD text{};
    text.type = 2;
    text.lang_id = 25;
    ZELF_SECURITY_I18N_NAME name{};
    name.lang_id = 9;

    KeyTracker keys;
    EXPECT_EQ(keys.Next(N_ZELF_CLASS_MAGIC_EX, &cls, sizeof cls), "TQBR");
    EXPECT_EQ(keys.Next(N_ZELF_WPAR_MAGIC_EX, &par, sizeof par), "TQBR|7");
    EXPECT_EQ(keys.Next(N_ZELF_PAR_DESC_EX_LANG_FIELD, &text, sizeof text), "TQBR|7|25|2");
    // A record of the upper level forgets what was below it.
    std::snprintf(cls.class_code, sizeof cls.class_code, "SPBFUT");
    EXPECT_EQ(keys.Next(N_ZELF_CLASS_MAGIC_EX, &cls, sizeof cls), "SPBFUT");
    EXPECT_EQ(keys.Next(N_ZELF_PAR_DESC_EX_LANG_FIELD, &text, sizeof text), "25|2");
    // Messages without key fields leave the levels alone and have the empty key.
    EXPECT_EQ(keys.Next(N_ZELF_ECLASS_MAGIC, nullptr, 0), "");
    EXPECT_EQ(keys.Next(N_ZELF_WPAR_MAGIC_EX, &par, sizeof par), "SPBFUT|7");
    // A record takes no key from a record of another kind: a name after a class has its own fields alone.
    EXPECT_EQ(keys.Next(N_ZELF_SECURITY_I18N_NAME, &name, sizeof name), "9");
}

TEST(DataKeys, MessagesAreNamedByTheCatalogue)
{
    EXPECT_EQ(tsim::data::Describe(N_ZELF_EALL_MAGIC), "N_ZELF_EALL_MAGIC (10)");
    EXPECT_EQ(tsim::data::MessageName(N_ZELF_DATA_MAGIC_EX), "N_ZELF_DATA_MAGIC_EX");
    EXPECT_EQ(tsim::data::MessageName(11), "message 11"); // the table gives it no name
    EXPECT_EQ(tsim::data::Describe(0x7777), "message 30583");
    EXPECT_EQ(tsim::data::RoleOf(0x7777), tsim::data::Role::OTHER);
}
} // namespace
