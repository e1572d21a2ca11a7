// The rules of the alert, permitted-tag and transaction description records beyond plain setters:
// fixed lists that keep their capacity, widened fields, class-code texts, clones, tag unions, texts per
// language and field entries that keep their addresses.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "RecordApi/PermittedTagList.h"
#include "zel/RecordApi.h"

namespace
{
using zel::recordapi::PermittedTagList;

TEST(ZelAlertRecord, FixedListsKeepTheirCapacityAndWidenedFieldsTheirValue)
{
    sAlertEx6* alert = new_sAlertEx6();
    zero_sAlertEx6(alert);
    std::vector<uint32_t> words(12);
    for (uint32_t i = 0; i < 12; ++i)
        words[i] = i + 1;
    set_sAlertEx6_perms(alert, words.data(), 12);
    // 50 bytes are offered and 39 kept: a longer list is cut without an error. The next call with
    // 5 bytes replaces the list, so the size goes down instead of staying at its maximum.
    std::vector<uint8_t> data(50, 0xEE);
    set_sAlertEx6_data_id(alert, data.data(), 50);
    uint32_t count = 0;
    EXPECT_EQ(get_sAlertEx6_data_id(alert, &count), get_sAlertEx6_data_id_ptr(alert));
    EXPECT_EQ(count, 39u);
    EXPECT_EQ(get_sAlertEx6_data_id_size(alert), 39u);
    set_sAlertEx6_data_id(alert, data.data(), 5);
    EXPECT_EQ(get_sAlertEx6_data_id_size(alert), 5u);

    // The top bit is set so that a field narrower than 32 bits, or a signed detour, would change
    // the value read back.
    set_sAlertEx6_flags(alert, 0x80000001u);
    EXPECT_EQ(get_sAlertEx6_flags(alert), 0x80000001u);
    set_sAlertEx6_send_type(alert, 0xDEADBEEF);
    EXPECT_EQ(get_sAlertEx6_send_type(alert), 0xDEADBEEFu); // the record's first word
    set_sAlertEx6_type(alert, 17);
    EXPECT_EQ(get_sAlertEx6_type(alert), 17u);
    // 15 characters go in and the first 12 remain.
    set_sAlertEx6_firm_id(alert, "MC0139600000XYZ");
    EXPECT_STREQ(get_sAlertEx6_firm_id(alert), "MC0139600000");
    set_sAlertEx6_client_code(alert, "C1");
    EXPECT_STREQ(get_sAlertEx6_client_code(alert), "C1");

    // The zero in the middle shows that the body is handled by length and not as a C string.
    const uint8_t body[] = {1, 0, 3};
    set_sAlertEx6_body(alert, body, 3);
    uint32_t length = 0;
    const uint8_t* bytes = get_sAlertEx6_body(alert, &length);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(bytes, body, 3), 0);
    EXPECT_EQ(get_sAlertEx6_body_ptr(alert), bytes);

    // The clone carries everything but the body.
    sAlertEx6* clone = clone_sAlertEx6(alert);
    // Code that sends a clone has to set a body on it again. The clone is a record of its own and
    // needs its own delete.
    EXPECT_EQ(get_sAlertEx6_body_size(clone), 0u);
    EXPECT_EQ(get_sAlertEx6_send_type(clone), 0xDEADBEEFu);
    EXPECT_STREQ(get_sAlertEx6_firm_id(clone), "MC0139600000");
    EXPECT_EQ(get_sAlertEx6_data_id_size(clone), 5u);
    delete_sAlertEx6(clone);

    // Zeroing also drops the body and the list sizes, so a record can be reused for another
    // message.
    zero_sAlertEx6(alert);
    EXPECT_EQ(get_sAlertEx6_body_size(alert), 0u);
    EXPECT_EQ(get_sAlertEx6_send_type(alert), 0u);
    EXPECT_EQ(get_sAlertEx6_data_id_size(alert), 0u);
    delete_sAlertEx6(alert);
}

