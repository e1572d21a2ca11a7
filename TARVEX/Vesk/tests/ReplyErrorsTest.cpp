// The reply-error catalogue: every factory's status and texts, the reply text rules (number, detail,
// final dot), the cut of long texts and the appended reason.

#include "Vesk/TransactError.h"

#include "foundation/Utils/CodePage.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace
{
using Library::Lang;
using TS::Exception::CExTransact;

// The source literals are UTF-8 while the exceptions hold Russian text in windows-1251, so an
// expected Russian text has to pass through here before a byte-for-byte comparison.
std::string Cp1251(const char* utf8)
{
    return Library::Utils::Utf8ToCp1251(utf8);
}

TEST(ReplyErrors, FactoriesFillTheirRowsTextsWithTheArgumentsInOrder)
{
    struct Case
    {
        // A callable rather than a ready exception, so factories with different argument lists fit
        // one table and the exception is made inside the loop.
        std::function<CExTransact()> make;
        char status;
        const char* english;
        const char* russian; // UTF-8
    };
    const Case cases[] = {
        {[] { return CExTransact::TransactionNotSupported(); }, 'u', "Transaction isn't supported",
         "Транзакция не поддерживается"},
        {[] { return CExTransact::CrossOrderBlocked(); }, 'c', "Processing of cross order is blocked",
         "Обработка кросс-заявок блокирована"},
        {[] { return CExTransact::MissingFieldNumber(17); }, 'f', "Missing field: 17", "Поле не найдено: 17"},
        {[] { return CExTransact::MissingField("price"); }, 'f', "Missing field: price",
         "Поле не найдено: price"},
        {[] { return CExTransact::SecuritiesRequestPartial(10, 7); }, 'f',
         "Getting of securities has been executed partially: requested 10, sent 7",
         "Заказ инструментов исполнен частично: запрошено 10, выслано 7"},
        {[] { return CExTransact::EnumValueNotDeclared("X", "side"); }, 'f',
         "Value 'X' isn't declared for enum-typed field 'side'",
         "Значение 'X' не определено для поля перечислимого типа 'side'"},
        {[] { return CExTransact::InvalidTransactionFieldInfo(12); }, 'f',
         "Transaction format is invalid. Transaction's field is undefined or invalid [FieldInfo=12]",
         "Неверный формат транзакции. Поле в транзакции не определено или некорректно [FieldInfo=12]"},
        {[] { return CExTransact::SettleCodeNotSupported("T0"); }, 'f',
         "Specified settle code 'T0' is not supported", "Указанный код расчетов 'T0' не поддерживается"},
        {[] { return CExTransact::SecurityExists(); }, 'f', "Security allready exists",
         "Инструмент уже существует"},
        {[] { return CExTransact::ZeroFaceValue(); }, 'f', "FaceValue can not be zero",
         "Номинал бумаги не может быть нулевым"},
    };
    for (const Case& c : cases)
    {
        const CExTransact e = c.make();
        SCOPED_TRACE(c.english);
        EXPECT_STREQ(e.what(), c.english);
        EXPECT_EQ(e.text.Get(Lang::Russian), Cp1251(c.russian));
        EXPECT_EQ(e.ReplyStatus(), c.status);
        EXPECT_EQ(e.source, 4);
        EXPECT_EQ(e.code, 0u);
        EXPECT_TRUE(e.time.IsSet());
        // The catalogue text has no final dot; ReplyText supplies it, so "Missing field: 17" is
        // sent as "Missing field: 17." while what() stays without it.
        EXPECT_EQ(e.ReplyText(Lang::English), std::string(c.english) + ".");
    }
}

// A Russian text in windows-1251: ASCII and the Cyrillic letters (0xC0-0xFF, Yo 0xA8 and 0xB8), at least one
// letter. UTF-8 fails it, for its continuation bytes 0x80-0xBF.
bool IsCp1251Cyrillic(const std::string& text)
{
    // Stays false for an empty or pure ASCII text, so a Russian row left in English is refused
    // too.
    bool letter = false;
    for (const char c : text)
    {
        // Plain char may be signed, in which case 0xD0 would be negative and slip through the
        // ASCII test below; the cast keeps it at 208.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            continue;
        // For UTF-8 "Р", bytes 0xD0 0xA0, the lead byte passes as a letter and 0xA0 then fails
        // here.
        if (b < 0xC0 && b != 0xA8 && b != 0xB8)
            return false;
        letter = true;
    }
    return letter;
}

TEST(ReplyErrors, TheCyrillicCheckTakesWindows1251AndRefusesUtf8)
{
    // "Р" is 0xD0 in windows-1251 and a UTF-8 lead byte: a letter, not a sign of UTF-8.
    EXPECT_TRUE(IsCp1251Cyrillic(Cp1251("Рынок Ёлки ёж")));
    EXPECT_FALSE(IsCp1251Cyrillic("Рынок"));
    EXPECT_FALSE(IsCp1251Cyrillic("plain"));
}

TEST(ReplyErrors, TheTableHasOneRowPerKindWithUniqueNames)
{
    // Adding or removing a kind means changing this number together with the table.
    EXPECT_EQ(TS::Exception::ReplyErrorCount(), 50u);
    std::set<std::string> names;
    // The index is cast straight to the enum, so the walk reaches each kind only while the
    // enumerators run from 0 without gaps.
    for (std::size_t i = 0; i < TS::Exception::ReplyErrorCount(); ++i)
    {
        const auto row = TS::Exception::FindReplyError(static_cast<TS::Exception::ReplyError>(i));
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_FALSE(row.english.empty()) << row.name;
        EXPECT_FALSE(row.russian.empty()) << row.name;
        EXPECT_TRUE(IsCp1251Cyrillic(row.russian)) << row.name;
    }
    // Texts may repeat where names may not: these two factories share their text.
    EXPECT_EQ(CExTransact::InvalidTransactionField().text, CExTransact::UndefinedTransactionField().text);
}

TEST(ReplyErrors, ReplyTextAddsTheNumberTheDetailAndOneFinalDot)
{
    struct Case
    {
        const char* what;
        std::function<void(CExTransact&)> change;
        std::string expected;
    };
    // The number joins the text before the dot, giving "order[5].", while the detail follows the
    // dot after the [GW] mark, with its own number in brackets if set. The detail shows only with
    // detailInReply. A text that already ends with a dot gets no second one, and a missing text
    // gives an empty reply, without a lone dot.
    const Case cases[] = {
        {"plain", [](CExTransact&) {}, "Could not find order."},
        {"a number", [](CExTransact& e) { e.textNumber = 5; }, "Could not find order[5]."},
        {"a detail in the reply",
         [](CExTransact& e)
         {
             e.detailInReply = true;
             e.detail = "why";
         },
         "Could not find order. [GW] \"why\"."},
        {"a detail with its number",
         [](CExTransact& e)
         {
             e.detailInReply = true;
             e.detail = "why";
             e.detailNumber = 3;
         },
         "Could not find order. [GW][3] \"why\"."},
        {"a detail kept from the reply", [](CExTransact& e) { e.detail = "why"; }, "Could not find order."},
        {"a text that ends with a dot", [](CExTransact& e) { e.text.Set(Lang::English, "Done."); }, "Done."},
        {"no text in the language", [](CExTransact& e) { e.text = Library::Utils::CMultiLangString(); }, ""},
    };
    for (const Case& c : cases)
    {
        // Made anew for each case, so a number or detail set by one change can't leak into the
        // next reply.
        CExTransact e = CExTransact::OrderNotFound();
        c.change(e);
        EXPECT_EQ(e.ReplyText(Lang::English), c.expected) << c.what;
    }
}

TEST(ReplyErrors, LongTextsAreCutAndAReasonIsAppendedByLanguage)
{
    // Longer than TextLimit, as the sizes below require. The limit covers the whole text, prefix
    // included, so both languages end at the same size though their prefixes differ in length.
    const std::string longName(3000, 'n');
    const CExTransact cut = CExTransact::MissingField(longName);
    EXPECT_EQ(cut.text.Get(Lang::English).size(), CExTransact::TextLimit);
    EXPECT_EQ(cut.text.Get(Lang::Russian).size(), CExTransact::TextLimit);

    // Has no Russian text, so the three languages show three outcomes: both parts joined, the base
    // text alone, and the reason alone. The colon belongs to the reason, as nothing is put between
    // the parts.
    Library::Utils::CMultiLangString reason;
    reason.Set(Lang::English, ": no data");
    reason.Set(Lang::None, "only");
    const CExTransact failed = CExTransact::SecuritiesRequestFailed(reason);
    EXPECT_STREQ(failed.what(), "Getting of securities has been failed: no data");
    EXPECT_EQ(failed.text.Get(Lang::Russian), Cp1251("Заказ инструментов отклонен"));
    EXPECT_EQ(failed.text.Get(Lang::None), "only");
}
} // namespace
