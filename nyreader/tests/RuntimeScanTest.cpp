// The runtime's delimiter-format scanning and its bounded form.

#include "runtime/Scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

struct Fields
{
    char name[64];
    int32_t count = -1;
    Fields() { std::strcpy(name, "unset"); }
};

TEST(NyScan, FileNameAndCount)
{
    const struct
    {
        const char* text;
        const char* format;
        const char* name;
        int32_t count;
    } cases[] = {
        {"events.log,3", "%s,%d", "events.log", 3},
        {"events.log", "%s,%d", "events.log", -1},       // no comma: the count is left alone
        {"  \t events.log,3", "%s,%d", "events.log", 3}, // blanks before the name dropped
        {"a,b,4", "%s,%d", "a", 0},
        {"x, 12", "%s,%d", "x", 12},
        {"", "%s,%d", "unset", -1},
        {"a,1", "", "unset", -1},
        {"a,1", "no conversions", "unset", -1},
    };
    for (const auto& c : cases)
    {
        Fields f;
        EXPECT_EQ(pcsscanf(c.text, c.format, f.name, &f.count), 0) << c.text;
        EXPECT_STREQ(f.name, c.name) << c.text;
        EXPECT_EQ(f.count, c.count) << c.text;
    }
}

TEST(NyScan, WidthsNullDestinationsAndOtherTypes)
{
    Fields f;
    EXPECT_EQ(pcsscanf("abcdef12", "%3s%d", f.name, &f.count), 0); // no delimiter after the width
    EXPECT_STREQ(f.name, "abc");
    EXPECT_EQ(f.count, 0); // "def12"

    Fields g;
    EXPECT_EQ(pcsscanf("17,rest", "%s,%d", nullptr, &g.count), 0); // reads the same text from its start
    EXPECT_EQ(g.count, 17);

    Fields h;
    EXPECT_EQ(pcsscanf("a,5", "%s,%12", h.name, &h.count), 0); // the format ends inside a conversion
    EXPECT_STREQ(h.name, "a");
    EXPECT_EQ(h.count, -1);

    char c1 = '?', c2 = '?';
    int16_t small = 0;
    double number = 0;
    EXPECT_EQ(pcsscanf("q;;70000;2.5", "%c;%c;%h;%f", &c1, &c2, &small, &number), 0);
    EXPECT_EQ(c1, 'q');
    EXPECT_EQ(c2, '\0'); // an empty field gives its terminator
    EXPECT_EQ(small, static_cast<int16_t>(70000 & 0xFFFF));
    EXPECT_DOUBLE_EQ(number, 2.5);

    double cut = 0;
    EXPECT_EQ(pcsscanf("3.75", "%.2f", &cut), 0); // a precision cuts at the decimal point
    EXPECT_DOUBLE_EQ(cut, 3.0);

    char percentField[8] = "";
    int32_t after = 0;
    EXPECT_EQ(pcsscanf("50%9", "%s%%%d", percentField, &after), 0);
    EXPECT_STREQ(percentField, "50");
    EXPECT_EQ(after, 9);

    const char text[] = "keep,1";
    const char format[] = "%s,%d";
    Fields k;
    EXPECT_EQ(pcsscanf(text, format, k.name, &k.count), 0);
    EXPECT_STREQ(text, "keep,1"); // the caller's texts are never changed
    EXPECT_STREQ(format, "%s,%d");
    EXPECT_EQ(pcsscanf(nullptr, format, k.name, &k.count), 0);
}

TEST(NyScan, BoundedStringsNeverPassTheirDestination)
{
    char name[8];
    int32_t count = -1;
    std::strcpy(name, "unset");
    EXPECT_EQ(pcsscanf_s("short,3", "%s,%d", name, sizeof name, &count), libv::ScanDone);
    EXPECT_STREQ(name, "short");
    EXPECT_EQ(count, 3);

    // A field that does not fit with its terminator: not stored, the scan ends.
    count = -1;
    std::strcpy(name, "unset");
    EXPECT_EQ(pcsscanf_s("a-much-longer-file-name.log,3", "%s,%d", name, sizeof name, &count),
              libv::ScanFieldTooLong);
    EXPECT_STREQ(name, "unset");
    EXPECT_EQ(count, -1);
    EXPECT_EQ(pcsscanf_s("1234567,3", "%s,%d", name, sizeof name, &count), libv::ScanDone); // exactly fits
    EXPECT_STREQ(name, "1234567");

    // A width wider than the destination does not widen it.
    EXPECT_EQ(pcsscanf_s("abcdefghijkl", "%40s", name, sizeof name), libv::ScanFieldTooLong);
    EXPECT_EQ(pcsscanf_s("abcdefghijkl", "%4s", name, sizeof name), libv::ScanDone);
    EXPECT_STREQ(name, "abcd");
    // A null destination still takes its size argument.
    count = 0;
    EXPECT_EQ(pcsscanf_s("9", "%s%d", nullptr, std::size_t{0}, &count), libv::ScanDone);
    EXPECT_EQ(count, 9);
}

} // namespace