TEST(ZelPermittedTagList, PushesBuildTheUnionInFirstSeenOrderAndSetTagsCopiesAsGiven)
{
    PermittedTagList list(215);
    const uint32_t first[] = {5, 3, 5, 8};
    const uint32_t second[] = {8, 1, 3, 9};
    // Tag 7 gets {5, 3, 5, 8}, then {8, 1, 3, 9}. The repeated 5 and the known 8 and 3 are
    // skipped, which leaves 5, 3, 8, 1, 9. Tag 2 comes between the two pushes and reads just one
    // value, so tag 7 must be found again by its id, not by being last.
    list.pushTagValues(7, first, 4);
    list.pushTagValues(2, second, 1);
    list.pushTagValues(7, second, 4);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).tag_id, 7u);
    EXPECT_EQ(list.at(0).values, (std::vector<uint32_t>{5, 3, 8, 1, 9}));
    EXPECT_EQ(list.at(1).values, (std::vector<uint32_t>{8}));
    EXPECT_THROW(list.at(2), std::out_of_range);

    const uint32_t repeated[] = {4, 4, 4};
    // setTags replaces the list without merging: equal values stay, and the same tag id may appear
    // twice, once with no values and a null pointer.
    const sPermittedTag tags[] = {{1, 3, repeated}, {1, 0, nullptr}};
    list.setTags(tags, 2);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).values, (std::vector<uint32_t>{4, 4, 4}));
    EXPECT_TRUE(list.at(1).values.empty());
    // The message number given at construction is not touched by replacing the tags.
    EXPECT_EQ(list.message(), 215);
    list.clear();
    EXPECT_EQ(list.size(), 0);
}

TEST(ZelTransDescRecord, TextsGoToTheirLanguageSlotAndFieldsKeepTheirAddresses)
{
    struct Push
    {
        uint16_t lang;
        const char* ru;
        const char* en;
    };
    sTransDesc* desc = new_sTransDesc(1, 2, 3, 4, 5);
    // The temporary strings are gone after this statement, so the entry must hold copies. Both
    // texts are cut to 32 characters. The returned entry belongs to the description and is not
    // deleted by itself.
    sTransFieldEx3* first = push_sTransDesc_field_desc(desc, std::string(40, 'n').c_str(),
                                                       std::string(33, 'd').c_str(), 1, 2, 3, 4, 5, 6, 7);
    EXPECT_EQ(std::string(first->name), std::string(32, 'n'));
    EXPECT_EQ(std::string(first->def_value), std::string(32, 'd'));
    EXPECT_EQ(first->flags_ex, 5u);
    EXPECT_EQ(first->field_info_ex, 7);
    EXPECT_STREQ(first->desc.description_en, "");
    // The pushes build on each other, so each row lists both texts as they stand afterwards.
    // Language 25 writes the ru slot and 9 the en slot; the second 25 replaces "ru" with "again"
    // and leaves "en" alone.
    for (const Push& p : {Push{0, "", ""}, Push{25, "ru", ""}, Push{9, "ru", "en"}, Push{25, "again", "en"},
                          Push{10, "again", "en"}})
    {
        set_sTransFieldEx3_push_description(first, p.lang == 25 ? p.ru : p.en, p.lang);
        EXPECT_STREQ(first->desc.description_ru, p.ru) << p.lang;
        EXPECT_STREQ(first->desc.description_en, p.en) << p.lang;
    }
    set_sTransFieldEx3_push_enum_value(first, std::string(1000, 'e').c_str(), 9);
    EXPECT_EQ(strlen(first->enum_value_en), 768u);
    // Language 0 has no slot, so the text is dropped without an error.
    set_sTransFieldEx3_push_enum_value(first, "x", 0);
    EXPECT_STREQ(first->enum_value_ru, "");

    // Many later fields leave the first where it was.
    for (int i = 0; i < 100; ++i)
        push_sTransDesc_field_desc(desc, "f", "", 0, 0, 0, 0, 0, 0, 0);
    // The pointer from the first push is read again after 100 more; storage that moved its entries
    // while growing would leave it dangling.
    EXPECT_EQ(std::string(first->name), std::string(32, 'n'));
    set_sTransDesc_push_description(desc, std::string(200, 't').c_str(), 25);
    delete_sTransDesc(desc);

    sTransFieldEx2* field = new_sTransFieldEx2();
    zero_sTransFieldEx2(field);
    // This record has smaller limits than the one above: 600 characters are cut to 512 for the
    // enum text, and 200 to 128 for the description.
    set_sTransFieldEx2_push_enum_value(field, std::string(600, 'v').c_str(), 25);
    set_sTransFieldEx2_push_description(field, std::string(200, 'w').c_str(), 9);
    set_sTransFieldEx2_push_description(field, "ignored", 1);
    EXPECT_EQ(strlen(field->enum_value.enum_value_ru), 512u);
    EXPECT_EQ(strlen(field->desc.description_en), 128u);
    EXPECT_STREQ(field->desc.description_ru, "");
    delete_sTransFieldEx2(field);
}
} // namespace
