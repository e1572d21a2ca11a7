/*
 * Checks that CKestrinTS::FillRefusal turns a reply into the refusal of an unsupported
 * transaction, both on a fresh reply and on one already filled in.
 */
#include "Kestrin/KestrinTS.h"

#include "Containers/TransReply.h"
#include "foundation/Utils/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Library::Lang;
using TS::Kernel::CTransReply;
using TS::Kestrin::CKestrinTS;

// The reply holds its Russian text as Windows-1251 bytes, so a UTF-8 literal must be converted
// before the two can compare equal.
std::string Cp(const char* utf8)
{
    return Library::Utils::Utf16ToCp1251(Library::Utils::Utf8ToUtf16(utf8));
}

TEST(TransactionAnswer, EveryTransactionIsRefusedWithStatusUAndBothTextsOfError117)
{
    CTransReply reply;
    ASSERT_EQ(reply.status, 'g');
    const Library::Utils::CDateTime before = Library::Utils::CDateTime::Now();

    CKestrinTS::FillRefusal(reply);

    EXPECT_EQ(reply.status, 'u');
    EXPECT_EQ(reply.GetText(Lang::English), "Transaction isn't supported.");
    EXPECT_EQ(reply.GetText(Lang::Russian), Cp("Транзакция не поддерживается."));
    // Checks one byte without relying on Cp; where char is signed, 0xD2 would read as -46 rather
    // than 210 without the cast.
    EXPECT_EQ(static_cast<unsigned char>(reply.GetText(Lang::Russian)[0]), 0xD2); // Т in Windows-1251
    EXPECT_EQ(reply.texts.size(), 2u);
    EXPECT_TRUE(reply.time.IsSet());
    EXPECT_GE(reply.time.Seconds(), before.Seconds());
}

TEST(TransactionAnswer, TextsTheReplyHeldAreReplacedAndASetTimeIsKept)
{
    CTransReply reply;
    reply.SetText(Lang::English, "Something else");
    reply.SetText(Lang::Russian, "x");
    reply.status = 'o';
    // A fixed past time, so a refusal that stamped the current time over it would show.
    reply.time = Library::Utils::CDateTime(1700000000, 5);

    CKestrinTS::FillRefusal(reply);
    CKestrinTS::FillRefusal(reply); // a second answer adds no second full stop

    EXPECT_EQ(reply.status, 'u');
    EXPECT_EQ(reply.GetText(Lang::English), "Transaction isn't supported.");
    EXPECT_EQ(reply.GetText(Lang::Russian), Cp("Транзакция не поддерживается."));
    EXPECT_EQ(reply.time.Seconds(), 1700000000);
    EXPECT_EQ(reply.time.Nanoseconds(), 5u);
}
} // namespace
