/*
 * Tests the text that a PrintoutStream collects, through tables of small writes and the exact
 * strings they must give. Printed() runs each write on a new stream, so no case sees another's
 * output. Scalars, nested records and counted arrays come first, then the separator, prefix and
 * suffix settings and the fixed size of the store, where overflow arrives as a thrown integer 1.
 * The last test leaves streams aside and removes elements from a memutil::Array while walking it.
 */
#include "Printout/OutputStream.h"
#include "Printout/RecordPrinter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace
{

std::string Printed(const std::function<void(memutil::OutputStream&)>& write)
{
    memutil::PrintoutStream stream;
    write(stream);
    return std::string(stream.text());
}

TEST(PrintoutStream, EveryKindPrintsItsText)
{
    // Some inputs are picked for their type or rounding. -2147483647 - 1 stays an int, where the
    // literal 2147483648 would not fit one. 2.675 is stored slightly below its decimal and so
    // prints 2.67. 1e27 would take 31 characters and loses its last digit.
    const struct
    {
        const char* what;
        std::function<void(memutil::OutputStream&)> write;
        std::string text;
    } cases[] = {
        {"char", [](auto& s) { s << 'x'; }, "x"},
        {"char NUL writes nothing", [](auto& s) { s << "firmuse=<" << '\0' << ">"; }, "firmuse=<>"},
        {"uchar is a character, not a number", [](auto& s) { s << static_cast<unsigned char>(65); }, "A"},
        {"uchar NUL", [](auto& s) { s << static_cast<unsigned char>(0); }, ""},
        {"int16 minimum", [](auto& s) { s << static_cast<short>(-32768); }, "-32768"},
        {"uint16 maximum", [](auto& s) { s << static_cast<unsigned short>(65535); }, "65535"},
        {"int32", [](auto& s) { s << -2147483647 - 1; }, "-2147483648"},
        {"uint32", [](auto& s) { s << 4294967295u; }, "4294967295"},
        {"int64", [](auto& s) { s << std::numeric_limits<long long>::min(); }, "-9223372036854775808"},
        {"uint64 in 20 digits", [](auto& s) { s << std::numeric_limits<unsigned long long>::max(); },
         "18446744073709551615"},
        {"int64_t", [](auto& s) { s << static_cast<int64_t>(-5); }, "-5"},
        {"uint64_t", [](auto& s) { s << static_cast<uint64_t>(5); }, "5"},
        {"signed byte widened as int32", [](auto& s) { s << static_cast<int>(static_cast<int8_t>(-1)); },
         "-1"},
        {"double below its decimal", [](auto& s) { s << 2.675; }, "2.67"},
        {"double small negative", [](auto& s) { s << -0.001; }, "-0.00"},
        {"double two decimals", [](auto& s) { s << 1234.5; }, "1234.50"},
        {"double cut to 30", [](auto& s) { s << 1e27; }, "1000000000000000013287555072.0"},
        {"double zero", [](auto& s) { s << 0.0; }, "0.00"},
        {"text", [](auto& s) { s << "price=<"; }, "price=<"},
        {"null text", [](auto& s) { s << static_cast<const char*>(nullptr); }, "{null}"},
        {"fields run together",
         [](auto& s)
         {
             s << "price=<" << 12 << ">"
               << "qty=<" << 5 << ">";
         },
         "price=<12>qty=<5>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Printed(c.write), c.text) << c.what;
}

TEST(PrintoutStream, NestedRecordsAndArrays)
{
    ZELF_FILETIME time{};
    // All bits set shows the signed printing: the unsigned 4294967295 must come out as -1.
    time.dwLowDateTime = 0xFFFFFFFFu;
    time.dwHighDateTime = 200;
    const int numbers[] = {7, 8, 9};
    const unsigned int unsignedNumbers[] = {4294967295u};
    const double doubles[] = {1.5, -2.0};
    // Zeroed entries leave the second reason's text empty, which must still print its field name
    // and brackets.
    ZELF_ORDER_REJECT_REASON reasons[2] = {};
    reasons[0].lang_id = 25;
    std::strcpy(reasons[0].reject_reason, "no");
    reasons[1].lang_id = 9;
    // Arrays print their count, then each element in its own brackets; a zero count prints nothing
    // between the outer ones. The fifth argument, where given, is the room: count 500 with room 3
    // prints 500 but only the three elements that exist. Buffers print a space and escaped bytes
    // instead, and their length is passed because they may hold NUL.
    const struct
    {
        const char* what;
        std::function<void(memutil::OutputStream&)> write;
        std::string text;
    } cases[] = {
        {"FILETIME halves print signed", [&](auto& s) { s << "date_time=<" << time << ">"; },
         "date_time=<dwLowDateTime=<-1>dwHighDateTime=<200>>"},
        {"int array", [&](auto& s) { memutil::TplDataPrintout(s, "users_list", numbers, 3); },
         "users_list=<3<7><8><9>>"},
        {"empty array", [&](auto& s) { memutil::TplDataPrintout(s, "users_list", numbers, 0); },
         "users_list=<>"},
        {"negative count", [&](auto& s) { memutil::TplDataPrintout(s, "users_list", numbers, -2); },
         "users_list=<-2>"},
        {"count above the room", [&](auto& s) { memutil::TplDataPrintout(s, "users_list", numbers, 500, 3); },
         "users_list=<500<7><8><9>>"},
        {"unsigned array", [&](auto& s) { memutil::TplDataPrintout(s, "perms", unsignedNumbers, 1); },
         "perms=<1<4294967295>>"},
        {"double array", [&](auto& s) { memutil::TplDataPrintout(s, "ddata", doubles, 2); },
         "ddata=<2<1.50><-2.00>>"},
        {"record array", [&](auto& s) { memutil::TplDataPrintout(s, "reject_reason", reasons, 2); },
         "reject_reason=<2<lang_id=<25>reject_reason=<no>><lang_id=<9>reject_reason=<>>>"},
        {"buffer with escapes", [&](auto& s) { memutil::TplDataPrintout(s, "vbuffer", "a\n\\", 3); },
         "vbuffer=<3 a\\0A\\\\>"},
        {"empty buffer", [&](auto& s) { memutil::TplDataPrintout(s, "vbuffer", "abc", 0); }, "vbuffer=<>"},
        {"buffer: NUL, DEL and high bytes",
         [&](auto& s) { memutil::TplDataPrintout(s, "b", "\0\x7F\xC8~ ", 5); }, "b=<5 \\00\\7F\xC8~ >"},
        {"unsigned buffer",
         [&](auto& s)
         {
             const unsigned char bytes[] = {0x1F, 'z'};
             memutil::TplDataPrintout(s, "mask", bytes, 2);
         },
         "mask=<2 \\1Fz>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Printed(c.write), c.text) << c.what;
}

TEST(PrintoutStream, GeneralWriteWithSeparatorPrefixSuffixAndName)
{
    memutil::PrintoutStream stream;
    // The separator goes between items and not before the first; the prefix and suffix wrap each
    // value, and a name stands before the prefix, as in n=[7].
    stream.separator = ", ";
    stream.prefix = "[";
    stream.suffix = "]";
    stream << 1 << 2.5 << 'c' << "t";
    stream.write<int>("n", 7, "%d", 11);
    EXPECT_EQ(stream.text(), "[1], [2.50], [c], [t], n=[7]");
    // A format that does not fit the 20-character scratch raises the integer 1.
    stream.prefix = "0123456789012345";
    try
    {
        stream << 5;
        FAIL() << "no raise";
    }
    catch (int code)
    {
        EXPECT_EQ(code, 1);
    }
}

TEST(PrintoutStream, TheStoreHolds65536CharactersAndRaisesBeyond)
{
    memutil::PrintoutStream stream;
    const std::string block(1024, 'b');
    // 63 blocks fill 64512 characters and leave exactly 1024. The first further block reaches
    // 65536 and the second must go beyond, so the raise has to come within the two.
    for (int i = 0; i < 63; ++i)
        stream.writeText(block.data(), block.size());
    EXPECT_EQ(stream.written, 63 * 1024);
    try
    {
        for (int i = 0; i < 2; ++i)
            stream.writeText(block.data(), block.size());
        FAIL() << "no raise";
    }
    catch (int code)
    {
        EXPECT_EQ(code, 1);
    }
}

TEST(PrintoutStream, ArrayWalkRemovesElementsInOrderOrNot)
{
    using CharArray =
        memutil::Array<char, memutil::NoSync, memutil::StackAlloc<char, 16>, memutil::PODFamily<char>>;
    // Tells the walk what to do with the current element: the configured removal for the target,
    // STOP at '!', and 0 to go on.
    struct Remover : memutil::Iterator<char>::Caller
    {
        char target;
        int answer;
        int visit(char* c) override
        {
            return *c == target ? answer : *c == '!' ? memutil::Iterator<char>::STOP : 0;
        }
    };
    // Unordered removal fills the hole with the last element: "abcbd" becomes "adcb", then loses
    // its final b and ends as "adc", where ordered removal gives "acd". In "ab!b" the walk stops
    // at '!', so the second b stays.
    const struct
    {
        const char* content;
        char target;
        int answer;
        const char* left;
    } cases[] = {
        {"abcbd", 'b', memutil::Iterator<char>::REMOVE_ORDERED, "acd"},
        {"abcbd", 'b', memutil::Iterator<char>::REMOVE_UNORDERED, "adc"},
        {"ab!b", 'b', memutil::Iterator<char>::REMOVE_ORDERED, "a!b"},
        {"b", 'b', memutil::Iterator<char>::REMOVE_ORDERED, ""},
    };
    for (const auto& c : cases)
    {
        CharArray array;
        array.allocate(16);
        array.count = static_cast<int>(std::strlen(c.content));
        std::memcpy(array.data, c.content, static_cast<size_t>(array.count));
        Remover remover;
        remover.target = c.target;
        remover.answer = c.answer;
        array.doIterate(remover);
        // The null test comes first because a string must not be built from a null pointer, and an
        // emptied array may have no data.
        EXPECT_EQ(std::string(
                      array.data == nullptr ? "" : std::string(array.data, static_cast<size_t>(array.count))),
                  c.left)
            << c.content;
    }
    CharArray array;
    // 17 is one more than the 16 that StackAlloc is given, so the request throws an int; a request
    // for 0 leaves data null.
    EXPECT_THROW(array.allocate(17), int);
    array.allocate(0);
    EXPECT_EQ(array.data, nullptr);
}

} // namespace
