/*
 * Checks byte conversion between code pages 1251 and 866, a binary search over raw elements, and
 * probes that tell whether a pointer can be read or called. Single bytes are tried at the edges of
 * each converted range, then whole texts are converted in place. The search takes its order from a
 * comparison callback, and that callback also serves as a real function for the pointer probe.
 */
#include "shlib/CodePage.h"
#include "shlib/Search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace shlib;

TEST(ShlibCodePage, ProvidersConversionTo866)
{
    struct Case
    {
        unsigned char from, to;
    };
    // Pairs sit at the edges of the ranges. 192 to 239 move down by 64 (192 to 128, 239 to 175),
    // while 240 to 255 move down by 16 (240 to 224), because 866 has its line-drawing characters
    // in between. Bytes without a counterpart here, such as 185, become 126, the tilde.
    const Case cases[] = {
        {'A', 'A'}, {0, 0},     {127, 127}, {168, 240}, {184, 241}, {192, 128}, {223, 159}, {224, 160},
        {239, 175}, {240, 224}, {255, 239}, {185, 126}, {128, 126}, {167, 126}, {191, 126},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cp1251ToCp866(c.from), c.to) << int(c.from);
}

TEST(ShlibCodePage, ProtocolConversionBothWays)
{
    // 185, the numero sign, goes to 252 here and to 126 in the providers' conversion.
    EXPECT_EQ(Cp1251ToCp866WithNumero(185, 0), 252);
    EXPECT_EQ(Cp1251ToCp866(185), 126);
    struct Case
    {
        unsigned char from866, to1251;
    };
    // 176 and 223 are the first and last bytes of the gap between the two letter ranges, so both
    // must give 126.
    const Case back[] = {{240, 168}, {241, 184}, {252, 185}, {128, 192}, {175, 239}, {224, 240},
                         {239, 255}, {176, 126}, {223, 126}, {242, 126}, {255, 126}, {'z', 'z'}};
    for (const auto& c : back)
        EXPECT_EQ(Cp866ToCp1251WithNumero(c.from866, 0), c.to1251) << int(c.from866);
    // Every letter and Ё, ё, № survive the round trip.
    for (int b = 192; b <= 255; ++b)
        EXPECT_EQ(Cp866ToCp1251WithNumero(Cp1251ToCp866WithNumero(static_cast<unsigned char>(b), 0), 0), b);
    for (unsigned char b : {168, 184, 185})
        EXPECT_EQ(Cp866ToCp1251WithNumero(Cp1251ToCp866WithNumero(b, 0), 0), b);
    // Mode 1 leaves every byte alone.
    for (int b = 0; b < 256; ++b)
    {
        EXPECT_EQ(Cp1251ToCp866WithNumero(static_cast<unsigned char>(b), 1), b);
        EXPECT_EQ(Cp866ToCp1251WithNumero(static_cast<unsigned char>(b), 1), b);
    }
}

TEST(ShlibCodePage, WholeTextsIncludingTheTerminator)
{
    // The literal is split before the 1 because a hex escape takes every hex digit that follows
    // it.
    char text[] = "\xCF\xF0\xE8\xE2\xE5\xF2 \xB9"
                  "1"; // "Привет №1"
    char copy[sizeof text];
    std::memcpy(copy, text, sizeof text);
    Cp1251ToCp866Text(copy);
    EXPECT_STREQ(copy, "\x8F\xE0\xA8\xA2\xA5\xE2 ~1");
    std::memcpy(copy, text, sizeof text);
    Cp1251ToCp866WithNumeroText(copy, 0);
    EXPECT_STREQ(copy, "\x8F\xE0\xA8\xA2\xA5\xE2 \xFC"
                       "1");
    // Works on the 866 text left in copy by the call before, so the steps from here on depend on
    // their order.
    Cp866ToCp1251WithNumeroText(copy, 0);
    EXPECT_STREQ(copy, text);
    Cp1251ToCp866WithNumeroText(copy, 1);
    EXPECT_STREQ(copy, text);
    Cp1251ToCp866Text(nullptr);
}

namespace
{
// Compares instead of subtracting, since a difference of two ints can overflow. The key comes
// first and the element second.
int CompareInts(const void* key, const void* element)
{
    const int a = *static_cast<const int*>(key);
    const int b = *static_cast<const int*>(element);
    return a < b ? -1 : a > b ? 1 : 0;
}
} // namespace

TEST(ShlibBinarySearch, FindsOrGivesTheInsertPosition)
{
    const int values[] = {2, 4, 6, 8, 10};
    struct Case
    {
        int key;
        long found;
        size_t insert;
    };
    const Case cases[] = {{2, 0, 0}, {10, 4, 4}, {6, 2, 2}, {1, -1, 0}, {5, -1, 2}, {11, -1, 5}};
    for (const auto& c : cases)
    {
        // 99 is no valid position, so a search that fails to set insert is noticed. For key 5 the
        // result is -1 with insert 2, between 4 and 6.
        size_t insert = 99;
        EXPECT_EQ(BinarySearch(&c.key, values, 5, sizeof(int), CompareInts, &insert), c.found) << c.key;
        EXPECT_EQ(insert, c.insert) << c.key;
    }
    size_t insert = 99;
    const int key = 3;
    // With a count of 0 no element may be compared, and the insert position is the start.
    EXPECT_EQ(BinarySearch(&key, values, 0, sizeof(int), CompareInts, &insert), -1);
    EXPECT_EQ(insert, 0u);
    EXPECT_EQ(BinarySearch(&key, values, 5, sizeof(int), CompareInts), -1);
}

TEST(ShlibPointerTests, NullUnreadableAndNonExecutable)
{
    EXPECT_TRUE(IsBadTextPointer(nullptr));
    EXPECT_FALSE(IsBadTextPointer("ok"));
    EXPECT_FALSE(IsBadTextPointer("longer than eight"));
    EXPECT_TRUE(IsBadTextPointer(reinterpret_cast<const char*>(uintptr_t{64})));

    // A short text at the very end of a readable page, with an unreadable page after it.
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* area = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(::mprotect(static_cast<char*>(area) + page, page, PROT_NONE), 0);
    // Three bytes remain before the unreadable page: "ab" and its terminator just fit, whereas
    // "abc" without one makes a scan for the end run into that page. Likewise 3 bytes are readable
    // from here and 4 are not.
    char* end = static_cast<char*>(area) + page - 3;
    std::memcpy(end, "ab", 3);
    EXPECT_FALSE(IsBadTextPointer(end));
    std::memcpy(end, "abc", 3); // no terminator before the unreadable page
    EXPECT_TRUE(IsBadTextPointer(end));
    EXPECT_FALSE(IsReadableMemory(end, 4));
    EXPECT_TRUE(IsReadableMemory(end, 3));
    ::munmap(area, 2 * page);

    EXPECT_TRUE(IsBadFunctionPointer(nullptr));
    EXPECT_FALSE(IsBadFunctionPointer(reinterpret_cast<AnyFunction>(&CompareInts)));
    EXPECT_FALSE(IsBadFunctionPointer(+[] {}));
    // A mapped, readable address that holds data: being readable is not enough to pass as a
    // function.
    static int data = 0;
    EXPECT_TRUE(IsBadFunctionPointer(reinterpret_cast<AnyFunction>(&data)));
}
