/*
 * Checks the host-name value type, the number-coded local date and time, and the helpers for
 * string copies, process identity and module paths. The NetworkName tests compare kind and text
 * after creating, copying, swapping and resolving. The date test runs on a fixture that restores
 * TZ, since the time zone belongs to the whole process. The calls that end the process run in a
 * child, as death tests.
 */
#include "System/NetworkName.h"
#include "System/ProcessUtils.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

using libv::NetworkName;

// A label longer than 63 characters is refused by the resolver itself, so no query leaves the machine.
const std::string kUnresolvable = std::string(70, 'a') + ".invalid";

TEST(ZelNetworkName, KindsAndEquality)
{
    const NetworkName ip = NetworkName::CreateIpAddress("10.1.2.3");
    const NetworkName name = NetworkName::CreateName(std::string("10.1.2.3"));
    const NetworkName canonical = NetworkName::CreateCanonicalName("host.example");
    EXPECT_TRUE(ip.IsIpAddress());
    EXPECT_FALSE(ip.IsName());
    EXPECT_FALSE(name.IsIpAddress());
    EXPECT_TRUE(name.IsName());
    EXPECT_FALSE(name.IsCanonicalName());
    EXPECT_TRUE(canonical.IsName());
    EXPECT_TRUE(canonical.IsCanonicalName());
    EXPECT_EQ(name.GetAsString(), "10.1.2.3");

    // Equality covers the kind as well as the text, so the same digits as a name and as an address
    // differ. Letter case counts too.
    EXPECT_NE(ip, name);
    EXPECT_EQ(ip, NetworkName::CreateIpAddress("10.1.2.3"));
    EXPECT_NE(NetworkName::CreateName("Host"), NetworkName::CreateName("host"));

    NetworkName copy = ip;
    EXPECT_EQ(copy, ip);
    copy = canonical;
    EXPECT_EQ(copy, canonical);
    EXPECT_EQ(ip.GetAsString(), "10.1.2.3");

    NetworkName a = NetworkName::CreateName("a");
    NetworkName b = NetworkName::CreateIpAddress("b");
    a.Swap(b);
    EXPECT_TRUE(a.IsIpAddress());
    EXPECT_EQ(a.GetAsString(), "b");
    EXPECT_EQ(b.GetAsString(), "a");
}

TEST(ZelNetworkName, Resolving)
{
    struct Case
    {
        NetworkName name;
        bool converts;
        const char* text;
    };
    const std::vector<Case> cases = {
        {NetworkName::CreateName("localhost"), true, "127.0.0.1"},
        {NetworkName::CreateName("127.0.0.1"), true, "127.0.0.1"},
        {NetworkName::CreateCanonicalName("10.20.30.40"), true, "10.20.30.40"},
        {NetworkName::CreateIpAddress("not an address"), true, "not an address"},
        {NetworkName::CreateName(kUnresolvable), false, kUnresolvable.c_str()},
        {NetworkName::CreateName(""), false, ""},
    };
    for (const auto& c : cases)
    {
        // ConvertToIpAddress changes its object, so it works on a copy and c.name keeps the
        // original kind for the last check. A failed conversion leaves text and kind as they were.
        NetworkName name = c.name;
        EXPECT_EQ(name.ConvertToIpAddress(), c.converts) << c.text;
        EXPECT_EQ(name.GetAsString(), c.text);
        EXPECT_EQ(name.IsIpAddress(), c.converts || c.name.IsIpAddress()) << c.text;
    }

    // The stale entry shows that the call replaces the vector's content even when the limit of 0
    // lets nothing in.
    std::vector<NetworkName> out{NetworkName::CreateName("stale")};
    NetworkName::CreateName("localhost").GetAsIpAddresses(out, 0);
    EXPECT_TRUE(out.empty());

    NetworkName::CreateName("127.0.0.1").GetAsIpAddresses(out, 8);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], NetworkName::CreateIpAddress("127.0.0.1"));

    const NetworkName ip = NetworkName::CreateIpAddress("1.2.3.4");
    // The limit does not hold back a name that already is an address: it yields itself at 0.
    ip.GetAsIpAddresses(out, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], ip);

    NetworkName::CreateName(kUnresolvable).GetAsIpAddresses(out, 8);
    EXPECT_TRUE(out.empty());
}

class ZelDateTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The text is copied because a later setenv may invalidate the pointer from getenv. A null
        // saved stands for an unset TZ, which TearDown must tell from an empty one.
        const char* tz = std::getenv("TZ");
        saved = tz ? std::make_unique<std::string>(tz) : nullptr;
    }
    void TearDown() override
    {
        if (saved)
            ::setenv("TZ", saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::unique_ptr<std::string> saved;
};

TEST_F(ZelDateTime, LocalDateAndTimeAsNumbers)
{
    ::setenv("TZ", "MSK-3", 1);
    ::tzset();
    // 2025-02-03 06:05:07.045 UTC is 09:05:07.045 at UTC+3.
    const timespec instant{1738562707, 45999999};
    uint32_t date = 0;
    uint32_t time = 0;
    // The date is yyyymmdd and the time hhmmssmmm as plain numbers, so 09:05:07.045 loses its
    // leading zero and becomes 90507045. The 45999999 nanoseconds are cut to 45 ms, not rounded to
    // 46.
    format_date_time(instant, date, time);
    EXPECT_EQ(date, 20250203u);
    EXPECT_EQ(time, 90507045u);

    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // The last second of the same day: 235959999 is the largest time of a day, which is why the
    // current time below is held under 240000000.
    format_date_time(timespec{1738627199, 999000000}, date, time);
    EXPECT_EQ(date, 20250203u);
    EXPECT_EQ(time, 235959999u);

    get_formated_date_time(date, time);
    EXPECT_GE(date, 20250101u);
    EXPECT_LT(time, 240000000u);
}

TEST(ZelProcessUtils, StringCopies)
{
    EXPECT_EQ(get_string_copy(nullptr), nullptr);
    size_t size = 99;
    EXPECT_EQ(get_string_copy(nullptr, &size), nullptr);
    EXPECT_EQ(size, 99u);

    std::unique_ptr<char[]> empty(get_string_copy("", &size));
    ASSERT_NE(empty, nullptr);
    // The size counts the terminating NUL: 1 for the empty string, 5 for the four bytes below.
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(empty[0], '\0');

    std::unique_ptr<char[]> text(get_string_copy("abc\xC0", &size));
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(text.get(), "abc\xC0");
}

TEST(ZelProcessUtils, ProcessAndModules)
{
    EXPECT_EQ(libv::GetCurrentProcessId(), static_cast<uint32_t>(::getpid()));

    char self[512] = {};
    // readlink writes no NUL; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(libv::GetModuleFullName(nullptr), std::string(self).substr(0, 260));

    void* program = ::dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(libv::GetModuleFullName(program), std::string(self).substr(0, 260));
    ::dlclose(program);

    void* libm = ::dlopen("libm.so.6", RTLD_NOW);
    ASSERT_NE(libm, nullptr);
    const std::string path = libv::GetModuleFullName(libm);
    EXPECT_NE(path.find("libm.so.6"), std::string::npos) << path;
    EXPECT_EQ(path.front(), '/');
    ::dlclose(libm);
}

TEST(ZelProcessUtilsDeathTest, TerminateEndsWithAllBitsSet)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exit status keeps eight bits, so a status of all ones arrives as 255.
    EXPECT_EXIT(libv::TerminateCurrentProcess(), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(libv::DebugBreak(), ::testing::KilledBySignal(SIGTRAP), "");
}

} // namespace
